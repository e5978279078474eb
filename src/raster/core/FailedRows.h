// Where reading a file has failed, remembered once for every reader: a
// damaged file then costs one failed decode, not one for every row that
// meets the damage.
#ifndef QVRS_RASTER_CORE_FAILEDROWS_H
#define QVRS_RASTER_CORE_FAILEDROWS_H

#include <algorithm>
#include <cstdint>
#include <limits>

#include "FailedBlockRows.h"
#include "Presentation.h"

namespace qvrs {

class FailedRows {
  public:
    FailedRows() = default;
    // For a file read as `presented` says.
    explicit FailedRows(const Presentation& presented)
        : width_(presented.width),
          height_(presented.height),
          sequential_(presented.sequential),
          warnsOfDamage_(presented.warnsOfDamage),
          blockHeight_(presented.blockHeight),
          blockRowsListed_(presented.blockRowsListed) {}

    bool Sequential() const { return sequential_; }

    // Whether a read of `band` (0: all bands; -1: a choice of several, or
    // the opacity) across the window is known to fail.
    bool KnownToFail(int band, int xOff, int yOff, int xSize, int ySize) const {
        if (sequential_) {
            return static_cast<std::int64_t>(yOff) + ySize - 1 >= failedFrom_;
        }
        if (blockHeight_ < 1 || yOff < 0 || ySize < 1) {
            return false;
        }
        const std::int64_t first = yOff / blockHeight_;
        const std::int64_t last = (static_cast<std::int64_t>(yOff) + ySize - 1) / blockHeight_;
        if (last >= blockRowsListed_) {
            return true;
        }
        if (band < 0) {
            return false;
        }
        return failedBlocks_.Covers(band, xOff, xSize, first, last);
    }
    // Whether a window known to fail is still decoded, as damaged.
    bool DecodesPastDamage(int yOff, int ySize) const {
        return sequential_ && warnsOfDamage_ &&
               static_cast<std::int64_t>(yOff) + ySize - 1 < undecodableFrom_;
    }
    // A read from row `yOff` failed outright.
    void NoteUndecodable(int yOff) { undecodableFrom_ = std::min(undecodableFrom_, yOff); }
    // A read of `band` across the window failed, or was damaged.
    void NoteFailure(int band, int xOff, int yOff, int xSize, int ySize) {
        const bool validWindow = xOff >= 0 && xSize >= 1 &&
                                 static_cast<std::int64_t>(xOff) + xSize <= width_ && yOff >= 0 &&
                                 ySize >= 1 && static_cast<std::int64_t>(yOff) + ySize <= height_;
        if (!validWindow || band < 0) {
            return;
        }
        if (sequential_ && ySize == 1 && yOff < failedFrom_) {
            failedFrom_ = yOff;
        }
        if (sequential_ || blockHeight_ < 1 ||
            yOff / blockHeight_ != (yOff + ySize - 1) / blockHeight_) {
            return;
        }
        failedBlocks_.Note(band, xOff, xOff + xSize, yOff / blockHeight_);
    }

  private:
    int width_ = 0;
    int height_ = 0;
    bool sequential_ = false;
    bool warnsOfDamage_ = false;
    int blockHeight_ = 0;
    std::int64_t blockRowsListed_ = std::numeric_limits<std::int64_t>::max();
    // A file decoded in sequence: after a row fails, GDAL starts again from
    // the top for every later row and fails at the same place, so reads
    // from the first failed row on are answered at once instead.
    int failedFrom_ = std::numeric_limits<int>::max();
    // A file read in sequence whose decoder warns of damage it goes past
    // (a JPEG cut short, its last scans missing): rows from failedFrom_ on
    // are still decoded, each answered as damaged with the pixels the
    // decoder made of it, as viewers show them, up to the first row that
    // fails outright.
    int undecodableFrom_ = std::numeric_limits<int>::max();
    // A file read in blocks (tiles, strips of rows): a damaged block fails
    // again for every row that samples it, each time decoded anew. A read
    // within one row of blocks that fails is remembered, and a later read
    // there across at least its columns, of its band, is answered at once.
    FailedBlockRows failedBlocks_;
};

}  // namespace qvrs

#endif
