# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads).
# NIMBRELLE_MINGW names the folder scripts/windows-toolchain.sh installed the
# libraries into (default /opt/nimbrelle-mingw).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_triplet}-windres)
set(CMAKE_AR ${_triplet}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triplet}-ranlib CACHE FILEPATH "")

if(DEFINED ENV{NIMBRELLE_MINGW})
  set(NIMBRELLE_MINGW "$ENV{NIMBRELLE_MINGW}")
elseif(NOT NIMBRELLE_MINGW)
  set(NIMBRELLE_MINGW /opt/nimbrelle-mingw)
endif()
# Try-compiles run in fresh projects: hand them the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NIMBRELLE_MINGW)

set(CMAKE_FIND_ROOT_PATH /usr/${_triplet} ${NIMBRELLE_MINGW})
set(CMAKE_PREFIX_PATH ${NIMBRELLE_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see the Windows libraries only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${NIMBRELLE_MINGW}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
