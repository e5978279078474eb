// Reading a presented band: GDAL's samples, or inks derived from them.
#include <gdal.h>

#include <cstddef>
#include <cstdint>

#include "Present.h"

namespace qvrs {
namespace {

// Conversion can leave the byte range at either end: y 255 with cr 255 gives 255 + 178 = 433, held
// to 255.
std::uint8_t ClampByte(int v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// YCC to inks as libjpeg converts Adobe YCCK, in its 16-bit fixed point, so
// the inks equal those of any libjpeg-based reader. libjpeg hands out
// inverted inks (Adobe's convention); inverting them back gives these.
constexpr int kScaleBits = 16;
constexpr int kOneHalf = 1 << (kScaleBits - 1);
// Adding 0.5 rounds to nearest for x of 0 or more only, so callers negate the result, not the
// argument. Fix(1.40200) is 91881.
constexpr int Fix(double x) {
    return static_cast<int>(x * (1 << kScaleBits) + 0.5);
}

// Chroma is centred on 128, so cb = cr = 128 returns y unchanged for each channel.
std::uint8_t InkFromYcc(int channel, int y, int cb, int cr) {
    cb -= 128;
    cr -= 128;
    switch (channel) {
        case 0:
            return ClampByte(y + ((Fix(1.40200) * cr + kOneHalf) >> kScaleBits));
        case 1:
            // Both products are summed before the one shift, so the value is rounded once. The sum
            // can be negative, and the shift must then keep its sign.
            return ClampByte(y +
                             ((-Fix(0.34414) * cb + kOneHalf - Fix(0.71414) * cr) >> kScaleBits));
        default:
            return ClampByte(y + ((Fix(1.77200) * cb + kOneHalf) >> kScaleBits));
    }
}

}  // namespace

// Opens no GDAL scope itself, so the caller must hold one. After a failed read the buffer may be
// partly written, except in the YCC case, which fills it only once all three planes are in.
bool ReadBand(Band& band, int xOff, int yOff, int xSize, int ySize, void* buffer, int bufXSize,
              int bufYSize, GDALDataType type, int pixelSpace, int lineSpace) {
    if (band.transform == Transform::None) {
        return GDALRasterIO(band.gdalBand, GF_Read, xOff, yOff, xSize, ySize, buffer, bufXSize,
                            bufYSize, type, pixelSpace, lineSpace) == CE_None;
    }
    if (type != GDT_Byte || bufXSize <= 0 || bufYSize <= 0) {
        return false;  // inks are bytes
    }
    const Spacing at = Spacing::Resolve(1, bufXSize, bufYSize, pixelSpace, lineSpace, 0);
    if (band.transform == Transform::Invert) {
        if (GDALRasterIO(band.gdalBand, GF_Read, xOff, yOff, xSize, ySize, buffer, bufXSize,
                         bufYSize, type, pixelSpace, lineSpace) != CE_None) {
            return false;
        }
        // Touches only this band's samples, leaving bytes interleaved between them alone.
        for (int y = 0; y < bufYSize; ++y) {
            for (int x = 0; x < bufXSize; ++x) {
                std::uint8_t* p = at.At(buffer, x, y);
                *p = static_cast<std::uint8_t>(255 - *p);
            }
        }
        return true;
    }
    // The scratch belongs to the dataset, so two of its bands cannot be read at the same time.
    Dataset& dataset = *band.owner;
    const std::size_t plane = static_cast<std::size_t>(bufXSize) * bufYSize;
    dataset.scratch.resize(3 * plane);
    // GDAL scales each plane to the buffer's size first, so conversion works on output pixels.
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

}  // namespace qvrs
