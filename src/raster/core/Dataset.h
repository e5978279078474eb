// What lies behind the untyped handles of qvRsImgIOMinDep.
#ifndef QVRS_RASTER_CORE_DATASET_H
#define QVRS_RASTER_CORE_DATASET_H

#include <gdal.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "BandPixels.h"
#include "FailedBlockRows.h"
#include "RowSource.h"
#include "VirtualInput.h"
#include "Workers.h"
#include "qvRsTypes.h"

namespace qvrs {

struct Dataset;

struct Band {
    Dataset* owner = nullptr;
    GDALRasterBandH gdalBand = nullptr;
    // How its samples are read when they are not GDAL's as they stand.
    std::unique_ptr<BandPixels> pixels;
};

// A one-band image without a colour table that says it is greyscale gets
// a grey table, so that it draws as it looks.
enum class Tone { None, Grey, InvertedGrey };

// Colour tables are copied out of GDAL once, already as RGB, so that the
// per-pixel lookup is a bounds check and a copy.
struct ColourTable {
    std::vector<QVRSColorEntry> entries;
};

// Owns the GDAL dataset; destroy it inside a GdalCallScope.
struct Dataset {
    explicit Dataset(std::shared_ptr<const Input> file) : input(std::move(file)) {}
    ~Dataset() {
        if (gdal != nullptr) {
            GDALClose(gdal);
        }
    }
    Dataset(const Dataset&) = delete;
    Dataset& operator=(const Dataset&) = delete;

    // Presents `count` bands of a reader of this library's own, band c's
    // pixels pixelsOf(c).
    template <typename PixelsOf>
    void AddOwnBands(int count, PixelsOf pixelsOf) {
        for (int c = 0; c < count; ++c) {
            Band band;
            band.owner = this;
            band.pixels = pixelsOf(c);
            bands.push_back(std::move(band));
        }
    }

    // The helper threads, held until the last dataset has gone.
    workers::Holder pool;
    // The file, published to GDAL for as long as any handle on it lives:
    // withdrawn after every handle has closed.
    Publication input;
    GDALDatasetH gdal = nullptr;
    int width = 0;
    int height = 0;
    QVRSDataType type = QVRS_Unknown;
    // The bands presented to the caller, in the order it numbers them.
    std::vector<Band> bands;
    // The opacity left out of them, where the file has one and its reader
    // can give it (rsmGetAlphaBand); neither a GDAL band nor pixels if not.
    Band alpha;
    Tone tone = Tone::None;
    int toneBits = 8;  // 1, 2 or 4 for low bit depths
    // Bits per sample as the file stores them (its NBITS, else the type's).
    int sampleBits = 8;
    // JPEG and PNG are decoded in sequence. After a row fails, GDAL starts
    // again from the top for every later row and fails at the same place,
    // so a damaged file would cost a decode per row: reads from the first
    // failed row on are answered at once instead.
    bool sequential = false;
    int failedFrom = std::numeric_limits<int>::max();
    // Other files GDAL reads in blocks (tiles, strips of rows) of this
    // height, 0 for none: a damaged block fails again for every row that
    // samples it, each time decoded anew. A read within one row of blocks
    // that fails is remembered, and a later read there across at least its
    // columns, of its band (0: all bands; -1 for none), is answered at once.
    int blockHeight = 0;
    FailedBlockRows failedBlocks;

    bool KnownToFail(int band, int xOff, int yOff, int xSize, int ySize) const {
        if (sequential) {
            return static_cast<std::int64_t>(yOff) + ySize - 1 >= failedFrom;
        }
        if (blockHeight < 1 || band < 0 || yOff < 0 || ySize < 1) {
            return false;
        }
        const std::int64_t first = yOff / blockHeight;
        const std::int64_t last = (static_cast<std::int64_t>(yOff) + ySize - 1) / blockHeight;
        return failedBlocks.Covers(band, xOff, xSize, first, last);
    }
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
    // What the file holds beyond what is presented.
    QVRSFileFacts facts{};
    // Reads run inside a OneDecodingThread scope (see GdalScope.h): JPEG 2000
    // always, every format when the host set GDAL_NUM_THREADS.
    bool decodesOnCaller = false;
    // Some decoders decode on past corrupt or missing data with a warning:
    // the GDAL option that makes such a read fail, so that the damage is
    // reported; null for none.
    const char* warningsFailOption = nullptr;
    // Filled at open by formats read here (a BMP's palette), else from
    // GDAL when first asked for.
    bool tableLoaded = false;
    bool hasTable = false;
    ColourTable table;
    // Rows of untransformed bands served here rather than through GDAL (see
    // RowSource.h).
    std::unique_ptr<RowSource> heldRows;
    // At most this many threads decode for the dataset at once (0: as many
    // as there are cores): the host's GDAL_NUM_THREADS.
    int decodeThreads = 0;
};

}  // namespace qvrs

#endif
