/*
 * Decodes a JPEG 2000 image in full through OpenJPEG and hands it over as interleaved bytes.
 * OpenJPEG pulls the file through three callbacks that share one Source, whose position they move.
 * The header alone fixes the pixel grid and the presented type, and only unsigned components of 1
 * to 16 bits go on to be decoded. Each output pixel is then looked up in the components through
 * the grid, turned from YCC to RGB where needed, and scaled to a byte.
 */
#include "Jpeg2000Whole.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "BandPixels.h"
#include "Input.h"

namespace qvrs {
namespace {

// OpenJPEG reads the dataset's one descriptor, like every reader here.
struct Source {
    const Input* input;
    std::int64_t at;
};

// A short read is a success: the position moves by what was got, and OpenJPEG asks again for the
// rest.
OPJ_SIZE_T ReadSource(void* buffer, OPJ_SIZE_T bytes, void* user) {
    auto* source = static_cast<Source*>(user);
    const std::int64_t got = source->input->ReadAt(source->at, buffer, bytes);
    if (got <= 0) {
        return static_cast<OPJ_SIZE_T>(-1);  // the end, or a failed read
    }
    source->at += got;
    return static_cast<OPJ_SIZE_T>(got);
}

// A skip back stops at the file's start: from position 10, a skip of -25 moves by -10, and -10 is
// what OpenJPEG is told.
OPJ_OFF_T SkipSource(OPJ_OFF_T bytes, void* user) {
    auto* source = static_cast<Source*>(user);
    const OPJ_OFF_T skipped = std::max<OPJ_OFF_T>(bytes, -source->at);
    source->at += skipped;
    return skipped;
}

// The file's size itself is a valid target, the place just past the last byte. A refused seek
// leaves the position as it was.
OPJ_BOOL SeekSource(OPJ_OFF_T to, void* user) {
    auto* source = static_cast<Source*>(user);
    if (to < 0 || to > source->input->size()) {
        return OPJ_FALSE;
    }
    source->at = to;
    return OPJ_TRUE;
}

// Swallows OpenJPEG's messages; a failure reaches the caller through the returned reason and
// `detail` instead.
void Quiet(const char*, void*) {}

struct Decoder {
    std::unique_ptr<opj_codec_t, void (*)(opj_codec_t*)> codec{nullptr, opj_destroy_codec};
    std::unique_ptr<opj_stream_t, void (*)(opj_stream_t*)> stream{nullptr, opj_stream_destroy};
    std::unique_ptr<opj_image_t, void (*)(opj_image_t*)> image{nullptr, opj_image_destroy};
};

// The pixels presented on the reference grid: those of the finest
// component, as OpenJPEG's own decoder writes them (an image whose every
// component is sampled by 2 is its components' size, not twice it).
struct Grid {
    std::int64_t x0, y0;  // the first pixel, in the finest component's samples
    std::int64_t dx, dy;  // its sampling
    std::int64_t width, height;
};

// `comps` must not be empty. The least dx and the least dy are sought apart, so they may come from
// different components.
Grid GridOf(const opj_image_t& image, const std::vector<const opj_image_comp_t*>& comps) {
    Grid g{0, 0, comps.front()->dx, comps.front()->dy, 0, 0};
    for (const opj_image_comp_t* c : comps) {
        g.dx = std::min<std::int64_t>(g.dx, c->dx);
        g.dy = std::min<std::int64_t>(g.dy, c->dy);
    }
    // Rounds up, as the standard does for component bounds: x0 = 1, x1 = 101 and dx = 2 give a
    // first column of 1, an end of 51 and a width of 50.
    const auto ceilDiv = [](std::int64_t a, std::int64_t b) { return (a + b - 1) / b; };
    g.x0 = ceilDiv(image.x0, g.dx);
    g.y0 = ceilDiv(image.y0, g.dy);
    g.width = ceilDiv(image.x1, g.dx) - g.x0;
    g.height = ceilDiv(image.y1, g.dy) - g.y0;
    return g;
}

// Pixel (x, y) of the grid, of component `c`: its own sample covering that
// pixel, clamped to its last.
std::int32_t SampleAt(const Grid& g, const opj_image_comp_t& c, std::int64_t x, std::int64_t y) {
    // Goes through the reference grid: with g.dx = 1, c.dx = 2 and no offsets, pixels 4 and 5 both
    // take sample 2. The lower clamp matters at odd offsets: g.x0 = 1 and c.x0 = 1 put pixel 0 at
    // 0 - 1 = -1.
    const std::int64_t cx = std::clamp<std::int64_t>((g.x0 + x) * g.dx / c.dx - c.x0, 0, c.w - 1);
    const std::int64_t cy = std::clamp<std::int64_t>((g.y0 + y) * g.dy / c.dy - c.y0, 0, c.h - 1);
    return c.data[cy * c.w + cx];
}

// A value of `bits` bits (YCC turned into light may fall outside them) as
// a byte: the nearest level of its depth, then the nearest of 256.
std::uint8_t ToByte(double v, int bits) {
    // For 10 bits this is 1023, so -3.2 becomes 0 and 1030 becomes 1023. The clamp comes before
    // the cast because converting a negative double to an unsigned integer is undefined.
    const double most = std::ldexp(1.0, bits) - 1;
    return NearestLevel(static_cast<std::uint64_t>(std::clamp(std::floor(v + 0.5), 0.0, most)),
                        static_cast<std::uint64_t>(most));
}

}  // namespace

// `*presented` is written only on success; `detail` is set with QVRS_ReadFailed but not with
// QVRS_NoMemory.
QVRSReason OpenWholeJpeg2000(const std::shared_ptr<const Input>& file, Presentation* presented,
                             std::string* detail) {
    const Input& input = *file;
    Presentation p;
    const std::vector<std::uint8_t>& head = input.head();
    // A JP2 file opens with a signature box: four bytes of length, then this type. Anything else
    // is tried as a bare codestream.
    const bool jp2 = head.size() >= 8 && std::equal(head.begin() + 4, head.begin() + 8, "jP  ");
    // Declared before the decoder so that it outlives the stream, which keeps its address.
    Source source{&input, 0};
    Decoder d;
    d.codec.reset(opj_create_decompress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    d.stream.reset(opj_stream_create(1 << 16, OPJ_TRUE));
    if (!d.codec || !d.stream) {
        return QVRS_NoMemory;
    }
    opj_set_info_handler(d.codec.get(), Quiet, nullptr);
    opj_set_warning_handler(d.codec.get(), Quiet, nullptr);
    opj_set_error_handler(d.codec.get(), Quiet, nullptr);
    opj_stream_set_user_data(d.stream.get(), &source, nullptr);
    // OpenJPEG can only tell how many bytes are left from this length.
    opj_stream_set_user_data_length(d.stream.get(), static_cast<OPJ_UINT64>(input.size()));
    opj_stream_set_read_function(d.stream.get(), ReadSource);
    opj_stream_set_skip_function(d.stream.get(), SkipSource);
    opj_stream_set_seek_function(d.stream.get(), SeekSource);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_image_t* header = nullptr;
    // One thread: the caller's (OpenJPEG would take its count from the
    // environment).
    if (!opj_setup_decoder(d.codec.get(), &parameters) ||
        (opj_has_thread_support() && !opj_codec_set_threads(d.codec.get(), 1)) ||
        !opj_read_header(d.stream.get(), d.codec.get(), &header)) {
        // Not yet owned by `d`, so freed by hand; opj_image_destroy accepts the null left when
        // setup fails first.
        opj_image_destroy(header);
        *detail = "its header cannot be read";
        return QVRS_ReadFailed;
    }
    d.image.reset(header);
    const opj_image_t& image = *header;
    // Also keeps GridOf from being given an empty list.
    if (image.numcomps < 1 || image.x1 <= image.x0 || image.y1 <= image.y0) {
        *detail = "its header cannot be read";
        return QVRS_ReadFailed;
    }
    // Good only until the decode: expanding a palette replaces the component array, so `colour` is
    // gathered afresh afterwards, and `first` is not used after it either.
    std::vector<const opj_image_comp_t*> all;
    for (OPJ_UINT32 c = 0; c < image.numcomps; ++c) {
        all.push_back(&image.comps[c]);
    }
    const Grid grid = GridOf(image, all);
    p.width = static_cast<int>(grid.width);
    p.height = static_cast<int>(grid.height);
    const opj_image_comp_t& first = image.comps[0];
    p.sampleBits = static_cast<int>(first.prec);
    p.facts.bands = static_cast<int>(image.numcomps);
    p.facts.pages = 1;
    bool deep = false, isSigned = false;
    for (OPJ_UINT32 c = 0; c < image.numcomps; ++c) {
        // A precision of 0 counts as deep too, which keeps it out of the decode and of ToByte.
        deep = deep || image.comps[c].prec > 16 || image.comps[c].prec < 1;
        isSigned = isSigned || image.comps[c].sgnd != 0;
    }
    // Signed wins over deep. The two types differ for 9 to 16 unsigned bits: a 12-bit image is
    // presented as QVRS_Byte while its facts say QVRS_UInt16.
    p.type = isSigned ? QVRS_Int8 : deep ? QVRS_UInt32 : QVRS_Byte;
    p.facts.type = isSigned         ? QVRS_Int8
                   : deep           ? QVRS_UInt32
                   : first.prec > 8 ? QVRS_UInt16
                                    : QVRS_Byte;
    auto held = std::make_shared<HeldImage>();
    // Fills the same image object that `image` refers to. Types other than QVRS_Byte skip this and
    // carry on with the header's components.
    if (p.type == QVRS_Byte && (!opj_decode(d.codec.get(), d.stream.get(), d.image.get()) ||
                                !opj_end_decompress(d.codec.get(), d.stream.get()))) {
        *detail = "its samples cannot be decoded";
        return QVRS_ReadFailed;
    }
    // The decoded image's components: with a JP2's palette expanded and its
    // channel definition applied (colour in order, opacity marked).
    std::vector<const opj_image_comp_t*> colour;
    for (OPJ_UINT32 c = 0; c < image.numcomps; ++c) {
        if (image.comps[c].alpha != 0) {
            ++p.facts.alphaLeftOut;
        } else {
            colour.push_back(&image.comps[c]);
        }
    }
    const bool light = image.color_space == OPJ_CLRSPC_SRGB || image.color_space == OPJ_CLRSPC_SYCC;
    // With sRGB or sYCC, five colour components become three and two are counted as left out;
    // without either, all of them stay.
    if (colour.size() > 3 && light) {
        p.facts.extrasLeftOut += static_cast<int>(colour.size()) - 3;
        colour.resize(3);
    }
    // Without a stated colour space, both chroma components must be coarser than the first: 4:2:0
    // compares 4 with 1, while three equally sampled components are left as they are.
    const bool ycc =
        colour.size() == 3 && (image.color_space == OPJ_CLRSPC_SYCC ||
                               (image.color_space == OPJ_CLRSPC_UNSPECIFIED &&
                                colour[1]->dx * colour[1]->dy > colour[0]->dx * colour[0]->dy &&
                                colour[2]->dx * colour[2]->dy > colour[0]->dx * colour[0]->dy));
    if (colour.size() == 1) {
        p.tone = Tone::Grey;  // the samples are made bytes here
    }
    if (p.type == QVRS_Byte) {
        held->width = p.width;
        held->height = p.height;
        held->channels = static_cast<int>(colour.size());
        held->decodedRows = held->height;
        // Widened before multiplying: 40000 x 30000 x 3 is 3.6 billion, too much for an int.
        held->pixels.resize(static_cast<std::size_t>(held->width) * held->height * held->channels);
        std::uint8_t* out = held->pixels.data();
        const int bits = static_cast<int>(colour[0]->prec);
        const double middle = std::ldexp(1.0, bits - 1);  // of YCC's chroma
        for (std::int64_t y = 0; y < held->height; ++y) {
            for (std::int64_t x = 0; x < held->width; ++x) {
                // At 8 bits, luma 100, cb 128 and cr 228 give offsets 0 and 100, hence 240.2,
                // 28.59 and 100, stored as 240, 29 and 100.
                if (ycc) {
                    const double luma = SampleAt(grid, *colour[0], x, y);
                    const double cb = SampleAt(grid, *colour[1], x, y) - middle;
                    const double cr = SampleAt(grid, *colour[2], x, y) - middle;
                    *out++ = ToByte(luma + 1.402 * cr, bits);
                    *out++ = ToByte(luma - 0.344136 * cb - 0.714136 * cr, bits);
                    *out++ = ToByte(luma + 1.772 * cb, bits);
                    continue;
                }
                // Each component is scaled from its own depth, so components of unlike precision
                // can share a pixel.
                for (const opj_image_comp_t* c : colour) {
                    *out++ = ToByte(SampleAt(grid, *c, x, y), static_cast<int>(c->prec));
                }
            }
        }
    }
    // Leaves the pointers in `colour` dangling; from here on only its size may be used.
    d.image.reset();  // the 32-bit samples go before the drawing starts
    p.AddOwnBands(static_cast<int>(colour.size()),
                  [&](int c) { return std::make_unique<HeldBand>(held, c); });
    *presented = std::move(p);
    return QVRS_NoReason;
}

}  // namespace qvrs
