#!/bin/sh
# Starts the newest program file "nimbrelle-<version>" of this folder. The
# online update puts a newer program file beside the old one, so the menu
# entry and /usr/bin/nimbrelle keep working after it.
here=$(dirname "$(readlink -f "$0")")
newest=
for program in "$here"/nimbrelle-[0-9]*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  version=${program##*/nimbrelle-}
  # Versions only: digits and dots, e.g. 1.21 or 1.3.
  case $version in *[!0-9.]*) continue ;; esac
  if [ -z "$newest" ] || [ "$(printf '%s\n%s\n' "$newest" "$version" | sort -V | tail -n 1)" = "$version" ]; then
    newest=$version
  fi
done
if [ -z "$newest" ]; then
  echo "出错：在 $here 中找不到程序文件 nimbrelle-<版本号>，请重新安装。" >&2
  exit 1
fi
exec "$here/nimbrelle-$newest" "$@"
