#!/usr/bin/env bash
# The Windows edition, cross-built on Debian with MinGW-w64 against the
# libraries of scripts/windows-toolchain.sh:
#   build-windows/                      the cross build ("Nimbrelle Ver<v>.exe",
#                                       nimbrelle-cli.exe; the maker's
#                                       maker/nimbrelle-release.exe, not packed)
#   build-windows/nimbrelle-<v>-win64.zip       a portable program folder
#   build-windows/nimbrelle-<v>-setup.exe       an installer (NSIS)
# Every test that is not about Linux runs under Wine (private WINEPREFIX),
# the window tests on Qt's offscreen platform.
# The build-time tools (database, pictures, manual) are those of the native
# build in build/ (or $HOST_BUILD_DIR), built here when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
prefix="${NIMBRELLE_MINGW:-/opt/nimbrelle-mingw}"
out="$root/${WINDOWS_BUILD_DIR:-build-windows}"
host_build="$root/${HOST_BUILD_DIR:-build}"
triplet=x86_64-w64-mingw32

if [ ! -f "$prefix/.stamps/qtbase" ]; then
  echo "windows.sh: the Windows libraries are not in $prefix: run scripts/windows-toolchain.sh first" >&2
  exit 1
fi

# What this script runs: the cross compiler, Wine, NSIS, zip, a Chinese
# font and locale (Debian's packages; the libraries themselves come from
# scripts/windows-toolchain.sh).
need=(g++-mingw-w64-x86-64-posix wine64 nsis zip unzip fonts-noto-cjk locales fontconfig)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "== installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

echo "== build-time tools (native build in $host_build)"
if [ ! -f "$host_build/CMakeCache.txt" ]; then
  BUILD_DIR="$host_build" scripts/build.sh
else
  cmake --build "$host_build" --parallel "$(nproc)" --target mkstormdb renderhelp rendericon renderarea \
    makemanifest user_manual nimbrelle-server nimbrelle-release >/dev/null
fi

# The Windows run-time libraries of the compiler, found where Debian puts them.
gcc_dir=$(dirname "$($triplet-g++-posix -print-file-name=libstdc++-6.dll)")
pthread_dir=$(dirname "$($triplet-g++-posix -print-file-name=libwinpthread-1.dll)")
dll_dirs=("$prefix/bin" "$gcc_dir" "$pthread_dir")

# Debian's wine package puts "wine" on the path; wine64 alone keeps its
# loader in /usr/lib/wine.
wine=$(command -v wine || command -v wine64 || true)
[ -n "$wine" ] || [ ! -x /usr/lib/wine/wine64 ] || wine=/usr/lib/wine/wine64
wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || [ ! -x /usr/lib/wine/wineserver ] || wineserver=/usr/lib/wine/wineserver
if [ -z "$wine" ] || [ -z "$wineserver" ]; then
  echo "windows.sh: Wine is not installed (apt-get install wine64)" >&2
  exit 1
fi

mkdir -p "$out"
# Runs a Windows program under Wine, with the libraries' folders on its path.
# Wine takes its code page from the locale: zh_CN.UTF-8 makes it the Chinese
# Windows the program is made for (ANSI code page 936, GBK), with the build
# machine's file names in UTF-8.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN.utf-\?8'; then
  localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi
cat >"$out/wine-run" <<EOF
#!/bin/sh
export WINEPREFIX="$out/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LC_ALL=zh_CN.UTF-8 LANG=zh_CN.UTF-8
export WINEPATH="$(printf 'Z:%s;' "${dll_dirs[@]}")"
export QT_PLUGIN_PATH="Z:$prefix/plugins"
# The program's output goes through files: Wine hands the streams a program
# was given on to the Wine server and the services it starts (services.exe,
# the desktop), which outlive the program, so a pipe handed to Wine would stay
# open after the program ended and its reader (ctest) would wait on.
dir=\$(mktemp -d) || exit 125
"$wine" "\$@" >"\$dir/out" 2>"\$dir/err"
status=\$?
cat "\$dir/out"
cat "\$dir/err" >&2
rm -rf "\$dir"
exit \$status
EOF
chmod +x "$out/wine-run"
if [ ! -f "$out/wineprefix/system.reg" ]; then
  timeout 300 "$out/wine-run" wineboot -i >/dev/null 2>&1 || true
fi
# Chinese text: Wine sees the build machine's fonts (fontconfig); a CJK one
# stands in for the fonts a Chinese Windows has (微软雅黑, 宋体, 黑体), so that
# windows and pictures drawn under Wine show characters, not boxes.
cjk_family=$(fc-match -f '%{family[0]}' 'Noto Sans CJK SC:lang=zh-cn' 2>/dev/null || true)
if ! fc-list ":family=$cjk_family:lang=zh-cn" 2>/dev/null | grep -q .; then
  echo "windows.sh: no Chinese font on this machine (fonts-noto-cjk): Chinese may draw as boxes under Wine"
elif [ ! -f "$out/cjk-fonts.reg" ]; then
  # A version-5 registry file is UTF-16 with a byte-order mark.
  {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n'
    printf '[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes]\r\n'
    for name in "Microsoft YaHei" "微软雅黑" "SimSun" "宋体" "NSimSun" "SimHei" "黑体"; do
      printf '"%s"="%s"\r\n' "$name" "$cjk_family"
    done
  } | iconv -f UTF-8 -t UTF-16 >"$out/cjk-fonts.reg.tmp"
  timeout 120 "$out/wine-run" regedit /S "Z:$out/cjk-fonts.reg.tmp" >/dev/null 2>&1 && mv "$out/cjk-fonts.reg.tmp" "$out/cjk-fonts.reg"
fi

# The window needs Qt Charts and Qt Svg; without them only the command-line
# programs are built.
gui=ON
if [ ! -f "$prefix/lib/cmake/Qt6Charts/Qt6ChartsConfig.cmake" ] || [ ! -f "$prefix/lib/cmake/Qt6Svg/Qt6SvgConfig.cmake" ]; then
  echo "windows.sh: Qt Charts or Qt Svg is missing in $prefix: the window program is not built"
  gui=OFF
fi

echo "== cross build ($out)"
cmake -S . -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DNIMBRELLE_MINGW="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DNIMBRELLE_HOST_BUILD="$host_build" -DCMAKE_CROSSCOMPILING_EMULATOR="$out/wine-run" \
  -DNIMBRELLE_BUILD_BENCH=OFF -DNIMBRELLE_BUILD_GUI=$gui >"$out/configure.log"
cmake --build "$out" --parallel "$(nproc)"
version=$(cat "$out/version.txt")

echo "== tests under Wine"
# One Wine server and the prefix's services (services.exe, the desktop, ...)
# for the whole run, started here and not by the first test programs: two
# programs that both start a server can fail at once, and each program then
# starts at once. Stopped when this script ends.
WINEPREFIX="$out/wineprefix" "$wineserver" -k >/dev/null 2>&1 || true
WINEPREFIX="$out/wineprefix" "$wineserver" -p </dev/null >/dev/null 2>&1 || true
trap 'WINEPREFIX="$out/wineprefix" "$wineserver" -k >/dev/null 2>&1 || true' EXIT
timeout 300 "$out/wine-run" wineboot </dev/null >/dev/null 2>&1 || true
# Every test the cross build registers; those about Linux are not registered
# or skip themselves. Left out here, because Wine is not the Windows the
# program is made for (README, "Windows"):
#   the order of Chinese names is the system's collation, and Wine's is
#   neither ICU's (Linux) nor Windows';
#   window geometry and elided texts follow the fonts' metrics, and Wine's
#   stand-in fonts measure differently from 微软雅黑; the offscreen platform
#   has no fonts at all on Windows, so a chart exported as SVG has no text
#   sizes and families to check;
#   the file dialog's type column is the system's own text, English in Wine.
wine_left_out='^(ProvinceAndCityLists\.(OnlyLetterCaseMakesNamesEqual|SortedUniqueNamesIgnoreLetterCaseOnly)'
wine_left_out+='|MainWindowLayout\.ControlsSitWhereTheyWereDesigned'
wine_left_out+='|DesignWindows\.ToolWindowsOpenBesideTheMainWindowAndComeBackWhereTheyWereLeft'
wine_left_out+='|DesignWindows\.CurvesAsSvgKeepTheWindowsTextSizesAndStaySmall'
wine_left_out+='|AddModifyDialog\.ShowsTheIntensityOfTheEnteredFormula'
wine_left_out+='|QtChinese\.TheFileDialogsTypeColumnIsChinese)$'
# A Wine program whose output stayed open after it ended (the cause above,
# now handled) looked to ctest like a program that does not end. As a guard a
# test listing that times out is still asked for again, and a test that times
# out runs once more. A test that fails is not repeated.
for attempt in 1 2 3; do
  if (cd "$out" && QT_QPA_PLATFORM=offscreen timeout 900 ctest -N >/dev/null 2>&1); then break; fi
  echo "windows.sh: listing the tests under Wine failed (attempt $attempt)"
done
# Each Wine program is bounded by ctest's timeout; the whole run by its own.
(cd "$out" && QT_QPA_PLATFORM=offscreen timeout 3600 ctest --output-on-failure --timeout 300 -j "$(nproc)" \
  --repeat after-timeout:2 -E "$wine_left_out")

echo "== program folder"
stage="$out/stage/Nimbrelle"
rm -rf "$out/stage"
cmake --install "$out" --prefix "$stage" >/dev/null
# The licence and the third-party notices travel in the zip and the installer.
for notice in LICENSE.txt THIRD-PARTY-NOTICES.txt; do
  if [ ! -f "$stage/$notice" ]; then
    echo "windows.sh: the program folder lacks $notice" >&2
    exit 1
  fi
done
# Qt finds its plugins and translations beside the program.
printf '[Paths]\nPrefix=.\nPlugins=plugins\nTranslations=translations\n' >"$stage/qt.conf"
# TLS is a plugin in Qt 6: without it no https address (update, sharing) can
# be reached, from the window or the command line.
plugins=(tls/qschannelbackend.dll)
if [ $gui = ON ]; then
  plugins+=(platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qjpeg.dll imageformats/qico.dll
    imageformats/qgif.dll imageformats/qsvg.dll iconengines/qsvgicon.dll)
  mkdir -p "$stage/translations"
  install -m 0644 "$prefix/translations/qtbase_zh_CN.qm" "$stage/translations/"
fi
for plugin in "${plugins[@]}"; do
  [ -f "$prefix/plugins/$plugin" ] || continue
  mkdir -p "$stage/plugins/$(dirname "$plugin")"
  install -m 0644 "$prefix/plugins/$plugin" "$stage/plugins/$plugin"
done
# Every library the programs and plugins load, found by walking their imports;
# what is not found in our folders is Windows' own.
declare -A seen=()
queue=()
while IFS= read -r -d '' f; do queue+=("$f"); done < <(find "$stage" -iname '*.exe' -print0 -o -iname '*.dll' -print0)
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  while IFS= read -r dll; do
    key=${dll,,}
    [ -n "${seen[$key]:-}" ] && continue
    seen[$key]=1
    for dir in "${dll_dirs[@]}"; do
      found=$(find "$dir" -maxdepth 1 -iname "$dll" | head -n 1)
      if [ -n "$found" ]; then
        install -m 0755 "$found" "$stage/"
        queue+=("$stage/$(basename "$found")")
        break
      fi
    done
  done < <($triplet-objdump -p "$file" | sed -n 's/^\s*DLL Name: //p')
done

echo "== the program folder runs: nimbrelle-cli.exe about, calc"
timeout 120 "$out/wine-run" "$stage/nimbrelle-cli.exe" about
report=$(timeout 120 "$out/wine-run" "$stage/nimbrelle-cli.exe" calc 北京 "北京(经典版)")
echo "$report"
grep -q 318.872 <<<"$report"

zip_file="$out/nimbrelle-$version-win64.zip"
rm -f "$zip_file"
(cd "$out/stage" && zip -qr -X "$zip_file" Nimbrelle)
echo "wrote $zip_file"

if [ $gui = ON ]; then
  makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DICON="$out/icons/nimbrelle.ico" -DOUTFILE="$out/nimbrelle-$version-setup.exe" \
    "$root/packaging/windows/nimbrelle.nsi"
  echo "wrote $out/nimbrelle-$version-setup.exe"
else
  echo "windows.sh: no installer without the window program"
fi
