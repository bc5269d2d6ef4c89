#!/usr/bin/env bash
# The online update of the Windows edition, end to end under Wine:
# nimbrelle-server (this machine's, on 127.0.0.1) offers a 1.22 published with
# nimbrelle-release and signed with a key of the test; nimbrelle-cli.exe of a
# Windows 1.21 program folder updates it. Its update.bat waits for the tool to
# end, puts the files in place and starts the new program; the folder then
# holds exactly the new manifest's files and the user's. A second round keeps
# one file of the folder open: the script puts everything back, the folder is
# 1.21 again, the old program starts and update.log says why.
#
# usage: windows_update_e2e.sh EMULATOR CLI_EXE STUB_EXE MANIFEST SERVER RELEASE WORK
#   EMULATOR  the build's Wine launcher (wine-run of scripts/windows.sh)
#   CLI_EXE   nimbrelle-cli-testhooks.exe (takes the test's signing key)
#   STUB_EXE  the stand-in program file (tests/update/windows/StubProgram.cpp)
#   MANIFEST  update.ini of the Windows build (the embedded manifest of 1.21)
#   SERVER, RELEASE  nimbrelle-server and nimbrelle-release of the native build
#   WORK      a folder the test may empty
set -euo pipefail
run=$1 cli=$2 stub=$3 manifest=$4 server=$5 release=$6 work=$7

fail() {
  echo "windows update test: $*" >&2
  exit 1
}
rm -rf "$work"
mkdir -p "$work"
export QT_QPA_PLATFORM=offscreen
# Chinese in the folder name where Wine can run in the GBK code page.
name="program folder 1.21"
if locale -a 2>/dev/null | grep -qix 'zh_CN.utf-\?8'; then
  export LC_ALL=zh_CN.UTF-8
  name="程序 目录 1.21"
fi
windows_path() { "$run" winepath -w "$1" 2>/dev/null | tr -d '\r'; }
# The file names of a GBK manifest, one per line, with "/" between names.
manifest_lines() { iconv -f GBK -t UTF-8 "$1" | tr -d '\r' | sed -e 's#\\#/#g' -e '/^[[:space:]]*$/d'; echo; }

# The maker's 1.22: the files of 1.21 with new contents, the new program
# file, and a new nimbrelle-cli.exe (in use while the update runs).
tree="$work/tree"
mkdir -p "$tree"
while IFS= read -r line; do
  [ -n "$line" ] || continue
  case "$line" in
    "Nimbrelle Ver"*.exe | update.ini) ;;
    *) mkdir -p "$tree/$(dirname "$line")" && printf '1.22: %s\n' "$line" >"$tree/$line" ;;
  esac
done < <(manifest_lines "$manifest")
cp "$stub" "$tree/Nimbrelle Ver1.22.exe"
cp "$cli" "$tree/nimbrelle-cli.exe"
printf '\n1.22\n' >>"$tree/nimbrelle-cli.exe"  # an overlay: still runs, but another file
printf '新增：Windows 版在线升级\n' >"$work/notes.txt"
"$release" --keygen "$work/keys" >/dev/null

"$server" --listen 127.0.0.1:0 --data "$work/server" >"$work/server.log" 2>&1 &
server_pid=$!
trap 'kill $server_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q 'listening on http://' "$work/server.log" && break
  sleep 0.1
done
url=$(sed -n 's#.*listening on \(http://[0-9.]*:[0-9]*\).*#\1#p' "$work/server.log" | head -n 1)
[ -n "$url" ] || fail "nimbrelle-server did not start: $(cat "$work/server.log")"
"$release" --key "$work/keys/update.key" --from "$tree" --version 1.22 \
  --url "$url/zb_users/upload/nimbrelle" --out "$work/server/update" --notes "$work/notes.txt" >/dev/null

# A Windows 1.21 program folder: the embedded manifest's files, the user's
# formulas, and the command-line tool that runs the update.
make_old_version() {
  local app=$1
  rm -rf "$app"
  mkdir -p "$app"
  while IFS= read -r line; do
    [ -n "$line" ] || continue
    mkdir -p "$app/$(dirname "$line")"
    case "$line" in
      "Nimbrelle Ver"*.exe) cp "$stub" "$app/$line" ;;
      update.ini) cp "$manifest" "$app/$line" ;;
      *) printf '1.21: %s\n' "$line" >"$app/$line" ;;
    esac
  done < <(manifest_lines "$manifest")
  cp "$cli" "$app/nimbrelle-cli.exe"
  printf '自定义公式\r\n' >"$app/自定义暴雨强度公式.txt"
}
# Every file below a folder with its SHA-256, folders by name.
snapshot() { (cd "$1" && find . -mindepth 1 | LC_ALL=C sort | while IFS= read -r f; do
  if [ -d "$f" ]; then echo "$f/"; else echo "$f $(sha256sum <"$f" | cut -c1-16)"; fi
done); }
update() {
  local app=$1
  NIMBRELLE_TEST_UPDATE_PUBLIC_KEY=$(cat "$work/keys/update.pub") NIMBRELLE_STUB_MARKER=$(windows_path "$work/started.txt") \
    "$run" "$app/nimbrelle-cli.exe" update --yes --start --server "$url" --app-dir "$(windows_path "$app")"
}
# The script runs on after the tool has ended: wait (bounded) until it has
# removed itself and started a program.
wait_for_script() {
  local app=$1
  for _ in $(seq 300); do
    [ ! -e "$app/update.bat" ] && [ -s "$work/started.txt" ] && return 0
    sleep 0.5
  done
  fail "update.bat did not finish: $(ls -la "$app")"
}

echo "== 1.21 updates to 1.22"
app="$work/$name"
make_old_version "$app"
rm -f "$work/started.txt"
update "$app" >"$work/update.out" 2>&1 || fail "nimbrelle-cli update failed: $(cat "$work/update.out")"
wait_for_script "$app"
grep -q 'Nimbrelle Ver1.22.exe$' "$work/started.txt" || fail "the new program did not start: $(cat "$work/started.txt")"
expected=$( (manifest_lines "$app/update.ini"; echo "自定义暴雨强度公式.txt") | sed '/^$/d' | LC_ALL=C sort)
actual=$(cd "$app" && find . -type f | sed 's#^\./##' | LC_ALL=C sort)
[ "$expected" = "$actual" ] || fail "the folder is not the new manifest's files and the user's:
expected:
$expected
found:
$actual"
cmp -s "$tree/nimbrelle-cli.exe" "$app/nimbrelle-cli.exe" || fail "nimbrelle-cli.exe was not replaced"
[ "$(cat "$app/自定义暴雨强度公式.txt")" = "$(printf '自定义公式\r\n')" ] || fail "the user's formulas changed"
for f in $(cd "$tree" && find . -path './res/*' -type f); do
  cmp -s "$tree/$f" "$app/$f" || fail "$f is not the new version's"
done

echo "== a file in use: the script puts 1.21 back"
make_old_version "$app"
before=$(snapshot "$app")
picture=$(cd "$app" && find res -type f | head -n 1)
[ -n "$picture" ] || fail "no picture in the 1.21 folder"
cp "$stub" "$work/holder.exe"
"$run" "$work/holder.exe" --hold "$(windows_path "$app/$picture")" 60 &
holder=$!
sleep 3
rm -f "$work/started.txt"
update "$app" >"$work/update2.out" 2>&1 || fail "nimbrelle-cli update failed: $(cat "$work/update2.out")"
wait_for_script "$app"
kill "$holder" 2>/dev/null || true
grep -q 'Nimbrelle Ver1.21.exe$' "$work/started.txt" || fail "the old program did not start again: $(cat "$work/started.txt")"
[ -f "$app/update.log" ] || fail "no update.log"
iconv -f GBK -t UTF-8 "$app/update.log" | grep -q '已恢复为 1.21 版' || fail "update.log: $(iconv -f GBK -t UTF-8 "$app/update.log")"
rm -f "$app/update.log"
[ "$(snapshot "$app")" = "$before" ] || fail "the folder is not 1.21 again:
$(diff <(echo "$before") <(snapshot "$app"))"
echo "windows update test: passed"
