#include "Limits.h"

namespace qvrs {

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

}  // namespace qvrs
