#!/usr/bin/env bash
# The Windows build: GDAL cross-built from Debian's sources
# (build-gdal-windows.sh), both DLLs over it, the command and the tests.
# Checks that the two DLLs export their public faces and nothing else of
# ours, then runs the whole suite under wine64.
# Usage: check-windows.sh [build-folder] [gdal-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
prefix=$(bash scripts/build-gdal-windows.sh "${2:-build-windows-gdal}" | tail -n 1)
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
[ -x /usr/lib/wine/wine64 ] || bash scripts/install-deps.sh --ci

# GoogleTest for the cross toolchain, from the sources Debian ships.
gtest="$PWD/$build/googletest"
if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S /usr/src/googletest -B "$gtest/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$gtest/install" >/dev/null
  cmake --build "$gtest/build" -j"$(nproc)" >/dev/null
  cmake --install "$gtest/build" >/dev/null
fi

# Wine runs the tests, GDAL's DLL found on the path.
source scripts/wine-server.sh
start_wine "$PWD/$build/wine"
export WINEPATH="$prefix/bin"

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DREADIMAGE_WINDOWS_PREFIX="$prefix;$gtest/install" -DCMAKE_PREFIX_PATH=/ \
  -DREADIMAGE_WITH_PDF_STROKES=OFF -DREADIMAGE_WERROR=ON -DCMAKE_CROSSCOMPILING_EMULATOR="$wine" >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

dll_exports() {
  x86_64-w64-mingw32-objdump -p "$1" |
    awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && NF==0 {on=0} on {print $NF}' |
    c++filt | sort -u
}
# Each DLL exports its public face and nothing else of ours.
for library in ReadImage qvRsImgIOMinDep; do
  dll=$build/bin/$library.dll
  [ -f "$dll" ] || { echo "check-windows: no $dll was built" >&2; exit 1; }
  # The same face as on Linux, and the Windows-only operations (wide names).
  if ! diff <(cat "scripts/exports-$library.txt" "scripts/exports-$library-windows.txt" 2>/dev/null |
    sort -u) <(dll_exports "$dll"); then
    echo "check-windows: $dll exports more or less than its public face" >&2
    exit 1
  fi
done
echo "check-windows: ReadImage.dll and qvRsImgIOMinDep.dll export exactly their public faces"

# The suite.
ctest --test-dir "$build" -j"$(nproc)" --output-on-failure
