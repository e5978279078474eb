#!/usr/bin/env bash
# Cross-builds the display module as the Windows DLL it ships as (Debian's
# mingw-w64, against the stand-in raster library) and checks that it exports
# CImageFile's public operations and nothing else of ours. Where wine64 is
# installed, the unit tests (on the fake raster library) run under it too.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake

test_options=(-DREADIMAGE_BUILD_TESTS=OFF)
if [ -x /usr/lib/wine/wine64 ]; then
  # GoogleTest for the cross toolchain, from the sources Debian ships.
  gtest="$PWD/$build/googletest"
  if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
    cmake -S /usr/src/googletest -B "$gtest/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest/install" >/dev/null
    cmake --build "$gtest/build" -j"$(nproc)" >/dev/null
    cmake --install "$gtest/build" >/dev/null
  fi
  test_options=(-DREADIMAGE_BUILD_TESTS=ON -DCMAKE_PREFIX_PATH="$gtest/install"
                -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/lib/wine/wine64)
  export WINEDEBUG=-all WINEPREFIX="$PWD/$build/wine"
fi
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DREADIMAGE_WITH_GDAL=OFF -DREADIMAGE_WERROR=ON "${test_options[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

dll_exports() {
  x86_64-w64-mingw32-objdump -p "$1" |
    awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && NF==0 {on=0} on {print $NF}' |
    c++filt | sort -u
}
expected=$(sort -u scripts/exports-ReadImage.txt)
dll=$(find "$build" -name 'libReadImage.dll' -o -name 'ReadImage.dll' | head -n 1)
[ -n "$dll" ] || { echo "check-windows: no DLL was built" >&2; exit 1; }
if ! diff <(echo "$expected") <(dll_exports "$dll"); then
  echo "check-windows: $dll exports more or less than CImageFile's public face" >&2
  exit 1
fi
echo "check-windows: $(basename "$dll") exports exactly CImageFile's public operations"

if [ -x /usr/lib/wine/wine64 ]; then
  ctest --test-dir "$build" -j"$(nproc)" --output-on-failure | tail -n 3
fi
