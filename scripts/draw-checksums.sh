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
  "--box 50x30"
  "--box 333x97"
  "--box 50 --sampling area"
  "--page 2 --box 40"
  "--native --as-stored"
  "--box 40 --background ffffff"
  "--region 1 1 3 2 --box 9"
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
