#!/bin/bash
# Remakes what ImageMagick made for FormatFidelityTest, its oracle where it
# is not installed (the Windows build's suite under wine): the inputs it
# wrote and how it shows them. Made with Debian bookworm's ImageMagick 6.9
# and GDAL 3.6 over libjpeg-turbo 2.1; run here to remake them (python3
# writes the tests' pattern, as tools/samples' Pattern makes it).
set -euo pipefail
cd "$(dirname "$0")"
command -v convert >/dev/null && command -v gdal_translate >/dev/null || {
  echo "make.sh: needs ImageMagick's convert and GDAL's gdal_translate" >&2
  exit 1
}

# The tests' pattern, 11 x 5: RGB as a PPM, CMYK as a PAM.
python3 - <<'PY'
def pattern(b, x, y):
    return (b * 67 + x * 29 + y * 113 + (x * y) % 7) & 0xFF
w, h = 11, 5
rgb = bytes(pattern(b, x, y) for y in range(h) for x in range(w) for b in (1, 2, 3))
open("pattern.ppm", "wb").write(b"P6\n11 5\n255\n" + rgb)
cmyk = bytes(pattern(b, x, y) for y in range(h) for x in range(w) for b in (1, 2, 3, 4))
open("pattern-cmyk.pam", "wb").write(
    b"P7\nWIDTH 11\nHEIGHT 5\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n" + cmyk)
PY

# CMYK JPEG: Adobe YCCK from ImageMagick, plain four channels from GDAL,
# and the inks ImageMagick reads from each.
convert pattern-cmyk.pam -quality 90 cmyk-ycck.jpg
convert pattern-cmyk.pam cmyk.tif
gdal_translate -q -of JPEG GTIFF_RAW:cmyk.tif cmyk-plain.jpg
rm -f cmyk.tif cmyk-plain.jpg.aux.xml
for f in cmyk-ycck cmyk-plain; do
  convert "$f.jpg" -depth 8 "cmyk:$f.inks"
done

# The same at 83 x 61 (rows of MCUs enough to be cut into bands), and the
# inks ImageMagick reads from each shrunk by libjpeg at 1/2, 1/4 and 1/8:
# its jpeg:size hint asks for at least (83 / n) x (61 / n), which 1/n gives.
python3 - <<'PY'
def pattern(b, x, y):
    return (b * 67 + x * 29 + y * 113 + (x * y) % 7) & 0xFF
w, h = 83, 61
cmyk = bytes(pattern(b, x, y) for y in range(h) for x in range(w) for b in (1, 2, 3, 4))
open("pattern-cmyk-83x61.pam", "wb").write(
    b"P7\nWIDTH 83\nHEIGHT 61\nDEPTH 4\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n" + cmyk)
PY
convert pattern-cmyk-83x61.pam -quality 90 cmyk-ycck-83x61.jpg
convert pattern-cmyk-83x61.pam cmyk.tif
gdal_translate -q -of JPEG GTIFF_RAW:cmyk.tif cmyk-plain-83x61.jpg
rm -f cmyk.tif cmyk-plain-83x61.jpg.aux.xml pattern-cmyk-83x61.pam
for f in cmyk-ycck-83x61 cmyk-plain-83x61; do
  for n in 2 4 8; do
    convert -define "jpeg:size=$((83 / n))x$((61 / n))" "$f.jpg" -depth 8 "cmyk:$f-by-$n.inks"
  done
done

# Orientation: a TIFF of each tag; a JPEG (quality 95) to which the test
# adds an Exif segment of each tag; ImageMagick's -auto-orient of each.
names=(TopLeft TopRight BottomRight BottomLeft LeftTop RightTop RightBottom LeftBottom)
convert pattern.ppm -quality 95 oriented.jpg
tag=1
for name in "${names[@]}"; do
  convert pattern.ppm -orient "$name" "orient-$tag.tif"
  convert "orient-$tag.tif" -auto-orient "orient-$tag-tif-shown.png"
  python3 - "$tag" <<'PY'
import sys
tag = int(sys.argv[1])
jpeg = open("oriented.jpg", "rb").read()
exif = (b"\xFF\xE1\x00\x22Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0" +
        bytes([tag]) + bytes(7))
open("exif.jpg", "wb").write(jpeg[:2] + exif + jpeg[2:])
PY
  convert exif.jpg -auto-orient "orient-$tag-jpg-shown.png"
  tag=$((tag + 1))
done
rm -f exif.jpg

# Three pages of two sizes tagged apart, a classic TIFF and a BigTIFF: the
# first large enough that its directory, written after its pixels, lies
# past the first 64 KiB.
convert -size 160x200 gradient:red-blue \( -size 200x160 gradient:black-lime -rotate 90 \) \
  -compose plus -composite -depth 8 tall.png
convert tall.png -orient RightTop p0.tif
convert pattern.ppm -orient TopLeft p1.tif
convert pattern.ppm -orient BottomRight p2.tif
convert p0.tif p1.tif p2.tif -compress None pages.tif
convert p0.tif p1.tif p2.tif -compress None TIFF64:pages64.tif
for page in 0 1 2; do
  convert "pages.tif[$page]" -auto-orient "pages-$((page + 1))-shown.png"
done
rm -f p0.tif p1.tif p2.tif tall.png

# Two frames, the pattern and black, in a GIF of the first's colours.
convert -size 11x5 xc:black black.png
convert -delay 10 pattern.ppm black.png two-frames.gif
rm -f black.png

# A clear palette entry, in a GIF and a PNG8.
for kind in GIF PNG8; do
  convert -size 6x4 xc:red -fill blue -draw 'point 1,1' -transparent red "$kind:clear.${kind,,}"
done

# An animation of four frames, each disposed otherwise, and each frame as
# ImageMagick composes it over grey.
convert -size 8x6 xc:red -fill navy -draw 'point 7,5' f0.png
convert -size 3x2 xc:blue f1.png
convert -size 4x3 xc:lime -fill white -draw 'point 0,0' -transparent white f2.png
convert -size 2x2 xc:yellow f3.png
convert -dispose None f0.png -dispose Background -page +2+1 f1.png -dispose Previous \
  -page +4+3 f2.png -dispose None -page +1+4 f3.png -loop 0 frames.gif
convert frames.gif -coalesce frame-%d.png
for page in 1 2 3 4; do
  convert "frame-$((page - 1)).png" -background '#808080' -flatten "frames-$page-shown.png"
done
rm -f f0.png f1.png f2.png f3.png frame-?.png
rm -f pattern.ppm pattern-cmyk.pam
