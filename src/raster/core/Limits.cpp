/*
 * Turns open options into a decode budget and page, then refuses images in two stages. CheckClaim
 * judges the header's claim alone; FitsInMemory needs a filled Dataset, since it asks its GDAL
 * bands for sample types and block sizes. Both stop at the first failing test and write the detail
 * only when they refuse.
 */
#include "Limits.h"

#include <cstddef>
#include <cstdio>

namespace qvrs {
namespace {

std::string MiB(double bytes) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f MiB", bytes / (1 << 20));
    return text;
}

}  // namespace

std::int64_t BudgetOf(const QVRSOpenOptions* options) {
    // The field is read only if the caller's struct, by its own size, reaches past its end; a
    // shorter one gets the default.
    if (options == nullptr ||
        options->size < offsetof(QVRSOpenOptions, decodeBudget) + sizeof options->decodeBudget) {
        return kDecoderBudget;
    }
    const long long asked = options->decodeBudget;
    // A caller can only lower the budget: zero, negative or larger values give kDecoderBudget.
    return asked > 0 && asked < kDecoderBudget ? asked : kDecoderBudget;
}

int PageOf(const QVRSOpenOptions* options) {
    if (options == nullptr ||
        options->size < offsetof(QVRSOpenOptions, page) + sizeof options->page) {
        return 1;
    }
    return options->page > 1 ? options->page : 1;
}

QVRSReason CheckClaim(const Claim& claim, std::int64_t fileBytes, std::int64_t budget,
                      std::string* detail) {
    // The order decides the reason: a claim both over budget and implausible is reported as too
    // large.
    if (claim.unsupported != nullptr) {
        *detail = claim.unsupported;
        return QVRS_Unsupported;
    }
    if (claim.heldBytes > static_cast<double>(budget)) {
        *detail = "its header asks for " + MiB(claim.heldBytes) + " at once; at most " +
                  MiB(static_cast<double>(budget)) + " are allowed";
        return QVRS_DecodeTooLarge;
    }
    if (claim.implausible) {
        *detail = "its header claims more than the file's " + std::to_string(fileBytes) +
                  " bytes can hold";
        return QVRS_Implausible;
    }
    if (claim.malformed) {
        *detail = "its header runs past the end of its own structure";
        return QVRS_ReadFailed;
    }
    return QVRS_NoReason;
}

QVRSReason FitsInMemory(const Dataset& dataset, std::int64_t budget, std::string* detail) {
    // As GDAL holds them: the stored samples, before any scaling to bytes.
    std::int64_t perPixel = 0;
    for (const Band& band : dataset.bands) {
        perPixel += band.gdalBand == nullptr
                        ? 1
                        : GDALGetDataTypeSizeBytes(GDALGetRasterDataType(band.gdalBand));
    }
    perPixel = perPixel > 0 ? perPixel : 8;
    // Dividing the limit avoids overflowing a product. Four 16-bit bands make 8 bytes a pixel, so
    // widths up to 8388608 pass.
    if (dataset.width > kMaxRowBytes / perPixel) {
        *detail = "a row of " + MiB(static_cast<double>(dataset.width) * perPixel);
        return QVRS_RowTooLarge;
    }
    for (const Band& band : dataset.bands) {
        if (band.gdalBand == nullptr) {
            continue;  // decoded here, held to the decoder budget
        }
        int blockX = 0;
        int blockY = 0;
        GDALGetBlockSize(band.gdalBand, &blockX, &blockY);
        // Widened before multiplying, as two int block sides can overflow int. perPixel sums the
        // bands, so a block counts as holding them all.
        if (static_cast<std::int64_t>(blockX) * blockY > budget / perPixel) {
            *detail = "a strip or tile of " + MiB(static_cast<double>(blockX) * blockY * perPixel);
            return QVRS_BlockTooLarge;
        }
    }
    return QVRS_NoReason;
}

}  // namespace qvrs
