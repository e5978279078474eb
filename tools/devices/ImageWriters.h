// Writers of finished drawings held in memory: JPEG (libjpeg), WebP
// (libwebp) and a PDF page holding the drawing as one image. Each writes
// `path` whole and checks every write and the close; false with a message in
// `error` on failure.
#ifndef READIMAGE_TOOLS_DEVICES_IMAGEWRITERS_H
#define READIMAGE_TOOLS_DEVICES_IMAGEWRITERS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "Area.h"

namespace devices {

// Interleaved 8-bit pixels: `channels` samples a pixel (3 RGB, 4 CMYK),
// rows `stride` bytes apart from the top-left pixel at `first`.
struct PixelRows {
    const std::uint8_t* first = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    int channels = 3;
};

// The largest side each format can hold.
constexpr int kMaxJpegSide = 65500;
constexpr int kMaxWebpSide = 16383;

// RGB rows as a baseline JPEG of `quality` (1 to 100), with `metadata`'s
// profile (APP2) where it has one; sRGB needs none.
bool WriteJpeg(const std::string& path, const PixelRows& rgb, int quality,
               const OutputMetadata& metadata, std::string* error);

// RGB rows as WebP: lossy at `quality` (1 to 100), lossless when it is 0;
// `metadata`'s profile as its ICCP chunk, sRGB needing none.
bool WriteWebp(const std::string& path, const PixelRows& rgb, int quality,
               const OutputMetadata& metadata, std::string* error);

// Where a PDF page's image goes: the page is `pageWidth` x `pageHeight`
// points, the image's lower-left corner at (`x`, `y`), one point a pixel.
struct PdfPlacement {
    int pageWidth = 0;
    int pageHeight = 0;
    int x = 0;
    int y = 0;
};

// One page holding `pixels` (RGB as DeviceRGB, CMYK as DeviceCMYK) as an
// image: Flate, or for RGB with a `quality` (1 to 100) DCT, as a JPEG at
// that quality.
bool WritePdfImage(const std::string& path, const PixelRows& pixels, const PdfPlacement& where,
                   int quality, std::string* error);

}  // namespace devices

#endif
