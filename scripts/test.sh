#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless: the unit and
# window tests (ctest), then a bounded fuzz run of the evaluator under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
scripts/build.sh
# The default CMake generator (Unix Makefiles) must build the embedded
# database as well as Ninja does; only that target, to keep this cheap.
cmake -S . -B build-makefiles -G "Unix Makefiles" -DNIMBRELLE_BUILD_TESTS=OFF -DNIMBRELLE_BUILD_BENCH=OFF \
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
# One closing line for the whole run: the ctest cases and the fuzz run.
total=$(sed -nE 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\2/p' "$log" | tail -n 1)
echo "tests: $(( ${total:-0} + fuzz_runs )) passed, 0 failed"
