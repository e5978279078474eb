// What lies behind the untyped handles of qvRsImgIOMinDep.
#ifndef QVRS_RASTER_CORE_DATASET_H
#define QVRS_RASTER_CORE_DATASET_H

#include <gdal.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "FailedRows.h"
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
        for (std::size_t i = 0; i < bands.size(); ++i) {
            Compose(bands[i], static_cast<int>(i));
        }
        if (alpha.gdalBand != nullptr || alpha.pixels != nullptr) {
            Compose(alpha, heldRows ? heldRows->AlphaBand() : -1);
        }
        failures = FailedRows(*this);
        if (table) {
            tableLoaded = true;
            hasTable = !table->empty();
            loadedTable.entries = *table;
        }
    }

    // A band's one source: its reader's, else GDAL's samples; under the
    // held rows (as their band `held`) where they give it as presented.
    void Compose(Band& band, int held) {
        band.owner = this;
        const bool asPresented = heldRows && held >= 0 &&
                                 (!band.pixels || (band.scaledMax > 0 && heldRows->Scales()) ||
                                  (band.invertedInks && heldRows->InvertsInks()));
        if (!band.pixels) {
            band.pixels = std::make_unique<GdalSamples>(band.gdalBand);
        }
        if (asPresented) {
            band.pixels = std::make_unique<HeldRowsFirst>(heldRows, held, width, height,
                                                          std::move(band.pixels));
        }
    }

    // The helper threads, held until the last dataset has gone.
    workers::Holder pool;
    // The file, published to GDAL for as long as any handle on it lives:
    // withdrawn after every handle has closed.
    Publication input;
    // Where reading it has failed.
    FailedRows failures;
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
