#!/usr/bin/env bash
# Cross-builds the display module as the Windows DLL it ships as (Debian's
# mingw-w64, against the stand-in raster library) and checks that it exports
# CImageFile's public operations and nothing else of ours.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DREADIMAGE_WITH_GDAL=OFF -DREADIMAGE_WERROR=ON >/dev/null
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
