// Reading a presented band: GDAL's samples, or inks derived from them.
#include "BandRead.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace qvrs {
namespace {

// Buffer spacings in bytes as GDAL takes them, with 0 resolved to packed.
struct Spacing {
    std::int64_t pixel;
    std::int64_t line;
    std::int64_t band;

    // The order matters: line spacing comes from the resolved pixel spacing, and band spacing from
    // the resolved line spacing. A 100 by 50 buffer of bytes with all three 0 gives 1, 100 and
    // 5000; with pixel 3 and the rest 0 it gives 3, 300 and 15000.
    static Spacing Resolve(int sampleBytes, int bufXSize, int bufYSize, std::int64_t pixel,
                           std::int64_t line, std::int64_t band) {
        Spacing s{pixel != 0 ? pixel : sampleBytes, line, band};
        s.line = line != 0 ? line : s.pixel * bufXSize;
        s.band = band != 0 ? band : s.line * bufYSize;
        return s;
    }
    // The sample at column x, row y of band b.
    std::uint8_t* At(void* buffer, int x, int y, int b = 0) const {
        // The spacings are 64-bit, so each product is too, and offsets beyond 2 GiB do not
        // overflow.
        return static_cast<std::uint8_t*>(buffer) + b * band + y * line + x * pixel;
    }
};

std::uint8_t ClampByte(int v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// YCC to inks as libjpeg converts Adobe YCCK, in its 16-bit fixed point, so
// the inks equal those of any libjpeg-based reader. libjpeg hands out
// inverted inks (Adobe's convention); inverting them back gives these.
constexpr int kScaleBits = 16;
// Half of one unit, added before the shift so that the result rounds to nearest instead of down.
constexpr int kOneHalf = 1 << (kScaleBits - 1);
// The added 0.5 rounds to nearest only for values that are not negative, so callers negate the
// result, not the argument. Fix(1.40200) is 91881.
constexpr int Fix(double x) {
    return static_cast<int>(x * (1 << kScaleBits) + 0.5);
}

// Chroma is centred on 128, so cb = cr = 128 yields y for each channel. With y = 100 and cr = 228,
// channel 0 adds (91881 * 100 + 32768) >> 16 = 140 and gives 240. Sums outside 0 to 255 are
// clamped.
std::uint8_t InkFromYcc(int channel, int y, int cb, int cr) {
    cb -= 128;
    cr -= 128;
    switch (channel) {
        case 0:
            return ClampByte(y + ((Fix(1.40200) * cr + kOneHalf) >> kScaleBits));
        case 1:
            // Both chroma products are summed before the one shift, so rounding happens once. With
            // y = 200 and cb = cr = 228 the shift gives -106, and the ink is 94.
            return ClampByte(y +
                             ((-Fix(0.34414) * cb + kOneHalf - Fix(0.71414) * cr) >> kScaleBits));
        default:
            return ClampByte(y + ((Fix(1.77200) * cb + kOneHalf) >> kScaleBits));
    }
}

// A window of a BMP this library reads itself, a row at a time: from the
// run-length image decoded whole, or from the file. Resampled by nearest
// sample, as GDAL does when the buffer differs from the window.
bool ReadOwnRows(Band& band, int xOff, int yOff, int xSize, int ySize, void* buffer, int bufXSize,
                 int bufYSize, const Spacing& at) {
    Dataset& dataset = *band.owner;
    // The sums are widened before they are compared, so a large offset cannot wrap past the test.
    // The row and column arithmetic below relies on the window lying inside the image.
    if (xOff < 0 || yOff < 0 || xSize < 1 || ySize < 1 ||
        static_cast<std::int64_t>(xOff) + xSize > dataset.width ||
        static_cast<std::int64_t>(yOff) + ySize > dataset.height) {
        return false;
    }
    // A one-band dataset has one byte a pixel; otherwise pixels are three interleaved bytes, and
    // band.channel picks the byte within them.
    const int step = dataset.bands.size() == 1 ? 1 : 3;
    for (int y = 0; y < bufYSize; ++y) {
        // Integer division rounds down, so the row stays below yOff + ySize. A window of 10 rows
        // read into 4 takes rows 0, 2, 5 and 7 of it.
        const std::int64_t row = yOff + static_cast<std::int64_t>(y) * ySize / bufYSize;
        const std::uint8_t* pixels = dataset.bmpRows ? dataset.bmpRows->Row(static_cast<int>(row))
                                                     : dataset.decoded.data() + row * dataset.width;
        // A row that cannot be had fails the whole read, though rows already copied stay in the
        // buffer.
        if (pixels == nullptr) {
            return false;
        }
        for (int x = 0; x < bufXSize; ++x) {
            const std::int64_t column = xOff + static_cast<std::int64_t>(x) * xSize / bufXSize;
            *at.At(buffer, x, y) = pixels[column * step + band.channel];
        }
    }
    return true;
}

// The stored samples (16-bit, or bytes of a lower depth) through the
// dataset's scratch, each rounded to the nearest of 256 levels.
bool ReadScaled(Band& band, int xOff, int yOff, int xSize, int ySize, void* buffer, int bufXSize,
                int bufYSize, const Spacing& at) {
    // The scratch belongs to the dataset and is shared by its bands, as is the YCC path in
    // ReadBand, so its contents last only until the next read that uses it.
    std::vector<std::uint8_t>& scratch = band.owner->scratch;
    const std::size_t count = static_cast<std::size_t>(bufXSize) * bufYSize;
    scratch.resize(count * sizeof(std::uint16_t));
    if (GDALRasterIO(band.gdalBand, GF_Read, xOff, yOff, xSize, ySize, scratch.data(), bufXSize,
                     bufYSize, GDT_UInt16, 0, 0) != CE_None) {
        return false;
    }
    // This is a divisor below, so scaleMax must not be 0.
    const std::uint32_t max = static_cast<std::uint32_t>(band.scaleMax);
    for (int y = 0; y < bufYSize; ++y) {
        for (int x = 0; x < bufXSize; ++x) {
            std::uint16_t v = 0;
            // The scratch is a vector of bytes, so each 16-bit sample is copied out instead of
            // being read through a cast pointer.
            std::memcpy(&v, &scratch[(static_cast<std::size_t>(y) * bufXSize + x) * 2], 2);
            // This is v * 255 / max rounded to nearest, with both sides doubled to stay in
            // integers. For max 4095, v = 2048 gives 1048575 / 8190 = 128. The largest v, 65535,
            // still fits 32 bits after the multiplication. A sample above max would exceed 255,
            // hence the cap.
            const std::uint32_t scaled = (std::uint32_t{v} * 510 + max) / (2 * max);
            *at.At(buffer, x, y) = static_cast<std::uint8_t>(scaled > 255 ? 255 : scaled);
        }
    }
    return true;
}

// A window of a GIF screen: the background index, and the part of the
// first frame that falls in it read into place. Windows are read as they
// are, not resampled.
bool ReadOnScreen(Band& band, int xOff, int yOff, int xSize, int ySize, void* buffer, int bufXSize,
                  int bufYSize, const Spacing& at) {
    const GifScreen& s = band.owner->screen;
    if (xSize != bufXSize || ySize != bufYSize || xOff < 0 || yOff < 0 ||
        static_cast<std::int64_t>(xOff) + xSize > s.width ||
        static_cast<std::int64_t>(yOff) + ySize > s.height) {
        return false;
    }
    // The background goes in first, over the whole window, because the frame read below overwrites
    // only its own part.
    for (int y = 0; y < bufYSize; ++y) {
        for (int x = 0; x < bufXSize; ++x) {
            *at.At(buffer, x, y) = static_cast<std::uint8_t>(s.background);
        }
    }
    // The overlap of window and frame, in screen coordinates. A window at column 10, 20 wide, and
    // a frame at column 15, 100 wide, give x0 = 15 and x1 = 30: 15 columns from the frame's column
    // 0, placed at buffer column 5.
    const int x0 = std::max(xOff, s.left);
    const int y0 = std::max(yOff, s.top);
    const int x1 = std::min(xOff + xSize, s.left + s.frameWidth);
    const int y1 = std::min(yOff + ySize, s.top + s.frameHeight);
    // With no overlap the window is all background, which is a complete read and not a failure.
    if (x0 >= x1 || y0 >= y1) {
        return true;
    }
    // GDAL's band covers the frame alone, so screen coordinates are shifted by the frame's corner.
    // The spacings remain those of the full buffer, which puts each partial row in its place.
    return GDALRasterIO(band.gdalBand, GF_Read, x0 - s.left, y0 - s.top, x1 - x0, y1 - y0,
                        at.At(buffer, x0 - xOff, y0 - yOff), x1 - x0, y1 - y0, GDT_Byte,
                        static_cast<int>(at.pixel), static_cast<int>(at.line)) == CE_None;
}

// A row of a band from the dataset's block row, where it holds one and the
// request is a row of bytes as stored; false to read it through GDAL.
bool ReadHeldRow(Band& band, int xOff, int yOff, int xSize, int ySize, void* buffer, int bufXSize,
                 int bufYSize, GDALDataType type, int pixelSpace) {
    Dataset& dataset = *band.owner;
    if (!dataset.heldRows || type != GDT_Byte || ySize != 1 || bufYSize != 1 || xSize != bufXSize ||
        xOff < 0 || xSize < 1 || static_cast<std::int64_t>(xOff) + xSize > dataset.width ||
        yOff < 0 || yOff >= dataset.height || pixelSpace < 0) {
        return false;
    }
    // The index comes from the band's address, so `band` must be an element of dataset.bands and
    // not a copy.
    const int index = static_cast<int>(&band - dataset.bands.data());
    return dataset.heldRows->Read(index, xOff, yOff, xSize, static_cast<std::uint8_t*>(buffer),
                                  pixelSpace == 0 ? 1 : pixelSpace);
}

}  // namespace

bool ReadBand(Band& band, int xOff, int yOff, int xSize, int ySize, void* buffer, int bufXSize,
              int bufYSize, GDALDataType type, int pixelSpace, int lineSpace) {
    // Untransformed bands try the held row first. A false there is no error; it only sends the
    // request on to GDAL.
    if (band.transform == Transform::None) {
        if (ReadHeldRow(band, xOff, yOff, xSize, ySize, buffer, bufXSize, bufYSize, type,
                        pixelSpace)) {
            return true;
        }
        return GDALRasterIO(band.gdalBand, GF_Read, xOff, yOff, xSize, ySize, buffer, bufXSize,
                            bufYSize, type, pixelSpace, lineSpace) == CE_None;
    }
    if (type != GDT_Byte || bufXSize <= 0 || bufYSize <= 0) {
        return false;  // inks and decoded indices are bytes
    }
    const Spacing at = Spacing::Resolve(1, bufXSize, bufYSize, pixelSpace, lineSpace, 0);
    if (band.transform == Transform::OwnRows) {
        return ReadOwnRows(band, xOff, yOff, xSize, ySize, buffer, bufXSize, bufYSize, at);
    }
    if (band.transform == Transform::Scale) {
        return ReadScaled(band, xOff, yOff, xSize, ySize, buffer, bufXSize, bufYSize, at);
    }
    if (band.transform == Transform::OnScreen) {
        return ReadOnScreen(band, xOff, yOff, xSize, ySize, buffer, bufXSize, bufYSize, at);
    }
    if (band.transform == Transform::Invert) {
        // The samples are read straight into the caller's buffer and inverted there, so no scratch
        // is needed. Only the samples are rewritten, not the bytes between them.
        if (GDALRasterIO(band.gdalBand, GF_Read, xOff, yOff, xSize, ySize, buffer, bufXSize,
                         bufYSize, type, pixelSpace, lineSpace) != CE_None) {
            return false;
        }
        for (int y = 0; y < bufYSize; ++y) {
            for (int x = 0; x < bufXSize; ++x) {
                std::uint8_t* p = at.At(buffer, x, y);
                *p = static_cast<std::uint8_t>(255 - *p);
            }
        }
        return true;
    }
    Dataset& dataset = *band.owner;
    const std::size_t plane = static_cast<std::size_t>(bufXSize) * bufYSize;
    // Y, Cb and Cr are kept as three packed planes, one after the other. For a 100 by 50 buffer a
    // plane is 5000 bytes, so the pixel at x = 2, y = 1 has its components at 102, 5102 and 10102.
    dataset.scratch.resize(3 * plane);
    // Each call reads all three components to produce one ink, so reading several inks of a window
    // repeats these reads.
    for (int c = 0; c < 3; ++c) {
        if (GDALRasterIO(dataset.ycc[c], GF_Read, xOff, yOff, xSize, ySize,
                         dataset.scratch.data() + c * plane, bufXSize, bufYSize, GDT_Byte, 0,
                         0) != CE_None) {
            return false;
        }
    }
    const std::uint8_t* ycc = dataset.scratch.data();
    for (int y = 0; y < bufYSize; ++y) {
        for (int x = 0; x < bufXSize; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * bufXSize + x;
            *at.At(buffer, x, y) =
                InkFromYcc(band.channel, ycc[i], ycc[plane + i], ycc[2 * plane + i]);
        }
    }
    return true;
}

// Clears just the bytes the samples occupy. Gaps left by wider spacings keep their contents, as
// they may hold other data of the caller's.
void ZeroFootprint(void* buffer, int bufXSize, int bufYSize, int bandCount, int sampleBytes,
                   std::int64_t pixelSpace, std::int64_t lineSpace, std::int64_t bandSpace) {
    if (buffer == nullptr || bufXSize <= 0 || bufYSize <= 0 || bandCount <= 0 || sampleBytes <= 0) {
        return;
    }
    const Spacing at =
        Spacing::Resolve(sampleBytes, bufXSize, bufYSize, pixelSpace, lineSpace, bandSpace);
    const auto bytes = static_cast<std::size_t>(sampleBytes);
    for (int b = 0; b < bandCount; ++b) {
        for (int y = 0; y < bufYSize; ++y) {
            // Samples that touch can be cleared a row at a time; the step between rows may still
            // be wider than the row.
            if (at.pixel == sampleBytes) {
                std::memset(at.At(buffer, 0, y, b), 0, bytes * bufXSize);
                continue;
            }
            for (int x = 0; x < bufXSize; ++x) {
                std::memset(at.At(buffer, x, y, b), 0, bytes);
            }
        }
    }
}

// The caller numbers the presented bands; GDAL numbers its own. Bands whose
// samples are transformed are read one by one.
bool ReadBands(Dataset& dataset, int xOff, int yOff, int xSize, int ySize, void* buffer,
               int bufXSize, int bufYSize, GDALDataType type, int bandCount, const int* bandList,
               int pixelSpace, int lineSpace, int bandSpace) {
    std::vector<Band*> bands;
    bool transformed = false;
    for (int i = 0; i < bandCount; ++i) {
        // Without a list, the presented bands 1 to bandCount are taken in order. A number out of
        // range fails here, before anything is written to the buffer.
        const int n = bandList == nullptr ? i + 1 : bandList[i];
        if (n < 1 || static_cast<std::size_t>(n) > dataset.bands.size()) {
            return false;
        }
        bands.push_back(&dataset.bands[static_cast<std::size_t>(n) - 1]);
        transformed = transformed || bands.back()->transform != Transform::None;
    }
    if (!transformed && dataset.heldRows) {
        // A sample size of 1 is enough here, because ReadHeldRow turns down types other than
        // GDT_Byte before it touches the buffer.
        const Spacing at =
            Spacing::Resolve(1, bufXSize, bufYSize, pixelSpace, lineSpace, bandSpace);
        bool held = true;
        for (std::size_t i = 0; held && i < bands.size(); ++i) {
            held = ReadHeldRow(*bands[i], xOff, yOff, xSize, ySize,
                               at.At(buffer, 0, 0, static_cast<int>(i)), bufXSize, bufYSize, type,
                               static_cast<int>(at.pixel));
        }
        // If any band was not held, the GDAL call below reads all of them again, overwriting the
        // rows already copied.
        if (held) {
            return true;
        }
    }
    if (!transformed) {
        std::vector<int> gdalBands;
        for (Band* band : bands) {
            // Presented positions are translated to GDAL's own band numbers, so that one dataset
            // call can fetch all the bands.
            gdalBands.push_back(GDALGetBandNumber(band->gdalBand));
        }
        return GDALDatasetRasterIO(dataset.gdal, GF_Read, xOff, yOff, xSize, ySize, buffer,
                                   bufXSize, bufYSize, type, bandCount, gdalBands.data(),
                                   pixelSpace, lineSpace, bandSpace) == CE_None;
    }
    // One transformed band is enough to bring the whole request here. ReadBand takes transformed
    // bands only as GDT_Byte, so another type fails at the first of them, with earlier bands
    // already written.
    const Spacing at = Spacing::Resolve(GDALGetDataTypeSizeBytes(type), bufXSize, bufYSize,
                                        pixelSpace, lineSpace, bandSpace);
    for (std::size_t i = 0; i < bands.size(); ++i) {
        if (!ReadBand(*bands[i], xOff, yOff, xSize, ySize, at.At(buffer, 0, 0, static_cast<int>(i)),
                      bufXSize, bufYSize, type, static_cast<int>(at.pixel),
                      static_cast<int>(at.line))) {
            return false;
        }
    }
    return true;
}

}  // namespace qvrs
