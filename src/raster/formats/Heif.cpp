// HEIF and AVIF, read through libheif: the container parsed once in the look
// (through the library's descriptor, libheif's reader interface, no second
// open by name), the picture decoded whole at its first read, with the
// container's turns, mirrors and crop applied as libheif applies them.
#include <lcms2.h>
#include <libheif/heif.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Format.h"
#include "Reason.h"
#include "Workers.h"

namespace qvrs {
namespace {

// The brands of an ftyp box: its major brand first, then the compatible
// ones; empty when the file does not start with one.
std::vector<std::string> Brands(const ByteReader& r) {
    std::vector<std::string> brands;
    std::uint32_t boxBytes = 0;
    if (!r.StartsWith(4, "ftyp", 4) || !r.Be(0, 4, &boxBytes) || boxBytes < 16) {
        return brands;
    }
    const std::int64_t end = std::min<std::int64_t>(boxBytes, 4096);
    for (std::int64_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {
        char brand[4];
        if (!r.Bytes(at, brand, 4)) {
            break;
        }
        brands.emplace_back(brand, 4);
    }
    return brands;
}

bool Named(const std::vector<std::string>& brands, std::initializer_list<const char*> names) {
    return std::any_of(brands.begin(), brands.end(), [&](const std::string& b) {
        return std::any_of(names.begin(), names.end(), [&](const char* n) { return b == n; });
    });
}

enum class Family { None, Heic, Avif };

// AVIF when an AV1 brand is named and no HEVC one is; HEIF (HEIC) for the
// HEVC brands and the structural ones (mif1, msf1) alone.
Family FamilyOf(const ByteReader& r) {
    const std::vector<std::string> brands = Brands(r);
    const bool avif = Named(brands, {"avif", "avis"});
    const bool hevc =
        Named(brands, {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm", "hevs"});
    if (avif && !hevc) {
        return Family::Avif;
    }
    return hevc || Named(brands, {"mif1", "msf1"}) ? Family::Heic : Family::None;
}

// libheif reads the file through the look's descriptor.
struct Reading {
    const Input* input;
    std::int64_t at;
};

std::int64_t Position(void* user) {
    return static_cast<Reading*>(user)->at;
}
int ReadBytes(void* data, std::size_t size, void* user) {
    auto* r = static_cast<Reading*>(user);
    if (!r->input->ReadExactly(r->at, data, size)) {
        return 1;
    }
    r->at += static_cast<std::int64_t>(size);
    return 0;
}
int Seek(std::int64_t position, void* user) {
    auto* r = static_cast<Reading*>(user);
    if (position < 0 || position > r->input->size()) {
        return 1;
    }
    r->at = position;
    return 0;
}
heif_reader_grow_status WaitFor(std::int64_t size, void* user) {
    return size <= static_cast<Reading*>(user)->input->size()
               ? heif_reader_grow_status_size_reached
               : heif_reader_grow_status_size_beyond_eof;
}
const heif_reader kReader = {1, Position, ReadBytes, Seek, WaitFor};

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(const heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(const heif_image* image) const { heif_image_release(image); }
};
using HandlePtr = std::unique_ptr<const heif_image_handle, HandleRelease>;

// What the look found: the parsed container (its reader reads the
// descriptor, which lives as long as the input) and its images, the primary
// first; or why libheif could not read it.
struct HeifLook {
    std::shared_ptr<Reading> reading;
    std::shared_ptr<heif_context> context;
    std::vector<heif_item_id> images;
    std::vector<std::uint32_t> tiles;  // each image's, 0 for one not derived
    // Debian's libheif 1.15.1 stops a decode at this many decoding
    // operations (each tile's and the grid's own): twice the file's image
    // items, and at least 2000. A grid that references the same few tiles
    // more often than that fails only once most are decoded.
    std::uint32_t decodeBudget = 2000;
    std::string error;
    bool monochrome = false;  // every coded image (AllCodedMonochrome)
};

// Calls fn(type, payload, end) for each box from `at` to `end`, a few
// thousand at most; a box's size 0 runs to `end`.
template <typename Fn>
void ForEachBox(const ByteReader& r, std::int64_t at, std::int64_t end, Fn fn) {
    for (int count = 0; count < 4096 && at + 8 <= end; ++count) {
        std::uint32_t size = 0;
        char type[4];
        if (!r.Be(at, 4, &size) || !r.Bytes(at + 4, type, 4)) {
            return;
        }
        std::int64_t payload = at + 8;
        std::int64_t boxEnd = size == 0 ? end : at + size;
        if (size == 1) {
            std::uint32_t high = 0;
            std::uint32_t low = 0;
            if (!r.Be(at + 8, 4, &high) || !r.Be(at + 12, 4, &low) || high != 0) {
                return;
            }
            payload = at + 16;
            boxEnd = at + low;
        }
        if (boxEnd < payload || boxEnd > end) {
            return;
        }
        fn(std::string(type, 4), payload, boxEnd);
        at = boxEnd;
    }
}

// The payload of the first box of `type` from `at` to `end`, as [at, end);
// {0, 0} when there is none.
std::pair<std::int64_t, std::int64_t> ChildBox(const ByteReader& r,
                                               std::pair<std::int64_t, std::int64_t> within,
                                               const char* type) {
    std::pair<std::int64_t, std::int64_t> found{0, 0};
    ForEachBox(r, within.first, within.second,
               [&](const std::string& t, std::int64_t at, std::int64_t end) {
                   if (found.second == 0 && t == type) {
                       found = {at, end};
                   }
               });
    return found;
}

// The meta box's contents.
std::pair<std::int64_t, std::int64_t> MetaOf(const ByteReader& r, std::int64_t fileSize) {
    auto meta = ChildBox(r, {0, fileSize}, "meta");
    meta.first += 4;  // a full box: its version and flags first
    return meta;
}

// Whether every coded image the container configures (each hvcC and av1C
// property of its meta box) is monochrome: HEVC's chroma format 0, AV1's
// mono_chrome. libheif 1.15 answers no such question and decodes them as
// RGB of equal channels. A colour image anywhere in the file (a tile, a
// page; the opacity is coded monochrome either way) keeps it RGB.
bool AllCodedMonochrome(const ByteReader& r, std::int64_t fileSize) {
    const auto properties = ChildBox(r, ChildBox(r, MetaOf(r, fileSize), "iprp"), "ipco");
    int colour = 0;
    int monochrome = 0;
    ForEachBox(r, properties.first, properties.second,
               [&](const std::string& property, std::int64_t config, std::int64_t) {
                   std::uint32_t byte = 0;
                   if (property == "hvcC" && r.U8(config + 16, &byte)) {
                       ++((byte & 3) == 0 ? monochrome : colour);
                   } else if (property == "av1C" && r.U8(config + 2, &byte)) {
                       ++((byte & 0x10) != 0 ? monochrome : colour);
                   }
               });
    return monochrome > 0 && colour == 0;
}

// The image items the meta box's iinf lists (libheif's kinds of coded and
// derived image); past the 4096 boxes ForEachBox walks, more than any grid
// references.
std::uint32_t ImageItems(const ByteReader& r, std::pair<std::int64_t, std::int64_t> meta) {
    const auto iinf = ChildBox(r, meta, "iinf");
    std::uint32_t version = 0;
    if (iinf.second == 0 || !r.U8(iinf.first, &version)) {
        return 0;
    }
    std::uint32_t images = 0;
    std::uint32_t boxes = 0;
    ForEachBox(r, iinf.first + 4 + (version == 0 ? 2 : 4), iinf.second,
               [&](const std::string& box, std::int64_t at, std::int64_t) {
                   ++boxes;
                   std::uint32_t infe = 0;
                   char type[5] = {};
                   if (box != "infe" || !r.U8(at, &infe) || infe < 2 ||
                       !r.Bytes(at + 4 + (infe == 2 ? 2 : 4) + 2, type, 4)) {
                       return;
                   }
                   const std::string t(type, 4);
                   images += t == "hvc1" || t == "av01" || t == "grid" || t == "iden" ||
                             t == "iovl" || t == "vvc1";
               });
    return boxes >= 4096 ? 0xFFFF : images;
}

// The references item `id` derives from (its dimg references: a grid's
// tiles), as the meta box's iref lists them; 0 where it lists none.
std::uint32_t TilesOf(const ByteReader& r, std::pair<std::int64_t, std::int64_t> meta,
                      heif_item_id id) {
    const auto iref = ChildBox(r, meta, "iref");
    std::uint32_t version = 0;
    if (iref.second == 0 || !r.U8(iref.first, &version)) {
        return 0;
    }
    const int idBytes = version == 0 ? 2 : 4;
    std::uint32_t tiles = 0;
    ForEachBox(r, iref.first + 4, iref.second,
               [&](const std::string& type, std::int64_t at, std::int64_t) {
                   std::uint32_t from = 0;
                   std::uint32_t count = 0;
                   if (type == "dimg" && r.Be(at, idBytes, &from) && from == id &&
                       r.Be(at + idBytes, 2, &count)) {
                       tiles = count;
                   }
               });
    return tiles;
}

// Whether a profile describes grey: its header's colour space.
bool IsGreyProfile(const ColourProfile& profile) {
    return profile.bytes.size() >= 20 && std::memcmp(&profile.bytes[16], "GRAY", 4) == 0;
}

// Bytes a decoded pixel takes: libheif's interleaved samples of `bits`, its
// YCbCr planes (at 4:2:0) while it converts them, and the bytes kept here
// where its samples are wider than a byte.
double BytesPerPixel(int channels, int bits) {
    const double sampleBytes = bits > 8 ? 2 : 1;
    return channels * sampleBytes + 1.5 * sampleBytes + (bits > 8 ? channels : 0);
}

int ChannelsOf(const heif_image_handle* handle) {
    return heif_image_handle_has_alpha_channel(handle) ? 4 : 3;
}

int BitsOf(const heif_image_handle* handle) {
    const int bits = heif_image_handle_get_luma_bits_per_pixel(handle);
    return bits >= 1 && bits <= 16 ? bits : 8;
}

// An nclx field as the number the file gave: libheif keeps any number in
// its enumeration's place, which no enumerator may name.
template <typename Enumeration>
std::uint32_t NumberOf(const Enumeration& field) {
    static_assert(sizeof field == sizeof(std::uint32_t), "an enumeration of int's size");
    std::uint32_t number = 0;
    std::memcpy(&number, &field, sizeof number);
    return number;
}

// An HDR transfer its nclx colour box names, in plain words; null for SDR.
// Such samples are not drawn as if they were SDR.
const char* HdrTransfer(const heif_image_handle* handle) {
    heif_color_profile_nclx* nclx = nullptr;
    const bool read = heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok;
    // Given back whether or not it was read: libheif may have made it first.
    const std::unique_ptr<heif_color_profile_nclx, void (*)(heif_color_profile_nclx*)> owned(
        nclx, heif_nclx_color_profile_free);
    if (!read || nclx == nullptr) {
        return nullptr;
    }
    const std::uint32_t transfer = NumberOf(nclx->transfer_characteristics);
    return transfer == heif_transfer_characteristic_ITU_R_BT_2100_0_PQ
               ? "HDR samples (PQ transfer), which are not mapped to SDR"
           : transfer == heif_transfer_characteristic_ITU_R_BT_2100_0_HLG
               ? "HDR samples (HLG transfer), which are not mapped to SDR"
               : nullptr;
}

// The curve an nclx box's transfer names, as Little CMS builds it; null
// for sRGB's own (nothing to convert) and for those not modelled here.
cmsToneCurve* TransferCurve(std::uint32_t transfer, bool* srgb) {
    *srgb = false;
    switch (transfer) {
        case heif_transfer_characteristic_IEC_61966_2_1:
        case heif_transfer_characteristic_unspecified: {
            *srgb = true;
            const double p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
            return cmsBuildParametricToneCurve(nullptr, 4, p);
        }
        case heif_transfer_characteristic_ITU_R_BT_709_5:
        case heif_transfer_characteristic_ITU_R_BT_601_6:
        case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
        case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit: {
            // BT.709's inverse: ((V + 0.099) / 1.099)^(1 / 0.45), V / 4.5 below 0.081.
            const double p[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
            return cmsBuildParametricToneCurve(nullptr, 4, p);
        }
        case heif_transfer_characteristic_ITU_R_BT_470_6_System_M:
            return cmsBuildGamma(nullptr, 2.2);
        case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G:
            return cmsBuildGamma(nullptr, 2.8);
        case heif_transfer_characteristic_linear:
            return cmsBuildGamma(nullptr, 1.0);
        default:
            return nullptr;
    }
}

// The profile an nclx box's primaries and transfer describe; none where
// they are sRGB's (or unspecified) or not modelled.
ColourProfile NclxProfile(const heif_color_profile_nclx& nclx) {
    ColourProfile profile;
    const std::uint32_t named = NumberOf(nclx.color_primaries);
    const bool srgbPrimaries =
        named == heif_color_primaries_ITU_R_BT_709_5 || named == heif_color_primaries_unspecified;
    bool srgbCurve = false;
    cmsToneCurve* curve = TransferCurve(NumberOf(nclx.transfer_characteristics), &srgbCurve);
    if (curve == nullptr || (srgbPrimaries && srgbCurve) || !(nclx.color_primary_white_y > 0)) {
        if (curve != nullptr) {
            cmsFreeToneCurve(curve);
        }
        return profile;
    }
    const cmsCIExyY white{nclx.color_primary_white_x, nclx.color_primary_white_y, 1.0};
    const cmsCIExyYTRIPLE primaries{{nclx.color_primary_red_x, nclx.color_primary_red_y, 1.0},
                                    {nclx.color_primary_green_x, nclx.color_primary_green_y, 1.0},
                                    {nclx.color_primary_blue_x, nclx.color_primary_blue_y, 1.0}};
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE made = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsUInt32Number size = 0;
    if (made != nullptr && cmsSaveProfileToMem(made, nullptr, &size) && size > 0) {
        profile.bytes.resize(size);
        if (!cmsSaveProfileToMem(made, profile.bytes.data(), &size)) {
            profile.bytes.clear();
        }
    }
    if (made != nullptr) {
        cmsCloseProfile(made);
    }
    cmsFreeToneCurve(curve);
    return profile;
}

// The ICC profile of its colour box (prof or rICC), else the one its nclx
// box's primaries and transfer describe (its matrix libheif applies in
// decoding).
ColourProfile ProfileOf(const heif_image_handle* handle) {
    ColourProfile profile;
    const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle);
    if (size == 0) {
        heif_color_profile_nclx* nclx = nullptr;
        if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code == heif_error_Ok &&
            nclx != nullptr) {
            profile = NclxProfile(*nclx);
        }
        heif_nclx_color_profile_free(nclx);
        return profile;
    }
    if (size < 128 || !profile.Fits(size)) {
        return profile;
    }
    profile.bytes.resize(size);
    if (heif_image_handle_get_raw_color_profile(handle, profile.bytes.data()).code !=
        heif_error_Ok) {
        profile.bytes.clear();
    }
    return profile;
}

// The image's Exif block, its TIFF structure (libheif's data starts with
// the offset to it); none past 64 KiB, what one JPEG segment would hold.
std::vector<std::uint8_t> ExifOf(const heif_image_handle* handle) {
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) != 1) {
        return {};
    }
    const std::size_t size = heif_image_handle_get_metadata_size(handle, id);
    if (size < 4 + 8 || size > (64u << 10)) {
        return {};
    }
    std::vector<std::uint8_t> block(size);
    if (heif_image_handle_get_metadata(handle, id, block.data()).code != heif_error_Ok) {
        return {};
    }
    const std::size_t offset = (std::size_t{block[0]} << 24) | (std::size_t{block[1]} << 16) |
                               (std::size_t{block[2]} << 8) | block[3];
    if (offset > size - 4 - 8) {
        return {};
    }
    return std::vector<std::uint8_t>(block.begin() + 4 + static_cast<std::ptrdiff_t>(offset),
                                     block.end());
}

HandlePtr HandleOf(heif_context* context, heif_item_id id) {
    heif_image_handle* handle = nullptr;
    if (heif_context_get_image_handle(context, id, &handle).code != heif_error_Ok) {
        return nullptr;
    }
    return HandlePtr(handle);
}

// The picture of one image, decoded whole when a row is first asked for,
// as bytes of `channels` interleaved: libheif's own where they are bytes,
// else scaled to the nearest of 256 levels. Rows fail once decoding has.
class HeifPicture {
  public:
    // The context reads through `reading`, of `input`: all three are kept.
    // At most `threads` decode a grid's tiles at once (0: as many as there
    // are cores).
    HeifPicture(std::shared_ptr<const Input> input, std::shared_ptr<Reading> reading,
                std::shared_ptr<heif_context> context, HandlePtr handle, int width, int height,
                int channels, int bits, int threads)
        : input_(std::move(input)),
          reading_(std::move(reading)),
          context_(std::move(context)),
          handle_(std::move(handle)),
          width_(width),
          height_(height),
          channels_(channels),
          bits_(bits),
          threads_(threads) {}

    int width() const { return width_; }
    int height() const { return height_; }
    int channels() const { return channels_; }

    const std::uint8_t* Row(std::int64_t y) {
        std::call_once(decoded_, [this] { ok_ = Decode(); });
        if (!ok_ || y < 0 || y >= height_) {
            return nullptr;
        }
        return rows_ + y * stride_;
    }

  private:
    bool Decode() {
        const bool grey = channels_ <= 2;
        // Bytes are libheif's interleaved RGB(A) as they stand; grey, and
        // wider samples, come as planes, interleaved and scaled here: asked
        // interleaved, libheif would interleave wide planes into a buffer of
        // their size again (73 MB for a 12-megapixel photo).
        const bool planes = grey || bits_ > 8;
        const heif_chroma chroma = grey             ? heif_chroma_monochrome
                                   : planes         ? heif_chroma_444
                                   : channels_ == 4 ? heif_chroma_interleaved_RGBA
                                                    : heif_chroma_interleaved_RGB;
        std::unique_ptr<heif_decoding_options, void (*)(heif_decoding_options*)> options(
            heif_decoding_options_alloc(), heif_decoding_options_free);
        if (!options) {
            return false;
        }
        // A grid's tiles on the cores no other job of the process is using,
        // the caller's (which waits) one of them.
        const int helpers = workers::Reserve((threads_ > 0 ? threads_ : workers::Cores()) - 1);
        heif_context_set_max_decoding_threads(context_.get(), helpers > 0 ? helpers + 1 : 0);
        heif_image* decoded = nullptr;
        // Grey as the luma plane: libheif 1.15 converts HEVC's monochrome
        // to its own monochrome space by no path, though to YCbCr's plane.
        const heif_error error = heif_decode_image(
            handle_.get(), &decoded, grey ? heif_colorspace_YCbCr : heif_colorspace_RGB, chroma,
            options.get());
        workers::Unreserve(helpers);
        image_.reset(decoded);
        if (error.code != heif_error_Ok || decoded == nullptr) {
            image_.reset();
            return false;
        }
        if (planes) {
            return KeepPlanes(grey);
        }
        int stride = 0;
        const std::uint8_t* plane =
            heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
        if (plane == nullptr || stride < 1 ||
            heif_image_get_width(decoded, heif_channel_interleaved) != width_ ||
            heif_image_get_height(decoded, heif_channel_interleaved) != height_) {
            image_.reset();
            return false;
        }
        rows_ = plane;
        stride_ = stride;
        return true;
    }

    // A planar decode's planes (grey or red, green and blue, then the
    // opacity where there is one) kept as rows of bytes: libheif's grey
    // plane itself where that is all, else interleaved here, wider samples
    // (native 16-bit numbers) at the nearest of 256 levels.
    bool KeepPlanes(bool grey) {
        const heif_image* decoded = image_.get();
        const heif_channel names[4] = {grey ? heif_channel_Y : heif_channel_R,
                                       grey ? heif_channel_Alpha : heif_channel_G, heif_channel_B,
                                       heif_channel_Alpha};
        const std::uint8_t* in[4] = {};
        int strides[4] = {};
        bool wide[4] = {};
        std::uint64_t max[4] = {};
        for (int c = 0; c < channels_; ++c) {
            in[c] = heif_image_get_plane_readonly(decoded, names[c], &strides[c]);
            if (in[c] == nullptr || strides[c] < 1 ||
                heif_image_get_width(decoded, names[c]) != width_ ||
                heif_image_get_height(decoded, names[c]) != height_) {
                image_.reset();
                return false;
            }
            wide[c] = heif_image_get_bits_per_pixel(decoded, names[c]) > 8;
            const int range = heif_image_get_bits_per_pixel_range(decoded, names[c]);
            max[c] = (std::uint64_t{1} << (range >= 9 && range <= 16 ? range : bits_)) - 1;
        }
        if (channels_ == 1 && !wide[0]) {
            rows_ = in[0];
            stride_ = strides[0];
            return true;
        }
        const std::size_t rowBytes = static_cast<std::size_t>(width_) * channels_;
        bytes_.resize(rowBytes * static_cast<std::size_t>(height_));
        for (int c = 0; c < channels_; ++c) {
            for (int y = 0; y < height_; ++y) {
                const std::uint8_t* from = in[c] + static_cast<std::int64_t>(y) * strides[c];
                std::uint8_t* out = &bytes_[rowBytes * static_cast<std::size_t>(y) + c];
                for (int x = 0; x < width_; ++x) {
                    std::uint16_t sample = 0;
                    if (wide[c]) {
                        std::memcpy(&sample, from + 2 * x, 2);
                    }
                    out[static_cast<std::size_t>(x) * channels_] =
                        wide[c] ? NearestLevel(sample, max[c]) : from[x];
                }
            }
        }
        image_.reset();  // libheif's planes go before the drawing goes on
        rows_ = bytes_.data();
        stride_ = static_cast<std::int64_t>(rowBytes);
        return true;
    }

    std::shared_ptr<const Input> input_;
    std::shared_ptr<Reading> reading_;
    std::shared_ptr<heif_context> context_;
    HandlePtr handle_;
    int width_;
    int height_;
    int channels_;
    int bits_;
    int threads_;
    std::once_flag decoded_;
    bool ok_ = false;
    std::unique_ptr<const heif_image, ImageRelease> image_;
    std::vector<std::uint8_t> bytes_;
    const std::uint8_t* rows_ = nullptr;
    std::int64_t stride_ = 0;
};

void InitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
}

// HEIF (HEIC) and AVIF: one reader, a row each, as their brands say.
class Heif final : public Format {
  public:
    Heif(const char* id, const char* name, const char* extensions, Family family)
        : Format(id, name, extensions, kNoDrivers), family_(family) {}

    bool Sniff(const ByteReader& r) const override { return FamilyOf(r) == family_; }

    // The container parsed once; every image weighed before any is decoded.
    void Examine(const Input& input, const ByteReader& r, Look& look) const override {
        InitOnce();
        HeifLook heif;
        heif.reading = std::make_shared<Reading>(Reading{&input, 0});
        heif.context.reset(heif_context_alloc(), ContextFree());
        if (!heif.context) {
            heif.error = "libheif could not start";
            look.state = std::move(heif);
            return;
        }
        const heif_error error = heif_context_read_from_reader(heif.context.get(), &kReader,
                                                               heif.reading.get(), nullptr);
        heif_item_id primary = 0;
        if (error.code != heif_error_Ok ||
            heif_context_get_primary_image_ID(heif.context.get(), &primary).code != heif_error_Ok) {
            heif.error = error.message != nullptr && *error.message != '\0'
                             ? "libheif said: " + OneLine(error.message)
                             : "its container cannot be read";
            heif.context.reset();
            look.state = std::move(heif);
            return;
        }
        const int count = heif_context_get_number_of_top_level_images(heif.context.get());
        std::vector<heif_item_id> ids(static_cast<std::size_t>(std::max(count, 0)));
        heif_context_get_list_of_top_level_image_IDs(heif.context.get(), ids.data(), count);
        heif.images.push_back(primary);
        for (heif_item_id id : ids) {
            if (id != primary) {
                heif.images.push_back(id);
            }
        }
        const auto meta = MetaOf(r, input.size());
        heif.decodeBudget = 2 * std::max<std::uint32_t>(1000, ImageItems(r, meta));
        for (heif_item_id id : heif.images) {
            heif.tiles.push_back(TilesOf(r, meta, id));
            const HandlePtr handle = HandleOf(heif.context.get(), id);
            if (handle) {
                const double pixels =
                    static_cast<double>(heif_image_handle_get_width(handle.get())) *
                    heif_image_handle_get_height(handle.get());
                look.claim.heldBytes = std::max(
                    look.claim.heldBytes,
                    pixels * BytesPerPixel(ChannelsOf(handle.get()), BitsOf(handle.get())));
            }
        }
        heif.monochrome = AllCodedMonochrome(r, input.size());
        look.state = std::move(heif);
    }

    std::optional<QVRSReason> OpenOwn(const Look& look, const ReadContext& context,
                                      Presentation* presented, std::string* detail) const override {
        const int page = context.page;
        const std::shared_ptr<const Input>& input = context.input;
        const HeifLook* heif = look.StateAs<HeifLook>();
        if (heif == nullptr || !heif->context) {
            *detail = heif != nullptr ? heif->error : "its container cannot be read";
            return QVRS_ReadFailed;
        }
        const int pages = static_cast<int>(heif->images.size());
        if (page > pages) {
            return NoSuchPage(page, pages, "image", detail);
        }
        const std::size_t image = page > 1 ? static_cast<std::size_t>(page) - 1 : 0;
        if (heif->tiles[image] >= heif->decodeBudget) {
            *detail = "a grid of " + std::to_string(heif->tiles[image]) +
                      " tile references, more decodes than libheif allows this file (" +
                      std::to_string(heif->decodeBudget) + ")";
            return QVRS_Unsupported;
        }
        HandlePtr handle = HandleOf(heif->context.get(), heif->images[image]);
        const int width = handle ? heif_image_handle_get_width(handle.get()) : 0;
        const int height = handle ? heif_image_handle_get_height(handle.get()) : 0;
        if (width < 1 || height < 1) {
            *detail = "its image has no size";
            return QVRS_ReadFailed;
        }
        if (const char* hdr = HdrTransfer(handle.get())) {
            *detail = hdr;
            return QVRS_Unsupported;
        }
        ColourProfile profile = ProfileOf(handle.get());
        // Grey where every coded image is, unless a profile says otherwise.
        const int colours = heif->monochrome && (profile.empty() || IsGreyProfile(profile)) ? 1 : 3;
        const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
        const int channels = colours + (alpha ? 1 : 0);
        const int bits = BitsOf(handle.get());
        Presentation p(width, height, channels, bits > 8 ? QVRS_UInt16 : QVRS_Byte, pages);
        p.sampleBits = bits;
        p.facts.alphaLeftOut = alpha ? 1 : 0;
        if (colours == 1) {
            p.tone = Tone::Grey;
        }
        // The container's transformations define the picture: no orientation
        // is left to apply.
        p.facts.orientation = 0;
        p.profile = std::move(profile);
        p.exif = ExifOf(handle.get());
        auto picture =
            std::make_shared<HeifPicture>(input, heif->reading, heif->context, std::move(handle),
                                          width, height, channels, bits, context.threads);
        p.AddOwnBands(colours, [&](int c) {
            return std::make_unique<PictureChannel<HeifPicture>>(picture, c);
        });
        if (alpha) {
            p.alpha.pixels = std::make_unique<PictureChannel<HeifPicture>>(picture, colours);
        }
        *presented = std::move(p);
        return QVRS_NoReason;
    }

  private:
    static constexpr const char* kNoDrivers[] = {nullptr};
    Family family_;
};

}  // namespace

const Format& HeifFormat() {
    static const Heif format("HEIF", "HEIF (HEIC)", "heic heif hif", Family::Heic);
    return format;
}

const Format& AvifFormat() {
    static const Heif format("AVIF", "AVIF", "avif", Family::Avif);
    return format;
}

}  // namespace qvrs
