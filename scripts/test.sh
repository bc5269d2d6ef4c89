#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless: the unit and
# window tests (ctest), then a bounded fuzz run of the evaluator under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
scripts/build.sh
(cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 120)
if [ -x scripts/fuzz.sh ]; then
  scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
fi
