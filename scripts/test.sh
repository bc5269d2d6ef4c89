#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless: the unit and
# window tests (ctest), then a bounded fuzz run of the evaluator under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# The sources are in the house style before anything is built.
scripts/format.sh --check
export QT_QPA_PLATFORM=offscreen
scripts/build.sh
# The default CMake generator (Unix Makefiles) must build the embedded
# database as well as Ninja does; only that target, to keep this cheap.
cmake -S . -B build-makefiles -G "Unix Makefiles" -DBUILD_TESTING=OFF -DNIMBRELLE_BUILD_BENCH=OFF \
  -DNIMBRELLE_BUILD_GUI=OFF >/dev/null
cmake --build build-makefiles --target storm_resource --parallel "$(nproc)" >/dev/null
log=$(mktemp)
trap 'rm -f "$log"' EXIT
(cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 120) | tee "$log"
fuzz_runs=0
if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
  fuzz_runs=1
fi
# The Debian package, as a user installs it: built with cpack, installed with
# apt (CI runs as root on a machine of its own) and run from /usr/bin.
package_runs=0
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  rm -f build/nimbrelle_*.deb
  (cd build && timeout 300 cpack -G DEB >/dev/null)
  DEBIAN_FRONTEND=noninteractive timeout 600 apt-get install -y -qq --reinstall ./build/nimbrelle_*.deb >/dev/null
  about=$(QT_QPA_PLATFORM=offscreen timeout 60 /usr/bin/nimbrelle-cli about)
  echo "$about"
  grep -qF "版本：$(cat build/version.txt)" <<<"$about"
  package_runs=1
else
  echo "skipping the package install: installing the .deb needs root"
fi
# The Windows edition and its tests under Wine, on a machine that has its
# libraries (building them takes longer than a test run:
# scripts/windows-toolchain.sh). NIMBRELLE_WINDOWS=0 leaves it out.
windows_runs=0
if [ "${NIMBRELLE_WINDOWS:-1}" != 0 ] && [ -f "${NIMBRELLE_MINGW:-/opt/nimbrelle-mingw}/.stamps/qtbase" ]; then
  windows_log=$(mktemp)
  bash scripts/windows.sh | tee "$windows_log"
  windows_runs=$(sed -nE 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\2/p' "$windows_log" | tail -n 1)
  rm -f "$windows_log"
else
  echo "skipping the Windows edition: its libraries are not built here (scripts/windows-toolchain.sh), or NIMBRELLE_WINDOWS=0"
fi
# One closing line for the whole run: the ctest cases, the fuzz run and the
# package install.
total=$(sed -nE 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\2/p' "$log" | tail -n 1)
echo "tests: $(( ${total:-0} + fuzz_runs + package_runs + ${windows_runs:-0} )) passed, 0 failed"
