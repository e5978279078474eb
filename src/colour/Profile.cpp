#include "Profile.h"

#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace readimage::colour {
namespace {

// What Little CMS says of a profile it refuses, on the thread building.
thread_local std::string lcmsSaid;

void Remember(cmsContext, cmsUInt32Number, const char* text) {
    if (lcmsSaid.empty() && text != nullptr) {
        lcmsSaid = text;
    }
}

struct ProfileCloser {
    void operator()(void* p) const { cmsCloseProfile(p); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

// Signatures are kept as numbers: a profile's bytes may hold any, which no
// enumeration of Little CMS's names.
std::string SpaceName(std::uint32_t space) {
    switch (space) {
        case cmsSigRgbData:
            return "RGB";
        case cmsSigGrayData:
            return "GRAY";
        case cmsSigCmykData:
            return "CMYK";
        case cmsSigLabData:
            return "Lab";
        case cmsSigXYZData:
            return "XYZ";
        case cmsSigYCbCrData:
            return "YCbCr";
        default:
            break;
    }
    // The signature's four characters, spaces dropped.
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = static_cast<char>((space >> shift) & 0xFF);
        if (c > ' ' && c < 0x7F) {
            name += c;
        }
    }
    return name.empty() ? "unknown" : name;
}

std::uint32_t SpaceOf(Samples samples) {
    return samples == Samples::Rgb    ? cmsSigRgbData
           : samples == Samples::Grey ? cmsSigGrayData
                                      : cmsSigCmykData;
}

// sRGB's encoding of linear light.
double SrgbEncoded(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// Whether a curve changes no 8-bit level once encoded as sRGB: sRGB's own,
// as near as bytes tell.
bool IsSrgbCurve(const cmsToneCurve* curve) {
    if (curve == nullptr) {
        return false;
    }
    for (int level = 0; level < 256; ++level) {
        const double linear =
            cmsEvalToneCurveFloat(curve, static_cast<cmsFloat32Number>(level / 255.0));
        if (!(std::fabs(SrgbEncoded(linear) * 255 - level) < 0.5)) {
            return false;
        }
    }
    return true;
}

// Whether converting with `profile` would give the samples back: a matrix
// and curves that are sRGB's (its primaries adapted to D50, as profiles
// store them), or a grey profile of sRGB's curve.
bool IsSrgbEquivalent(cmsHPROFILE profile, Samples samples) {
    if (!cmsIsMatrixShaper(profile)) {
        return false;
    }
    if (samples == Samples::Grey) {
        return IsSrgbCurve(static_cast<const cmsToneCurve*>(cmsReadTag(profile, cmsSigGrayTRCTag)));
    }
    constexpr double kSrgb[3][3] = {{0.4360747, 0.2225045, 0.0139322},
                                    {0.3850649, 0.7168786, 0.0971045},
                                    {0.1430804, 0.0606169, 0.7141733}};
    const cmsTagSignature colorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                          cmsSigBlueColorantTag};
    const cmsTagSignature curves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int c = 0; c < 3; ++c) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, colorants[c]));
        if (xyz == nullptr || std::fabs(xyz->X - kSrgb[c][0]) > 0.002 ||
            std::fabs(xyz->Y - kSrgb[c][1]) > 0.002 || std::fabs(xyz->Z - kSrgb[c][2]) > 0.002 ||
            !IsSrgbCurve(static_cast<const cmsToneCurve*>(cmsReadTag(profile, curves[c])))) {
            return false;
        }
    }
    return true;
}

// Little CMS builds a conversion by evaluating the profile's table at each
// node of a grid (33^3 for RGB, 17^4 for CMYK): the work is the nodes times
// the table's steps, a grid step touching 2^inputs of its nodes. A real
// profile's table is a few steps (curves, a matrix, a grid: about 10^7 for
// a print profile); a table of thousands of steps, which the format allows,
// takes minutes. Every device-to-PCS table is weighed, since the intents
// Little CMS reads beside the chosen one (for the black point) convert too.
constexpr double kMostConversionWork = 1e9;
// A float table (mpet) lists its steps; Little CMS takes time square in
// their number just to read them, so a long list is refused unread.
constexpr std::uint32_t kMostListedSteps = 64;

constexpr cmsTagSignature kDeviceToPcs[] = {cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag,
                                            cmsSigDToB0Tag, cmsSigDToB1Tag, cmsSigDToB2Tag,
                                            cmsSigDToB3Tag};

// The steps a float table's header lists; 0 for other tables.
std::uint32_t StepsListed(cmsHPROFILE profile, cmsTagSignature tag) {
    std::uint8_t head[16] = {};
    if (cmsReadRawTag(profile, tag, head, sizeof head) != sizeof head ||
        std::memcmp(head, "mpet", 4) != 0) {
        return 0;
    }
    return std::uint32_t{head[12]} << 24 | std::uint32_t{head[13]} << 16 |
           std::uint32_t{head[14]} << 8 | head[15];
}

// Little CMS allocates a table's grid as its header lists it, before it
// reads a value of it: a profile of a few hundred bytes may list a grid of
// gigabytes. A print profile's largest grid is a few MiB (33^4 nodes of
// three 16-bit values: 7 MiB).
constexpr double kMostGridBytes = 64.0 * 1024 * 1024;

// The bytes of the grid a table tag lists (lut8, lut16, lutAtoB, lutBtoA),
// as Little CMS holds it, 16 bits a value; 0 for other tags.
double GridBytesListed(cmsHPROFILE profile, cmsTagSignature tag) {
    const cmsUInt32Number size = cmsReadRawTag(profile, tag, nullptr, 0);
    if (size < 32) {
        return 0;
    }
    std::vector<std::uint8_t> raw(size);
    if (cmsReadRawTag(profile, tag, raw.data(), size) != size) {
        return 0;
    }
    const double inputs = raw[8];
    const double outputs = raw[9];
    if (std::memcmp(raw.data(), "mft1", 4) == 0 || std::memcmp(raw.data(), "mft2", 4) == 0) {
        return std::pow(raw[10], inputs) * outputs * 2;
    }
    if (std::memcmp(raw.data(), "mAB ", 4) != 0 && std::memcmp(raw.data(), "mBA ", 4) != 0) {
        return 0;
    }
    const std::uint32_t grid = std::uint32_t{raw[24]} << 24 | std::uint32_t{raw[25]} << 16 |
                               std::uint32_t{raw[26]} << 8 | raw[27];
    if (grid == 0 || grid > size - 16 || inputs > 16) {
        return 0;  // none, or one Little CMS cannot read a size of
    }
    double nodes = 1;
    for (int i = 0; i < static_cast<int>(inputs); ++i) {
        nodes *= raw[grid + static_cast<std::size_t>(i)];
    }
    return nodes * outputs * 2;
}

// The tags Little CMS reads as tables.
constexpr cmsTagSignature kTables[] = {
    cmsSigAToB0Tag,    cmsSigAToB1Tag,    cmsSigAToB2Tag,   cmsSigBToA0Tag, cmsSigBToA1Tag,
    cmsSigBToA2Tag,    cmsSigDToB0Tag,    cmsSigDToB1Tag,   cmsSigDToB2Tag, cmsSigDToB3Tag,
    cmsSigBToD0Tag,    cmsSigBToD1Tag,    cmsSigBToD2Tag,   cmsSigBToD3Tag, cmsSigGamutTag,
    cmsSigPreview0Tag, cmsSigPreview1Tag, cmsSigPreview2Tag};

// Whether any table of the profile lists a grid beyond kMostGridBytes.
bool ListsAVastGrid(cmsHPROFILE profile) {
    for (const cmsTagSignature tag : kTables) {
        if (cmsIsTag(profile, tag) && GridBytesListed(profile, tag) > kMostGridBytes) {
            return true;
        }
    }
    return false;
}

bool ConvertsInReasonableTime(cmsHPROFILE profile, Samples samples) {
    const double nodes = samples == Samples::Rgb    ? 33.0 * 33 * 33
                         : samples == Samples::Cmyk ? 17.0 * 17 * 17 * 17
                                                    : 4096;
    for (const cmsTagSignature tag : kDeviceToPcs) {
        if (!cmsIsTag(profile, tag)) {
            continue;
        }
        if (StepsListed(profile, tag) > kMostListedSteps) {
            return false;
        }
        const auto* table = static_cast<const cmsPipeline*>(cmsReadTag(profile, tag));
        double work = 0;
        for (const cmsStage* step = table != nullptr ? cmsPipelineGetPtrToFirstStage(table)
                                                     : nullptr;
             step != nullptr; step = cmsStageNext(step)) {
            const double in = cmsStageInputChannels(step);
            const double out = cmsStageOutputChannels(step);
            work += cmsStageType(step) == cmsSigCLutElemType ? std::ldexp(out, static_cast<int>(in))
                                                             : in * out;
        }
        if (nodes * work > kMostConversionWork) {
            return false;
        }
    }
    return true;
}

struct Cached {
    std::vector<std::uint8_t> bytes;
    Samples samples;
    std::shared_ptr<const ProfileTransform> transform;
};

// A batch meets a few profiles again and again (a phone's Display P3).
constexpr std::size_t kMostCached = 8;

}  // namespace

bool DescribeProfile(const std::uint8_t* bytes, std::size_t size, ProfileFacts* facts) {
    cmsContext context = cmsCreateContext(nullptr, nullptr);
    if (context == nullptr) {
        return false;
    }
    cmsSetLogErrorHandlerTHR(context, Remember);
    bool read = false;
    if (cmsHPROFILE profile =
            cmsOpenProfileFromMemTHR(context, bytes, static_cast<cmsUInt32Number>(size))) {
        char text[256] = {};
        cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", text, sizeof text);
        facts->description = text;
        facts->space = SpaceName(static_cast<std::uint32_t>(cmsGetColorSpace(profile)));
        cmsCloseProfile(profile);
        read = true;
    }
    cmsDeleteContext(context);
    return read;
}

std::shared_ptr<const ProfileTransform> ProfileTransform::For(const std::uint8_t* bytes,
                                                              std::size_t size, Samples samples,
                                                              std::string* why) {
    why->clear();
    static std::mutex guard;
    static std::vector<Cached> cache;
    {
        const std::lock_guard<std::mutex> lock(guard);
        for (const Cached& c : cache) {
            if (c.samples == samples && c.bytes.size() == size &&
                std::memcmp(c.bytes.data(), bytes, size) == 0) {
                return c.transform;  // an sRGB equivalent is cached as null
            }
        }
    }

    std::shared_ptr<ProfileTransform> made(new ProfileTransform());
    const cmsContext context = cmsCreateContext(nullptr, nullptr);
    made->context_ = context;
    if (context == nullptr) {
        *why = "colour management could not start";
        return nullptr;
    }
    cmsSetLogErrorHandlerTHR(context, Remember);
    lcmsSaid.clear();
    const ProfilePtr profile(
        cmsOpenProfileFromMemTHR(context, bytes, static_cast<cmsUInt32Number>(size)));
    if (!profile) {
        *why =
            "its colour profile cannot be read" + (lcmsSaid.empty() ? "" : " (" + lcmsSaid + ")");
        return nullptr;
    }
    const auto space = static_cast<std::uint32_t>(cmsGetColorSpace(profile.get()));
    const auto kind = static_cast<std::uint32_t>(cmsGetDeviceClass(profile.get()));
    if (kind == cmsSigLinkClass || kind == cmsSigAbstractClass || kind == cmsSigNamedColorClass) {
        *why = "its colour profile describes no device's colours";
        return nullptr;
    }
    if (space != SpaceOf(samples)) {
        *why = "its colour profile is for " + SpaceName(space) + " colours, the image's are " +
               SpaceName(SpaceOf(samples));
        return nullptr;
    }
    if (ListsAVastGrid(profile.get())) {
        *why = "its colour profile lists a table too large to convert";
        return nullptr;
    }
    if (!ConvertsInReasonableTime(profile.get(), samples)) {
        *why = "its colour profile's table has too many steps to convert in reasonable time";
        return nullptr;
    }
    std::shared_ptr<const ProfileTransform> transform;
    if (!IsSrgbEquivalent(profile.get(), samples)) {
        const ProfilePtr srgb(cmsCreate_sRGBProfileTHR(context));
        // The intent the profile names: perceptual is 0, what a header
        // without a choice holds.
        const cmsUInt32Number intent = cmsGetHeaderRenderingIntent(profile.get());
        const cmsUInt32Number input = samples == Samples::Rgb    ? TYPE_RGB_8
                                      : samples == Samples::Grey ? TYPE_GRAY_8
                                                                 : TYPE_CMYK_8;
        made->channels_ = samples == Samples::Rgb ? 3 : samples == Samples::Grey ? 1 : 4;
        // No cache of the last pixel: the transform is shared across threads.
        made->transform_ =
            srgb ? cmsCreateTransformTHR(context, profile.get(), input, srgb.get(), TYPE_RGB_8,
                                         intent <= 3 ? intent : INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE)
                 : nullptr;
        if (made->transform_ == nullptr) {
            *why = "its colour profile cannot convert to sRGB" +
                   (lcmsSaid.empty() ? "" : " (" + lcmsSaid + ")");
            return nullptr;
        }
        transform = std::move(made);
    }
    const std::lock_guard<std::mutex> lock(guard);
    if (cache.size() >= kMostCached) {
        cache.erase(cache.begin());
    }
    cache.push_back({std::vector<std::uint8_t>(bytes, bytes + size), samples, transform});
    return transform;
}

ProfileTransform::~ProfileTransform() {
    if (transform_ != nullptr) {
        cmsDeleteTransform(transform_);
    }
    if (context_ != nullptr) {
        cmsDeleteContext(static_cast<cmsContext>(context_));
    }
}

void ProfileTransform::ConvertInterleaved(const std::uint8_t* in, std::uint8_t* out,
                                          std::size_t count) const {
    cmsDoTransform(transform_, in, out, static_cast<cmsUInt32Number>(count));
}

void ProfileTransform::Convert(const std::uint8_t* in, std::size_t inPlane, std::uint8_t* out,
                               std::size_t outPlane, std::size_t count) const {
    // Little CMS converts interleaved pixels at twice the speed of planes:
    // the planes are interleaved and parted again here, a stretch at a time.
    constexpr std::size_t kStretch = 1024;
    std::uint8_t from[kStretch * 4];
    std::uint8_t to[kStretch * 3];
    const std::size_t channels = channels_;
    for (std::size_t at = 0; at < count; at += kStretch) {
        const std::size_t n = count - at < kStretch ? count - at : kStretch;
        for (std::size_t c = 0; c < channels; ++c) {
            const std::uint8_t* plane = in + c * inPlane + at;
            for (std::size_t p = 0; p < n; ++p) {
                from[p * channels + c] = plane[p];
            }
        }
        ConvertInterleaved(from, to, n);
        for (std::size_t c = 0; c < 3; ++c) {
            std::uint8_t* plane = out + c * outPlane + at;
            for (std::size_t p = 0; p < n; ++p) {
                plane[p] = to[p * 3 + c];
            }
        }
    }
}

}  // namespace readimage::colour
