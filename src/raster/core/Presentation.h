// What a reader presents of a file: the picture the rsm* functions report
// and read, and how it is read. Every reader (the library's own, and GDAL's
// path with its format's hooks) fills one, and Dataset::Present writes it
// into the dataset, the one place that does.
#ifndef QVRS_RASTER_CORE_PRESENTATION_H
#define QVRS_RASTER_CORE_PRESENTATION_H

#include <gdal.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "BandPixels.h"
#include "ColourProfile.h"
#include "RowSource.h"
#include "qvRsTypes.h"

namespace qvrs {

struct Dataset;

struct Band {
    Dataset* owner = nullptr;  // set when presented
    GDALRasterBandH gdalBand = nullptr;
    // How its samples are read: set by its reader where they are not
    // GDAL's as they stand; once presented, the band's one source, GDAL's
    // samples by default (Dataset::Compose).
    std::unique_ptr<BandPixels> pixels;
    // Where `pixels` only scales GDAL's samples of 0..scaledMax to bytes,
    // that maximum (held rows that scale alike may then serve the band);
    // 0 otherwise.
    int scaledMax = 0;
    // Where `pixels` gives 255 minus the inks the format's decoder gives
    // (Adobe's inverted CMYK): held rows from that decoder that invert
    // alike may then serve the band.
    bool invertedInks = false;
};

// A one-band image without a colour table that says it is greyscale gets
// a grey table, so that it draws as it looks.
enum class Tone { None, Grey, InvertedGrey };

// Closes a GDAL dataset; inside a GdalCallScope, as every GDAL call.
struct GdalDatasetCloser {
    void operator()(void* dataset) const { GDALClose(dataset); }
};
using GdalDatasetPtr = std::unique_ptr<void, GdalDatasetCloser>;

struct Presentation {
    Presentation() = default;
    // A picture of a reader of this library's own: width x height bytes, of
    // a file of `fileBands` samples of `fileType` holding `pages` images.
    Presentation(int w, int h, int fileBands, QVRSDataType fileType, int pages)
        : width(w), height(h), type(QVRS_Byte) {
        facts.bands = fileBands;
        facts.type = fileType;
        facts.pages = pages;
    }
    // Presents `count` bands of a reader of this library's own, band c's
    // pixels pixelsOf(c).
    template <typename PixelsOf>
    void AddOwnBands(int count, PixelsOf pixelsOf) {
        for (int c = 0; c < count; ++c) {
            Band band;
            band.pixels = pixelsOf(c);
            bands.push_back(std::move(band));
        }
    }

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
    // A colour table read with the file (a BMP's palette), already as RGB,
    // empty for none; unset: GDAL's, loaded when first asked for.
    std::optional<std::vector<QVRSColorEntry>> table;
    // What the file holds beyond what is presented.
    QVRSFileFacts facts{};
    // The colour profile the image embeds, and the Exif block (a TIFF
    // structure) its file carries, if any.
    ColourProfile profile;
    std::vector<std::uint8_t> exif;

    // How it is read. The GDAL dataset the bands are of, if any.
    GdalDatasetPtr gdal;
    // Decoded in sequence: after a row fails, every later one fails.
    bool sequential = false;
    // GDAL reads it in blocks of this height (0 for none).
    int blockHeight = 0;
    // Rows of blocks from this one on have no place in the file (a TIFF's
    // strip tables end, or lie, past its end): they fail without a decode,
    // each of millions of rows drawn by area otherwise a failed read.
    std::int64_t blockRowsListed = std::numeric_limits<std::int64_t>::max();
    // Reads run inside a OneDecodingThread scope (see GdalScope.h).
    bool decodesOnCaller = false;
    // Its reads warn of damage the decoder goes past (libjpeg's warnings
    // through GDAL, a cut JPEG XL's rows): a read that warns is damaged,
    // its pixels the decoder's.
    bool warnsOfDamage = false;
    // Rows its format's reader holds, served before a band's source where
    // they give the band as presented (HeldRowsFirst).
    std::shared_ptr<RowSource> heldRows;
    // Presents into `*out` the picture as its decoder gives it shrunk by
    // `factor` (2, 4, 8), and answers whether it can; unset where it never
    // can (rsmOpenReduced).
    std::function<bool(int factor, Presentation* out)> reduce;
};

}  // namespace qvrs

#endif
