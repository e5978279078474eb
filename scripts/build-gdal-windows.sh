#!/usr/bin/env bash
# Cross-builds GDAL for Windows (x86_64, Debian's mingw-w64) from Debian's own
# source packages, for the Windows raster access library:
#   sqlite3 (static) -> PROJ (static; GDAL requires it) -> libwebp, OpenJPEG,
#   libjpeg-turbo, giflib, libpng, liblzma, zstd, libtiff (static, over
#   Debian's mingw zlib)
#   -> GDAL (one DLL over those, with only its libgeotiff internal, and only
#   the drivers the raster library opens); and for the raster library
#   itself, libheif over libde265 and aom's decoder, and libjxl over brotli,
#   highway and Little CMS (static).
# The image libraries are Debian's, with Debian's security fixes, as the
# Linux build's are, rather than the older copies inside GDAL's source.
# The upstream versions are pinned; Debian's revision is the newest the
# archive lists, so that its security fixes come in. Each step leaves a stamp
# in the build folder and a rerun skips what is done.
# Usage: build-gdal-windows.sh [folder]   (default build-windows-gdal)
# Prints the install prefix (folder/install) as its last line.
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$self")/.."
root=${1:-build-windows-gdal}
[[ $root = /* ]] || root=$PWD/$root
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
jobs=$(nproc)

# Upstream versions, as Debian bookworm has them.
declare -A upstream=(
  [sqlite3]=3.40.1 [proj]=9.1.1 [libwebp]=1.2.4 [openjpeg2]=2.5.0 [gdal]=3.6.2+dfsg
  [libpng1.6]=1.6.39 [libjpeg-turbo]=2.1.5 [giflib]=5.2.1 [tiff]=4.5.0
  [xz-utils]=5.4.1 [libzstd]=1.5.4+dfsg2 [libde265]=1.0.11 [aom]=3.6.0 [libheif]=1.15.1
  [brotli]=1.0.9 [highway]=1.0.3 [lcms2]=2.14 [jpeg-xl]=0.7.0
)
# GDAL's drivers that the raster library opens (with what they need); the
# GTiff, MEM, VRT and other core drivers are always built.
drivers=(PNG JPEG GIF BMP RAW XPM WEBP JP2OPENJPEG)

src=$root/src build=$root/build prefix=$root/install logs=$root/logs
mkdir -p "$src" "$build" "$prefix" "$logs"

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
apt() { "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get "$@"; }

# Runs one quiet step with its output kept in logs/NAME.log, shown on failure.
step() {
  local name=$1
  shift
  if ! "$@" >"$logs/$name.log" 2>&1; then
    echo "build-gdal-windows: $name failed; the end of $logs/$name.log:" >&2
    tail -n 40 "$logs/$name.log" >&2
    exit 1
  fi
}
done_already() { [ -f "$root/.done-$1" ]; }
# A changed recipe builds everything again (the sources are kept).
recipe=$(sha256sum "$self" | cut -d' ' -f1)
if [ "$(cat "$root/.recipe" 2>/dev/null)" != "$recipe" ]; then
  find "$root" -maxdepth 1 -name '.done-*' ! -name '.done-source-*' -delete
  rm -rf "${build:?}"/* "${prefix:?}"/*
  echo "$recipe" >"$root/.recipe"
fi
mark_done() { touch "$root/.done-$1"; }

# The tools: the cross compilers (the -posix ones: GDAL needs std::mutex),
# dpkg-source to unpack, a native sqlite3 to make PROJ's database, tclsh to
# make sqlite's single-file source.
tools=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev dpkg-dev sqlite3 tcl nasm)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt update -qq
  apt install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Source entries for the archives and suites the machine already installs
# from, when it has none.
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  for list in /etc/apt/sources.list.d/*.sources; do
    [ -f "$list" ] || continue
    sed -n 's/^Types: deb$/Types: deb-src/; p' "$list"
    echo
  done | "${sudo[@]}" tee /etc/apt/sources.list.d/readimage-deb-src.sources >/dev/null
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
      "${sudo[@]}" tee /etc/apt/sources.list.d/readimage-deb-src.list >/dev/null
  fi
  apt update -qq
fi

# The sources, unpacked with Debian's patches applied: the newest revision
# of each upstream version that the archive serves (its lists can name a
# revision newer than its pool holds).
for package in "${!upstream[@]}"; do
  done_already "source-$package" && continue
  versions=$(apt-cache showsrc "$package" | sed -n 's/^Version: //p' |
             grep -F "${upstream[$package]}-" | sort -uVr)
  rm -rf "${src:?}/$package"
  mkdir -p "$src/$package"
  for version in $versions; do
    if (cd "$src/$package" && apt-get source -qq "$package=$version" \
          >"$logs/source-$package.log" 2>&1); then
      echo "$version" >"$src/$package/VERSION"
      break
    fi
    rm -rf "${src:?}/$package" && mkdir -p "$src/$package"
  done
  if [ ! -f "$src/$package/VERSION" ]; then
    echo "build-gdal-windows: the archive serves no source of $package ${upstream[$package]}" >&2
    tail -n 5 "$logs/source-$package.log" >&2
    exit 1
  fi
  mark_done "source-$package"
done
tree() { find "$src/$1" -mindepth 1 -maxdepth 1 -type d | head -n 1; }

cross=(-DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
       -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix")

if ! done_already sqlite3; then
  # The single-file source, made natively, compiled for Windows.
  sqlite=$build/sqlite3
  rm -rf "$sqlite" && mkdir -p "$sqlite"
  (cd "$sqlite" && step sqlite3-configure "$(tree sqlite3)/configure" --disable-tcl &&
   step sqlite3-amalgamation make sqlite3.c)
  step sqlite3-compile x86_64-w64-mingw32-gcc-posix -O2 -DSQLITE_THREADSAFE=1 \
    -DSQLITE_ENABLE_RTREE=1 -DSQLITE_ENABLE_COLUMN_METADATA=1 \
    -c "$sqlite/sqlite3.c" -o "$sqlite/sqlite3.o"
  mkdir -p "$prefix/lib" "$prefix/include"
  rm -f "$prefix/lib/libsqlite3.a"
  step sqlite3-archive x86_64-w64-mingw32-ar rcs "$prefix/lib/libsqlite3.a" "$sqlite/sqlite3.o"
  cp "$sqlite/sqlite3.h" "$sqlite/sqlite3ext.h" "$prefix/include/"
  mark_done sqlite3
fi

if ! done_already proj; then
  step proj-configure cmake -S "$(tree proj)" -B "$build/proj" "${cross[@]}" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_APPS=OFF -DBUILD_TESTING=OFF \
    -DENABLE_TIFF=OFF -DENABLE_CURL=OFF -DEXE_SQLITE3=/usr/bin/sqlite3 \
    -DSQLITE3_INCLUDE_DIR="$prefix/include" -DSQLITE3_LIBRARY="$prefix/lib/libsqlite3.a"
  step proj-build cmake --build "$build/proj" -j"$jobs"
  step proj-install cmake --install "$build/proj"
  mark_done proj
fi

if ! done_already libwebp; then
  step libwebp-configure cmake -S "$(tree libwebp)" -B "$build/libwebp" "${cross[@]}" \
    -DBUILD_SHARED_LIBS=OFF -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF \
    -DWEBP_BUILD_DWEBP=OFF -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF \
    -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF -DWEBP_BUILD_WEBPMUX=OFF \
    -DWEBP_BUILD_EXTRAS=OFF
  step libwebp-build cmake --build "$build/libwebp" -j"$jobs"
  step libwebp-install cmake --install "$build/libwebp"
  mark_done libwebp
fi

if ! done_already openjpeg2; then
  # Built as Debian builds it (no build type, -O2): OpenJPEG's CMake adds
  # -ffast-math to Release builds, whose reassociated colour transform drew
  # lossy colour files a level off here and there.
  step openjpeg2-configure cmake -S "$(tree openjpeg2)" -B "$build/openjpeg2" "${cross[@]}" \
    -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS=-O2 \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_CODEC=OFF -DBUILD_TESTING=OFF
  step openjpeg2-build cmake --build "$build/openjpeg2" -j"$jobs"
  step openjpeg2-install cmake --install "$build/openjpeg2"
  mark_done openjpeg2
fi

zlib=(-DZLIB_INCLUDE_DIR=/usr/x86_64-w64-mingw32/include
      -DZLIB_LIBRARY=/usr/x86_64-w64-mingw32/lib/libz.a)

if ! done_already libpng1.6; then
  step libpng-configure cmake -S "$(tree libpng1.6)" -B "$build/libpng" "${cross[@]}" "${zlib[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
  step libpng-build cmake --build "$build/libpng" -j"$jobs"
  step libpng-install cmake --install "$build/libpng"
  mark_done libpng1.6
fi

if ! done_already libjpeg-turbo; then
  step libjpeg-configure cmake -S "$(tree libjpeg-turbo)" -B "$build/libjpeg" "${cross[@]}" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DCMAKE_ASM_NASM_COMPILER=nasm
  step libjpeg-build cmake --build "$build/libjpeg" -j"$jobs"
  step libjpeg-install cmake --install "$build/libjpeg"
  mark_done libjpeg-turbo
fi

if ! done_already giflib; then
  # Its Makefile builds for the host; the library is eight C files.
  gif=$(tree giflib)
  mkdir -p "$build/giflib"
  for c in dgif_lib egif_lib gifalloc gif_err gif_font gif_hash openbsd-reallocarray quantize; do
    step "giflib-$c" x86_64-w64-mingw32-gcc-posix -O2 -c "$gif/$c.c" -o "$build/giflib/$c.o"
  done
  rm -f "$prefix/lib/libgif.a"
  step giflib-archive x86_64-w64-mingw32-ar rcs "$prefix/lib/libgif.a" "$build"/giflib/*.o
  cp "$gif/gif_lib.h" "$prefix/include/"
  mark_done giflib
fi

# libtiff's LZMA and ZSTD codecs, as Debian's libtiff has them.
if ! done_already xz-utils; then
  step xz-configure cmake -S "$(tree xz-utils)" -B "$build/xz" "${cross[@]}" -DBUILD_SHARED_LIBS=OFF
  step xz-build cmake --build "$build/xz" -j"$jobs"
  step xz-install cmake --install "$build/xz"
  mark_done xz-utils
fi
if ! done_already libzstd; then
  step zstd-configure cmake -S "$(tree libzstd)/build/cmake" -B "$build/zstd" "${cross[@]}" \
    -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_PROGRAMS=OFF \
    -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF
  step zstd-build cmake --build "$build/zstd" -j"$jobs"
  step zstd-install cmake --install "$build/zstd"
  mark_done libzstd
fi

if ! done_already tiff; then
  # A static liblzma is declared so by its users (else its header imports).
  step tiff-configure cmake -S "$(tree tiff)" -B "$build/tiff" "${cross[@]}" "${zlib[@]}" \
    -DBUILD_SHARED_LIBS=OFF -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF \
    -Dtiff-docs=OFF -Dcxx=OFF -Djbig=OFF -Dlerc=OFF -Dlibdeflate=OFF \
    -Dlzma=ON -DLIBLZMA_INCLUDE_DIR="$prefix/include" -DLIBLZMA_LIBRARY="$prefix/lib/liblzma.a" \
    -Dzstd=ON -DZSTD_INCLUDE_DIR="$prefix/include" -DZSTD_LIBRARY="$prefix/lib/libzstd.a" \
    -DCMAKE_C_FLAGS=-DLZMA_API_STATIC \
    -Djpeg=ON -DJPEG_INCLUDE_DIR="$prefix/include" -DJPEG_LIBRARY="$prefix/lib/libjpeg.a" \
    -Dwebp=ON -DWebP_INCLUDE_DIR="$prefix/include" -DWebP_LIBRARY="$prefix/lib/libwebp.a"
  step tiff-build cmake --build "$build/tiff" -j"$jobs"
  step tiff-install cmake --install "$build/tiff"
  mark_done tiff
fi

# HEIF (HEIC) and AVIF, for the raster library's own reader: libheif with
# its HEVC decoder (libde265) and AV1 decoder (aom's; the Linux build's
# libheif prefers dav1d, whose samples are the same, AV1 decoding being
# exact), no encoders, no plugins.
if ! done_already libde265; then
  step libde265-configure cmake -S "$(tree libde265)" -B "$build/libde265" "${cross[@]}" \
    -DBUILD_SHARED_LIBS=OFF -DENABLE_SDL=OFF -DENABLE_DECODER=OFF -DENABLE_ENCODER=OFF
  step libde265-build cmake --build "$build/libde265" -j"$jobs"
  step libde265-install cmake --install "$build/libde265"
  mark_done libde265
fi
if ! done_already aom; then
  step aom-configure cmake -S "$(tree aom)" -B "$build/aom" "${cross[@]}" \
    -DBUILD_SHARED_LIBS=OFF -DCONFIG_AV1_ENCODER=0 -DENABLE_TESTS=0 -DENABLE_TOOLS=0 \
    -DENABLE_EXAMPLES=0 -DENABLE_DOCS=0 -DENABLE_TESTDATA=0
  step aom-build cmake --build "$build/aom" -j"$jobs"
  step aom-install cmake --install "$build/aom"
  mark_done aom
fi
if ! done_already libheif; then
  step libheif-configure cmake -S "$(tree libheif)" -B "$build/libheif" "${cross[@]}" \
    -DREADIMAGE_WINDOWS_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DENABLE_PLUGIN_LOADING=OFF \
    -DWITH_EXAMPLES=OFF -DBUILD_TESTING=OFF -DWITH_GDK_PIXBUF=OFF -DWITH_LIBDE265=ON \
    -DWITH_AOM_DECODER=ON -DWITH_AOM_ENCODER=OFF -DWITH_X265=OFF -DWITH_DAV1D=OFF \
    -DWITH_RAV1E=OFF -DWITH_SvtEnc=OFF
  step libheif-build cmake --build "$build/libheif" -j"$jobs"
  step libheif-install cmake --install "$build/libheif"
  mark_done libheif
fi

# JPEG XL, for the raster library's own reader: libjxl's decoder over
# brotli, highway and Little CMS, as Debian builds it but for its error
# printing (Debian adds JXL_DEBUG_ON_ERROR), tools and extras, and with its
# functions not exported (JXL_STATIC_DEFINE) from the DLL that links it.
if ! done_already brotli; then
  step brotli-configure cmake -S "$(tree brotli)" -B "$build/brotli" "${cross[@]}" \
    -DBUILD_SHARED_LIBS=OFF -DBROTLI_DISABLE_TESTS=ON
  step brotli-build cmake --build "$build/brotli" -j"$jobs"
  step brotli-install cmake --install "$build/brotli"
  # brotli builds both kinds whatever it is asked: the static ones take the
  # names its pkg-config files give.
  for part in common dec enc; do
    mv "$prefix/lib/libbrotli$part-static.a" "$prefix/lib/libbrotli$part.a"
    rm -f "$prefix/lib/libbrotli$part.dll.a" "$prefix/bin/libbrotli$part.dll"
  done
  mark_done brotli
fi
if ! done_already highway; then
  step highway-configure cmake -S "$(tree highway)" -B "$build/highway" "${cross[@]}" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DHWY_ENABLE_TESTS=OFF \
    -DHWY_ENABLE_EXAMPLES=OFF -DHWY_ENABLE_CONTRIB=OFF
  step highway-build cmake --build "$build/highway" -j"$jobs"
  step highway-install cmake --install "$build/highway"
  mark_done highway
fi
if ! done_already lcms2; then
  rm -rf "$build/lcms2" && mkdir -p "$build/lcms2"
  (cd "$build/lcms2" &&
   step lcms2-configure "$(tree lcms2)/configure" --host=x86_64-w64-mingw32 \
     CC=x86_64-w64-mingw32-gcc-posix --prefix="$prefix" --disable-shared --enable-static \
     --without-jpeg --without-tiff --without-zlib &&
   step lcms2-build make -j"$jobs" -C src &&
   step lcms2-install make -C src install &&
   step lcms2-headers make -C include install &&
   step lcms2-pkgconfig make install-pkgconfigDATA)
  mark_done lcms2
fi
if ! done_already jpeg-xl; then
  step jxl-configure cmake -S "$(tree jpeg-xl)" -B "$build/jxl" "${cross[@]}" \
    -DREADIMAGE_WINDOWS_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DJPEGXL_STATIC=OFF \
    -DJPEGXL_ENABLE_TOOLS=OFF -DJPEGXL_ENABLE_DEVTOOLS=OFF -DJPEGXL_ENABLE_BENCHMARK=OFF \
    -DJPEGXL_ENABLE_EXAMPLES=OFF -DJPEGXL_ENABLE_DOXYGEN=OFF -DJPEGXL_ENABLE_MANPAGES=OFF \
    -DJPEGXL_ENABLE_JNI=OFF -DJPEGXL_ENABLE_SJPEG=OFF -DJPEGXL_ENABLE_OPENEXR=OFF \
    -DJPEGXL_ENABLE_SKCMS=OFF -DJPEGXL_BUNDLE_SKCMS=OFF -DJPEGXL_ENABLE_PLUGINS=OFF \
    -DJPEGXL_ENABLE_TCMALLOC=OFF -DJPEGXL_ENABLE_TRANSCODE_JPEG=OFF \
    -DJPEGXL_FORCE_SYSTEM_BROTLI=ON -DJPEGXL_FORCE_SYSTEM_HWY=ON -DJPEGXL_FORCE_SYSTEM_LCMS2=ON \
    -DJPEGXL_WARNINGS_AS_ERRORS=OFF \
    -DCMAKE_C_FLAGS=-DJXL_STATIC_DEFINE -DCMAKE_CXX_FLAGS=-DJXL_STATIC_DEFINE
  step jxl-build cmake --build "$build/jxl" -j"$jobs"
  step jxl-install cmake --install "$build/jxl"
  mark_done jpeg-xl
fi

if ! done_already gdal; then
  enable=()
  for d in "${drivers[@]}"; do enable+=("-DGDAL_ENABLE_DRIVER_$d=ON"); done
  # Everything static inside the one DLL, exporting GDAL's own symbols and
  # none of the libraries'. (Not --exclude-libs,ALL: the toolchain hands
  # GDAL's own objects to the linker as an archive too.)
  hidden=libsqlite3.a:libproj.a:libwebp.a:libsharpyuv.a:libopenjp2.a:libjpeg.a:libgif.a
  hidden+=:libpng16.a:libtiff.a:libz.a:libwinpthread.a:libpthread.a:libgcc.a:libgcc_eh.a
  hidden+=:libstdc++.a:libssp.a:liblzma.a:libzstd.a
  # What the static libtiff needs, after it on every link.
  tiffNeeds=("$prefix/lib/libjpeg.a" "$prefix/lib/libwebp.a" "$prefix/lib/liblzma.a"
             "$prefix/lib/libzstd.a" /usr/x86_64-w64-mingw32/lib/libz.a)
  step gdal-configure cmake -S "$(tree gdal)" -B "$build/gdal" "${cross[@]}" "${zlib[@]}" \
    -DBUILD_SHARED_LIBS=ON -DBUILD_APPS=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF \
    -DBUILD_PYTHON_BINDINGS=OFF -DBUILD_JAVA_BINDINGS=OFF -DBUILD_CSHARP_BINDINGS=OFF \
    -DGDAL_USE_EXTERNAL_LIBS=OFF -DGDAL_USE_INTERNAL_LIBS=OFF \
    -DGDAL_BUILD_OPTIONAL_DRIVERS=OFF -DOGR_BUILD_OPTIONAL_DRIVERS=OFF "${enable[@]}" \
    -DGDAL_USE_ZLIB=ON -DGDAL_USE_GEOTIFF_INTERNAL=ON -DGDAL_USE_JSONC_INTERNAL=ON \
    -DGDAL_USE_TIFF=ON -DTIFF_INCLUDE_DIR="$prefix/include" -DTIFF_LIBRARY="$prefix/lib/libtiff.a" \
    -DGDAL_USE_JPEG=ON -DJPEG_INCLUDE_DIR="$prefix/include" -DJPEG_LIBRARY="$prefix/lib/libjpeg.a" \
    -DGDAL_USE_JPEG12_INTERNAL=ON \
    -DGDAL_USE_PNG=ON -DPNG_PNG_INCLUDE_DIR="$prefix/include" -DPNG_LIBRARY="$prefix/lib/libpng16.a" \
    -DGDAL_USE_GIF=ON -DGIF_INCLUDE_DIR="$prefix/include" -DGIF_LIBRARY="$prefix/lib/libgif.a" \
    -DGDAL_USE_WEBP=ON -DGDAL_USE_OPENJPEG=ON \
    -DOPENJPEG_INCLUDE_DIR="$prefix/include/openjpeg-2.5" \
    -DOPENJPEG_LIBRARY="$prefix/lib/libopenjp2.a" \
    -DWEBP_INCLUDE_DIR="$prefix/include" -DWEBP_LIBRARY="$prefix/lib/libwebp.a" \
    -DPROJ_DIR="$prefix/lib/cmake/proj" \
    -DSQLite3_INCLUDE_DIR="$prefix/include" -DSQLite3_LIBRARY="$prefix/lib/libsqlite3.a" \
    -DCMAKE_C_FLAGS=-DOPJ_STATIC -DCMAKE_CXX_FLAGS=-DOPJ_STATIC \
    -DCMAKE_SHARED_LINKER_FLAGS="-static -Wl,--exclude-libs,$hidden" \
    -DCMAKE_CXX_STANDARD_LIBRARIES="${tiffNeeds[*]}"
  step gdal-build cmake --build "$build/gdal" -j"$jobs"
  step gdal-install cmake --install "$build/gdal" --strip
  mark_done gdal
fi
echo "$prefix"
