#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as a host would,
# with no library path set: the example host is built through find_package
# and through pkg-config and run on a sample, the C example host through
# pkg-config must draw the samples as it does; the libraries must export
# the public face and no more.
# Usage: scripts/check-package.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
prefix="$work/prefix"
libdir="$prefix/lib"
unset LD_LIBRARY_PATH

cmake -S examples/host -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
"$work/cmake/host" samples/chart-rgb.png | tail -n 1

cp examples/host/main.cpp examples/host/Makefile "$work/"
PKG_CONFIG_PATH="$libdir/pkgconfig" make -s -C "$work" host
"$work/host" samples/chart-palette.gif | tail -n 1

# A host in C, through the C interface, draws as the C++ host does.
cc -std=c99 -Wall -Wextra -Werror $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags readimage) \
  -o "$work/c-host" examples/c-host/main.c \
  $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --libs readimage) -lm
for sample in samples/chart-rgb.png samples/chart-palette.gif samples/chart-cmyk.tif; do
  diff <("$work/host" "$sample") <("$work/c-host" "$sample") ||
    { echo "check-package: the C host draws $sample otherwise than the C++ host" >&2; exit 1; }
done

"$prefix/bin/readimage" info samples/chart-cmyk.tif >/dev/null

# Exported symbols: CImageFile's public operations, the rsm functions.
exports() {
  nm -D --defined-only "$1" | awk '$2 ~ /^[TDBVW]$/ && $3 !~ /^(__bss_start|_edata|_end)$/ {print $3}' |
    c++filt | sort -u
}
expected_image=$(sort -u scripts/exports-ReadImage.txt)
expected_raster=$(sort -u scripts/exports-qvRsImgIOMinDep.txt)
status=0
diff <(echo "$expected_image") <(exports "$libdir/libReadImage.so") || status=1
diff <(echo "$expected_raster") <(exports "$libdir/libqvRsImgIOMinDep.so") || status=1
[ "$status" -eq 0 ] || { echo "check-package: unexpected exported symbols" >&2; exit 1; }
echo "check-package: installed tree, find_package, pkg-config and exports are fine"
