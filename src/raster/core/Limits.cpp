#include "Limits.h"

namespace qvrs {
namespace {

// A JPEG is decoded in sequence: reaching its last rows costs decoding all
// before them, also past the end of a truncated file. No JPEG holds more
// than 65536 samples a byte (the codes of even a flat baseline image take
// far more), so a file smaller than that is a header claiming an image its
// data can't hold, and drawing it would decode gigapixels of nothing.
constexpr double kMaxJpegSamplesPerByte = 65536;

}  // namespace

QVRSReason CheckClaim(const Claim& claim) {
    if (claim.heldBytes > static_cast<double>(kDecoderBudget)) {
        return QVRS_DecodeTooLarge;
    }
    if (claim.implausible) {
        return QVRS_Implausible;
    }
    return claim.malformed ? QVRS_ReadFailed : QVRS_NoReason;
}

QVRSReason FitsInMemory(const Dataset& dataset) {
    // As GDAL holds them: the stored samples, before any scaling to bytes.
    std::int64_t perPixel = 0;
    for (const Band& band : dataset.bands) {
        perPixel += band.gdalBand == nullptr
                        ? 1
                        : GDALGetDataTypeSizeBytes(GDALGetRasterDataType(band.gdalBand));
    }
    perPixel = perPixel > 0 ? perPixel : 8;
    if (dataset.width > kMaxRowBytes / perPixel) {
        return QVRS_RowTooLarge;
    }
    for (const Band& band : dataset.bands) {
        if (band.gdalBand == nullptr) {
            continue;  // decoded here, held to the decoder budget
        }
        int blockX = 0;
        int blockY = 0;
        GDALGetBlockSize(band.gdalBand, &blockX, &blockY);
        if (static_cast<std::int64_t>(blockX) * blockY > kMaxBlockBytes / perPixel) {
            return QVRS_BlockTooLarge;
        }
    }
    return QVRS_NoReason;
}

bool PlausiblySizedJpeg(std::int64_t fileBytes, GDALDatasetH opened) {
    const double samples = static_cast<double>(GDALGetRasterXSize(opened)) *
                           GDALGetRasterYSize(opened) * GDALGetRasterCount(opened);
    return samples <= static_cast<double>(fileBytes) * kMaxJpegSamplesPerByte;
}

}  // namespace qvrs
