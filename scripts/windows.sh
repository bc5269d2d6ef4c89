#!/usr/bin/env bash
# The Windows edition, cross-built on Debian with MinGW-w64 against the
# libraries of scripts/windows-toolchain.sh:
#   build-windows/                      the cross build ("Nimbrelle Ver<v>.exe",
#                                       nimbrelle-cli.exe; the maker's
#                                       maker/nimbrelle-release.exe, not packed)
#   build-windows/nimbrelle-<v>-win64.zip       a portable program folder
#   build-windows/nimbrelle-<v>-setup.exe       an installer (NSIS)
# The core and command-line tests run under Wine (private WINEPREFIX).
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

echo "== build-time tools (native build in $host_build)"
if [ ! -f "$host_build/CMakeCache.txt" ]; then
  BUILD_DIR="$host_build" scripts/build.sh
else
  cmake --build "$host_build" --parallel "$(nproc)" --target mkstormdb renderhelp rendericon renderarea \
    makemanifest user_manual >/dev/null
fi

# The Windows run-time libraries of the compiler, found where Debian puts them.
gcc_dir=$(dirname "$($triplet-g++-posix -print-file-name=libstdc++-6.dll)")
pthread_dir=$(dirname "$($triplet-g++-posix -print-file-name=libwinpthread-1.dll)")
dll_dirs=("$prefix/bin" "$gcc_dir" "$pthread_dir")

mkdir -p "$out"
# Runs a Windows program under Wine, with the libraries' folders on its path.
cat >"$out/wine-run" <<EOF
#!/bin/sh
export WINEPREFIX="$out/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPATH="$(printf 'Z:%s;' "${dll_dirs[@]}")"
export QT_PLUGIN_PATH="Z:$prefix/plugins"
exec wine "\$@"
EOF
chmod +x "$out/wine-run"
if [ ! -d "$out/wineprefix" ]; then
  WINEPREFIX="$out/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" timeout 300 wineboot -i >/dev/null 2>&1 || true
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
(cd "$out" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --timeout 300 \
  -L 'store|formula|calc|browse|app|data|edit|update|design|cli|layering')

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
if [ $gui = ON ]; then
  for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qjpeg.dll \
    imageformats/qico.dll imageformats/qgif.dll imageformats/qsvg.dll; do
    [ -f "$prefix/plugins/$plugin" ] || continue
    mkdir -p "$stage/plugins/$(dirname "$plugin")"
    install -m 0644 "$prefix/plugins/$plugin" "$stage/plugins/$plugin"
  done
  mkdir -p "$stage/translations"
  install -m 0644 "$prefix/translations/qtbase_zh_CN.qm" "$stage/translations/"
fi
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

echo "== the program folder runs: nimbrelle-cli.exe about"
"$out/wine-run" "$stage/nimbrelle-cli.exe" about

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
