#!/usr/bin/env bash
# Lays out what a Windows host needs as one folder and a zip in dist/:
# bin/ (ReadImage.dll, qvRsImgIOMinDep.dll, GDAL's DLL, readimage.exe),
# include/, lib/ (import libraries, .def files of the C functions, the CMake
# package), README.txt, LICENSE. The DLLs link the mingw runtime
# statically, so no other DLL is needed.
# Then tries the zip's contents alone under wine: readimage.exe info and
# show must draw the samples and the fuzzers' seeds (every format the
# library opens) as the Linux build draws them, the example host must
# build against the package with mingw and run, and the C example host,
# built with the mingw C compiler against the package alone, must draw the
# samples as the Linux C++ host does.
# Usage: package-windows.sh [windows-build] [gdal-folder] [linux-build]
# (after check-windows.sh, which makes the first two)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
gdal=${2:-build-windows-gdal}/install
linux=${3:-build}

version=$(sed -n 's/^#define READIMAGE_VERSION_STRING "\(.*\)"$/\1/p' \
  "$build/include/readimage/Version.h")
name=readimage-$version-windows-x86_64
dist=$PWD/dist
package=$dist/$name
rm -rf "$package" "$dist/$name.zip"
cmake --install "$build" --prefix "$package" --strip >/dev/null
rm -rf "$package/share" "$package/lib/pkgconfig"  # the man page and pkg-config are for POSIX
cp "$gdal/bin/libgdal-32.dll" "$package/bin/"
cp LICENSE "$package/"
cp docs/README-windows.txt "$package/README.txt"
# The exported C functions, for linkers that make their own import library
# (MSVC's lib /def).
for library in ReadImage qvRsImgIOMinDep; do
  { echo "LIBRARY $library.dll"; echo "EXPORTS"
    grep -E '^(ri|rsm)[A-Za-z0-9]+$' "scripts/exports-$library.txt" | sed 's/^/    /'
  } > "$package/lib/$library.def"
done
(cd "$dist" && cmake -E tar cf "$name.zip" --format=zip "$name")
echo "package-windows: $dist/$name.zip"
(cd "$package" && find . -type f | sort | sed 's/^\.\//  /')

# The smoke test, from the unpacked zip only: no other DLL on the path.
[ -x "$linux/tools/readimage" ] || {
  cmake -S . -B "$linux" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$linux" -j"$(nproc)" >/dev/null
}
work=$(mktemp -d)
source scripts/wine-server.sh
unset WINEPATH
start_wine "$work/wine"
trap '/usr/lib/wine/wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
(cd "$work" && cmake -E tar xf "$dist/$name.zip")
exe=$work/$name/bin/readimage.exe
windows() { "$wine" "$exe" "$@"; }

"$wine" "$exe" --version >/dev/null
status=0
# What `command...` prints, then its status.
answer() { "$@" 2>&1; echo "status $?"; }
# Whether `command...` under wine answers as Linux did (`linuxSays`), said
# of `what` when not. Once, in one run of many, wine gave another answer
# that no rerun reproduces: a second try tells wine's hiccup from a
# difference.
agrees() { # what linuxSays command...
  local what=$1 linuxSays=$2 windowsSays
  shift 2
  windowsSays=$("$@")
  [ "$linuxSays" != "$windowsSays" ] || return 0
  diff <(echo "$linuxSays") <(echo "$windowsSays") >&2 || true
  if [ "$linuxSays" = "$("$@")" ]; then
    echo "package-windows: $what answered otherwise once under wine, as on Linux again" >&2
    return 0
  fi
  echo "package-windows: $what answers otherwise than on Linux (< Linux, > Windows)" >&2
  return 1
}
# The formats a library the Windows build goes without reads (`formats
# --json` lists a build's): their seeds are left out, and said so; any
# other difference in the lists fails.
ids() { sed -n 's/^{"id":"\([^"]*\)".*/\1/p' | tr -d '\r' | sort; }
linuxIds=$("$linux/tools/readimage" formats --json | ids)
windowsIds=$(windows formats --json | ids)
lacking=$(comm -23 <(echo "$linuxIds") <(echo "$windowsIds"))
if [ -n "$(comm -13 <(echo "$linuxIds") <(echo "$windowsIds"))" ]; then
  echo "package-windows: the Windows build opens formats the Linux build does not" >&2
  status=1
fi
# Some seeds are refused by design (a lone ink): they
# must be refused alike, with the same message.
for sample in samples/*.gif samples/*.png samples/*.tif samples/*.jpg fuzz/corpus/file/*; do
  # (info answers 1 for a file it refuses.)
  format=$( ("$linux/tools/readimage" info --json "$sample" || true) |
            sed -n 's/.*"format":"\([^"]*\)".*/\1/p')
  if [ -n "$format" ] && grep -qxF "$format" <<<"$lacking"; then
    echo "package-windows: $sample left out: the Windows build does not read $format"
    continue
  fi
  linuxInfo=$("$linux/tools/readimage" info "$sample" 2>&1; echo "status $?")
  windowsInfo=$(windows info "$sample" 2>&1; echo "status $?")
  if [ "$linuxInfo" != "$windowsInfo" ]; then
    diff <(echo "$linuxInfo") <(echo "$windowsInfo") >&2 || true
    echo "package-windows: $sample is described otherwise than on Linux (< Linux, > Windows)" >&2
    status=1
  fi
  for job in "--box 480 320" "--native"; do
    # shellcheck disable=SC2086
    linuxCount=$(answer "$linux/tools/readimage" show "$sample" $job --device count)
    # shellcheck disable=SC2086
    agrees "$sample ($job)" "$linuxCount" answer windows show "$sample" $job --device count ||
      status=1
  done
  if "$linux/tools/readimage" info "$sample" >/dev/null 2>&1; then
    windows show "$sample" --box 480 320 -o "$work/out.png"
    "$linux/tools/readimage" info "$work/out.png" >/dev/null || status=1
  fi
done

# Names in four scripts reach the program whole, and a name is never taken
# for its look-alike: "ε.png" is the RGB chart, "e.png" beside it the
# palette one. Asked of the package's program and of a copy without its
# resources, whose code page is wine's ANSI one (1252) as on Windows where
# the manifest is not honoured: the arguments are read in UTF-16 and every
# file is opened by its UTF-16 name, so both must answer as Linux does,
# outputs under those names included.
names=$work/names
mkdir -p "$names"
scripts=("日本語.png" "ελληνικά.png" "emoji 😀.png" "café.png" "ε.png")
for file in "${scripts[@]}"; do
  cp samples/chart-rgb.png "$names/$file"
done
cp samples/chart-palette.gif "$names/e.png"
linuxExe=$(realpath "$linux/tools/readimage")
bare=$work/$name/bin/readimage-bare.exe
x86_64-w64-mingw32-objcopy --remove-section .rsrc "$exe" "$bare"
# The answer of `program arguments...` run in $names, with its status and
# what Linux draws of the output it left (the PNG encoders differ).
asked() {
  local program=$1
  shift
  (cd "$names" && answer "$program" "$@"
   [ ! -f 出力.png ] || "$linuxExe" show 出力.png --native --device count
   rm -f 出力.png)
}
for program in "$exe" "$bare"; do
  for file in "${scripts[@]}"; do
    for args in "info" "show --box 48 32 --device count" "show --box 48 32 -o 出力.png"; do
      # shellcheck disable=SC2086
      linuxSays=$(asked "$linuxExe" $args "$file")
      # shellcheck disable=SC2086
      agrees "$(basename "$program") $args \"$file\"" "$linuxSays" asked "$wine" "$program" $args "$file" ||
        status=1
    done
  done
done
rm -f "$bare"

# A mingw host built through the package's CMake files.
cmake -S examples/host -B "$work/host" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
  -DREADIMAGE_WINDOWS_PREFIX="$work/$name" -DCMAKE_PREFIX_PATH=/ \
  -DCMAKE_EXE_LINKER_FLAGS=-static >/dev/null
cmake --build "$work/host" >/dev/null
WINEPATH="$work/$name/bin" "$wine" "$work/host/host.exe" samples/chart-rgb.png | tail -n 1

# A C host built with the mingw C compiler against the package alone, through
# the C interface, draws the samples as the Linux C++ host does.
x86_64-w64-mingw32-gcc-posix -std=c99 -O2 -Wall -Wextra -Werror -I"$work/$name/include" \
  -I"$work/$name/include/qvRsImgIOMinDep" -o "$work/c-host.exe" examples/c-host/main.c \
  -L"$work/$name/lib" -lReadImage
linuxHost=$work/linux-host
c++ -std=c++17 -O2 -I include -I "$linux/include" -I include/qvRsImgIOMinDep \
  -o "$linuxHost" examples/host/main.cpp -L "$linux/src/image" -lReadImage \
  -Wl,-rpath,"$PWD/$linux/src/image:$PWD/$linux/src/raster"
# The same host linked through an import library made from the package's
# .def, as another linker would make one.
x86_64-w64-mingw32-dlltool -d "$work/$name/lib/ReadImage.def" -l "$work/ReadImage-def.a"
x86_64-w64-mingw32-gcc-posix -std=c99 -O2 -I"$work/$name/include" \
  -I"$work/$name/include/qvRsImgIOMinDep" -o "$work/c-host-def.exe" examples/c-host/main.c \
  "$work/ReadImage-def.a"
for sample in samples/chart-rgb.png samples/chart-palette.gif samples/chart-cmyk.tif; do
  for host in c-host c-host-def; do
    if ! diff <("$linuxHost" "$sample") \
      <(WINEPATH="$work/$name/bin" "$wine" "$work/$host.exe" "$sample" | tr -d '\r'); then
      echo "package-windows: $host under wine draws $sample otherwise than on Linux" >&2
      status=1
    fi
  done
done
[ "$status" -eq 0 ] || exit 1
echo "package-windows: the package draws the samples as the Linux build does"
