#include "Jpeg2000.h"
#include "Format.h"
#if defined(QVRS_HAVE_OPENJP2)
#include "Jpeg2000Whole.h"
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

namespace qvrs {
namespace {

constexpr double kMinTileBytes = 14;  // a tile's SOT marker segment and SOD
// What OpenJPEG holds for each code-block and for each precinct of a
// subband (its state and two tag trees) while it decodes a tile, and for
// each packet of a tile (the packet iterator's inclusion marks).
constexpr double kCodeBlockBytes = 160;
constexpr double kPrecinctBytes = 128;
constexpr double kPacketBytes = 2;
constexpr std::uint32_t kMostLevels = 32;  // OpenJPEG refuses more

// How a component is coded (COD or COC): decomposition levels, code-block
// size and precinct sizes as exponents of two.
struct Style {
    std::uint32_t levels = 0;
    std::uint32_t blockWide = 6, blockHigh = 6;
    std::uint8_t precincts[kMostLevels + 1];  // PPx low, PPy high; 15 when unset

    Style() { std::fill(std::begin(precincts), std::end(precincts), 0xFF); }
};

// The SPcod or SPcoc fields at `at`; false for ones OpenJPEG refuses.
bool ReadStyle(const ByteReader& r, std::int64_t at, bool ownPrecincts, Style* style) {
    std::uint32_t levels = 0, wide = 0, high = 0;
    if (!r.U8(at, &levels) || !r.U8(at + 1, &wide) || !r.U8(at + 2, &high) ||
        levels > kMostLevels || wide > 8 || high > 8 || wide + high > 8) {
        return false;
    }
    style->levels = levels;
    style->blockWide = wide + 2;
    style->blockHigh = high + 2;
    for (std::uint32_t level = 0; level <= levels; ++level) {
        std::uint32_t sizes = 0xFF;
        if (ownPrecincts && !r.U8(at + 5 + level, &sizes)) {
            return false;
        }
        style->precincts[level] = static_cast<std::uint8_t>(sizes);
    }
    return true;
}

double Ceil(double v, std::uint32_t exponent) {
    return std::ceil(v / std::ldexp(1.0, static_cast<int>(exponent)));
}

// What OpenJPEG sets up for one component of a tile of w x h coded in
// `style` with `layers` quality layers, beyond the samples.
double SetUpBytes(const Style& style, std::uint32_t layers, double w, double h) {
    double bytes = 0;
    double mostPrecincts = 0;
    for (std::uint32_t level = 0; level <= style.levels; ++level) {
        const std::uint32_t down = style.levels - level;
        const double resW = Ceil(w, down);
        const double resH = Ceil(h, down);
        const std::uint32_t ppx = style.precincts[level] & 15u;
        const std::uint32_t ppy = style.precincts[level] >> 4;
        const double precincts = Ceil(resW, ppx) * Ceil(resH, ppy);
        mostPrecincts = std::max(mostPrecincts, precincts);
        // Subbands: the low one at level 0, three at each level above, half
        // the resolution's size, their code-blocks no larger than a precinct.
        const int bands = level == 0 ? 1 : 3;
        const std::uint32_t inBand = level == 0 ? 0 : 1;
        const double bandW = level == 0 ? resW : Ceil(resW, 1);
        const double bandH = level == 0 ? resH : Ceil(resH, 1);
        const std::uint32_t cbx = std::min(style.blockWide, ppx > inBand ? ppx - inBand : 0);
        const std::uint32_t cby = std::min(style.blockHigh, ppy > inBand ? ppy - inBand : 0);
        const double blocks = std::max(precincts, Ceil(bandW, cbx) * Ceil(bandH, cby));
        bytes += bands * (blocks * kCodeBlockBytes + precincts * kPrecinctBytes);
    }
    return bytes + static_cast<double>(layers) * (style.levels + 1) * mostPrecincts * kPacketBytes;
}

// The coding styles of a codestream, main header and tile-parts together:
// for each component the costliest style any COD or COC gives it.
struct Coding {
    std::uint32_t layers = 1;
    std::vector<Style> components;

    void Read(const ByteReader& r, std::uint32_t marker, std::int64_t at, double w, double h) {
        std::uint32_t flags = 0, layers = 0, which = 0;
        Style style;
        if (marker == 0xFF52) {
            if (!r.U8(at + 4, &flags) || !r.Be(at + 6, 2, &layers) ||
                !ReadStyle(r, at + 9, (flags & 1) != 0, &style)) {
                return;  // OpenJPEG refuses it
            }
            this->layers = std::max(this->layers, layers);
            for (Style& own : components) {
                Worst(own, style, w, h);
            }
        } else if (marker == 0xFF53) {
            const int indexBytes = components.size() < 257 ? 1 : 2;
            if (!r.Be(at + 4, indexBytes, &which) || !r.U8(at + 4 + indexBytes, &flags) ||
                !ReadStyle(r, at + 5 + indexBytes, (flags & 1) != 0, &style) ||
                which >= components.size()) {
                return;
            }
            Worst(components[which], style, w, h);
        }
    }
    double SetUpBytes(double w, double h) const {
        double bytes = 0;
        for (const Style& style : components) {
            bytes += qvrs::SetUpBytes(style, layers, w, h);
        }
        return bytes;
    }

  private:
    void Worst(Style& own, const Style& other, double w, double h) const {
        if (qvrs::SetUpBytes(other, layers, w, h) > qvrs::SetUpBytes(own, layers, w, h)) {
            own = other;
        }
    }
};

// Walks a JPEG 2000 codestream's main header and its tile-parts: whether
// each marker segment and tile-part ends within `end`, where the
// codestream says it ends, the coding styles met on the way, and the
// longest tile-part its SOT lists (OpenJPEG holds a tile-part whole, in a
// buffer of that length however little of it the file holds). Parts past
// the end of a truncated file are left to the decoder, which reports them
// as failed reads.
bool WithinCodestream(const ByteReader& r, std::int64_t at, std::int64_t end, Coding* coding,
                      double w, double h, double* longestPart) {
    at += 2;  // SOC
    for (int segments = 0;; ++segments) {
        std::uint32_t marker = 0, length = 0;
        if (segments > 4096 || !r.Be(at, 2, &marker) || !r.Be(at + 2, 2, &length)) {
            return true;  // the file ends first
        }
        if (marker == 0xFF90) {
            break;
        }
        if ((marker >> 8) != 0xFF || length < 2 || at + 2 + length > end) {
            return false;
        }
        coding->Read(r, marker, at, w, h);
        at += 2 + length;
    }
    while (at < end) {
        std::uint32_t marker = 0, length = 0, psot = 0;
        if (!r.Be(at, 2, &marker) || !r.Be(at + 2, 2, &length) || !r.Be(at + 6, 4, &psot)) {
            return true;
        }
        if (marker == 0xFFD9) {
            return true;
        }
        if (marker != 0xFF90 || length != 10) {
            return false;
        }
        if (psot != 0 && (psot < 14 || at + psot > end)) {
            return false;
        }
        *longestPart = std::max(*longestPart, static_cast<double>(psot));
        // The tile-part's own header, up to its data (SOD).
        const std::int64_t partEnd = psot == 0 ? end : at + psot;
        for (std::int64_t m = at + 12; m + 4 <= partEnd;) {
            std::uint32_t own = 0, ownLength = 0;
            if (!r.Be(m, 2, &own) || own == 0xFF93 || !r.Be(m + 2, 2, &ownLength) ||
                ownLength < 2) {
                break;
            }
            coding->Read(r, own, m, w, h);
            m += 2 + ownLength;
        }
        if (psot == 0) {
            return true;  // the last tile-part, to the end of the codestream
        }
        at += psot;
    }
    // The tile-parts end with the codestream but no end marker does:
    // OpenJPEG reads on past it into whatever follows in the file, and
    // aborts the process when that runs past the file's end.
    return at == end && end >= r.size();
}

}  // namespace

// OpenJPEG decodes a JPEG 2000 tile whole, as 32-bit samples, after setting
// up every code-block and precinct of it.
Claim CodestreamClaim(const ByteReader& r, std::int64_t at, std::int64_t end) {
    Claim claim;
    std::uint32_t x = 0, y = 0, x0 = 0, y0 = 0, tw = 0, th = 0, tx0 = 0, ty0 = 0, comps = 0;
    if (!r.StartsWith(at, "\xFF\x4F\xFF\x51", 4) || !r.Be(at + 8, 4, &x) || !r.Be(at + 12, 4, &y) ||
        !r.Be(at + 16, 4, &x0) || !r.Be(at + 20, 4, &y0) || !r.Be(at + 24, 4, &tw) ||
        !r.Be(at + 28, 4, &th) || !r.Be(at + 32, 4, &tx0) || !r.Be(at + 36, 4, &ty0) ||
        !r.Be(at + 40, 2, &comps) || tw == 0 || th == 0 || x <= x0 || y <= y0 || x < tx0 ||
        y < ty0) {
        claim.malformed = true;  // no codestream header OpenJPEG could start from
        return claim;
    }
    const double tilesAcross = std::ceil((static_cast<double>(x) - tx0) / tw);
    const double tilesDown = std::ceil((static_cast<double>(y) - ty0) / th);
    const double tileW = std::min(static_cast<double>(tw), static_cast<double>(x) - x0);
    const double tileH = std::min(static_cast<double>(th), static_cast<double>(y) - y0);
    Coding coding;
    coding.components.resize(comps);
    double longestPart = 0;
    claim.malformed = !WithinCodestream(r, at, end, &coding, tileW, tileH, &longestPart);
    claim.heldBytes = tileW * tileH * comps * 4 + coding.SetUpBytes(tileW, tileH) + longestPart;
    claim.implausible = tilesAcross * tilesDown * kMinTileBytes > static_cast<double>(r.size());
    return claim;
}

namespace {

// The first box of `type` among the boxes from `box` to `to`: its contents'
// start and end. False when a box before it runs past `to`.
bool FindBox(const ByteReader& r, std::int64_t box, std::int64_t to, const char* type,
             std::int64_t* at, std::int64_t* end) {
    for (int boxes = 0; boxes < 4096; ++boxes) {
        std::uint32_t length = 0, high = 0, low = 0;
        char own[4] = {};
        if (!r.Be(box, 4, &length) || !r.Bytes(box + 4, own, 4)) {
            return false;
        }
        std::int64_t header = 8;
        std::int64_t next = box + length;
        if (length == 1) {  // a 64-bit length follows
            if (!r.Be(box + 8, 4, &high) || !r.Be(box + 12, 4, &low) || high >= (1u << 30)) {
                return false;
            }
            header = 16;
            next = box + ((std::int64_t{high} << 32) | low);
        } else if (length == 0) {
            next = to;  // to the end of the file
        }
        if (std::memcmp(own, type, 4) == 0) {
            *at = box + header;
            *end = next;
            return true;
        }
        if (next < box + header || next >= to) {
            return false;
        }
        box = next;
    }
    return false;
}

// The codestream is the contents of the top-level jp2c box. A file whose
// boxes cannot be walked to it has none.
bool FindCodestream(const ByteReader& r, std::int64_t* at, std::int64_t* end) {
    if (!r.StartsWith(4, "jP  ", 4)) {
        *at = 0;  // a bare codestream
        *end = r.size();
        return true;
    }
    return FindBox(r, 0, r.size(), "jp2c", at, end);
}

}  // namespace

int Jpeg2000ColourSpace(const ByteReader& r) {
    std::int64_t header = 0, headerEnd = 0, colour = 0, colourEnd = 0;
    std::uint32_t method = 0, space = 0;
    if (!r.StartsWith(4, "jP  ", 4) || !FindBox(r, 0, r.size(), "jp2h", &header, &headerEnd) ||
        !FindBox(r, header, headerEnd, "colr", &colour, &colourEnd) || !r.U8(colour, &method) ||
        method != 1 || !r.Be(colour + 3, 4, &space)) {
        return 0;
    }
    return static_cast<int>(space);
}

ColourProfile Jpeg2000Profile(const ByteReader& r) {
    ColourProfile profile;
    std::int64_t header = 0, headerEnd = 0, colour = 0, colourEnd = 0;
    std::uint32_t method = 0;
    // Method 2 (a restricted ICC profile) or 3 (any), after the method,
    // precedence and approximation bytes.
    if (!r.StartsWith(4, "jP  ", 4) || !FindBox(r, 0, r.size(), "jp2h", &header, &headerEnd) ||
        !FindBox(r, header, headerEnd, "colr", &colour, &colourEnd) || !r.U8(colour, &method) ||
        (method != 2 && method != 3) || colourEnd - colour < 3 + 128 ||
        !profile.Fits(static_cast<std::uint64_t>(colourEnd - colour - 3))) {
        return profile;
    }
    profile.bytes.resize(static_cast<std::size_t>(colourEnd - colour - 3));
    if (!r.Bytes(colour + 3, profile.bytes.data(), profile.bytes.size())) {
        profile.bytes.clear();
    }
    return profile;
}

bool Jpeg2000PaletteOrder(const ByteReader& r, int (&columns)[3]) {
    std::int64_t header = 0, headerEnd = 0, map = 0, mapEnd = 0;
    // Each channel: its component (2 bytes), 1 for a palette's column, and
    // the column.
    if (!r.StartsWith(4, "jP  ", 4) || !FindBox(r, 0, r.size(), "jp2h", &header, &headerEnd) ||
        !FindBox(r, header, headerEnd, "cmap", &map, &mapEnd) || mapEnd - map != 12) {
        return false;
    }
    bool seen[3] = {false, false, false};
    bool identity = true;
    for (int c = 0; c < 3; ++c) {
        std::uint32_t type = 0, column = 0;
        if (!r.U8(map + 4 * c + 2, &type) || !r.U8(map + 4 * c + 3, &column) || type != 1 ||
            column > 2 || seen[column]) {
            return false;
        }
        seen[column] = true;
        columns[c] = static_cast<int>(column);
        identity = identity && static_cast<int>(column) == c;
    }
    return !identity;
}

Claim Jpeg2000Claim(const ByteReader& r) {
    std::int64_t at = 0, end = 0;
    if (!FindCodestream(r, &at, &end)) {
        Claim claim;
        claim.malformed = true;  // refused rather than left to OpenJPEG
        return claim;
    }
    return CodestreamClaim(r, at, end);
}

bool Jpeg2000IsSigned(const ByteReader& r) {
    std::int64_t at = 0, end = 0;
    std::uint32_t comps = 0;
    if (!FindCodestream(r, &at, &end) || !r.Be(at + 40, 2, &comps)) {
        return false;
    }
    for (std::uint32_t c = 0; c < comps && c < 16384; ++c) {
        std::uint32_t depth = 0;
        if (r.U8(at + 42 + 3 * c, &depth) && (depth & 0x80) != 0) {
            return true;
        }
    }
    return false;
}

Jpeg2000Layout Jpeg2000LayoutOf(const ByteReader& r) {
    Jpeg2000Layout sampling;
    std::int64_t at = 0, end = 0;
    std::uint32_t x = 0, y = 0, x0 = 0, y0 = 0, tileW = 0, tileH = 0, tileX0 = 0, tileY0 = 0;
    std::uint32_t comps = 0;
    if (!FindCodestream(r, &at, &end) || !r.Be(at + 8, 4, &x) || !r.Be(at + 12, 4, &y) ||
        !r.Be(at + 16, 4, &x0) || !r.Be(at + 20, 4, &y0) || !r.Be(at + 24, 4, &tileW) ||
        !r.Be(at + 28, 4, &tileH) || !r.Be(at + 32, 4, &tileX0) || !r.Be(at + 36, 4, &tileY0) ||
        !r.Be(at + 40, 2, &comps) || x <= x0 || y <= y0 || tileW == 0 || tileH == 0) {
        return sampling;
    }
    // Tiles after the first start off GDAL's grid where the grid's origin
    // lies before the image's.
    const bool offGrid =
        (tileX0 != x0 && x - tileX0 > tileW) || (tileY0 != y0 && y - tileY0 > tileH);
    const double w = static_cast<double>(x) - x0;
    const double h = static_cast<double>(y) - y0;
    bool coarser = false;
    bool gdal420 = comps == 3;
    for (std::uint32_t c = 0; c < comps; ++c) {
        std::uint32_t dx = 0, dy = 0;
        if (!r.U8(at + 43 + 3 * c, &dx) || !r.U8(at + 44 + 3 * c, &dy) || dx == 0 || dy == 0) {
            return sampling;  // OpenJPEG refuses it
        }
        coarser = coarser || dx != 1 || dy != 1;
        const std::uint32_t expected = c == 0 ? 1 : 2;
        gdal420 = gdal420 && dx == expected && dy == expected;
        sampling.wholeImageBytes += std::ceil(w / dx) * std::ceil(h / dy) * 4;
    }
    sampling.decodedWhole = (coarser && !gdal420) || offGrid;
    sampling.wholeImageBytes += w * h * 4;  // at most four channels drawn
    return sampling;
}

namespace {

const char* const kJpeg2000Drivers[] = {"JP2OpenJPEG", nullptr};

class Jpeg2000 final : public Format {
  public:
    Jpeg2000() : Format("JP2OpenJPEG", "JPEG 2000", "jp2 j2k j2c jpc jpf jpx", kJpeg2000Drivers) {}

    // As loosely as GDAL knows a JP2; or a bare codestream.
    bool Sniff(const ByteReader& r) const override {
        return r.StartsWith(4, "jP  ", 4) || r.StartsWith(0, "\xFF\x4F\xFF\x51", 4);
    }
    void Examine(const Input&, const ByteReader& r, Look& look) const override {
        Jpeg2000Look jp2;
        look.claim = Jpeg2000Claim(r);
        jp2.signedSamples = Jpeg2000IsSigned(r);
        jp2.colourSpace = Jpeg2000ColourSpace(r);
        jp2.paletteReordered = Jpeg2000PaletteOrder(r, jp2.paletteColumns);
        look.profile = Jpeg2000Profile(r);
        if (const Jpeg2000Layout layout = Jpeg2000LayoutOf(r); layout.decodedWhole) {
            jp2.decodedWhole = true;
            look.claim.heldBytes += layout.wholeImageBytes;
        }
        look.state = jp2;
    }
    // Layouts GDAL does not read are decoded here.
    std::optional<QVRSReason> OpenOwn(const Look& look, const ReadContext& context,
                                      Presentation* presented, std::string* detail) const override {
        const int page = context.page;
        const std::shared_ptr<const Input>& input = context.input;
        const Jpeg2000Look* jp2 = look.StateAs<Jpeg2000Look>();
        if (jp2 == nullptr || !jp2->decodedWhole) {
            return std::nullopt;
        }
#if defined(QVRS_HAVE_OPENJP2)
        return OnePage(OpenWholeJpeg2000(input, presented, detail), page, detail);
#else
        (void)page;
        (void)input;
        (void)presented;
        *detail =
            "a JPEG 2000 layout GDAL does not read (components subsampled otherwise than "
            "4:2:0, or tiles off the image's grid)";
        return QVRS_Unsupported;
#endif
    }
    bool DecodesOnCaller() const override {
        return true;
    }
    // A component with no colour box (a bare codestream, or none that GDAL
    // maps) is grey, as every viewer shows it.
    bool UnnamedBandIsGrey() const override {
        return true;
    }
    // Four or more components GDAL names none of, in a bare codestream or a
    // JP2 whose colour box says nothing of inks, are RGB and opacity, as
    // OpenJPEG's own decoder and viewers show them (not inks).
    bool ChooseBands(const Look& look, const Input&, int, const GdalOpening&,
                     std::vector<GDALRasterBandH>& bands, GDALRasterBandH* alpha,
                     QVRSFileFacts& facts) const override {
        const bool unnamed = std::all_of(bands.begin(), bands.end(), [](GDALRasterBandH b) {
            return GDALGetRasterColorInterpretation(b) == GCI_Undefined;
        });
        const Jpeg2000Look* jp2 = look.StateAs<Jpeg2000Look>();
        constexpr int kCmyk = 12;  // the colour box's enumerated CMYK
        if (bands.size() < 4 || !unnamed || (jp2 != nullptr && jp2->colourSpace == kCmyk)) {
            return false;
        }
        *alpha = bands[3];
        facts.extrasLeftOut += static_cast<int>(bands.size()) - 4;
        bands.resize(3);
        return true;
    }
    bool FirstThreeAreRgb(const Look& look) const override {
        const Jpeg2000Look* jp2 = look.StateAs<Jpeg2000Look>();
        return jp2 != nullptr && IsRgbColourSpace(jp2->colourSpace);
    }
    // A palette whose channels take its columns in another order: the
    // colour table GDAL built from the columns as they stand, in the
    // channels' order.
    void Finish(const Look& look, const ReadContext&, Presentation& presented) const override {
        const Jpeg2000Look* jp2 = look.StateAs<Jpeg2000Look>();
        if (jp2 == nullptr || !jp2->paletteReordered || presented.bands.size() != 1 ||
            presented.table || presented.bands.front().gdalBand == nullptr) {
            return;
        }
        GDALColorTableH table = GDALGetRasterColorTable(presented.bands.front().gdalBand);
        if (table == nullptr || GDALGetPaletteInterpretation(table) != GPI_RGB) {
            return;
        }
        std::vector<QVRSColorEntry> entries;
        for (int i = 0; i < GDALGetColorEntryCount(table); ++i) {
            const GDALColorEntry* e = GDALGetColorEntry(table, i);
            const short columns[3] = {e->c1, e->c2, e->c3};
            entries.push_back(QVRSColorEntry{columns[jp2->paletteColumns[0]],
                                             columns[jp2->paletteColumns[1]],
                                             columns[jp2->paletteColumns[2]], e->c4});
        }
        presented.table = std::move(entries);
    }
    bool SignedSamples(const Look& look) const override {
        const Jpeg2000Look* jp2 = look.StateAs<Jpeg2000Look>();
        return jp2 != nullptr && jp2->signedSamples;
    }
};

}  // namespace

const Format& Jpeg2000Format() {
    static const Jpeg2000 format;
    return format;
}

}  // namespace qvrs
