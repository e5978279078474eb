# Cross-compiling for Windows with Debian's mingw-w64 (the -posix compilers:
# GDAL needs std::mutex). READIMAGE_WINDOWS_PREFIX names a prefix of
# cross-built libraries (scripts/build-gdal-windows.sh) to search as well,
# or a list of them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
# The compiler checks' projects read this file again in the same process:
# they get the prefix too, or they would set pkg-config's path without it
# for the rest of the first configure.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES READIMAGE_WINDOWS_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${READIMAGE_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config answers for the cross-built libraries only, never the host's.
set(_readimage_pc_dirs /usr/x86_64-w64-mingw32/lib/pkgconfig)
foreach(_prefix IN LISTS READIMAGE_WINDOWS_PREFIX)
  list(APPEND _readimage_pc_dirs ${_prefix}/lib/pkgconfig)
endforeach()
string(REPLACE ";" ":" _readimage_pc_dirs "${_readimage_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_readimage_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
