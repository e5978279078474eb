// Drawing: nearest-sample resampling, one row per band in memory, one colour
// and one unit segment per output pixel.
#include <cstdint>
#include <memory>
#include <new>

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
// row buffers; `colour(c)` builds the record for source column c.
template <typename Fetch, typename Colour>
void DrawRows(DeviceDriver* device, const Placement& at, Fetch fetch, Colour colour) {
    for (std::int32_t i = 0; i < at.height; ++i) {
        fetch(SourceIndex(i, at.rowScale, at.rowCount));
        const double y = at.topY - i;
        for (std::int32_t j = 0; j < at.width; ++j) {
            const DeviceColor record = colour(SourceIndex(j, at.colScale, at.colCount));
            device->SetColor(&record);
            const double x = at.originX + j;
            device->DrawLine(x, y, x + 1, y);
        }
    }
}

}  // namespace

// Called by DispImg only, on an image it has just opened and accepted and
// an output size it has checked.
int CImageFile::DrawImgData(DeviceDriver* device, double originX, double originY) {
    if (device == nullptr) {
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
            return 0;
        }
    }

    // Zeroed, so that a row the raster library could not fill draws black
    // rather than whatever the memory held.
    Row rows[kMaxBands];
    for (int b = 0; b < bands; ++b) {
        rows[b].reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(colCount)]());
        if (!rows[b]) {
            return 0;
        }
    }

    const QVRSDataType type = dataType;
    const std::int32_t width = colCount;
    void* const source = dataset;
    const auto fetchBands = [&](std::int32_t r) {
        for (int b = 0; b < bands; ++b) {
            rsmRasterIO(rsmGetRasterBand(source, b + 1), QVRS_Read, 0, r, width, 1, rows[b].get(),
                        width, 1, type, 0, 0);
        }
    };

    if (layout == readimage::PixelLayout::Palette) {
        std::uint8_t* const indices = rows[0].get();
        void* const table = colorTable;
        DrawRows(
            device, at,
            [&](std::int32_t r) {
                int bandList[1] = {1};
                rsmDatasetRasterIO(source, QVRS_Read, 0, r, width, 1, indices, width, 1, type, 1,
                                   bandList, 0, 0, width);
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
        DrawRows(device, at, fetchBands, [&](std::int32_t c) {
            return readimage::colour::InksFromLight(red[c], green[c], blue[c]);
        });
    } else {
        const std::uint8_t* const cyan = rows[0].get();
        const std::uint8_t* const magenta = rows[1].get();
        const std::uint8_t* const yellow = rows[2].get();
        const std::uint8_t* const black = rows[3].get();
        DrawRows(device, at, fetchBands, [&](std::int32_t c) {
            return readimage::colour::LightFromInks(cyan[c], magenta[c], yellow[c], black[c]);
        });
    }
    return 1;
}
