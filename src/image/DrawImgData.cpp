// Drawing: nearest-sample resampling, one row per band in memory (and, for a
// picture turned or mirrored when asked, the picture under the region),
// one colour and one unit segment per output pixel.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "DatasetShare.h"
#include "Orientation.h"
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

// Called by DispImg and DrawOpened only, on an open, accepted image and an
// output size they have checked. Rows that could not be read are drawn from
// the zeros the raster library left and counted in failedRows.
int CImageFile::DrawImgData(DeviceDriver* device, double originX, double originY,
                            const readimage::DrawOptions& options, int orientation) {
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
    const bool palette = layout == readimage::PixelLayout::Palette;
    // Reads `count` columns of stored row `y` from `x`, band b into into(b);
    // whether every band could be read.
    const auto readStored = [&](std::int32_t x, std::int32_t y, std::int32_t count,
                                const auto& into) {
        if (palette) {
            int bandList[1] = {1};
            return rsmDatasetRasterIO(source, QVRS_Read, x, y, count, 1, into(0), count, 1, type, 1,
                                      bandList, 0, 0, count) == 1;
        }
        bool read = true;
        for (int b = 0; b < bands; ++b) {
            read = rsmRasterIO(rsmGetRasterBand(source, b + 1), QVRS_Read, x, y, count, 1, into(b),
                               count, 1, type, 0, 0) == 1 &&
                   read;
        }
        return read;
    };

    // Turned or mirrored, the stored pixels under the region are held whole
    // (their rows read once, top to bottom), and each row of the region is
    // gathered from them.
    const bool oriented = orientation != 1;
    std::int32_t heldFailed = 0;
    Row picture;
    readimage::Pixel corner{0, 0};
    std::int32_t storedWidth = 0;
    std::size_t plane = 0;  // bytes of one band of the held pixels
    if (oriented) {
        const readimage::Pixel a = readimage::StoredOf(orientation, left, top, colCount, rowCount);
        const readimage::Pixel b = readimage::StoredOf(
            orientation, left + width - 1, top + options.regionHeight - 1, colCount, rowCount);
        corner = {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y};
        storedWidth = (a.x < b.x ? b.x - a.x : a.x - b.x) + 1;
        const std::int32_t storedHeight = (a.y < b.y ? b.y - a.y : a.y - b.y) + 1;
        plane = static_cast<std::size_t>(storedWidth) * static_cast<std::size_t>(storedHeight);
        picture.reset(new (std::nothrow) std::uint8_t[plane * static_cast<std::size_t>(bands)]());
        if (!picture) {
            SetReason(readimage::Reason::NoMemory);
            return 0;
        }
        for (std::int32_t y = 0; y < storedHeight; ++y) {
            std::uint8_t* const row = picture.get() + static_cast<std::size_t>(y) * storedWidth;
            if (!readStored(corner.x, corner.y + y, storedWidth,
                            [&](int b) { return row + b * plane; })) {
                ++heldFailed;
            }
        }
    }
    // Only the region's columns the drawing samples are gathered (each once,
    // in order: nearest sampling never goes back).
    std::vector<std::int32_t> sampled;
    if (oriented) {
        for (std::int32_t j = 0; j < at.width; ++j) {
            const std::int32_t c = readimage::SourceIndex(j, at.colScale, at.colCount);
            if (sampled.empty() || sampled.back() != c) {
                sampled.push_back(c);
            }
        }
    }
    const std::int32_t storedColumns = colCount;
    const std::int32_t storedRows = rowCount;
    const auto fetch = [&](std::int32_t r) {
        if (!oriented) {
            return readStored(left, top + r, width, [&](int b) { return rows[b].get(); });
        }
        // Along a shown row the stored pixel moves by one fixed step.
        const readimage::Pixel first =
            readimage::StoredOf(orientation, left, top + r, storedColumns, storedRows);
        const readimage::Pixel next =
            readimage::StoredOf(orientation, left + 1, top + r, storedColumns, storedRows);
        const std::ptrdiff_t start =
            static_cast<std::ptrdiff_t>(first.y - corner.y) * storedWidth + (first.x - corner.x);
        const std::ptrdiff_t step =
            static_cast<std::ptrdiff_t>(next.y - first.y) * storedWidth + (next.x - first.x);
        for (const std::int32_t c : sampled) {
            const std::size_t from = static_cast<std::size_t>(start + c * step);
            for (int b = 0; b < bands; ++b) {
                rows[b][c] = picture[b * plane + from];
            }
        }
        return true;
    };
    Drawn drawn;

    if (layout == readimage::PixelLayout::Palette) {
        std::uint8_t* const indices = rows[0].get();
        void* const table = colorTable;
        drawn = DrawRows(device, at, options, fetch, [&](std::int32_t c) {
            QVRSColorEntry entry{};  // in case a raster library leaves it
            rsmGetColorEntryAsRGB(table, indices[c], &entry);
            return readimage::colour::InksFromLight(int{entry.c1}, int{entry.c2}, int{entry.c3});
        });
    } else if (layout == readimage::PixelLayout::Rgb) {
        const std::uint8_t* const red = rows[0].get();
        const std::uint8_t* const green = rows[1].get();
        const std::uint8_t* const blue = rows[2].get();
        drawn = DrawRows(device, at, options, fetch, [&](std::int32_t c) {
            return readimage::colour::InksFromLight(red[c], green[c], blue[c]);
        });
    } else {
        const std::uint8_t* const cyan = rows[0].get();
        const std::uint8_t* const magenta = rows[1].get();
        const std::uint8_t* const yellow = rows[2].get();
        const std::uint8_t* const black = rows[3].get();
        drawn = DrawRows(device, at, options, fetch, [&](std::int32_t c) {
            return readimage::colour::LightFromInks(cyan[c], magenta[c], yellow[c], black[c]);
        });
    }
    failedRows = drawn.failedRows + heldFailed;
    if (drawn.cancelled) {
        SetReason(readimage::Reason::Cancelled);
        return 0;
    }
    return 1;
}
