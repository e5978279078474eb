// The sizes rsmOpen refuses: images that no amount of care in reading could
// hold in memory or decode in reasonable time.
#ifndef QVRS_RASTER_CORE_LIMITS_H
#define QVRS_RASTER_CORE_LIMITS_H

#include <gdal.h>

#include <cstdint>
#include <string>

#include "Claim.h"
#include "Dataset.h"
#include "qvRsImgIOMinDep.h"

namespace qvrs {

// Largest row, all presented bands together, that rsmOpen accepts: far
// above any real image, and refused before anyone allocates for it.
constexpr std::int64_t kMaxRowBytes = std::int64_t{64} << 20;
// Largest block (strip or tile, all bands together) that rsmOpen accepts.
// GDAL decodes a whole block to read any row of it, so a damaged or
// hostile file with one huge compressed strip would otherwise take
// gigabytes for a single row.
constexpr std::int64_t kMaxBlockBytes = std::int64_t{256} << 20;

// Most that a format's decoder may hold at once beyond a row: the largest
// block accepted, so that no decoder holds more than the largest strip or
// tile would (with a row and the block cache, the process stays well under
// 512 MiB).
constexpr std::int64_t kDecoderBudget = kMaxBlockBytes;

// The budget a caller's open options ask: theirs where it is below the
// library's own, else kDecoderBudget.
std::int64_t BudgetOf(const QVRSOpenOptions* options);
// The page they ask, from 1.
int PageOf(const QVRSOpenOptions* options);

// What a header's claim means, before GDAL opens the file: QVRS_NoReason,
// QVRS_Unsupported, QVRS_DecodeTooLarge (beyond `budget`),
// QVRS_Implausible, or QVRS_ReadFailed for a header whose structure a
// decoder would abort on; `detail` says what was claimed.
QVRSReason CheckClaim(const Claim& claim, std::int64_t fileBytes, std::int64_t budget,
                      std::string* detail);

// Whether a row of `dataset`, and the block GDAL decodes to deliver it
// (within `budget`), can be held: QVRS_NoReason, QVRS_RowTooLarge or
// QVRS_BlockTooLarge. `detail` says how large.
QVRSReason FitsInMemory(const Dataset& dataset, std::int64_t budget, std::string* detail);

}  // namespace qvrs

#endif
