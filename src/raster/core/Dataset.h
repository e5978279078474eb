// What lies behind the untyped handles of qvRsImgIOMinDep.
#ifndef QVRS_RASTER_CORE_DATASET_H
#define QVRS_RASTER_CORE_DATASET_H

#include <gdal.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "FailedBlockRows.h"
#include "Presentation.h"
#include "VirtualInput.h"
#include "Workers.h"
#include "qvRsTypes.h"

namespace qvrs {

// Colour tables are copied out of GDAL once, already as RGB, so that the
// per-pixel lookup is a bounds check and a copy.
struct ColourTable {
    std::vector<QVRSColorEntry> entries;
};

// An open file: what its reader presented (Presentation.h), written once by
// Present, and what reading it learns. Owns the GDAL dataset; destroy it
// inside a GdalCallScope.
struct Dataset : Presentation {
    explicit Dataset(std::shared_ptr<const Input> file) : input(std::move(file)) {}
    // What was presented goes first, its GDAL dataset first of all, so that
    // the file stays published and the workers held until every handle on
    // it has closed.
    ~Dataset() {
        gdal.reset();
        static_cast<Presentation&>(*this) = Presentation();
    }
    Dataset(const Dataset&) = delete;
    Dataset& operator=(const Dataset&) = delete;

    // The one write of what a reader presents.
    void Present(Presentation presented) {
        static_cast<Presentation&>(*this) = std::move(presented);
        for (Band& band : bands) {
            band.owner = this;
        }
        if (alpha.gdalBand != nullptr || alpha.pixels != nullptr) {
            alpha.owner = this;
        }
        if (table) {
            tableLoaded = true;
            hasTable = !table->empty();
            loadedTable.entries = *table;
        }
    }

    // The helper threads, held until the last dataset has gone.
    workers::Holder pool;
    // The file, published to GDAL for as long as any handle on it lives:
    // withdrawn after every handle has closed.
    Publication input;
    // A file decoded in sequence: after a row fails, GDAL starts again from
    // the top for every later row and fails at the same place, so a damaged
    // file would cost a decode per row: reads from the first failed row on
    // are answered at once instead.
    int failedFrom = std::numeric_limits<int>::max();
    // A file read in sequence whose decoder warns of damage it goes past
    // (warnsOfDamage: a JPEG cut short, its last scans missing): rows from
    // failedFrom on are still decoded, each answered as damaged with the
    // pixels the decoder made of it (a cut progressive file's coarse
    // picture, the decoder's fill past a cut), as viewers show them, up to
    // the first row that fails outright.
    int undecodableFrom = std::numeric_limits<int>::max();
    // A file read in blocks (tiles, strips of rows): a damaged block fails
    // again for every row that samples it, each time decoded anew. A read
    // within one row of blocks that fails is remembered, and a later read
    // there across at least its columns, of its band (0: all bands; -1 for
    // none), is answered at once.
    FailedBlockRows failedBlocks;

    bool KnownToFail(int band, int xOff, int yOff, int xSize, int ySize) const {
        if (sequential) {
            return static_cast<std::int64_t>(yOff) + ySize - 1 >= failedFrom;
        }
        if (blockHeight < 1 || yOff < 0 || ySize < 1) {
            return false;
        }
        const std::int64_t first = yOff / blockHeight;
        const std::int64_t last = (static_cast<std::int64_t>(yOff) + ySize - 1) / blockHeight;
        if (last >= blockRowsListed) {
            return true;
        }
        if (band < 0) {
            return false;
        }
        return failedBlocks.Covers(band, xOff, xSize, first, last);
    }
    bool DecodesPastDamage(int yOff, int ySize) const {
        return sequential && warnsOfDamage &&
               static_cast<std::int64_t>(yOff) + ySize - 1 < undecodableFrom;
    }
    void NoteUndecodable(int yOff) { undecodableFrom = std::min(undecodableFrom, yOff); }
    void NoteFailure(int band, int xOff, int yOff, int xSize, int ySize) {
        const bool validWindow = xOff >= 0 && xSize >= 1 &&
                                 static_cast<std::int64_t>(xOff) + xSize <= width && yOff >= 0 &&
                                 ySize >= 1 && static_cast<std::int64_t>(yOff) + ySize <= height;
        if (!validWindow || band < 0) {
            return;
        }
        if (sequential && ySize == 1 && yOff < failedFrom) {
            failedFrom = yOff;
        }
        if (sequential || blockHeight < 1 ||
            yOff / blockHeight != (yOff + ySize - 1) / blockHeight) {
            return;
        }
        failedBlocks.Note(band, xOff, xOff + xSize, yOff / blockHeight);
    }
    // What this dataset added to GDAL's block cache (BlockCache.h).
    std::int64_t cacheShare = 0;
    // The colour table: the one read with the file, else GDAL's, loaded
    // when first asked for.
    bool tableLoaded = false;
    bool hasTable = false;
    ColourTable loadedTable;
    // At most this many threads decode for the dataset at once (0: as many
    // as there are cores): the host's GDAL_NUM_THREADS.
    int decodeThreads = 0;
};

}  // namespace qvrs

#endif
