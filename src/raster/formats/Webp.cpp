/*
 * Recognises WebP files, estimates the memory their decoding takes, and decodes the frames of
 * animated ones through libwebp's demux API. Examine fills the Look from the file's chunks: the
 * claim, the Exif block and its orientation, the profile, and as state whether the file is
 * animated. OpenOwn later goes by that state alone: a still is declined with nullopt, an animation
 * goes to OpenAnimatedWebp. Without QVRS_HAVE_WEBPDEMUX the flag is never set, so OpenOwn declines
 * every file and an animation's claim is marked unsupported instead.
 */
#include "Webp.h"

#if defined(QVRS_HAVE_WEBPDEMUX)
#include <webp/demux.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Format.h"
#include "Reason.h"
#include "Tiff.h"

namespace qvrs {
// Goes by the first chunk's name, at byte 12 after the RIFF header; its payload starts at byte 20.
// A header cut short gives the claim as constructed, and a chunk of another name gives 0 bytes
// held, with `animated` false in both cases.
Claim WebpClaim(const ByteReader& r, bool* animated) {
    Claim claim;
    *animated = false;
    char chunk[4] = {};
    if (!r.Bytes(12, chunk, 4)) {
        return claim;
    }
    double w = 0, h = 0, bands = 3;
    std::uint32_t a = 0, b = 0;
    if (std::memcmp(chunk, "VP8 ", 4) == 0) {
        // A lossy frame's payload opens with a 3-byte tag and a 3-byte start code, so the width
        // lies at 20 + 6 = 26. The low 14 bits are the size, stored as it is; the two above them
        // are a scaling hint and are masked off.
        if (!r.Le(26, 2, &a) || !r.Le(28, 2, &b)) {
            return claim;
        }
        w = a & 0x3FFF;
        h = b & 0x3FFF;
    } else if (std::memcmp(chunk, "VP8L", 4) == 0) {
        if (!r.Le(21, 4, &a)) {
            return claim;
        }
        // Width less one, height less one and the alpha bit share one 32-bit word after the
        // signature byte. For 100 x 50 without alpha the word is 99 + (49 << 14) = 802915, which
        // gives back 99 + 1 and 49 + 1.
        w = (a & 0x3FFF) + 1;
        h = ((a >> 14) & 0x3FFF) + 1;
        bands = (a >> 28) & 1 ? 4 : 3;
    } else if (std::memcmp(chunk, "VP8X", 4) == 0) {
        std::uint32_t flags = 0;
        if (!r.U8(20, &flags) || !r.Le(24, 3, &a) || !r.Le(27, 3, &b)) {
            return claim;
        }
        // The canvas sides are stored less one in 24 bits each, so a side can reach 1 << 24; the
        // sums are made in double, where their product cannot overflow.
        w = static_cast<double>(a) + 1;
        h = static_cast<double>(b) + 1;
        bands = (flags & 0x10) != 0 ? 4 : 3;
        if ((flags & 0x02) != 0) {
#if defined(QVRS_HAVE_WEBPDEMUX)
            // The file, the canvas handed out and libwebp's two of its own.
            *animated = true;
            claim.heldBytes = static_cast<double>(r.size()) + w * h * 4 * 3;
            return claim;
#else
            // GDAL's driver decodes still images only: every row of an
            // animated one would fail.
            claim.unsupported = "an animated WebP";
#endif
        }
    }
    claim.heldBytes = w * h * bands;
    return claim;
}

namespace {

// The first chunk `fourcc` of the file: its size, and up to `most` bytes
// of it; false where there is none or it is cut.
bool WebpChunk(const ByteReader& r, const char* fourcc, std::uint32_t most, std::uint32_t* size,
               std::vector<std::uint8_t>* data) {
    // Chunks start after the 12 bytes of "RIFF", size and "WEBP". The count is bounded so that a
    // file of countless empty chunks ends the walk, and the position is 64-bit so that a declared
    // size near 4 GiB does not wrap it.
    std::int64_t at = 12;
    char name[4];
    for (int chunks = 0; chunks < 1 << 16 && r.Bytes(at, name, 4) && r.Le(at + 4, 4, size);
         ++chunks) {
        if (std::memcmp(name, fourcc, 4) == 0) {
            // The buffer follows the smaller of the declared size and the bound, so a huge
            // declared size allocates no more than `most`. `size` still tells the full length,
            // from which a caller can see that the data was capped.
            data->resize(std::min(*size, most));
            return r.Bytes(at + 8, data->data(), data->size());
        }
        // A chunk of 5 bytes moves the walk by 8 + 5 + 1 = 14, one of 6 bytes by 14 too.
        at += 8 + static_cast<std::int64_t>(*size) + (*size & 1);  // chunks are padded to even
    }
    return false;
}

}  // namespace

std::vector<std::uint8_t> WebpExif(const ByteReader& r) {
    std::uint32_t size = 0;
    std::vector<std::uint8_t> exif;
    if (!WebpChunk(r, "EXIF", 64 << 10, &size, &exif)) {
        return {};
    }
    // Some writers keep JPEG's "Exif\0\0" before the TIFF structure.
    if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0) {
        exif.erase(exif.begin(), exif.begin() + 6);
    }
    return exif;
}

ColourProfile WebpProfile(const ByteReader& r) {
    ColourProfile profile;
    std::uint32_t size = 0;
    std::vector<std::uint8_t> bytes;
    // Fits is given the chunk's declared size, not the count of bytes read: the read stops at
    // kMostProfileBytes, and a profile cut there must not pass for a whole one.
    if (WebpChunk(r, "ICCP", static_cast<std::uint32_t>(kMostProfileBytes), &size, &bytes) &&
        profile.Fits(size)) {
        profile.bytes = std::move(bytes);
    }
    return profile;
}

QVRSReason OpenAnimatedWebp(const std::shared_ptr<const Input>& source, int page,
                            Presentation* presented, std::string* detail) {
#if defined(QVRS_HAVE_WEBPDEMUX)
    const Input& input = *source;
    // libwebp's decoder keeps pointing into these bytes instead of copying them, so they must
    // outlive it. Being declared before the decoder, the vector is destroyed after it.
    std::vector<std::uint8_t> file(static_cast<std::size_t>(input.size()));
    if (!input.ReadExactly(0, file.data(), file.size())) {
        *detail = "the file could not be read";
        return QVRS_ReadFailed;
    }
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        return QVRS_ReadFailed;
    }
    // Red, green, blue and opacity in this byte order, colours not multiplied by opacity; the
    // channel numbers given to HeldBand below count on the order.
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData data{file.data(), file.size()};
    std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(
        WebPAnimDecoderNew(&data, &options), WebPAnimDecoderDelete);
    WebPAnimInfo info;
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info) || info.canvas_width < 1 ||
        info.canvas_height < 1) {
        *detail = "its first frame cannot be decoded";
        return QVRS_ReadFailed;
    }
    if (static_cast<std::uint32_t>(page) > info.frame_count) {
        return NoSuchPage(page, static_cast<int>(info.frame_count), "frame", detail);
    }
    // Each frame is composed on the canvas from the one before it.
    for (int p = 1; p <= page; ++p) {
        if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) {
            *detail = "its frame " + std::to_string(p) + " cannot be decoded";
            return QVRS_ReadFailed;
        }
    }
    auto frame = std::make_shared<HeldImage>();
    frame->width = static_cast<int>(info.canvas_width);
    frame->height = static_cast<int>(info.canvas_height);
    frame->channels = 4;
    frame->decodedRows = frame->height;
    // The canvas belongs to the decoder and goes with it, hence the copy.
    frame->pixels.assign(canvas,
                         canvas + static_cast<std::size_t>(frame->width) * frame->height * 4);
    // The canvas has four channels whatever the file holds, so whether there is opacity is asked
    // of the file's own flags.
    const bool alpha =
        (WebPDemuxGetI(WebPAnimDecoderGetDemuxer(decoder.get()), WEBP_FF_FORMAT_FLAGS) &
         ALPHA_FLAG) != 0;
    Presentation p(frame->width, frame->height, alpha ? 4 : 3, QVRS_Byte,
                   static_cast<int>(info.frame_count));
    // Only the three colours become bands. Opacity is kept apart in `alpha.pixels`, with the fact
    // that it was left out.
    p.facts.alphaLeftOut = alpha ? 1 : 0;
    p.AddOwnBands(3, [&](int c) { return std::make_unique<HeldBand>(frame, c); });
    if (alpha) {
        p.alpha.pixels = std::make_unique<HeldBand>(frame, 3);
    }
    *presented = std::move(p);
    return QVRS_NoReason;
#else
    (void)source;
    (void)presented;
    (void)page;
    *detail = "an animated WebP";
    return QVRS_Unsupported;
#endif
}

namespace {

const char* const kWebpDrivers[] = {"WEBP", nullptr};

class Webp final : public Format {
  public:
    Webp() : Format("WEBP", "WebP", "webp", kWebpDrivers) {}

    // The four bytes between the two marks are the RIFF size, which is not checked.
    bool Sniff(const ByteReader& r) const override {
        return r.StartsWith(0, "RIFF", 4) && r.StartsWith(8, "WEBP", 4);
    }
    void Examine(const Input&, const ByteReader& r, Look& look) const override {
        WebpLook webp;
        look.claim = WebpClaim(r, &webp.animated);
        look.exif = WebpExif(r);
        look.orientation = TiffOrientation(look.exif.data(), look.exif.size());
        look.profile = WebpProfile(r);
        look.state = webp;
    }
    // GDAL decodes a still whole at its first read, and again at every read
    // after that one failed: once a row fails, every other does.
    bool ReadInSequence() const override { return true; }
    // An animation's frames are decoded here; a still image is GDAL's.
    std::optional<QVRSReason> OpenOwn(const Look& look, const ReadContext& context,
                                      Presentation* presented, std::string* detail) const override {
        const int page = context.page;
        const std::shared_ptr<const Input>& input = context.input;
        const WebpLook* webp = look.StateAs<WebpLook>();
        if (webp == nullptr || !webp->animated) {
            return std::nullopt;
        }
        // The orientation is set after the call because a successful open replaces `*presented`
        // whole, and a value set before it would be lost.
        const QVRSReason opened = OpenAnimatedWebp(input, page, presented, detail);
        presented->facts.orientation = look.orientation;
        return opened;
    }
};

}  // namespace

// Built at the first call and shared by all later ones.
const Format& WebpFormat() {
    static const Webp format;
    return format;
}

}  // namespace qvrs
