#include "Jpeg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "GdalOpen.h"
#include "GdalScope.h"
#include "Tiff.h"
#if defined(QVRS_HAVE_LIBJPEG)
#include "JpegReduced.h"
#include "JpegRows.h"
#endif
#include "Format.h"

namespace qvrs {
namespace {

// A sequential Huffman-coded block costs at least two bits (a DC code and
// an end of block), so such a JPEG holds at most 64 samples per two bits of
// its coded data; progressive and arithmetic coding can code runs of empty
// blocks in far less, but no more than 65536 samples a byte.
constexpr double kMaxSequentialSamplesPerByte = 256;
constexpr double kMaxJpegSamplesPerByte = 65536;

std::uint8_t ClampByte(int v) {
    return static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// YCC to inks as libjpeg converts Adobe YCCK, in its 16-bit fixed point, so
// the inks equal those of any libjpeg-based reader. libjpeg hands out
// inverted inks (Adobe's convention); inverting them back gives these.
constexpr int kScaleBits = 16;
constexpr int kOneHalf = 1 << (kScaleBits - 1);
constexpr int Fix(double x) {
    return static_cast<int>(x * (1 << kScaleBits) + 0.5);
}

std::uint8_t InkFromYcc(int channel, int y, int cb, int cr) {
    cb -= 128;
    cr -= 128;
    switch (channel) {
        case 0:
            return ClampByte(y + ((Fix(1.40200) * cr + kOneHalf) >> kScaleBits));
        case 1:
            return ClampByte(y +
                             ((-Fix(0.34414) * cb + kOneHalf - Fix(0.71414) * cr) >> kScaleBits));
        default:
            return ClampByte(y + ((Fix(1.77200) * cb + kOneHalf) >> kScaleBits));
    }
}

// An Adobe CMYK channel: its source's samples inverted.
class InvertedInk : public BytePixels {
  public:
    explicit InvertedInk(std::unique_ptr<BandPixels> source) : source_(std::move(source)) {}

  protected:
    bool ReadBytes(const Window& w, void* buffer, const Spacing& at) override {
        if (!source_->Read(w, GDT_Byte, buffer, at)) {
            return false;
        }
        for (int y = 0; y < w.bufYSize; ++y) {
            for (int x = 0; x < w.bufXSize; ++x) {
                std::uint8_t* p = at.At(buffer, x, y);
                *p = static_cast<std::uint8_t>(255 - *p);
            }
        }
        return true;
    }

  private:
    std::unique_ptr<BandPixels> source_;
};

// Cyan, magenta or yellow of a YCCK file, from the sources of its three
// colour bands.
class InkFromYccBands : public BytePixels {
  public:
    InkFromYccBands(const GDALRasterBandH (&ycc)[3], int channel) : channel_(channel) {
        GdalSourcesOf(ycc, ycc_);
    }

  protected:
    bool ReadBytes(const Window& w, void* buffer, const Spacing& at) override {
        const std::size_t plane = static_cast<std::size_t>(w.bufXSize) * w.bufYSize;
        if (!ReadThreeBands(ycc_, w, &scratch_)) {
            return false;
        }
        const std::uint8_t* ycc = scratch_.data();
        for (int y = 0; y < w.bufYSize; ++y) {
            for (int x = 0; x < w.bufXSize; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * w.bufXSize + x;
                *at.At(buffer, x, y) =
                    InkFromYcc(channel_, ycc[i], ycc[plane + i], ycc[2 * plane + i]);
            }
        }
        return true;
    }

  private:
    std::unique_ptr<BandPixels> ycc_[3];
    int channel_;
    std::vector<std::uint8_t> scratch_;
};

// A scan's coded data, read a chunk at a time and walked marker by marker:
// a stuffed 0xFF (0xFF 0x00) is data, 0xFF fill bytes before a marker are
// not.
class CodedData {
  public:
    CodedData(const ByteReader& r, std::int64_t at) : r_(r), at_(at), chunk_(kChunk) {}

    // The next marker: its code, where the 0xFF just before the code is,
    // and how many bytes of data came before it since the last; false at
    // the end of the file or a failed read (`*data` then what was read).
    bool Next(std::uint32_t* code, std::int64_t* marker, std::int64_t* data) {
        *data = 0;
        for (;;) {
            if (!Hold(at_)) {
                return false;
            }
            const std::size_t i = static_cast<std::size_t>(at_ - base_);
            const auto* ff =
                static_cast<const std::uint8_t*>(std::memchr(&chunk_[i], 0xFF, held_ - i));
            if (ff == nullptr) {
                *data += static_cast<std::int64_t>(held_ - i);
                at_ = base_ + static_cast<std::int64_t>(held_);
                continue;
            }
            const std::int64_t f = base_ + (ff - chunk_.data());
            *data += f - at_;
            std::int64_t c = f + 1;
            std::uint32_t v = 0;
            while (Byte(c, &v) && v == 0xFF) {
                ++c;  // fill bytes
            }
            if (c >= r_.size() || !Byte(c, &v)) {
                at_ = c;
                return false;
            }
            at_ = c + 1;
            if (v == 0x00) {
                *data += 2;
                continue;
            }
            *code = v;
            *marker = c - 1;
            return true;
        }
    }

    // Goes on from `at`: past a marker segment between scans.
    void From(std::int64_t at) { at_ = at; }

  private:
    static constexpr std::size_t kChunk = 256 << 10;

    // Whether the chunk held, read afresh from `at` if need be, holds `at`.
    bool Hold(std::int64_t at) {
        if (at >= base_ && at < base_ + static_cast<std::int64_t>(held_)) {
            return true;
        }
        if (at >= r_.size()) {
            return false;
        }
        held_ = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(kChunk), r_.size() - at));
        base_ = at;
        if (!r_.Bytes(at, chunk_.data(), held_)) {
            held_ = 0;
            return false;
        }
        return true;
    }
    // The byte at `at`, from the chunk where it holds it.
    bool Byte(std::int64_t at, std::uint32_t* v) const {
        if (at >= base_ && at < base_ + static_cast<std::int64_t>(held_)) {
            *v = chunk_[static_cast<std::size_t>(at - base_)];
            return true;
        }
        return r_.U8(at, v);
    }

    const ByteReader& r_;
    std::int64_t at_;
    std::vector<std::uint8_t> chunk_;
    std::int64_t base_ = 0;
    std::size_t held_ = 0;
};

bool IsRestart(std::uint32_t code) {
    return code >= 0xD0 && code <= 0xD7;
}

// The bytes of entropy-coded data from `at` (just past a scan header) to
// the end of the image: the marker segments between scans and whatever
// follows the end marker carry no pixels.
std::int64_t EntropyBytes(const ByteReader& r, std::int64_t at) {
    CodedData coded(r, at);
    std::int64_t total = 0;
    std::int64_t data = 0;
    std::int64_t marker = 0;
    std::uint32_t code = 0;
    while (coded.Next(&code, &marker, &data)) {
        total += data;
        std::uint32_t length = 0;
        if (IsRestart(code)) {
            total += 2;
        } else if (code == 0xD9 || !r.Be(marker + 2, 2, &length)) {
            return total;
        } else {
            coded.From(marker + 2 + length);  // a segment between scans
        }
    }
    return total + data;
}

// The next marker from `*at` on, found as libjpeg finds it: past bytes that
// are not 0xFF (libjpeg warns and goes on), any 0xFF fill bytes, and 0xFF
// 0x00 pairs. Leaves `*at` at the 0xFF just before the marker's code.
bool NextMarker(const ByteReader& r, std::int64_t* at, std::uint32_t* marker) {
    std::uint32_t c = 0;
    for (std::int64_t p = *at;;) {
        while (r.U8(p, &c) && c != 0xFF) {
            ++p;
        }
        do {
            if (!r.U8(++p, &c)) {
                return false;
            }
        } while (c == 0xFF);
        if (c != 0) {
            *at = p - 1;
            *marker = 0xFF00 | c;
            return true;
        }
    }
}

}  // namespace

// libjpeg keeps the whole image's coefficients when the file has more than
// one scan: every progressive file, and a sequential one whose first scan
// does not hold every component. The markers are walked as libjpeg walks
// them: any number of segments, each marker after any fill bytes or
// extraneous data.
Claim JpegClaim(const ByteReader& r) {
    Claim claim;
    std::uint32_t h = 0, w = 0, comps = 0;
    double coefficients = 0;
    double samples = 0;
    double perByte = kMaxJpegSamplesPerByte;
    std::int64_t at = 2;
    for (;;) {
        std::uint32_t marker = 0, length = 0;
        if (!NextMarker(r, &at, &marker) || marker == 0xFFD9 || !r.Be(at + 2, 2, &length)) {
            return claim;
        }
        if (marker == 0xFFDA) {
            std::uint32_t inScan = 0;
            if (comps == 0 || !r.U8(at + 4, &inScan)) {
                return claim;  // a scan before any frame header
            }
            if (inScan < comps) {
                claim.heldBytes = coefficients;
            }
            // Padding (comments, unknown segments) carries no samples. The
            // data is walked only when the header claims much for the file:
            // padding can then only buy as many samples as a real JPEG of
            // its size would hold.
            const double fileCarries = static_cast<double>(r.size()) * perByte;
            claim.implausible =
                samples > fileCarries ||
                (samples > fileCarries / 16 &&
                 samples > static_cast<double>(EntropyBytes(r, at + 2 + length)) * perByte);
            return claim;
        }
        const std::uint32_t kind = marker & 0xFF;
        const bool frame =
            kind >= 0xC0 && kind <= 0xCF && kind != 0xC4 && kind != 0xC8 && kind != 0xCC;
        // Lossless coding (processes 14 and 15), which libjpeg 6b's API does
        // not decode: said as such, not taken for damage.
        if (kind == 0xC3 || kind == 0xC7 || kind == 0xCB || kind == 0xCF) {
            claim.unsupported = "lossless JPEG, which is not decoded";
            return claim;
        }
        if (frame) {
            if (!r.Be(at + 5, 2, &h) || !r.Be(at + 7, 2, &w) || !r.U8(at + 9, &comps)) {
                return claim;
            }
            std::uint32_t hMax = 1, vMax = 1;
            std::vector<std::uint32_t> factors(comps);
            for (std::uint32_t c = 0; c < comps; ++c) {
                if (!r.U8(at + 11 + 3 * c, &factors[c])) {
                    return claim;
                }
                hMax = std::max(hMax, factors[c] >> 4);
                vMax = std::max(vMax, factors[c] & 15);
            }
            coefficients = 0;
            samples = 0;  // as stored, each component at its own sampling
            for (const std::uint32_t s : factors) {
                const double cw = std::ceil(static_cast<double>(w) * std::max(1u, s >> 4) / hMax);
                const double ch = std::ceil(static_cast<double>(h) * std::max(1u, s & 15) / vMax);
                coefficients += std::ceil(cw / 8) * std::ceil(ch / 8) * 64 * 2;
                samples += cw * ch;
            }
            // What the frame header says alone, for a file that ends before
            // its first scan.
            const bool progressive = kind == 0xC2 || kind == 0xC6 || kind == 0xCA || kind == 0xCE;
            claim.heldBytes = progressive ? coefficients : 0;
            perByte = kind == 0xC0 || kind == 0xC1 ? kMaxSequentialSamplesPerByte
                                                   : kMaxJpegSamplesPerByte;
            claim.implausible = samples > static_cast<double>(r.size()) * perByte;
        }
        at += 2 + length;
    }
}

namespace {

// Fills in where each segment of the coded data from `s->headerBytes` on
// lies; false unless `segments` of them follow, the restart markers
// between them numbered in turn, and the end of the image after the last.
bool FindSegments(const ByteReader& r, int segments, JpegSegments* s) {
    CodedData coded(r, s->headerBytes);
    s->start.assign(1, s->headerBytes);
    s->end.clear();
    std::int64_t data = 0;
    std::int64_t marker = 0;
    std::uint32_t code = 0;
    for (int found = 0; coded.Next(&code, &marker, &data);) {
        if (IsRestart(code)) {
            if (code != 0xD0 + static_cast<std::uint32_t>(found & 7) || ++found >= segments) {
                return false;
            }
            s->end.push_back(marker);
            s->start.push_back(marker + 2);
            continue;
        }
        if (code == 0xD9 && found == segments - 1) {
            s->end.push_back(marker);
            return true;
        }
        return false;  // another scan, a table, a marker out of place
    }
    return false;
}

}  // namespace

bool FindJpegSegments(const ByteReader& r, JpegSegments* out) {
    std::uint32_t soi = 0;
    if (!r.Be(0, 2, &soi) || soi != 0xFFD8) {
        return false;
    }
    JpegSegments s;
    std::uint32_t interval = 0;
    std::vector<std::uint32_t> factors;
    for (std::int64_t at = 2;;) {
        std::uint32_t first = 0, marker = 0, length = 0;
        // Bytes before a marker make libjpeg warn, which fails the decode.
        if (!r.U8(at, &first) || first != 0xFF || !NextMarker(r, &at, &marker) ||
            !r.Be(at + 2, 2, &length) || length < 2) {
            return false;
        }
        const std::uint32_t kind = marker & 0xFF;
        if (kind == 0xC0 || kind == 0xC1) {
            std::uint32_t precision = 0, h = 0, w = 0, comps = 0;
            if (!factors.empty() || !r.U8(at + 4, &precision) || !r.Be(at + 5, 2, &h) ||
                !r.Be(at + 7, 2, &w) || !r.U8(at + 9, &comps) || precision != 8 || h == 0 ||
                w == 0 || (comps != 1 && comps != 3 && comps != 4) || length != 8 + 3 * comps) {
                return false;
            }
            factors.resize(comps);
            for (std::uint32_t c = 0; c < comps; ++c) {
                if (!r.U8(at + 11 + 3 * c, &factors[c]) || (factors[c] >> 4) < 1 ||
                    (factors[c] >> 4) > 4 || (factors[c] & 15) < 1 || (factors[c] & 15) > 4) {
                    return false;
                }
            }
            s.width = static_cast<int>(w);
            s.height = static_cast<int>(h);
            s.components = static_cast<int>(comps);
            s.frameAt = at;
        } else if (kind == 0xDD) {
            if (length != 4 || !r.Be(at + 4, 2, &interval)) {
                return false;
            }
        } else if ((kind >= 0xC2 && kind <= 0xCF && kind != 0xC4 && kind != 0xCC) || kind == 0xDC ||
                   kind == 0xD9 || IsRestart(kind)) {
            return false;  // progressive, lossless, arithmetic, a DNL, no scan
        } else if (kind == 0xDA) {
            std::uint32_t inScan = 0, ss = 0, se = 0, approximation = 0;
            const std::int64_t spectral = at + 5 + 2 * static_cast<std::int64_t>(factors.size());
            if (factors.empty() || !r.U8(at + 4, &inScan) || inScan != factors.size() ||
                !r.U8(spectral, &ss) || !r.U8(spectral + 1, &se) ||
                !r.U8(spectral + 2, &approximation) || ss != 0 || se != 63 || approximation != 0) {
                return false;
            }
            s.headerBytes = at + 2 + length;
            break;
        }
        at += 2 + length;
    }
    std::uint32_t hMax = 1, vMax = 1, vMin = 4;
    for (const std::uint32_t f : factors) {
        hMax = std::max(hMax, f >> 4);
        vMax = std::max(vMax, f & 15);
        vMin = std::min(vMin, f & 15);
    }
    // One component's scan codes single blocks, whatever its factors say.
    s.mcuWidth = s.components == 1 ? 8 : 8 * static_cast<int>(hMax);
    s.mcuHeight = s.components == 1 ? 8 : 8 * static_cast<int>(vMax);
    s.verticalContext = vMin < vMax;
    const std::int64_t perRow = (s.width + s.mcuWidth - 1) / s.mcuWidth;
    s.mcuRows = (s.height + s.mcuHeight - 1) / s.mcuHeight;
    if (interval == 0) {
        s.marked = false;
        *out = std::move(s);
        return true;
    }
    const std::int64_t segments = (perRow * s.mcuRows + interval - 1) / interval;
    constexpr std::int64_t kMostSegments = std::int64_t{1} << 22;
    if (segments > kMostSegments || !FindSegments(r, static_cast<int>(segments), &s)) {
        return false;
    }
    for (int seg = 0; seg < static_cast<int>(segments); ++seg) {
        const std::int64_t mcu = std::int64_t{seg} * interval;
        if (mcu % perRow == 0) {
            s.cutSegment.push_back(seg);
            s.cutMcuRow.push_back(static_cast<int>(mcu / perRow));
        }
    }
    *out = std::move(s);
    return true;
}

namespace {

// Calls `f(marker, at, length)` for each segment before the first scan
// (`at` its marker's place, `length` its own count, the two length bytes
// in it) until `f` answers false or the markers end.
template <typename Segment>
void ForEachSegment(const ByteReader& r, Segment f) {
    constexpr int kMostMarkers = 4096;
    std::int64_t at = 2;
    for (int n = 0; n < kMostMarkers; ++n) {
        std::uint32_t marker = 0, length = 0;
        if (!r.Be(at, 2, &marker) || (marker >> 8) != 0xFF || marker == 0xFFDA ||
            marker == 0xFFD9 || !r.Be(at + 2, 2, &length) || length < 2 || !f(marker, at, length)) {
            return;
        }
        at += 2 + static_cast<std::int64_t>(length);
    }
}

}  // namespace

std::vector<std::uint8_t> JpegExif(const ByteReader& r) {
    std::vector<std::uint8_t> exif;
    // The first APP1 segment that says "Exif\0\0": a TIFF structure follows.
    ForEachSegment(r, [&](std::uint32_t marker, std::int64_t at, std::uint32_t length) {
        char tag[6];
        if (marker != 0xFFE1 || length < 8 || !r.Bytes(at + 4, tag, 6) ||
            std::memcmp(tag, "Exif\0\0", 6) != 0) {
            return true;
        }
        exif.resize(length - 8);
        if (!r.Bytes(at + 10, exif.data(), exif.size())) {
            exif.clear();
        }
        return false;
    });
    return exif;
}

ColourProfile JpegProfile(const ByteReader& r) {
    ColourProfile profile;
    // APP2 "ICC_PROFILE\0" segments before the first scan, each with its
    // number (from 1) and the count; joined in their numbers' order.
    constexpr char kTag[] = "ICC_PROFILE";
    std::vector<std::vector<std::uint8_t>> chunks;
    std::uint64_t total = 0;
    std::uint32_t count = 0;
    bool broken = false;
    ForEachSegment(r, [&](std::uint32_t marker, std::int64_t at, std::uint32_t length) {
        char tag[12];
        std::uint32_t seq = 0, of = 0;
        if (marker != 0xFFE2 || length < 16 || !r.Bytes(at + 4, tag, 12) ||
            std::memcmp(tag, kTag, 12) != 0 || !r.U8(at + 16, &seq) || !r.U8(at + 17, &of)) {
            return true;
        }
        // A broken sequence (a number given twice, a count not the others')
        // is ignored.
        if (of == 0 || seq == 0 || seq > of || (count != 0 && of != count) ||
            (of <= chunks.size() && !chunks[seq - 1].empty())) {
            broken = true;
            return false;
        }
        count = of;
        chunks.resize(of);
        std::vector<std::uint8_t>& chunk = chunks[seq - 1];
        total += length - 16;
        if (!profile.Fits(total)) {
            return false;
        }
        chunk.resize(length - 16);
        if (!chunk.empty() && !r.Bytes(at + 18, chunk.data(), chunk.size())) {
            broken = true;
            return false;
        }
        return true;
    });
    if (broken) {
        return ColourProfile();
    }
    if (!profile.empty()) {
        return profile;  // beyond the most kept
    }
    for (const std::vector<std::uint8_t>& chunk : chunks) {
        if (chunk.empty()) {
            return ColourProfile();  // one is missing
        }
        profile.bytes.insert(profile.bytes.end(), chunk.begin(), chunk.end());
    }
    return profile;
}

bool LibjpegLacks(const std::string& said) {
    return said.find("Unsupported JPEG data precision") != std::string::npos;
}

GDALDatasetH ReopenJpegForInks(const char* name, GDALDatasetH opened, JpegInks* inks) {
    const bool cmyk = MetadataIs(opened, "SOURCE_COLOR_SPACE", "IMAGE_STRUCTURE", "CMYK");
    const bool ycck = MetadataIs(opened, "SOURCE_COLOR_SPACE", "IMAGE_STRUCTURE", "YCbCrK");
    *inks = cmyk ? JpegInks::Inverted : ycck ? JpegInks::Ycck : JpegInks::None;
    if (*inks == JpegInks::None) {
        return opened;
    }
    GDALClose(opened);
    ThreadConfigOption keepInks("GDAL_JPEG_TO_RGB", "NO");
    GDALDatasetH reopened = OpenWith(name, "JPEG");
    if (reopened != nullptr && GDALGetRasterCount(reopened) != 4) {
        GDALClose(reopened);
        reopened = nullptr;
    }
    return reopened;
}

void PresentJpegInks(JpegInks inks, Presentation& presented) {
    if (inks == JpegInks::None || presented.bands.size() != 4) {
        return;
    }
    const GDALRasterBandH ycc[3] = {presented.bands[0].gdalBand, presented.bands[1].gdalBand,
                                    presented.bands[2].gdalBand};
    for (std::size_t i = 0; i < presented.bands.size(); ++i) {
        Band& band = presented.bands[i];
        if (inks == JpegInks::Inverted || i == 3) {
            band.pixels =
                std::make_unique<InvertedInk>(std::make_unique<GdalSamples>(band.gdalBand));
        } else {
            band.pixels = std::make_unique<InkFromYccBands>(ycc, static_cast<int>(i));
        }
        band.invertedInks = true;
    }
}

namespace {

const char* const kJpegDrivers[] = {"JPEG", nullptr};

class Jpeg final : public Format {
  public:
    Jpeg() : Format("JPEG", "JPEG", "jpg jpeg jpe jfif", kJpegDrivers) {}

    bool Sniff(const ByteReader& r) const override { return r.StartsWith(0, "\xFF\xD8", 2); }
    void Examine(const Input&, const ByteReader& r, Look& look) const override {
        look.claim = JpegClaim(r);
        look.exif = JpegExif(r);
        look.orientation = TiffOrientation(look.exif.data(), look.exif.size());
        look.profile = JpegProfile(r);
    }
    void ReopenForInks(GdalOpening& opening) const override {
        JpegInks inks = JpegInks::None;
        opening.handle = ReopenJpegForInks(opening.name.c_str(), opening.handle, &inks);
        opening.state = inks;
    }
    bool ReadInSequence() const override { return true; }
    // libjpeg decodes on past corrupt or missing data with a warning.
    bool WarnsOfDamage() const override { return true; }
    bool Lacks(const std::string& said) const override {
        return Format::Lacks(said) || LibjpegLacks(said);
    }
    // GDAL's JPEG driver gives a 12-bit JPEG as 16-bit samples and no NBITS.
    int UndeclaredBits(GDALDataType type) const override { return type == GDT_UInt16 ? 12 : 0; }
    void PresentBands(const GdalOpening& opening, Presentation& presented) const override {
        if (const JpegInks* inks = std::any_cast<JpegInks>(&opening.state)) {
            PresentJpegInks(*inks, presented);
        }
    }
    std::unique_ptr<RowSource> HeldRows(const Look& look, const GdalOpening&,
                                        const Presentation& presented,
                                        const ReadContext& context) const override {
#if defined(QVRS_HAVE_LIBJPEG)
        if (look.format == this) {
            return JpegRows::For(presented, context.input, context.threads);
        }
#else
        (void)look;
        (void)presented;
        (void)context;
#endif
        return nullptr;
    }
    std::function<bool(int, Presentation*)> Reduced(const Look& look, const Presentation& presented,
                                                    const ReadContext& context) const override {
#if defined(QVRS_HAVE_LIBJPEG)
        if (look.format == this && context.page <= 1) {
            return JpegReducer(context.input, context.threads, presented);
        }
#else
        (void)look;
        (void)presented;
        (void)context;
#endif
        return {};
    }
};

}  // namespace

const Format& JpegFormat() {
    static const Jpeg format;
    return format;
}

}  // namespace qvrs
