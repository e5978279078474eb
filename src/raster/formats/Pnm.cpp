/*
 * Parses Netpbm headers P1 to P7 and presents the pixels as bands of bytes, without GDAL. Examine
 * parses the header once and leaves it in the look, with a check of the size it claims against the
 * file's; OpenOwn takes it from there and builds bands that share one PnmImage. That image holds a
 * single converted row, so bands asking for the same y cost one read. Binary rows are found by
 * arithmetic and may come in any order, while plain rows are scanned as text, with a position kept
 * between calls.
 */
#include "Pnm.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Format.h"
#include "Limits.h"

namespace qvrs {
namespace {

bool Space(std::uint32_t c) {
    return std::isspace(static_cast<int>(c)) != 0;
}

// Past white space and comments (from '#' to the end of the line).
bool SkipSpace(const ByteReader& r, std::int64_t* at) {
    std::uint32_t c = 0;
    while (r.U8(*at, &c)) {
        if (c == '#') {
            while (r.U8(*at, &c) && c != '\n') {
                ++*at;
            }
        } else if (!Space(c)) {
            return true;
        }
        ++*at;
    }
    return false;
}

// Stops on the first byte that is not a digit without consuming it, which the callers rely on to
// find where the raster starts. Ten digits at most keep the value below 10,000,000,000, well
// inside 64 bits; no digit at all is a failure.
bool Number(const ByteReader& r, std::int64_t* at, std::int64_t* value) {
    if (!SkipSpace(r, at)) {
        return false;
    }
    std::uint32_t c = 0;
    *value = 0;
    int digits = 0;
    while (r.U8(*at, &c) && std::isdigit(static_cast<int>(c)) && digits < 10) {
        *value = *value * 10 + (c - '0');
        ++*at;
        ++digits;
    }
    return digits > 0;
}

// A PAM header: lines of a keyword and its value, to ENDHDR.
bool ReadPamHeader(const ByteReader& r, std::int64_t at, PnmHeader* h) {
    std::string tuple;
    // Depth and maxval default to 1, a legal value, so only these flags tell a field that was
    // given from one left out.
    bool width = false, height = false, depth = false, maxval = false;
    for (int lines = 0; lines < 1000; ++lines) {
        if (!SkipSpace(r, &at)) {
            return false;
        }
        std::string word;
        std::uint32_t c = 0;
        // The longest keyword has eight letters, so a word cut at 16 matches none and the header
        // is refused.
        while (r.U8(at, &c) && !Space(c) && word.size() < 16) {
            word.push_back(static_cast<char>(c));
            ++at;
        }
        if (word == "ENDHDR") {
            // The raster follows the end of this line.
            while (r.U8(at, &c) && c != '\n') {
                ++at;
            }
            h->dataAt = at + 1;
            break;
        }
        if (word == "TUPLTYPE") {
            while (r.U8(at, &c) && (c == ' ' || c == '\t')) {
                ++at;
            }
            std::string value;
            while (r.U8(at, &c) && c != '\n' && value.size() < 64) {
                value.push_back(static_cast<char>(c));
                ++at;
            }
            // Also takes off the '\r' of a CRLF line. The cast keeps bytes from 128 up positive,
            // as isspace requires.
            while (!value.empty() && Space(static_cast<unsigned char>(value.back()))) {
                value.pop_back();
            }
            tuple = value;
            continue;
        }
        std::int64_t* field = word == "WIDTH"    ? &h->width
                              : word == "HEIGHT" ? &h->height
                              : word == "DEPTH"  ? &h->depth
                              : word == "MAXVAL" ? &h->maxval
                                                 : nullptr;
        if (field == nullptr || !Number(r, &at, field)) {
            return false;
        }
        width = width || field == &h->width;
        height = height || field == &h->height;
        depth = depth || field == &h->depth;
        maxval = maxval || field == &h->maxval;
    }
    if (!width || !height || !depth || !maxval) {
        return false;
    }
    // Known tuple types say what the channels are; others go by their
    // number: grey, grey and opacity, RGB, RGB and opacity.
    h->inks = tuple == "CMYK";
    // The length test keeps size() - 6 from wrapping on short names. RGB_ALPHA with depth 4 leaves
    // three colours; an untyped header of depth 2 leaves one; GRAYSCALE with depth 4 has no
    // opacity, so four colours, and is refused.
    h->alpha = tuple.size() > 6 && tuple.compare(tuple.size() - 6, 6, "_ALPHA") == 0;
    if (tuple.empty() || (!h->inks && !h->alpha && tuple != "GRAYSCALE" &&
                          tuple != "BLACKANDWHITE" && tuple != "RGB")) {
        h->alpha = h->depth == 2 || h->depth == 4;
    }
    const std::int64_t colours = h->depth - (h->alpha ? 1 : 0);
    return h->inks ? h->depth == 4 : colours == 1 || colours == 3;
}

// One PNM image, read a row at a time: every channel of row y as bytes.
class PnmImage {
  public:
    PnmImage(std::shared_ptr<const Input> input, const PnmHeader& header)
        : input_(std::move(input)),
          r_(*input_),
          h_(header),
          row_(static_cast<std::size_t>(header.width * header.depth)),
          at_(header.dataAt) {}

    int width() const { return static_cast<int>(h_.width); }
    int height() const { return static_cast<int>(h_.height); }
    int channels() const { return static_cast<int>(h_.depth); }

    // Row y (0 at the top), `depth` bytes a pixel; null when it cannot be
    // read (the file ends first, or a plain sample is not a number).
    const std::uint8_t* Row(std::int64_t y) {
        if (y == rowY_) {
            return row_.data();
        }
        // The reads below overwrite row_ sample by sample, so a failed one can leave it part old
        // and part new; forgetting the row first keeps that mixture from being returned for the
        // earlier y.
        rowY_ = -1;
        const bool read = h_.plain() ? ReadPlain(y) : ReadBinary(y);
        if (!read) {
            return nullptr;
        }
        rowY_ = y;
        return row_.data();
    }

  private:
    std::uint8_t Scaled(std::uint32_t v) const {
        if (h_.kind == 1 || h_.kind == 4) {
            return v != 0 ? 0 : 255;  // 1 is black
        }
        return NearestLevel(v, static_cast<std::uint64_t>(h_.maxval));
    }

    bool ReadBinary(std::int64_t y) {
        const std::int64_t wide = h_.maxval > 255 ? 2 : 1;
        // Bitmap rows are padded to a whole byte: 10 pixels take (10 + 7) / 8 = 2. All rows are
        // equally long, so row y is found without reading those above it.
        const std::int64_t rowBytes =
            h_.kind == 4 ? (h_.width + 7) / 8 : h_.width * h_.depth * wide;
        stored_.resize(static_cast<std::size_t>(rowBytes));
        if (!input_->ReadExactly(h_.dataAt + y * rowBytes, stored_.data(), stored_.size())) {
            return false;
        }
        // Bitmap pixels run from the high bit down: pixel 10 is bit 7 - 2 = 5 of byte 1. Two-byte
        // samples have the high byte first: bytes 1 and 44 make 300.
        for (std::size_t i = 0; i < row_.size(); ++i) {
            const std::uint32_t v = h_.kind == 4 ? (stored_[i / 8] >> (7 - i % 8)) & 1u
                                    : wide == 2
                                        ? (std::uint32_t{stored_[2 * i]} << 8) | stored_[2 * i + 1]
                                        : stored_[i];
            row_[i] = Scaled(v);
        }
        return true;
    }

    // Plain rows are read in sequence: a row before the last one read
    // starts again from the top.
    bool ReadPlain(std::int64_t y) {
        if (y < next_) {
            next_ = 0;
            at_ = h_.dataAt;
        }
        // Text rows have no fixed length, so the rows in between are parsed too: after row 2,
        // asking for row 5 reads 3, 4 and 5 into row_ and leaves the last.
        for (; next_ <= y; ++next_) {
            for (std::uint8_t& sample : row_) {
                std::uint32_t v = 0;
                if (!NextPlainSample(&v)) {
                    // at_ may now stand in the middle of a row while next_ counts whole ones;
                    // going back to the top makes the two agree again for the next call.
                    next_ = 0;
                    at_ = h_.dataAt;
                    return false;
                }
                sample = Scaled(v);
            }
        }
        return true;
    }

    bool NextPlainSample(std::uint32_t* v) {
        if (!SkipSpace(r_, &at_)) {
            return false;
        }
        std::uint32_t c = 0;
        if (h_.kind == 1) {  // one digit a pixel, spaces optional
            // Number would take the text 101 for one value, where here it is three pixels.
            if (!r_.U8(at_, &c) || (c != '0' && c != '1')) {
                return false;
            }
            ++at_;
            *v = c - '0';
            return true;
        }
        // Number can give more than 32 bits hold, so the value is capped before it is narrowed:
        // 4294967296 would otherwise turn into 0.
        std::int64_t value = 0;
        if (!Number(r_, &at_, &value)) {
            return false;
        }
        *v = static_cast<std::uint32_t>(std::min<std::int64_t>(value, 65535));
        return true;
    }

    // Declared before r_, which the constructor builds from *input_: members are initialised in
    // the order they are declared.
    std::shared_ptr<const Input> input_;
    ByteReader r_;
    PnmHeader h_;
    std::vector<std::uint8_t> stored_;
    std::vector<std::uint8_t> row_;
    std::int64_t rowY_ = -1;
    std::int64_t next_ = 0;  // the next plain row, at `at_`
    std::int64_t at_;
};

// The fewest bits that can hold maxval, from 1 to 16: 255 gives 8, since 128 is not above it and
// 256 is; 256 gives 9.
int BitsOf(std::int64_t maxval) {
    int bits = 1;
    while (bits < 16 && (std::int64_t{1} << bits) <= maxval) {
        ++bits;
    }
    return bits;
}

}  // namespace

bool ReadPnmHeader(const ByteReader& r, PnmHeader* h) {
    std::uint32_t p = 0, digit = 0, after = 0;
    if (!r.U8(0, &p) || p != 'P' || !r.U8(1, &digit) || digit < '1' || digit > '7' ||
        !r.U8(2, &after) || !Space(after)) {
        return false;
    }
    h->kind = static_cast<int>(digit - '0');
    std::int64_t at = 2;
    if (h->kind == 7) {
        if (!ReadPamHeader(r, at, h)) {
            return false;
        }
    } else {
        const bool bitmap = h->kind == 1 || h->kind == 4;  // 1 is black
        h->depth = h->kind == 3 || h->kind == 6 ? 3 : 1;
        if (!Number(r, &at, &h->width) || !Number(r, &at, &h->height) ||
            (!bitmap && !Number(r, &at, &h->maxval))) {
            return false;
        }
        h->maxval = bitmap ? 1 : h->maxval;
        // In "P5 2 2 255" and a newline, Number stops at offset 10, the newline, so the raster
        // starts at 11.
        h->dataAt = at + 1;  // one white-space character ends the header
    }
    // These limits let width and height be cast to int later, and with a depth of at most 4 keep
    // the row size calculations inside 64 bits.
    return h->width >= 1 && h->height >= 1 && h->width <= 0x7FFFFFFF && h->height <= 0x7FFFFFFF &&
           h->maxval >= 1 && h->maxval <= 65535 && h->depth >= 1;
}

Claim PnmClaim(const PnmHeader& h, std::int64_t fileBytes) {
    Claim claim;
    // In floating point because the product can pass 64 bits: two sides near 2^31 and a depth of 4
    // come to about 2^64.
    const double samples =
        static_cast<double>(h.width) * static_cast<double>(h.height) * static_cast<double>(h.depth);
    // Negative when the file ends with its header, dataAt being one past the last byte read; any
    // image is then implausible.
    const double room = static_cast<double>(fileBytes - h.dataAt);
    if (h.kind == 4) {
        claim.implausible = std::ceil(h.width / 8.0) * static_cast<double>(h.height) > room;
    } else if (h.plain()) {
        // A digit a sample, and a space between numbers.
        claim.implausible = (h.kind == 1 ? samples : 2 * samples - 1) > room;
    } else {
        claim.implausible = samples * (h.maxval > 255 ? 2 : 1) > room;
    }
    return claim;
}

QVRSReason OpenPnm(const PnmHeader& h, const std::shared_ptr<const Input>& input,
                   Presentation* presented, std::string* detail) {
    // The row as stored and as bytes, all channels.
    const double rowBytes = static_cast<double>(h.width) * static_cast<double>(h.depth) * 3;
    // Three bytes a sample cover the largest case, two stored and one converted. Tested before
    // PnmImage allocates its row.
    if (rowBytes > static_cast<double>(kMaxRowBytes)) {
        *detail =
            "a row of " + std::to_string(static_cast<long long>(rowBytes / (1 << 20))) + " MiB";
        return QVRS_RowTooLarge;
    }
    Presentation p(static_cast<int>(h.width), static_cast<int>(h.height), static_cast<int>(h.depth),
                   h.maxval > 255 ? QVRS_UInt16 : QVRS_Byte, 1);
    p.sampleBits = BitsOf(h.maxval);
    p.facts.alphaLeftOut = h.alpha ? 1 : 0;
    const int colours = static_cast<int>(h.depth) - (h.alpha ? 1 : 0);
    if (colours == 1) {
        p.tone = Tone::Grey;  // the samples are already bytes
    }
    // One image behind all the bands, so its cached row serves each of them in turn. Bands are
    // added for the colours only: an opacity sample is still read with its row, but no band
    // presents it.
    auto image = std::make_shared<PnmImage>(input, h);
    p.AddOwnBands(colours,
                  [&](int c) { return std::make_unique<PictureChannel<PnmImage>>(image, c); });
    *presented = std::move(p);
    return QVRS_NoReason;
}

namespace {

const char* const kPnmDrivers[] = {"PNM", nullptr};

// Read here whenever its header can be read.
class Pnm final : public Format {
  public:
    Pnm() : Format("PNM", "PNM (PBM, PGM, PPM, PAM)", "pbm pgm ppm pnm pam", kPnmDrivers) {}

    // Looks at two bytes only, so other data starting with P and such a digit is claimed as well,
    // and Examine then marks it malformed.
    bool Sniff(const ByteReader& r) const override {
        std::uint32_t digit = 0;
        return r.StartsWith(0, "P", 1) && r.U8(1, &digit) && digit >= '1' && digit <= '7';
    }
    void Examine(const Input& input, const ByteReader& r, Look& look) const override {
        // Every PNM is read here: a header that cannot be read is not
        // handed to GDAL's laxer reader.
        PnmHeader header;
        if (ReadPnmHeader(r, &header)) {
            look.claim = PnmClaim(header, input.size());
            look.state = header;
        } else {
            look.claim.malformed = true;
        }
    }
    std::optional<QVRSReason> OpenOwn(const Look& look, const ReadContext& context,
                                      Presentation* presented, std::string* detail) const override {
        const int page = context.page;
        const std::shared_ptr<const Input>& input = context.input;
        const PnmHeader* header = look.StateAs<PnmHeader>();
        // Examine stores a header only when it could be read in full.
        if (header == nullptr) {
            return std::nullopt;
        }
        return OnePage(OpenPnm(*header, input, presented, detail), page, detail);
    }
};

}  // namespace

// Built on the first call, so it is ready even when another file's static initialiser asks for it.
const Format& PnmFormat() {
    static const Pnm format;
    return format;
}

}  // namespace qvrs
