#!/usr/bin/env bash
# Prints, for every FILE, what `readimage info --json` says of it and the
# checksum of what the device receives in several drawings (own size,
# native, fitted, by area, page 2, as stored, composed): two runs' outputs
# compared with diff show whether a change altered any byte drawn.
# Usage: scripts/draw-checksums.sh [-b build-dir] FILE...
set -uo pipefail
build=build
if [ "${1:-}" = -b ]; then
  build=$2
  shift 2
fi
tool="$build/tools/readimage"
drawings=(
  ""
  "--native"
  "--box 50x30 --sampling nearest"
  "--box 333x97 --sampling nearest"
  "--box 50 --sampling area"
  "--box 50 --sampling fast"
  "--page 2 --box 40 --sampling nearest"
  "--native --as-stored"
  "--box 40 --background ffffff --sampling nearest"
  "--region 1 1 3 2 --box 9 --sampling nearest"
)
for file in "$@"; do
  echo "== $file"
  "$tool" info --json "$file" 2>&1
  for drawing in "${drawings[@]}"; do
    # shellcheck disable=SC2086
    out=$("$tool" show "$file" $drawing --device count 2>&1 | tr '\n' ' ')
    echo "[$drawing] exit $? $out"
  done
done
