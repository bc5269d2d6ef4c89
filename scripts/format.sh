#!/usr/bin/env bash
# Formats the C++ sources with .clang-format; with --check, changes nothing
# and fails naming every file that is not formatted. The tree is formatted
# with clang-format 14 (Debian 12's); other major versions lay out some code
# differently, so they are refused. CLANG_FORMAT names another program file.
set -euo pipefail
cd "$(dirname "$0")/.."
major=14
clang_format=${CLANG_FORMAT:-}
if [ -z "$clang_format" ]; then
  clang_format=clang-format
  command -v clang-format-$major >/dev/null && clang_format=clang-format-$major
fi
if ! version=$("$clang_format" --version 2>/dev/null); then
  echo "format.sh: cannot run $clang_format --version (Debian 12: apt-get install clang-format)" >&2
  exit 1
fi
if [ "$(sed -nE 's/.*clang-format version ([0-9]+)\..*/\1/p' <<<"$version")" != "$major" ]; then
  echo "format.sh: the tree is formatted with clang-format $major, but $clang_format is: $version" >&2
  echo "format.sh: install clang-format $major, or name it with CLANG_FORMAT=..." >&2
  exit 1
fi
mapfile -d '' -t files < <(git -c core.quotePath=false ls-files -z '*.cpp' '*.h')
if [ "${1:-}" = --check ]; then
  if ! report=$("$clang_format" --dry-run --Werror "${files[@]}" 2>&1); then
    # One line per place: "file:line:column: error: code should be clang-formatted".
    mapfile -t bad < <(sed -nE 's/^(.+):[0-9]+:[0-9]+: error: .*/\1/p' <<<"$report" | sort -u)
    if [ ${#bad[@]} -gt 0 ]; then
      printf 'not formatted (run scripts/format.sh): %s\n' "${bad[@]}" >&2
    else
      echo "$report" >&2
    fi
    exit 1
  fi
  echo "format: ${#files[@]} files formatted"
else
  "$clang_format" -i "${files[@]}"
fi
