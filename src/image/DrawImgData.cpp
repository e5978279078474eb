// Drawing: nearest-sample or covered-area resampling, one row per band in
// memory (and, for a picture turned or mirrored when asked, the picture
// under the region), one colour and one unit segment per output pixel.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "DatasetShare.h"
#include "Orientation.h"
#include "Profiles.h"
#include "Sampling.h"
#include "colour/DeviceColour.h"
#include "qvRsImgIOMinDep.h"
#include "readimage/Acceptance.h"
#include "readimage/ImageFile.h"

namespace {

using readimage::SourceIndex;
using Row = std::unique_ptr<std::uint8_t[]>;

constexpr int kMaxBands = 4;
constexpr int kMaxPlanes = kMaxBands + 1;  // the bands and their opacity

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
// after the last; and by area, every this many source rows read for one
// output row (a picture of millions of rows drawn into a few).
constexpr std::int32_t kRowsBetweenProgress = 16;
constexpr std::int32_t kSourceRowsBetweenProgress = 1024;

struct Drawn {
    std::int32_t failedRows = 0;  // a row read again for the next output row counts once
    bool cancelled = false;
};

// Whether the host, told that `fraction` of the drawing is done, lets it go
// on.
bool HostGoesOn(const readimage::DrawOptions& options, double fraction) {
    return options.progress == nullptr || options.progress(fraction, options.progressUser) != 0;
}

// Whether the drawing goes on after output row i: the host hears of
// progress every few rows and after the last, and may cancel before it.
bool GoesOn(const Placement& at, const readimage::DrawOptions& options, std::int32_t i,
            Drawn& drawn) {
    const bool last = i + 1 >= at.height;
    if (((i + 1) % kRowsBetweenProgress == 0 || last) &&
        !HostGoesOn(options, last ? 1.0 : (i + 1) / std::ceil(at.height))) {
        drawn.cancelled = !last;
        return false;
    }
    return true;
}

// Output row i: `paint(j, &record)` fills the record of its column j and
// answers whether the column is drawn (a clear one skipped is no call at
// all).
template <typename Paint>
void DrawRow(DeviceDriver* device, const Placement& at, std::int32_t i, Paint paint) {
    const double y = at.topY - i;
    // The columns j < width, counted once rather than compared as doubles
    // at every pixel (the width is checked to lie within the counter's range).
    const auto columns = static_cast<std::int32_t>(std::ceil(at.width));
    for (std::int32_t j = 0; j < columns; ++j) {
        DeviceColor record;
        if (!paint(j, &record)) {
            continue;
        }
        device->SetColor(&record);
        const double x = at.originX + j;
        device->DrawLine(x, y, x + 1, y);
    }
}

// A painter of every pixel, its record `colour(c)`.
template <typename Colour>
auto Opaque(Colour colour) {
    return [colour](std::int32_t c, DeviceColor* record) {
        *record = colour(c);
        return true;
    };
}

// Nearest sampling, the loop shared by every layout. `fetch(r)` reads row r
// of the region into the row buffers and answers whether it could;
// `paint(c, &record)` builds the record for its column c and answers
// whether it is drawn.
template <typename Fetch, typename Paint>
Drawn DrawNearest(DeviceDriver* device, const Placement& at, const readimage::DrawOptions& options,
                  Fetch fetch, Paint paint) {
    Drawn drawn;
    // One device unit per pixel: output column j is source column j
    // (j + 0.5 truncates to j), and the per-pixel index, a multiply, a
    // conversion and two comparisons ahead of the row loads, is not worked.
    const bool identity = at.colScale == 1.0 && at.width <= at.colCount;
    std::int32_t lastFailed = -1;
    for (std::int32_t i = 0; i < at.height; ++i) {
        const std::int32_t r = SourceIndex(i, at.rowScale, at.rowCount);
        if (!fetch(r) && r != lastFailed) {
            ++drawn.failedRows;
            lastFailed = r;
        }
        if (identity) {
            DrawRow(device, at, i, paint);
        } else {
            DrawRow(device, at, i, [&](std::int32_t j, DeviceColor* record) {
                return paint(SourceIndex(j, at.colScale, at.colCount), record);
            });
        }
        if (!GoesOn(at, options, i, drawn)) {
            break;
        }
    }
    return drawn;
}

// Area sampling: each output pixel the covered-area mean of `Channels`
// values a source pixel has (`values(c, v)` fills those of column c of the
// rows fetched and answers its weight: 1, or 0 for a clear pixel left
// out), the record built from the rounded means by `colour(m)`; a pixel
// whose every source is left out is not drawn. Holds one row of sums per
// output row and of per-row sums beside it, each with its weight.
template <int Channels, typename Fetch, typename Values, typename Colour>
Drawn DrawArea(DeviceDriver* device, const Placement& at, const readimage::DrawOptions& options,
               Fetch fetch, Values values, Colour colour) {
    constexpr int kStride = Channels + 1;  // the channels, then the weight
    Drawn drawn;
    const auto width = static_cast<std::size_t>(std::ceil(at.width));
    std::vector<readimage::Cover> columns(width);
    for (std::size_t j = 0; j < width; ++j) {
        columns[j] = readimage::CoverOf(static_cast<std::int32_t>(j), at.colScale, at.colCount);
    }
    std::vector<double> sums(width * kStride);
    std::vector<double> line(width * kStride);
    std::int32_t fetched = -1;
    for (std::int32_t i = 0; i < at.height; ++i) {
        const readimage::Cover rows = readimage::CoverOf(i, at.rowScale, at.rowCount);
        std::fill(sums.begin(), sums.end(), 0.0);
        for (std::int32_t r = rows.first; r <= rows.last; ++r) {
            // Between output rows i and i + 1 in proportion to the rows read.
            const std::int32_t read = r - rows.first;
            if (read > 0 && read % kSourceRowsBetweenProgress == 0 &&
                !HostGoesOn(options,
                            (i + read / (rows.last - rows.first + 1.0)) / std::ceil(at.height))) {
                drawn.cancelled = true;
                return drawn;
            }
            // Consecutive output rows may share their boundary row: read once.
            if (r != fetched) {
                drawn.failedRows += fetch(r) ? 0 : 1;
                fetched = r;
            }
            std::fill(line.begin(), line.end(), 0.0);
            for (std::size_t j = 0; j < width; ++j) {
                double* const to = &line[j * kStride];
                for (std::int32_t c = columns[j].first; c <= columns[j].last; ++c) {
                    std::uint8_t v[Channels];
                    const double part = columns[j].PartOf(c) * values(c, v);
                    for (int k = 0; k < Channels; ++k) {
                        to[k] += part * v[k];
                    }
                    to[Channels] += part;
                }
            }
            const double part = rows.PartOf(r);
            for (std::size_t n = 0; n < sums.size(); ++n) {
                sums[n] += part * line[n];
            }
        }
        const auto sumsOf = [&](std::int32_t j) {
            return &sums[static_cast<std::size_t>(j) * kStride];
        };
        DrawRow(device, at, i, [&](std::int32_t j, DeviceColor* record) {
            const double* const sum = sumsOf(j);
            if (!(sum[Channels] > 0.0)) {
                return false;
            }
            std::uint8_t mean[Channels];
            for (int k = 0; k < Channels; ++k) {
                const double m = sum[k] / sum[Channels] + 0.5;
                mean[k] = static_cast<std::uint8_t>(m >= 255.0 ? 255.0 : m);
            }
            *record = colour(mean);
            return true;
        });
        if (!GoesOn(at, options, i, drawn)) {
            break;
        }
    }
    return drawn;
}

// A palette's light, converted once by its profile.
void ConvertTable(const readimage::colour::ProfileTransform& profile,
                  std::uint8_t (&light)[256][4]) {
    std::uint8_t in[3][256];
    std::uint8_t out[3][256];
    for (int n = 0; n < 256; ++n) {
        for (int k = 0; k < 3; ++k) {
            in[k][n] = light[n][k];
        }
    }
    // A grey image's one plane is its first.
    profile.Convert(in[0], 256, out[0], 256, 256);
    for (int n = 0; n < 256; ++n) {
        for (int k = 0; k < 3; ++k) {
            light[n][k] = out[k][n];
        }
    }
}

// `value` over `under` at opacity `alpha`, rounded to the nearest byte.
inline std::uint8_t Over(int value, int alpha, int under) {
    return static_cast<std::uint8_t>((value * alpha + under * (255 - alpha) + 127) / 255);
}

}  // namespace

// Called by DispImg and DrawOpened only, on an open, accepted image and an
// output size they have checked. Rows that could not be read are drawn from
// the zeros the raster library left and counted in failedRows.
int CImageFile::DrawImgData(DeviceDriver* device, void* source, double originX, double originY,
                            const readimage::DrawOptions& options, int orientation, char* note,
                            std::size_t noteBytes) {
    if (device == nullptr) {
        SetReason(readimage::Reason::ArgumentRefused, "no device");
        return 0;
    }
    // The drawing holds a share of the dataset of its own, and works only on
    // copies of the fields: a device that closes or reopens this object
    // mid-drawing leaves it finishing on the image it started with.
    const readimage::DatasetShare held(dataset, datasetHolders);
    const bool own = source == dataset;
    const std::int32_t storedColumns = own ? colCount : rsmGetRasterXSize(source);
    const std::int32_t storedRows = own ? rowCount : rsmGetRasterYSize(source);
    // Averaged, from the picture as stored or as its decoder shrank it.
    const bool area = options.sampling == readimage::Sampling::Area ||
                      options.sampling == readimage::Sampling::Fast;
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
        colorTable = rsmGetDatasetColorTable(source);
        if (colorTable == nullptr) {
            SetReason(readimage::Reason::NoColourTable);
            return 0;
        }
    }
    // The opacity is read, after the bands, only when it is drawn.
    const bool opacity = options.transparency != readimage::Transparency::Ignored;
    void* const alphaBand = opacity ? rsmGetAlphaBand(source) : nullptr;
    const int planes = bands + (alphaBand != nullptr ? 1 : 0);

    // Drawn smaller by nearest sample, the rows drawn are told to the raster
    // library first, so that a reader decoding rows in bands holds only
    // those. A hint only: without it every row is still read right. The
    // list is let go before the rows are held.
    if (orientation == 1 && !area && at.rowScale > 1.0) {
        const auto outputRows = static_cast<std::size_t>(std::ceil(at.height));
        const std::unique_ptr<int[]> drawnRows(new (std::nothrow) int[outputRows]);
        if (drawnRows) {
            int count = 0;
            for (std::int32_t i = 0; i < at.height; ++i) {
                const int r = options.regionY + SourceIndex(i, at.rowScale, at.rowCount);
                if (count == 0 || drawnRows[count - 1] != r) {
                    drawnRows[count++] = r;
                }
            }
            (void)rsmAdviseRows(source, drawnRows.get(), count);
        }
    }

    // The file's colour profile, where asked: its conversion to sRGB, or
    // why it is not applied (none for a profile that changes nothing).
    std::shared_ptr<const readimage::colour::ProfileTransform> profile;
    if (options.applyProfile != 0) {
        const readimage::ImageProfile embedded = readimage::ProfileOf(source, layout, colorTable);
        profile = embedded.transform;
        std::snprintf(note, noteBytes, "%s", embedded.why.c_str());
    }

    // Zeroed, so that a row the raster library could not fill draws black
    // rather than whatever the memory held. One block, a band's row after
    // another, so that a profile converts them together; with a profile,
    // the converted light follows.
    const auto rowBytes = static_cast<std::size_t>(options.regionWidth);
    const int lightPlanes = profile && layout != readimage::PixelLayout::Palette ? 3 : 0;
    const Row block(new (std::nothrow)
                        std::uint8_t[rowBytes * static_cast<std::size_t>(planes + lightPlanes)]());
    if (!block) {
        SetReason(readimage::Reason::NoMemory);
        return 0;
    }
    std::uint8_t* rows[kMaxPlanes];
    for (int b = 0; b < planes; ++b) {
        rows[b] = block.get() + b * rowBytes;
    }
    std::uint8_t* const light = lightPlanes != 0 ? block.get() + planes * rowBytes : nullptr;

    const QVRSDataType type = dataType;
    const std::int32_t left = options.regionX;
    const std::int32_t top = options.regionY;
    const std::int32_t width = options.regionWidth;
    const bool palette = layout == readimage::PixelLayout::Palette;
    // Whether a read answered 1; `decoded` is cleared where it failed with
    // nothing of the decoder's in its buffer.
    const auto answered = [](int read, bool& decoded) {
        decoded = decoded && (read == 1 || rsmGetLastReason() == QVRS_ReadDamaged);
        return read == 1;
    };
    // Reads `count` columns of stored row `y` from `x`, band b into into(b);
    // whether every band could be read.
    const auto readStored = [&](std::int32_t x, std::int32_t y, std::int32_t count,
                                const auto& into, bool& decoded) {
        if (palette) {
            int bandList[1] = {1};
            return answered(rsmDatasetRasterIO(source, QVRS_Read, x, y, count, 1, into(0), count, 1,
                                               type, 1, bandList, 0, 0, count),
                            decoded);
        }
        bool read = true;
        for (int b = 0; b < bands; ++b) {
            read = answered(rsmRasterIO(rsmGetRasterBand(source, b + 1), QVRS_Read, x, y, count, 1,
                                        into(b), count, 1, type, 0, 0),
                            decoded) &&
                   read;
        }
        return read;
    };
    // Stored rows that failed with the decoder's pixels in every buffer: a
    // row read again for the next output row counts once.
    std::int32_t decodedFailed = 0;
    std::int32_t lastDecodedFailed = -1;
    // The bands, then the opacity where it is drawn.
    const auto readPlanes = [&](std::int32_t x, std::int32_t y, std::int32_t count,
                                const auto& into) {
        bool decoded = true;
        const bool stored = readStored(x, y, count, into, decoded);
        const bool read =
            (alphaBand == nullptr || answered(rsmRasterIO(alphaBand, QVRS_Read, x, y, count, 1,
                                                          into(bands), count, 1, QVRS_Byte, 0, 0),
                                              decoded)) &&
            stored;
        if (!read && decoded && y != lastDecodedFailed) {
            ++decodedFailed;
            lastDecodedFailed = y;
        }
        return read;
    };

    // Turned or mirrored, the stored rows under the region that the drawing
    // shows are held (by area all of them; by nearest sample those some
    // output pixel takes), read once, top to bottom, and each row of the
    // region is gathered from them.
    const bool oriented = orientation != 1;
    // A row's colours are converted by the profile in every column where
    // all are drawn (area, or one unit a pixel), else in those sampled.
    const bool wholeRows = area || (at.colScale == 1.0 && at.width <= at.colCount);
    // The region's columns the drawing samples, each once, in order
    // (nearest sampling never goes back; area sampling takes all): those a
    // turn gathers, or a profile converts alone.
    std::vector<std::int32_t> sampled;
    if (oriented && area) {
        for (std::int32_t c = 0; c < width; ++c) {
            sampled.push_back(c);
        }
    } else if (oriented || (light != nullptr && !wholeRows)) {
        for (std::int32_t j = 0; j < at.width; ++j) {
            const std::int32_t c = readimage::SourceIndex(j, at.colScale, at.colCount);
            if (sampled.empty() || sampled.back() != c) {
                sampled.push_back(c);
            }
        }
    }
    std::int32_t heldFailed = 0;
    Row picture;
    readimage::Pixel corner{0, 0};
    std::int32_t storedWidth = 0;
    std::size_t plane = 0;  // bytes of one band of the held pixels
    // Of the stored rows from corner.y on, each one's place among those
    // held, -1 for one not held.
    std::vector<std::int32_t> heldAt;
    if (oriented) {
        const readimage::Pixel a =
            readimage::StoredOf(orientation, left, top, storedColumns, storedRows);
        const readimage::Pixel b =
            readimage::StoredOf(orientation, left + width - 1, top + options.regionHeight - 1,
                                storedColumns, storedRows);
        corner = {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y};
        storedWidth = (a.x < b.x ? b.x - a.x : a.x - b.x) + 1;
        const std::int32_t storedHeight = (a.y < b.y ? b.y - a.y : a.y - b.y) + 1;
        heldAt.assign(static_cast<std::size_t>(storedHeight), area ? 0 : -1);
        if (!area) {
            // A stored row is shown by a column of the region where the
            // picture is transposed (tags 5 to 8), else by a row.
            const bool transposed = orientation >= 5 && orientation <= 8;
            const auto mark = [&](std::int32_t c, std::int32_t r) {
                const readimage::Pixel p =
                    readimage::StoredOf(orientation, left + c, top + r, storedColumns, storedRows);
                heldAt[static_cast<std::size_t>(p.y - corner.y)] = 0;
            };
            if (transposed) {
                for (const std::int32_t c : sampled) {
                    mark(c, 0);
                }
            } else {
                for (std::int32_t i = 0; i < at.height; ++i) {
                    mark(0, SourceIndex(i, at.rowScale, at.rowCount));
                }
            }
        }
        std::vector<int> shownRows;  // the stored rows held, top to bottom
        for (std::size_t y = 0; y < heldAt.size(); ++y) {
            if (heldAt[y] == 0) {
                heldAt[y] = static_cast<std::int32_t>(shownRows.size());
                shownRows.push_back(corner.y + static_cast<int>(y));
            }
        }
        // As for a drawing as stored: a reader decoding rows in bands holds
        // only those (a hint).
        if (!area && !shownRows.empty()) {
            (void)rsmAdviseRows(source, shownRows.data(), static_cast<int>(shownRows.size()));
        }
        plane = static_cast<std::size_t>(storedWidth) * shownRows.size();
        picture.reset(new (std::nothrow) std::uint8_t[plane * static_cast<std::size_t>(planes)]());
        if (!picture) {
            SetReason(readimage::Reason::NoMemory);
            return 0;
        }
        for (std::size_t k = 0; k < shownRows.size(); ++k) {
            std::uint8_t* const row = picture.get() + k * static_cast<std::size_t>(storedWidth);
            if (!readPlanes(corner.x, shownRows[k], storedWidth,
                            [&](int b) { return row + b * plane; })) {
                ++heldFailed;
            }
        }
    }
    const auto fetchStored = [&](std::int32_t r) {
        if (!oriented) {
            return readPlanes(left, top + r, width, [&](int b) { return rows[b]; });
        }
        // Along a shown row the stored pixel moves by one fixed step, along
        // a stored row or down a stored column.
        const readimage::Pixel first =
            readimage::StoredOf(orientation, left, top + r, storedColumns, storedRows);
        const readimage::Pixel next =
            readimage::StoredOf(orientation, left + 1, top + r, storedColumns, storedRows);
        const std::int32_t dx = next.x - first.x;
        const std::int32_t dy = next.y - first.y;
        for (const std::int32_t c : sampled) {
            const std::int32_t held = heldAt[static_cast<std::size_t>(first.y + c * dy - corner.y)];
            const std::size_t from = static_cast<std::size_t>(held) * storedWidth +
                                     static_cast<std::size_t>(first.x + c * dx - corner.x);
            for (int b = 0; b < planes; ++b) {
                rows[b][c] = picture[b * plane + from];
            }
        }
        return true;
    };
    std::vector<std::uint8_t> gathered(
        light != nullptr && !wholeRows ? sampled.size() * static_cast<std::size_t>(bands + 3) : 0);
    const auto fetch = [&](std::int32_t r) {
        const bool read = fetchStored(r);
        if (light == nullptr) {
            return read;
        }
        if (wholeRows) {
            profile->Convert(rows[0], rowBytes, light, rowBytes, rowBytes);
            return read;
        }
        // The sampled columns' pixels gathered interleaved, converted, and
        // their light put back in place. (Pointers held apart: a byte
        // written may alias anything, which would make every one be read
        // again.)
        const std::size_t n = sampled.size();
        const std::int32_t* const columns = sampled.data();
        std::uint8_t* const in = gathered.data();
        std::uint8_t* const out = in + n * static_cast<std::size_t>(bands);
        const std::size_t stride = static_cast<std::size_t>(bands);
        for (int b = 0; b < bands; ++b) {
            const std::uint8_t* const from = rows[b];
            for (std::size_t k = 0; k < n; ++k) {
                in[k * stride + static_cast<std::size_t>(b)] = from[columns[k]];
            }
        }
        profile->ConvertInterleaved(in, out, n);
        for (int b = 0; b < 3; ++b) {
            std::uint8_t* const to = light + static_cast<std::size_t>(b) * rowBytes;
            for (std::size_t k = 0; k < n; ++k) {
                to[columns[k]] = out[k * 3 + static_cast<std::size_t>(b)];
            }
        }
        return read;
    };
    Drawn drawn;
    // Which sampling takes a source pixel's `Channels` values from
    // `values(c, v)` (its weight: 0 for a clear pixel left out) and builds
    // the record from them by `record(v)`.
    const auto sampledBy = [&](auto channels, const auto& values, const auto& record) {
        constexpr int kChannels = decltype(channels)::value;
        if (area) {
            return DrawArea<kChannels>(device, at, options, fetch, values, record);
        }
        // The pixel's values once: its weight says whether it is drawn.
        return DrawNearest(device, at, options, fetch, [&](std::int32_t c, DeviceColor* painted) {
            std::uint8_t v[kChannels];
            if (!(values(c, v) > 0.0)) {
                return false;
            }
            *painted = record(v);
            return true;
        });
    };
    const auto fromLight = [](const std::uint8_t* v) {
        return readimage::colour::InksFromLight(v[0], v[1], v[2]);
    };
    const auto fromInks = [](const std::uint8_t* v) {
        return readimage::colour::LightFromInks(v[0], v[1], v[2], v[3]);
    };
    // Opacity: composed over the background, or a clear pixel left out.
    const bool composed = options.transparency == readimage::Transparency::Composed;
    const std::uint8_t* const alpha = alphaBand != nullptr ? rows[bands] : nullptr;
    const std::uint8_t background[3] = {static_cast<std::uint8_t>(options.background >> 16),
                                        static_cast<std::uint8_t>(options.background >> 8),
                                        static_cast<std::uint8_t>(options.background)};
    // `v`'s `n` channels at opacity `a`, as asked; the pixel's weight.
    const auto applied = [&](std::uint8_t* v, int n, int a, const std::uint8_t* under) {
        if (composed) {
            for (int k = 0; k < n; ++k) {
                v[k] = Over(v[k], a, under[k]);
            }
            return 1.0;
        }
        return opacity && a == 0 ? 0.0 : 1.0;
    };

    if (layout == readimage::PixelLayout::Palette) {
        std::uint8_t* const indices = rows[0];
        void* const table = colorTable;
        if (area || opacity || profile) {
            // The table once, as bytes: a damaged table's components
            // beyond them held to 0 .. 255, an index outside it opaque black.
            const auto byte = [](short v) {
                return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            };
            std::uint8_t light[256][4];
            for (int n = 0; n < 256; ++n) {
                QVRSColorEntry entry{};
                const bool inTable = rsmGetColorEntryAsRGB(table, n, &entry) == 1;
                light[n][0] = byte(entry.c1);
                light[n][1] = byte(entry.c2);
                light[n][2] = byte(entry.c3);
                light[n][3] = inTable ? byte(entry.c4) : 255;
            }
            if (profile) {
                ConvertTable(*profile, light);
            }
            drawn = sampledBy(
                std::integral_constant<int, 3>(),
                [&](std::int32_t c, std::uint8_t* v) {
                    const std::uint8_t* const e = light[indices[c]];
                    std::memcpy(v, e, 3);
                    const int a = alpha != nullptr ? (e[3] * alpha[c] + 127) / 255 : e[3];
                    return applied(v, 3, a, background);
                },
                fromLight);
        } else {
            drawn = DrawNearest(device, at, options, fetch, Opaque([&](std::int32_t c) {
                                    QVRSColorEntry entry{};  // in case a raster library leaves it
                                    rsmGetColorEntryAsRGB(table, indices[c], &entry);
                                    return readimage::colour::InksFromLight(
                                        int{entry.c1}, int{entry.c2}, int{entry.c3});
                                }));
        }
    } else if (layout == readimage::PixelLayout::Rgb) {
        // The converted light, where a profile is applied.
        const std::uint8_t* const red = light != nullptr ? light : rows[0];
        const std::uint8_t* const green = light != nullptr ? light + rowBytes : rows[1];
        const std::uint8_t* const blue = light != nullptr ? light + 2 * rowBytes : rows[2];
        if (area || opacity) {
            drawn = sampledBy(
                std::integral_constant<int, 3>(),
                [&](std::int32_t c, std::uint8_t* v) {
                    v[0] = red[c];
                    v[1] = green[c];
                    v[2] = blue[c];
                    return applied(v, 3, alpha != nullptr ? alpha[c] : 255, background);
                },
                fromLight);
        } else {
            drawn =
                DrawNearest(device, at, options, fetch, Opaque([&](std::int32_t c) {
                                return readimage::colour::InksFromLight(red[c], green[c], blue[c]);
                            }));
        }
    } else {
        const std::uint8_t* const cyan = rows[0];
        const std::uint8_t* const magenta = rows[1];
        const std::uint8_t* const yellow = rows[2];
        const std::uint8_t* const black = rows[3];
        // Inks are composed over the background's inks.
        const DeviceColor under =
            readimage::colour::InksFromLight(background[0], background[1], background[2]);
        if (light != nullptr) {
            // The inks as stored, the light as the profile converts them:
            // each sampled (and, by area, averaged) on its own.
            const std::uint8_t underBoth[7] = {under.cyan,   under.magenta, under.yellow,
                                               under.black,  background[0], background[1],
                                               background[2]};
            drawn = sampledBy(
                std::integral_constant<int, 7>(),
                [&](std::int32_t c, std::uint8_t* v) {
                    v[0] = cyan[c];
                    v[1] = magenta[c];
                    v[2] = yellow[c];
                    v[3] = black[c];
                    for (int k = 0; k < 3; ++k) {
                        v[4 + k] = light[k * rowBytes + static_cast<std::size_t>(c)];
                    }
                    return applied(v, 7, alpha != nullptr ? alpha[c] : 255, underBoth);
                },
                [](const std::uint8_t* v) {
                    return DeviceColor{v[3], v[0], v[1], v[2], v[4], v[5], v[6]};
                });
        } else if (area || opacity) {
            const std::uint8_t underInks[4] = {under.cyan, under.magenta, under.yellow,
                                               under.black};
            drawn = sampledBy(
                std::integral_constant<int, 4>(),
                [&](std::int32_t c, std::uint8_t* v) {
                    v[0] = cyan[c];
                    v[1] = magenta[c];
                    v[2] = yellow[c];
                    v[3] = black[c];
                    return applied(v, 4, alpha != nullptr ? alpha[c] : 255, underInks);
                },
                fromInks);
        } else {
            drawn = DrawNearest(device, at, options, fetch, Opaque([&](std::int32_t c) {
                                    return readimage::colour::LightFromInks(cyan[c], magenta[c],
                                                                            yellow[c], black[c]);
                                }));
        }
    }
    failedRows = drawn.failedRows + heldFailed;
    decodedFailedRows = decodedFailed;
    if (drawn.cancelled) {
        SetReason(readimage::Reason::Cancelled);
        return 0;
    }
    return 1;
}
