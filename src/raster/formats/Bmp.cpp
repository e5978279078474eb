#include "Bmp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "Bytes.h"
#include "Format.h"

namespace qvrs {
namespace {

// A colour mask's value as a byte: its bits taken out and scaled to 0..255.
std::uint8_t Masked(std::uint32_t pixel, std::uint32_t mask) {
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (((mask >> shift) & 1) == 0) {
        ++shift;
    }
    return NearestLevel((std::uint64_t{pixel} & mask) >> shift, std::uint64_t{mask} >> shift);
}

// The pixels of a run-length stream: rows from the bottom up, a run of one
// index (RLE8), of two alternating (RLE4, high nibble first) or of one
// colour (RLE24: blue, green, red), absolute runs padded to a whole number
// of 16-bit words, end of line, end of bitmap and delta. Pixels past the
// row's end are dropped. `out` holds `step` bytes a pixel: an index, or
// red, green, blue.
void DecodeRuns(const std::uint8_t* in, std::size_t size, int compression, bool topDown,
                std::int64_t w, std::int64_t h, std::vector<std::uint8_t>* out) {
    const bool four = compression == 2;
    const bool colour = compression == 4;
    const std::size_t step = colour ? 3 : 1;
    std::int64_t x = 0;
    std::int64_t y = 0;  // in the stream's order: from the bottom, or the top
    // Pixel bytes at `p`: an index, or blue, green, red.
    const auto put = [&](const std::uint8_t* p, unsigned index) {
        if (x < w && y < h) {
            std::uint8_t* to =
                &(*out)[static_cast<std::size_t>((topDown ? y : h - 1 - y) * w + x) * step];
            if (colour) {
                to[0] = p[2];
                to[1] = p[1];
                to[2] = p[0];
            } else {
                to[0] = static_cast<std::uint8_t>(index);
            }
        }
        ++x;
    };
    std::size_t i = 0;
    while (i + 1 < size && y < h) {
        const unsigned count = in[i];
        const unsigned value = in[i + 1];
        if (count > 0) {
            if (colour && i + 4 > size) {
                return;
            }
            for (unsigned k = 0; k < count && x < w; ++k) {
                put(&in[i + 1], four ? ((k & 1) == 0 ? value >> 4 : value & 15) : value);
            }
            i += colour ? 4 : 2;
            continue;
        }
        i += 2;
        if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            if (i + 1 >= size) {
                return;
            }
            x += in[i];
            y += in[i + 1];
            i += 2;
        } else {
            const std::size_t bytes = four ? (value + 1) / 2 : value * step;
            for (unsigned k = 0; k < value; ++k) {
                const std::size_t at = i + (four ? k / 2 : k * step);
                if (at + step > size) {
                    break;
                }
                const unsigned byte = in[at];
                put(&in[at], four ? ((k & 1) == 0 ? byte >> 4 : byte & 15) : byte);
            }
            i += (bytes + 1) & ~static_cast<std::size_t>(1);
        }
    }
}

// The pixels of a BMP: a run-length image decoded whole, or an uncompressed
// one's rows read as they are asked for. Shared by its bands.
struct BmpImage {
    int w = 0;
    int h = 0;
    int step = 1;  // bytes a pixel: 1 index, or red, green, blue
    std::vector<std::uint8_t> decoded;
    std::unique_ptr<BmpRows> rows;

    int width() const { return w; }
    int height() const { return h; }
    int channels() const { return step; }
    const std::uint8_t* Row(std::int64_t y) {
        return rows ? rows->Row(static_cast<int>(y))
                    : decoded.data() + static_cast<std::size_t>(y) * w * step;
    }
};

}  // namespace

bool ReadBmpLayout(const Input& input, BmpLayout* l) {
    const std::vector<std::uint8_t>& h = input.head();  // headers, masks and palette fit
    if (h.size() < 26 || h[0] != 'B' || h[1] != 'M') {
        return false;
    }
    l->offBits = Le(&h[10], 4);
    const std::uint32_t infoSize = Le(&h[14], 4);
    std::int64_t width = 0, height = 0;
    std::size_t entryBytes = 4;
    std::uint32_t colours = 0;
    bool os2v2 = false;
    if (infoSize == 12) {  // OS/2 1.x
        width = Le(&h[18], 2);
        height = Le(&h[20], 2);
        l->bits = static_cast<int>(Le(&h[24], 2));
        entryBytes = 3;
    } else if (infoSize >= 40 && h.size() >= 54) {
        width = static_cast<std::int32_t>(Le(&h[18], 4));
        height = static_cast<std::int32_t>(Le(&h[22], 4));
        l->bits = static_cast<int>(Le(&h[28], 2));
        l->compression = static_cast<int>(Le(&h[30], 4));
        colours = Le(&h[46], 4);
        os2v2 = infoSize == 64;
    } else {
        return false;
    }
    l->topDown = height < 0;
    height = height < 0 ? -height : height;
    const int bits = l->bits;
    const int c = l->compression;
    const bool known = (c == 0 && (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 ||
                                   bits == 24 || bits == 32)) ||
                       (c == 1 && bits == 8) || (c == 2 && bits == 4) ||
                       (c == 4 && bits == 24 && os2v2) ||
                       ((c == 3 || c == 6) && (bits == 16 || bits == 32));
    if (!known || width < 1 || height < 1 || height > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    l->width = static_cast<int>(width);
    l->height = static_cast<int>(height);
    l->stride = static_cast<std::size_t>((width * bits + 31) / 32 * 4);

    std::size_t paletteAt = 14 + infoSize;
    if (c == 3 || c == 6) {
        const std::size_t masksBytes = c == 6 ? 16 : 12;
        if (h.size() < 54 + 12) {
            return false;
        }
        for (int i = 0; i < 3; ++i) {
            l->masks[i] = Le(&h[54 + 4 * static_cast<std::size_t>(i)], 4);
        }
        if (infoSize == 40) {
            paletteAt += masksBytes;  // the masks follow a v3 header
        }
    } else if (bits == 16) {
        l->masks[0] = 0x7C00;
        l->masks[1] = 0x03E0;
        l->masks[2] = 0x001F;
    } else if (bits == 32) {
        l->masks[0] = 0xFF0000;
        l->masks[1] = 0xFF00;
        l->masks[2] = 0xFF;
    }
    if (l->indexed()) {
        std::size_t entries = colours != 0 && colours <= (1u << bits) ? colours : 1u << bits;
        if (l->offBits > paletteAt) {
            entries = std::min(entries, (l->offBits - paletteAt) / entryBytes);
        }
        for (std::size_t e = 0; e < entries && paletteAt + (e + 1) * entryBytes <= h.size(); ++e) {
            const std::uint8_t* p = &h[paletteAt + e * entryBytes];
            l->palette.push_back(QVRSColorEntry{p[2], p[1], p[0], 255});
        }
        if (l->palette.empty()) {
            return false;
        }
    }
    return true;
}

namespace {

// The pixels a run-length stream sets (runs and absolute runs; deltas, ends
// of line and the end of the bitmap leave the rest unset), walked until
// there are `enough`.
double RunCoverage(const Input& input, const BmpLayout& l, double enough) {
    const ByteReader r(input);
    const bool four = l.compression == 2;
    const std::int64_t step = l.compression == 4 ? 3 : 1;
    double covered = 0;
    std::int64_t x = 0, y = 0;
    for (std::int64_t at = l.offBits; covered < enough && y < l.height; at += 2) {
        std::uint32_t count = 0, value = 0;
        if (!r.U8(at, &count) || !r.U8(at + 1, &value)) {
            break;
        }
        const auto set = [&](std::int64_t n) {
            covered += static_cast<double>(std::max<std::int64_t>(0, std::min(n, l.width - x)));
            x += n;
        };
        if (count > 0) {
            set(count);
            at += step == 3 ? 2 : 0;  // its colour's last two bytes
        } else if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            std::uint32_t dx = 0, dy = 0;
            if (!r.U8(at + 2, &dx) || !r.U8(at + 3, &dy)) {
                break;
            }
            x += dx;
            y += dy;
            at += 2;
        } else {
            set(value);
            const std::int64_t bytes = four ? (value + 1) / 2 : value * step;
            at += (bytes + 1) & ~std::int64_t{1};
        }
    }
    return covered;
}

}  // namespace

Claim BmpClaim(const BmpLayout& l, const Input& input) {
    Claim claim;
    const double pixels = static_cast<double>(l.width) * l.height;
    const auto size = static_cast<double>(input.size());
    if (l.runLengths()) {
        claim.heldBytes = pixels * (l.indexed() ? 1 : 3) +
                          std::min(size, static_cast<double>(l.runBytesPerPixel()) * pixels);
        // Decoded into zeroed memory: a stream that sets almost none of a
        // vast image draws nothing the file holds.
        claim.implausible =
            CanvasFarBeyondDrawn(pixels, RunCoverage(input, l, pixels / kMostCanvasPerDrawn + 1));
    } else {
        claim.implausible = l.offBits + static_cast<double>(l.stride) * l.height > size;
    }
    return claim;
}

bool DecodeRunLengths(const Input& input, const BmpLayout& l, std::vector<std::uint8_t>* pixels) {
    // No stream needs more than a run of one a pixel and an end of line a
    // row; whatever follows cannot change a pixel and is not read.
    const std::size_t count = static_cast<std::size_t>(l.width) * l.height;
    const std::size_t useful =
        std::size_t{l.offBits} + l.runBytesPerPixel() * count + 2 * std::size_t(l.height) + 2;
    std::vector<std::uint8_t> file(static_cast<std::size_t>(
        std::min<std::int64_t>(input.size(), static_cast<std::int64_t>(useful))));
    if (input.ReadAt(0, file.data(), file.size()) != static_cast<std::int64_t>(file.size()) ||
        l.offBits > file.size()) {
        return false;
    }
    pixels->assign(count * (l.indexed() ? 1 : 3), 0);
    DecodeRuns(file.data() + l.offBits, file.size() - l.offBits, l.compression, l.topDown, l.width,
               l.height, pixels);
    return true;
}

BmpRows::BmpRows(std::shared_ptr<const Input> input, const BmpLayout& layout)
    : input_(std::move(input)),
      layout_(layout),
      stored_(layout.stride),
      row_(static_cast<std::size_t>(layout.width) * (layout.indexed() ? 1 : 3)) {}

const std::uint8_t* BmpRows::Row(int y) {
    if (y == rowIndex_) {
        return row_.data();
    }
    const BmpLayout& l = layout_;
    const std::int64_t stored = l.topDown ? y : l.height - 1 - y;
    const std::int64_t at =
        static_cast<std::int64_t>(l.offBits) + stored * static_cast<std::int64_t>(l.stride);
    if (y < 0 || y >= l.height || !input_->ReadExactly(at, stored_.data(), stored_.size())) {
        rowIndex_ = -1;
        return nullptr;
    }
    const std::uint8_t* s = stored_.data();
    std::uint8_t* out = row_.data();
    for (int x = 0; x < l.width; ++x) {
        if (l.indexed()) {
            const int bit = x * l.bits;
            const unsigned byte = s[bit / 8];
            out[x] =
                static_cast<std::uint8_t>((byte >> (8 - l.bits - bit % 8)) & ((1u << l.bits) - 1));
        } else if (l.bits == 24) {
            out[3 * x] = s[3 * x + 2];
            out[3 * x + 1] = s[3 * x + 1];
            out[3 * x + 2] = s[3 * x];
        } else {
            const std::uint32_t pixel = Le(s + x * (l.bits / 8), l.bits / 8);
            for (int c = 0; c < 3; ++c) {
                out[3 * x + c] = Masked(pixel, l.masks[c]);
            }
        }
    }
    rowIndex_ = y;
    return row_.data();
}

QVRSReason OpenBmp(const BmpLayout& layout, const std::shared_ptr<const Input>& input,
                   Presentation* presented) {
    const int bands = layout.indexed() ? 1 : 3;
    Presentation p(layout.width, layout.height, bands, QVRS_Byte, 1);
    p.sampleBits = layout.bits;
    p.table = layout.indexed() ? layout.palette : std::vector<QVRSColorEntry>();
    auto image = std::make_shared<BmpImage>();
    image->w = layout.width;
    image->h = layout.height;
    image->step = bands;
    const bool runLengths = layout.runLengths();
    if (runLengths && !DecodeRunLengths(*input, layout, &image->decoded)) {
        return QVRS_ReadFailed;
    }
    if (!runLengths) {
        image->rows = std::make_unique<BmpRows>(input, layout);
    }
    p.AddOwnBands(bands,
                  [&](int b) { return std::make_unique<PictureChannel<BmpImage>>(image, b); });
    *presented = std::move(p);
    return QVRS_NoReason;
}

namespace {

// What GDAL's reader of a BMP this does not read claims, by the fields of a
// v3 header (as GDAL takes any header): rows stored as they are (no
// compression, or colour masks, whatever the depth) beyond the file (a
// claim, not a cut file), or run lengths, which GDAL decodes whole at open
// into a byte a pixel beside the file's bytes.
Claim GdalBmpClaim(const Input& input) {
    Claim claim;
    const std::vector<std::uint8_t>& h = input.head();
    if (h.size() < 34) {
        return claim;
    }
    const double width = std::abs(static_cast<double>(static_cast<std::int32_t>(Le(&h[18], 4))));
    const double height = std::abs(static_cast<double>(static_cast<std::int32_t>(Le(&h[22], 4))));
    const std::uint32_t compression = Le(&h[30], 4);
    const auto size = static_cast<double>(input.size());
    if (compression == 1 || compression == 2) {
        claim.heldBytes = width * height + size;
    } else if (compression == 0 || compression == 3 || compression == 6) {
        const double bits = std::max<std::uint32_t>(1, Le(&h[28], 2));
        const double stride = std::ceil(width * bits / 32) * 4;
        claim.implausible = Le(&h[10], 4) + stride * height > size;
    }
    return claim;
}

// A v5 header's embedded profile ("MBED"); a linked one ("LINK") names a
// file beside it, which is never opened.
ColourProfile BmpProfile(const Input& input) {
    ColourProfile profile;
    const std::vector<std::uint8_t>& h = input.head();
    constexpr std::uint32_t kEmbedded = 0x4D424544;
    if (h.size() < 138 || Le(&h[14], 4) < 124 || Le(&h[70], 4) != kEmbedded) {
        return profile;
    }
    const std::uint64_t at = 14 + std::uint64_t{Le(&h[126], 4)};  // from the info header
    const std::uint32_t size = Le(&h[130], 4);
    if (size < 128 || !profile.Fits(size) || at > static_cast<std::uint64_t>(input.size())) {
        return profile;
    }
    profile.bytes.resize(size);
    if (!input.ReadExactly(static_cast<std::int64_t>(at), profile.bytes.data(), size)) {
        profile.bytes.clear();
    }
    return profile;
}

const char* const kBmpDrivers[] = {"BMP", nullptr};

// Read here whenever its header can be read.
class Bmp final : public Format {
  public:
    Bmp() : Format("BMP", "BMP", "bmp dib", kBmpDrivers) {}

    bool Sniff(const ByteReader& r) const override { return r.StartsWith(0, "BM", 2); }
    void Examine(const Input& input, const ByteReader&, Look& look) const override {
        BmpLayout layout;
        if (ReadBmpLayout(input, &layout)) {
            look.claim = BmpClaim(layout, input);
            look.profile = BmpProfile(input);
            look.state = std::move(layout);
        } else {
            // Left to GDAL, which reads what this does not (a palette with
            // no room, a header of no known size); its claim still stands.
            look.claim = GdalBmpClaim(input);
        }
    }
    std::optional<QVRSReason> OpenOwn(const Look& look, const ReadContext& context,
                                      Presentation* presented, std::string* detail) const override {
        const int page = context.page;
        const std::shared_ptr<const Input>& input = context.input;
        const BmpLayout* layout = look.StateAs<BmpLayout>();
        if (layout == nullptr) {
            return std::nullopt;
        }
        return OnePage(OpenBmp(*layout, input, presented), page, detail);
    }
};

}  // namespace

const Format& BmpFormat() {
    static const Bmp format;
    return format;
}

}  // namespace qvrs
