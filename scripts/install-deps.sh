#!/usr/bin/env bash
# Installs the Debian packages the build, the tools and the tests need, and
# only those that are missing. Uses sudo when not run as root.
# Usage: install-deps.sh [--ci]   (--ci adds what only CI's extra checks use)
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgdal-dev libisal-dev libopenjp2-7-dev libheif-dev libheif-examples
  libjxl-dev libjxl-tools liblcms2-dev libimage-exiftool-perl
  libgtest-dev libgmock-dev libbenchmark-dev
  libhpdf-dev libjpeg-dev libjpeg-turbo-progs libpng-dev libwebp-dev zlib1g-dev libgif-dev poppler-utils imagemagick
)
if [ "${1:-}" = "--ci" ]; then
  packages+=(g++-mingw-w64-x86-64-posix wine64 clang libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "${missing[@]}"
