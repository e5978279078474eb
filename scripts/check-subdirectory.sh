#!/usr/bin/env bash
# Builds the example host in a project that adds this source tree with
# add_subdirectory (tests/consumer), and runs it on a sample: what a host
# that vendors ReadImage does. Usage: scripts/check-subdirectory.sh
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S tests/consumer -B "$work" -DREADIMAGE_SOURCE="$PWD" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$work" -j"$(nproc)" >/dev/null
"$work/host" samples/chart-rgb.png | tail -n 1
echo "check-subdirectory: a host adding the source tree builds and draws"
