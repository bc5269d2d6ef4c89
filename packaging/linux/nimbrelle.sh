#!/bin/sh
# Starts the newest program file "nimbrelle-<version>" of this folder. The
# online update puts a newer program file beside the old one, so the menu
# entry and /usr/bin/nimbrelle keep working after it.
here=$(dirname "$(readlink -f "$0")")

# Versions are decimal numbers, compared as the update compares them:
# 1.3 is newer than 1.25 and 1.21, and 1.21 newer than 1.205.
# newer A B: true when A is greater than B.
newer() {
  a_whole=${1%%.*} b_whole=${2%%.*}
  case $1 in *.*) a_frac=${1#*.} ;; *) a_frac= ;; esac
  case $2 in *.*) b_frac=${2#*.} ;; *) b_frac= ;; esac
  while [ "${a_whole#0}" != "$a_whole" ] && [ ${#a_whole} -gt 1 ]; do a_whole=${a_whole#0}; done
  while [ "${b_whole#0}" != "$b_whole" ] && [ ${#b_whole} -gt 1 ]; do b_whole=${b_whole#0}; done
  [ ${#a_whole} -ne ${#b_whole} ] && { [ ${#a_whole} -gt ${#b_whole} ]; return; }
  [ "$a_whole" != "$b_whole" ] && { expr "x$a_whole" \> "x$b_whole" >/dev/null; return; }
  # Fractions as digit strings of equal width, padded with zeros on the right.
  while [ ${#a_frac} -lt ${#b_frac} ]; do a_frac=${a_frac}0; done
  while [ ${#b_frac} -lt ${#a_frac} ]; do b_frac=${b_frac}0; done
  expr "x$a_frac" \> "x$b_frac" >/dev/null
}

newest=
for program in "$here"/nimbrelle-[0-9]*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  version=${program##*/nimbrelle-}
  # Versions only: digits, or digits, one dot and digits (1.21, 1.3, 2).
  case $version in *[!0-9.]* | *.*.* | *. ) continue ;; esac
  if [ -z "$newest" ] || newer "$version" "$newest"; then
    newest=$version
  fi
done
if [ -z "$newest" ]; then
  echo "出错：在 $here 中找不到程序文件 nimbrelle-<版本号>，请重新安装。" >&2
  exit 1
fi
exec "$here/nimbrelle-$newest" "$@"
