// Drawing: nearest-sample resampling, one row per band in memory, one colour
// and one unit segment per output pixel.
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "DatasetShare.h"
#include "Sampling.h"
#include "colour/DeviceColour.h"
#include "qvRsImgIOMinDep.h"
#include "readimage/Acceptance.h"
#include "readimage/ImageFile.h"

namespace {

using readimage::SourceIndex;
using Row = std::unique_ptr<std::uint8_t[]>;

constexpr int kMaxBands = 4;

struct Placement {
    double originX;
    double topY;
    double width;
    double height;
    double rowScale;
    double colScale;
    std::int32_t rowCount;
    std::int32_t colCount;
};

// How often the host hears of progress: every this many output rows, and
// after the last.
constexpr std::int32_t kRowsBetweenProgress = 16;

struct Drawn {
    std::int32_t failedRows = 0;  // a row read again for the next output row counts once
    bool cancelled = false;
};

// The loop shared by every layout. `fetch(r)` reads row r of the region
// into the row buffers and answers whether it could; `colour(c)` builds the
// record for its column c.
template <typename Fetch, typename Colour>
Drawn DrawRows(DeviceDriver* device, const Placement& at, const readimage::DrawOptions& options,
               Fetch fetch, Colour colour) {
    Drawn drawn;
    std::int32_t& failed = drawn.failedRows;
    std::int32_t lastFailed = -1;
    const double rows = std::ceil(at.height);
    for (std::int32_t i = 0; i < at.height; ++i) {
        const std::int32_t r = SourceIndex(i, at.rowScale, at.rowCount);
        if (!fetch(r) && r != lastFailed) {
            ++failed;
            lastFailed = r;
        }
        const double y = at.topY - i;
        for (std::int32_t j = 0; j < at.width; ++j) {
            const DeviceColor record = colour(SourceIndex(j, at.colScale, at.colCount));
            device->SetColor(&record);
            const double x = at.originX + j;
            device->DrawLine(x, y, x + 1, y);
        }
        const bool last = i + 1 >= at.height;
        if (options.progress != nullptr && ((i + 1) % kRowsBetweenProgress == 0 || last) &&
            options.progress(last ? 1.0 : (i + 1) / rows, options.progressUser) == 0) {
            drawn.cancelled = !last;
            break;
        }
    }
    return drawn;
}

}  // namespace

// Called by DispImg only, on an image it has just opened and accepted and
// an output size it has checked. Rows that could not be read are drawn from
// the zeros the raster library left and counted in failedRows.
int CImageFile::DrawImgData(DeviceDriver* device, double originX, double originY,
                            const readimage::DrawOptions& options) {
    if (device == nullptr) {
        SetReason(readimage::Reason::ArgumentRefused, "no device");
        return 0;
    }
    const Placement at{originX,
                       originY + dispHeight,
                       dispWidth,
                       dispHeight,
                       options.regionHeight / dispHeight,
                       options.regionWidth / dispWidth,
                       options.regionHeight,
                       options.regionWidth};

    const readimage::PixelLayout layout = readimage::LayoutOf(bandCount);
    const int bands = bandCount;  // one row buffer per band of the layout
    if (layout == readimage::PixelLayout::Palette) {
        colorTable = rsmGetDatasetColorTable(dataset);
        if (colorTable == nullptr) {
            SetReason(readimage::Reason::NoColourTable);
            return 0;
        }
    }

    // Zeroed, so that a row the raster library could not fill draws black
    // rather than whatever the memory held.
    Row rows[kMaxBands];
    for (int b = 0; b < bands; ++b) {
        rows[b].reset(new (std::nothrow)
                          std::uint8_t[static_cast<std::size_t>(options.regionWidth)]());
        if (!rows[b]) {
            SetReason(readimage::Reason::NoMemory);
            return 0;
        }
    }

    // The drawing holds a share of the dataset of its own, and works only on
    // copies of the fields: a device that closes or reopens this object
    // mid-drawing leaves it finishing on the image it started with.
    void* const source = dataset;
    const readimage::DatasetShare held(source, datasetHolders);
    const QVRSDataType type = dataType;
    const std::int32_t left = options.regionX;
    const std::int32_t top = options.regionY;
    const std::int32_t width = options.regionWidth;
    const auto fetchBands = [&](std::int32_t r) {
        bool read = true;
        for (int b = 0; b < bands; ++b) {
            read = rsmRasterIO(rsmGetRasterBand(source, b + 1), QVRS_Read, left, top + r, width, 1,
                               rows[b].get(), width, 1, type, 0, 0) == 1 &&
                   read;
        }
        return read;
    };
    Drawn drawn;

    if (layout == readimage::PixelLayout::Palette) {
        std::uint8_t* const indices = rows[0].get();
        void* const table = colorTable;
        drawn = DrawRows(
            device, at, options,
            [&](std::int32_t r) {
                int bandList[1] = {1};
                return rsmDatasetRasterIO(source, QVRS_Read, left, top + r, width, 1, indices,
                                          width, 1, type, 1, bandList, 0, 0, width) == 1;
            },
            [&](std::int32_t c) {
                QVRSColorEntry entry{};  // in case a raster library leaves it
                rsmGetColorEntryAsRGB(table, indices[c], &entry);
                return readimage::colour::InksFromLight(int{entry.c1}, int{entry.c2},
                                                        int{entry.c3});
            });
    } else if (layout == readimage::PixelLayout::Rgb) {
        const std::uint8_t* const red = rows[0].get();
        const std::uint8_t* const green = rows[1].get();
        const std::uint8_t* const blue = rows[2].get();
        drawn = DrawRows(device, at, options, fetchBands, [&](std::int32_t c) {
            return readimage::colour::InksFromLight(red[c], green[c], blue[c]);
        });
    } else {
        const std::uint8_t* const cyan = rows[0].get();
        const std::uint8_t* const magenta = rows[1].get();
        const std::uint8_t* const yellow = rows[2].get();
        const std::uint8_t* const black = rows[3].get();
        drawn = DrawRows(device, at, options, fetchBands, [&](std::int32_t c) {
            return readimage::colour::LightFromInks(cyan[c], magenta[c], yellow[c], black[c]);
        });
    }
    failedRows = drawn.failedRows;
    if (drawn.cancelled) {
        SetReason(readimage::Reason::Cancelled);
        return 0;
    }
    return 1;
}
