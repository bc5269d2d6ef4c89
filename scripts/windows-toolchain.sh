#!/usr/bin/env bash
# Cross-builds, with Debian's MinGW-w64 compiler, every library the Windows
# edition links, from Debian's own source packages (apt-get source), into
# ${NIMBRELLE_MINGW:-/opt/nimbrelle-mingw}:
#   zlib, OpenSSL (libcrypto, for SQLCipher), SQLCipher, libsodium, libzip,
#   libxlsxwriter, Qt 6.4.2 (qtbase, qtsvg, qtcharts) and Qt's Chinese
#   translations; Debian's header-only Eigen and Boost are linked in.
# Qt's host tools (moc, rcc, uic) are the build machine's Qt 6.4.2. Each library
# is built once: a finished one leaves a stamp and is skipped on the next run,
# and an interrupted Qt build resumes where it stopped. Needs root (apt-get).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
prefix="${NIMBRELLE_MINGW:-/opt/nimbrelle-mingw}"
jobs="${JOBS:-$(nproc)}"
triplet=x86_64-w64-mingw32
src_root="$prefix/src"
build_root="$prefix/build"
stamps="$prefix/.stamps"
steps=(tools sources zlib openssl sqlcipher libsodium libzip libxlsxwriter headers qtbase qtsvg qtcharts translations)
total=${#steps[@]}
started=$(date +%s)

say() { printf '[%s %s] %s\n' "$(date +%H:%M:%S)" "$1" "$2"; }
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
done_step() { [ -f "$stamps/$1" ]; }
mark() { touch "$stamps/$1"; }

mkdir -p "$prefix" "$src_root" "$build_root" "$stamps" "$prefix/bin" "$prefix/lib/pkgconfig" "$prefix/include"
# The toolchain file stays with the libraries: Qt's own CMake files name it.
install -m 0644 "$here/cmake/mingw-w64.cmake" "$prefix/mingw-w64.cmake"
toolchain=(-DCMAKE_TOOLCHAIN_FILE="$prefix/mingw-w64.cmake" -DNIMBRELLE_MINGW="$prefix")
export NIMBRELLE_MINGW="$prefix"

cmake_lib() { # name source-dir [cmake options...]
  local name=$1 srcdir=$2; shift 2
  cmake -S "$srcdir" -B "$build_root/$name" -G Ninja "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >"$build_root/$name.configure.log"
  cmake --build "$build_root/$name" --parallel "$jobs" >"$build_root/$name.build.log"
  cmake --install "$build_root/$name" >"$build_root/$name.install.log"
}

# Unpacks the upstream tarball of a Debian source package (Debian's patches
# are for Linux builds; SQLCipher takes them, as its crypto glue needs them).
unpack() { # source-package destination [with-debian-patches]
  local pkg=$1 dest=$2
  [ -d "$dest" ] && return 0
  if [ "${3:-}" = patched ]; then
    local dsc
    dsc=$(ls "$src_root/downloads/${pkg}"_*.dsc | sort -V | tail -n 1)
    (cd "$src_root" && dpkg-source --no-check -x "$dsc" "$dest" >/dev/null)
  else
    local orig tmp
    orig=$(ls "$src_root/downloads/${pkg}"_*.orig.tar.* | grep -v "\.asc$" | sort -V | tail -n 1)
    tmp=$(mktemp -d "$src_root/.unpack.XXXXXX")
    tar -xf "$orig" -C "$tmp"
    mv "$tmp"/* "$dest"
    rmdir "$tmp"
  fi
}

# Qt Svg and Qt Charts of the same release as Debian's qtbase, for when the
# archive serves no source of them: the upstream tarballs beside the
# repository, taken only when their SHA-256 is the one recorded here.
shared_sources="${NIMBRELLE_QT_SOURCES:-$here/../shared/windows/sources}"
declare -A shared_tarball=(
  [qt6-svg]="qtsvg-everywhere-src-6.4.2.tar.xz 522dad4b3cf6d01d0c00e414b0df9691e0a96b78d019d4e8a092f1892721a271"
  [qt6-charts]="qtcharts-everywhere-src-6.4.2.tar.xz 7a93cef9290e1c534c8449bfb3058a741a175c604b3f5254ed3cbafad57567ae"
)
take_shared_source() { # source-package: 0 when placed in downloads
  local pkg=$1 entry file sum actual
  entry=${shared_tarball[$pkg]:-}
  [ -n "$entry" ] || return 1
  file=${entry%% *} sum=${entry##* }
  [ -f "$shared_sources/$file" ] || return 1
  actual=$(sha256sum "$shared_sources/$file" | cut -d' ' -f1)
  if [ "$actual" != "$sum" ]; then
    echo "error: $shared_sources/$file has SHA-256 $actual, expected $sum; not used" >&2
    exit 1
  fi
  cp "$shared_sources/$file" "$src_root/downloads/${pkg}_6.4.2.orig.tar.xz"
}

# STEPS="qtbase qtsvg" builds only those (e.g. Qt in a second process while
# the small libraries build).
only=" ${STEPS:-${steps[*]}} "
n=0
for step in "${steps[@]}"; do
  n=$((n + 1))
  [[ $only == *" $step "* ]] || continue
  if done_step "$step"; then
    say "$n/$total" "$step: built already, skipped"
    continue
  fi
  say "$n/$total" "$step: building"
  case $step in
  tools)
    need=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 cmake ninja-build
      pkg-config dpkg-dev tcl autoconf automake libtool qt6-base-dev qt6-base-dev-tools qt6-l10n-tools qt6-svg-dev qt6-charts-dev
      libeigen3-dev libboost-dev wine64 nsis zip unzip)
    missing=()
    for p in "${need[@]}"; do
      dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
      as_root apt-get update -qq
      DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
    fi
    ;;
  sources)
    # Source entries for the same suites as the system's binary ones.
    list=/etc/apt/sources.list.d/nimbrelle-deb-src.sources
    if [ ! -f "$list" ]; then
      tmp=$(mktemp)
      for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        grep -q '^URIs:.*debian' "$f" || continue
        sed -n 's/^Types: deb$/Types: deb-src/; p' "$f" >>"$tmp"
        echo >>"$tmp"
      done
      if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb \(.*debian.*\)$/deb-src \1/p' /etc/apt/sources.list >"${list%.sources}.list.tmp"
        [ -s "${list%.sources}.list.tmp" ] && as_root mv "${list%.sources}.list.tmp" "${list%.sources}.list" ||
          rm -f "${list%.sources}.list.tmp"
      fi
      grep -q deb-src "$tmp" && as_root install -m 0644 "$tmp" "$list"
      rm -f "$tmp"
      as_root apt-get update -qq
    fi
    mkdir -p "$src_root/downloads"
    for pkg in zlib openssl sqlcipher libsodium libzip libxlsxwriter qt6-base qt6-svg qt6-charts qt6-translations; do
      ls "$src_root/downloads/${pkg}"_*.orig.tar.* >/dev/null 2>&1 && continue
      # The newest source first; a suite whose mirror lacks it falls back to
      # the release's own.
      (cd "$src_root/downloads" && { apt-get source --download-only -qq "$pkg" >/dev/null 2>&1 ||
        apt-get source --download-only -qq "$pkg/bookworm" >/dev/null 2>&1; }) ||
        say "$n/$total" "$pkg: the mirror does not serve its source; what needs it is left out"
      rm -f "$src_root/downloads/${pkg}"_*.dsc.unusable
      ls "$src_root/downloads/${pkg}"_*.orig.tar.* >/dev/null 2>&1 ||
        { take_shared_source "$pkg" && say "$n/$total" "$pkg: taken from $shared_sources (SHA-256 checked)"; } || true
      ls "$src_root/downloads/${pkg}"_*.orig.tar.* >/dev/null 2>&1 ||
        for f in "$src_root/downloads/${pkg}"_*.dsc; do [ -f "$f" ] && mv "$f" "$f.unusable"; done
    done
    ;;
  zlib)
    # Debian's tarball leaves out win32/ (the DLL's resource and .def), so
    # zlib is linked statically into the libraries that use it.
    unpack zlib "$src_root/zlib"
    cmake -S "$src_root/zlib" -B "$build_root/zlib" -G Ninja "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=ON >"$build_root/zlib.configure.log"
    cmake --build "$build_root/zlib" --target zlibstatic --parallel "$jobs" >"$build_root/zlib.build.log"
    install -m 0644 "$build_root/zlib/libzlibstatic.a" "$prefix/lib/libz.a"
    install -m 0644 "$src_root/zlib/zlib.h" "$build_root/zlib/zconf.h" "$prefix/include/"
    cat >"$prefix/lib/pkgconfig/zlib.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: zlib
Description: zlib compression library (static, for Windows)
Version: 1.2.13
Libs: -L\${libdir} -lz
Cflags: -I\${includedir}
EOF
    ;;
  openssl)
    unpack openssl "$src_root/openssl"
    (
      cd "$src_root/openssl"
      ./Configure mingw64 --cross-compile-prefix=$triplet- --prefix="$prefix" --libdir=lib \
        shared no-tests >"$build_root/openssl.configure.log"
      make -j"$jobs" build_libs >"$build_root/openssl.build.log"
      make install_dev >"$build_root/openssl.install.log"
    )
    # The libraries install next to the import libraries; programs look in bin.
    cp -f "$prefix"/lib/libcrypto-*.dll "$prefix"/lib/libssl-*.dll "$prefix/bin/" 2>/dev/null || true
    ;;
  sqlcipher)
    unpack sqlcipher "$src_root/sqlcipher" patched
    # The amalgamation is generated by build-machine tools, then compiled
    # once for Windows with the same options as Debian's library.
    mkdir -p "$build_root/sqlcipher-host"
    (
      cd "$build_root/sqlcipher-host"
      [ -f Makefile ] || "$src_root/sqlcipher/configure" --disable-tcl --enable-tempstore=yes \
        CFLAGS="-DSQLITE_HAS_CODEC" LIBS="-lcrypto" >"$build_root/sqlcipher.configure.log"
      make sqlite3.c >"$build_root/sqlcipher.build.log"
      $triplet-gcc-posix -O2 -shared -o "$prefix/bin/libsqlcipher-0.dll" sqlite3.c \
        -DSQLITE_HAS_CODEC -DSQLITE_TEMP_STORE=2 -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA=1 \
        -DSQLITE_OS_WIN=1 -DSQLITE_API='__declspec(dllexport)' -I"$prefix/include" \
        -Wl,--out-implib,"$prefix/lib/libsqlcipher.dll.a" -L"$prefix/lib" -lcrypto \
        >>"$build_root/sqlcipher.build.log" 2>&1
      mkdir -p "$prefix/include/sqlcipher"
      cp sqlite3.h "$src_root/sqlcipher/src/sqlite3ext.h" "$prefix/include/sqlcipher/" 2>/dev/null ||
        cp sqlite3.h "$prefix/include/sqlcipher/"
    )
    cat >"$prefix/lib/pkgconfig/sqlcipher.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: SQLCipher
Description: SQL database engine (SQLCipher, for Windows)
Version: 3.4
Libs: -L\${libdir} -lsqlcipher
Cflags: -I\${includedir}/sqlcipher
EOF
    ;;
  libsodium)
    unpack libsodium "$src_root/libsodium"
    # The upstream tarball carries no configure script.
    [ -x "$src_root/libsodium/configure" ] || (cd "$src_root/libsodium" && autoreconf -fi >/dev/null 2>&1)
    mkdir -p "$build_root/libsodium"
    (
      cd "$build_root/libsodium"
      [ -f Makefile ] || "$src_root/libsodium/configure" --host=$triplet --prefix="$prefix" \
        --disable-static CC=$triplet-gcc-posix >"$build_root/libsodium.configure.log"
      make -j"$jobs" >"$build_root/libsodium.build.log"
      make install >"$build_root/libsodium.install.log"
    )
    ;;
  libzip)
    unpack libzip "$src_root/libzip"
    cmake_lib libzip "$src_root/libzip" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_OPENSSL=OFF \
      -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF -DBUILD_TOOLS=OFF \
      -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
    ;;
  libxlsxwriter)
    unpack libxlsxwriter "$src_root/libxlsxwriter"
    cmake_lib libxlsxwriter "$src_root/libxlsxwriter" -DBUILD_SHARED_LIBS=ON -DBUILD_TESTS=OFF \
      -DBUILD_EXAMPLES=OFF
    if [ ! -f "$prefix/lib/pkgconfig/xlsxwriter.pc" ]; then
      ver=$(sed -n 's/^#define LXW_VERSION "\(.*\)"/\1/p' "$prefix/include/xlsxwriter.h")
      cat >"$prefix/lib/pkgconfig/xlsxwriter.pc" <<EOF
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: xlsxwriter
Description: A C library for creating Excel XLSX files
Version: ${ver:-1.1.4}
Requires.private: zlib
Libs: -L\${libdir} -lxlsxwriter
Cflags: -I\${includedir}
EOF
    fi
    ;;
  headers)
    # Eigen and Boost.Math are header-only and the same on every platform:
    # Debian's own headers serve the Windows build, with Eigen's CMake package
    # placed so that it names the prefix's include folder.
    ln -sfn /usr/include/eigen3 "$prefix/include/eigen3"
    ln -sfn /usr/include/boost "$prefix/include/boost"
    mkdir -p "$prefix/share/eigen3/cmake"
    cp -f /usr/share/eigen3/cmake/*.cmake "$prefix/share/eigen3/cmake/"
    ;;
  qtbase)
    unpack qt6-base "$src_root/qtbase"
    cmake_lib qtbase "$src_root/qtbase" -DQT_HOST_PATH=/usr \
      -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
      -DBUILD_SHARED_LIBS=ON -DFEATURE_dbus=OFF -DINPUT_opengl=dynamic -DFEATURE_tabletevent=OFF -DFEATURE_openssl=OFF \
      -DFEATURE_sql=ON -DFEATURE_sql_sqlite=OFF -DFEATURE_sql_odbc=OFF -DFEATURE_system_zlib=OFF \
      -DINPUT_openssl=no
    ;;
  qtsvg | qtcharts)
    pkg=qt6-${step#qt}
    ls "$src_root/downloads/${pkg}"_*.orig.tar.* >/dev/null 2>&1 || take_shared_source "$pkg" || true
    if ! ls "$src_root/downloads/${pkg}"_*.orig.tar.* >/dev/null 2>&1; then
      say "$n/$total" "$step: no source (apt-get source $pkg failed, none in $shared_sources), not built"
      continue
    fi
    unpack "$pkg" "$src_root/$step"
    # QtCore carries its own zlib, but these modules find the prefix's zlib.h
    # and so need its static library at link time.
    cmake_lib "$step" "$src_root/$step" -DQT_HOST_PATH=/usr \
      -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
      -DCMAKE_CXX_STANDARD_LIBRARIES="$prefix/lib/libz.a"
    ;;
  translations)
    mkdir -p "$prefix/translations"
    if ls "$src_root/downloads/qt6-translations"_*.orig.tar.* >/dev/null 2>&1; then
      unpack qt6-translations "$src_root/qttranslations"
      for ts in qtbase_zh_CN qt_zh_CN; do
        f=$(find "$src_root/qttranslations" -name "$ts.ts" | head -n 1)
        [ -n "$f" ] && /usr/lib/qt6/bin/lrelease -silent "$f" -qm "$prefix/translations/$ts.qm"
      done
    else
      # Compiled catalogues do not depend on the platform: Debian's own
      # qt6-translations-l10n of the same Qt version serves as well.
      dpkg-query -W -f='${Status}' qt6-translations-l10n 2>/dev/null | grep -q "install ok installed" ||
        DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq --no-install-recommends \
          qt6-translations-l10n >/dev/null
      cp -f /usr/share/qt6/translations/qtbase_zh_CN.qm /usr/share/qt6/translations/qt_zh_CN.qm \
        "$prefix/translations/"
    fi
    test -s "$prefix/translations/qtbase_zh_CN.qm"
    ;;
  esac
  mark "$step"
  say "$n/$total" "$step: done ($(( ($(date +%s) - started) / 60 )) min so far)"
done
say "$total/$total" "the Windows libraries are in $prefix"
