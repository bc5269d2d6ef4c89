#!/usr/bin/env bash
# Bounded fuzz run of the evaluator and the notation builder under
# AddressSanitizer and UndefinedBehaviorSanitizer. Usage: scripts/fuzz.sh [SECONDS]
# Exits non-zero when the fuzzer finds a crash, a sanitizer report or a broken
# invariant.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build_dir="${FUZZ_BUILD_DIR:-build-fuzz}"

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNIMBRELLE_BUILD_FUZZ=ON -DBUILD_TESTING=OFF -DNIMBRELLE_BUILD_BENCH=OFF -DNIMBRELLE_BUILD_GUI=OFF >/dev/null
cmake --build "$build_dir" --target fuzz_formula --parallel "$(nproc)"

# New inputs go to a working corpus in the build folder; the seeds stay as they are.
work_corpus="$build_dir/fuzz-corpus"
artifacts="$build_dir/fuzz-artifacts"
mkdir -p "$work_corpus" "$artifacts"
echo "fuzzing the evaluator for ${seconds}s"
"$build_dir/fuzz/fuzz_formula" "$work_corpus" fuzz/corpus \
  -dict=fuzz/formula.dict -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$artifacts/" -print_final_stats=1 2>"$build_dir/fuzz.log" || {
  status=$?
  tail -n 60 "$build_dir/fuzz.log" >&2
  echo "fuzz_formula failed (exit $status); the input is in $artifacts/" >&2
  exit "$status"
}
tail -n 12 "$build_dir/fuzz.log"
