#!/usr/bin/env bash
# Sets everything up on a fresh Debian machine and runs the main job:
# renders the sample charts to out/ as PNG, TIFF and PDF.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
mkdir -p out
for sample in samples/*.gif samples/*.png samples/*.tif samples/*.jpg; do
  name=$(basename "${sample%.*}")
  build/tools/readimage show "$sample" --box 480 320 -o "out/$name.png"
  build/tools/readimage show "$sample" --native -o "out/$name.tif"
  build/tools/readimage show "$sample" --box 480 320 -o "out/$name.pdf"
  echo "rendered $sample -> out/$name.png, out/$name.tif, out/$name.pdf"
done
