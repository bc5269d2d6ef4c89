#!/usr/bin/env bash
# Whole-process timing of nimbrelle-cli: a calculation (which opens the
# embedded database) against the evaluator alone (which opens nothing).
# Medians of RUNS runs (default 10), wall clock and CPU (user + system).
#   bench/cli_timing.sh [path/to/nimbrelle-cli]
set -euo pipefail
cli="${1:-$(dirname "$0")/../build/src/nimbrelle-cli}"
runs="${RUNS:-10}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"

# Prints "wall_ms cpu_ms" medians of running the given command line.
measure() {
  local samples
  samples=$(mktemp)
  local TIMEFORMAT='%3R %3U %3S'
  for ((i = 0; i < runs; i++)); do
    { time "$@" >/dev/null 2>&1; } 2>>"$samples"
  done
  awk '{ wall[NR] = $1 * 1000; cpu[NR] = ($2 + $3) * 1000 }
       function median(a, n,   i, j, t) {
         for (i = 2; i <= n; i++) { t = a[i]; for (j = i - 1; j > 0 && a[j] > t; j--) a[j + 1] = a[j]; a[j + 1] = t }
         return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
       }
       END { printf "%.1f %.1f\n", median(wall, NR), median(cpu, NR) }' "$samples"
  rm -f "$samples"
}

"$cli" calc 北京 北京 >/dev/null  # warm the file cache once
read -r calc_wall calc_cpu < <(measure "$cli" calc 北京 北京)
read -r eval_wall eval_cpu < <(measure "$cli" eval 1)
printf 'nimbrelle-cli calc 北京 北京: wall %s ms, CPU %s ms (median of %d)\n' "$calc_wall" "$calc_cpu" "$runs"
printf 'nimbrelle-cli eval 1:        wall %s ms, CPU %s ms (median of %d)\n' "$eval_wall" "$eval_cpu" "$runs"
awk -v cw="$calc_wall" -v ew="$eval_wall" -v cc="$calc_cpu" -v ec="$eval_cpu" \
  'BEGIN { printf "ratio calc/eval: wall %.2f, CPU %.2f\n", cw / ew, (ec > 0 ? cc / ec : 0) }'
