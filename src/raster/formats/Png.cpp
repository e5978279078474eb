/*
 * Reads what a PNG states about itself without decoding its pixels, and offers the format to the
 * library as one Format object. Examine parses the IHDR and, where that succeeds, fills the look
 * with the memory claim, the chunk check, the Exif block and its orientation, the profile and the
 * header. SwapsWideSamples and HeldRows go by that stored header, so they need a look Examine has
 * filled. The chunk walks start at byte 8, past the signature, and step by each chunk's length
 * plus 12 bytes.
 */
#include "Png.h"

#include <cpl_conv.h>
#include <cpl_vsi.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "GdalOpen.h"
#include "GdalScope.h"
#if defined(QVRS_HAVE_ISAL)
#include "PngRows.h"
#endif
#include "Format.h"
#include "Tiff.h"

namespace qvrs {
namespace {

// How far the look searches a file for its Exif block.
constexpr int kMostChunksWalked = 1 << 16;
constexpr std::uint32_t kMostExifBytes = 64 << 10;

// A 1 x 1 interlaced grey PNG of 16 bits whose one sample is 0x0102.
const unsigned char kWideInterlacedPixel[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x10, 0x00, 0x00, 0x00,
    0x01, 0x1D, 0xE9, 0x77, 0x80, 0x00, 0x00, 0x00, 0x0B, 0x49, 0x44, 0x41, 0x54, 0x78,
    0xDA, 0x63, 0x60, 0x64, 0x02, 0x00, 0x00, 0x07, 0x00, 0x04, 0xE5, 0xED, 0x94, 0xCF,
    0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

bool ProbeSwap() {
    GdalQuietScope quiet;
    const char* name = "/vsimem/qvrs-png-probe.png";
    // FALSE leaves ownership of the array here, so GDAL does not free static memory. Closing the
    // handle keeps the in-memory file, which lasts until the VSIUnlink below.
    VSIFCloseL(VSIFileFromMemBuffer(name, const_cast<GByte*>(kWideInterlacedPixel),
                                    sizeof kWideInterlacedPixel, FALSE));
    std::uint16_t sample = 0;
    GDALDatasetH probe = OpenWith(name, "PNG");
    if (probe != nullptr) {
        if (GDALRasterIO(GDALGetRasterBand(probe, 1), GF_Read, 0, 0, 1, 1, &sample, 1, 1,
                         GDT_UInt16, 0, 0) != CE_None) {
            // A failed read may not pass for a swap: 0 differs from 0x0201, so the answer is
            // false, as it is when the probe does not open.
            sample = 0;
        }
        GDALClose(probe);
    }
    VSIUnlink(name);
    // In native order the sample is 0x0102 (258); 0x0201 (513) shows its two bytes exchanged.
    return sample == 0x0201;
}

}  // namespace

bool GdalSwapsInterlacedWidePng() {
    // A function's static is initialised once even under concurrent first calls, so no two threads
    // use the probe's fixed /vsimem name at once.
    static const bool swaps = ProbeSwap();
    return swaps;
}

bool ReadPngHeader(const ByteReader& r, PngHeader* h) {
    std::uint32_t depth = 0, type = 0, compression = 0, filter = 0, interlace = 0;
    // The signature takes 8 bytes and the chunk length 4, so the type stands at 12 and IHDR's data
    // at 16. On false, width and height may already be overwritten.
    if (!r.StartsWith(12, "IHDR", 4) || !r.Be(16, 4, &h->width) || !r.Be(20, 4, &h->height) ||
        !r.U8(24, &depth) || !r.U8(25, &type) || !r.U8(26, &compression) || !r.U8(27, &filter) ||
        !r.U8(28, &interlace)) {
        return false;
    }
    h->depth = depth;
    h->colourType = type;
    h->compression = compression;
    h->filter = filter;
    h->interlace = interlace;
    return true;
}

bool ChunksBeforeDataFit(const ByteReader& r) {
    std::int64_t at = 8;
    std::uint32_t length = 0;
    char type[4];
    // Each chunk takes 12 bytes at least, so the walk ends with the file.
    while (r.Be(at, 4, &length) && r.Bytes(at + 4, type, 4)) {
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) {
            return true;  // damage from here on is the decoder's to find, row by row
        }
        // The 12 bytes are the length, type and CRC fields. In a 57-byte file, a chunk at 33 (8 +
        // 12 + 13 bytes of IHDR) may state 12 bytes at most, since 33 + 12 + 12 = 57. The sum is
        // 64-bit, so a large length cannot wrap it.
        if (length > 0x7FFFFFFFu || at + 12 + static_cast<std::int64_t>(length) > r.size()) {
            return false;
        }
        at += 12 + static_cast<std::int64_t>(length);
    }
    return true;
}

std::vector<std::uint8_t> PngExif(const ByteReader& r) {
    std::int64_t at = 8;
    std::uint32_t length = 0;
    char type[4];
    // Writers put eXIf before the image data or after it; a walk past the
    // data skips its chunks by their lengths.
    for (int chunks = 0; chunks < kMostChunksWalked && r.Be(at, 4, &length) &&
                         r.Bytes(at + 4, type, 4) && std::memcmp(type, "IEND", 4) != 0;
         ++chunks) {
        if (std::memcmp(type, "eXIf", 4) == 0) {
            std::vector<std::uint8_t> exif(std::min<std::uint32_t>(length, kMostExifBytes));
            if (!r.Bytes(at + 8, exif.data(), exif.size())) {
                exif.clear();
            }
            return exif;
        }
        at += 12 + static_cast<std::int64_t>(length);
    }
    return {};
}

ColourProfile PngProfile(const ByteReader& r) {
    ColourProfile profile;
    std::int64_t at = 8;
    std::uint32_t length = 0;
    char type[4];
    std::vector<std::uint8_t> packed;
    // Colour chunks come before the image data.
    for (int chunks = 0;
         chunks < kMostChunksWalked && r.Be(at, 4, &length) && r.Bytes(at + 4, type, 4) &&
         std::memcmp(type, "IDAT", 4) != 0 && std::memcmp(type, "IEND", 4) != 0;
         ++chunks) {
        if (std::memcmp(type, "sRGB", 4) == 0) {
            return ColourProfile();  // sRGB itself: nothing to convert
        }
        // The walk goes on after taking a profile, because an sRGB chunk further on still
        // overrides it. Of several iCCP chunks the first acceptable one is kept.
        if (std::memcmp(type, "iCCP", 4) == 0 && packed.empty() && length > 2 &&
            length <= kMostProfileBytes) {
            packed.resize(length);
            if (!r.Bytes(at + 8, packed.data(), packed.size())) {
                return profile;
            }
        }
        at += 12 + static_cast<std::int64_t>(length);
    }
    // Its name (1 to 79 bytes and a zero), the method (0: deflate), the
    // deflated profile.
    const auto name =
        std::find(packed.begin(), packed.begin() + std::min<std::size_t>(packed.size(), 80), 0);
    if (name == packed.end() || name + 2 >= packed.end() || name[1] != 0) {
        return profile;
    }
    const std::size_t start = static_cast<std::size_t>(name - packed.begin()) + 2;
    // Inflated into room for the most kept (left unwritten past what it
    // fills): a profile that does not fit, or damaged data, is none.
    const std::unique_ptr<std::uint8_t[]> out(
        new std::uint8_t[static_cast<std::size_t>(kMostProfileBytes)]);
    std::size_t got = 0;
    // An ICC profile starts with a 128-byte header, so a shorter result cannot be one.
    if (CPLZLibInflate(packed.data() + start, packed.size() - start, out.get(),
                       static_cast<std::size_t>(kMostProfileBytes), &got) == nullptr ||
        got < 128) {
        return profile;
    }
    profile.bytes.assign(out.get(), out.get() + got);
    return profile;
}

Claim PngClaim(const PngHeader& h, std::int64_t fileBytes) {
    Claim claim;
    const unsigned type = h.colourType;
    const double channels = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
    // Samples below 8 bits are packed and a row ends on a whole byte: 9 grey pixels of 1 bit take
    // ceil(9 / 8) = 2 bytes. Doubles are used because sides of 32 bits can multiply past 64 bits.
    const double rowBytes = std::ceil(static_cast<double>(h.width) * channels * h.depth / 8);
    const double raw = static_cast<double>(h.height) * (1 + rowBytes);
    claim.implausible = raw > static_cast<double>(fileBytes) * kMostInflatedPerByte;
    if (h.interlace != 0) {
        // A 100 x 100 RGBA image of 16 bits holds 100 * 100 * 4 * 2 = 80000 bytes; depths under 8
        // count a whole byte per sample.
        claim.heldBytes =
            static_cast<double>(h.width) * h.height * channels * (h.depth == 16 ? 2 : 1);
    }
    return claim;
}

namespace {

const char* const kPngDrivers[] = {"PNG", nullptr};

class Png final : public Format {
  public:
    Png() : Format("PNG", "PNG", "png", kPngDrivers) {}

    bool Sniff(const ByteReader& r) const override {
        return r.StartsWith(0, "\x89PNG\r\n\x1A\n", 8);
    }
    void Examine(const Input& input, const ByteReader& r, Look& look) const override {
        PngHeader header;
        if (ReadPngHeader(r, &header)) {
            look.claim = PngClaim(header, input.size());
            // This comes after the claim is assigned whole, which would overwrite an earlier
            // `malformed`.
            look.claim.malformed = !ChunksBeforeDataFit(r);
            look.exif = PngExif(r);
            look.orientation = TiffOrientation(look.exif.data(), look.exif.size());
            look.profile = PngProfile(r);
            look.state = header;
        }
    }
    bool ReadInSequence() const override { return true; }
    bool SwapsWideSamples(const Look& look) const override {
        const PngHeader* header = look.StateAs<PngHeader>();
        return header != nullptr && SwappedByGdal(*header);
    }
    std::unique_ptr<RowSource> HeldRows(const Look& look, const GdalOpening&,
                                        const Presentation& presented,
                                        const ReadContext& context) const override {
#if defined(QVRS_HAVE_ISAL)
        if (const PngHeader* header = look.StateAs<PngHeader>()) {
            return PngRows::For(*header, presented, context.input);
        }
#else
        (void)look;
        (void)presented;
        (void)context;
#endif
        // Without ISA-L, or where Examine could not parse the header, there are no rows to offer.
        return nullptr;
    }
};

}  // namespace

const Format& PngFormat() {
    static const Png format;
    return format;
}

}  // namespace qvrs
