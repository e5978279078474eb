// Drawing: nearest-sample resampling, one row per band in memory, one colour
// and one unit segment per output pixel.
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

// The loop shared by every layout. `fetch(r)` reads source row r into the
// row buffers and answers whether it could; `colour(c)` builds the record
// for source column c. Answers how many source rows could not be read (a
// row read again for the next output row counts once).
template <typename Fetch, typename Colour>
std::int32_t DrawRows(DeviceDriver* device, const Placement& at, Fetch fetch, Colour colour) {
    std::int32_t failed = 0;
    std::int32_t lastFailed = -1;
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
    }
    return failed;
}

}  // namespace

// Called by DispImg only, on an image it has just opened and accepted and
// an output size it has checked. Rows that could not be read are drawn from
// the zeros the raster library left and counted in failedRows.
int CImageFile::DrawImgData(DeviceDriver* device, double originX, double originY) {
    if (device == nullptr) {
        SetReason(readimage::Reason::ArgumentRefused, "no device");
        return 0;
    }
    const Placement at{originX,
                       originY + dispHeight,
                       dispWidth,
                       dispHeight,
                       rowCount / dispHeight,
                       colCount / dispWidth,
                       rowCount,
                       colCount};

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
        rows[b].reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(colCount)]());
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
    const std::int32_t width = colCount;
    const auto fetchBands = [&](std::int32_t r) {
        bool read = true;
        for (int b = 0; b < bands; ++b) {
            read = rsmRasterIO(rsmGetRasterBand(source, b + 1), QVRS_Read, 0, r, width, 1,
                               rows[b].get(), width, 1, type, 0, 0) == 1 &&
                   read;
        }
        return read;
    };
    std::int32_t failed = 0;

    if (layout == readimage::PixelLayout::Palette) {
        std::uint8_t* const indices = rows[0].get();
        void* const table = colorTable;
        failed = DrawRows(
            device, at,
            [&](std::int32_t r) {
                int bandList[1] = {1};
                return rsmDatasetRasterIO(source, QVRS_Read, 0, r, width, 1, indices, width, 1,
                                          type, 1, bandList, 0, 0, width) == 1;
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
        failed = DrawRows(device, at, fetchBands, [&](std::int32_t c) {
            return readimage::colour::InksFromLight(red[c], green[c], blue[c]);
        });
    } else {
        const std::uint8_t* const cyan = rows[0].get();
        const std::uint8_t* const magenta = rows[1].get();
        const std::uint8_t* const yellow = rows[2].get();
        const std::uint8_t* const black = rows[3].get();
        failed = DrawRows(device, at, fetchBands, [&](std::int32_t c) {
            return readimage::colour::LightFromInks(cyan[c], magenta[c], yellow[c], black[c]);
        });
    }
    failedRows = failed;
    return 1;
}
