#include "TiffLab.h"

#include <lcms2.h>

#include <cstring>
#include <memory>
#include <vector>

namespace qvrs {

// The conversion, and the window it converted last: the channels are read
// one after another for the same window.
class LabToSrgb {
  public:
    LabToSrgb(const GDALRasterBandH (&lab)[3], bool signedAb) : signed_(signedAb) {
        GdalSourcesOf(lab, lab_);
        context_ = cmsCreateContext(nullptr, nullptr);
        if (context_ == nullptr) {
            return;
        }
        cmsSetLogErrorHandlerTHR(context_, [](cmsContext, cmsUInt32Number, const char*) {});
        cmsHPROFILE lab4 = cmsCreateLab4ProfileTHR(context_, nullptr);  // D50
        cmsHPROFILE srgb = cmsCreate_sRGBProfileTHR(context_);
        if (lab4 != nullptr && srgb != nullptr) {
            // Unoptimised: Little CMS's 8-bit tables of Lab, interpolated,
            // miss colours out of sRGB's gamut by up to 48 levels; this is
            // within half a level, at about 90 ns a pixel.
            transform_ = cmsCreateTransformTHR(context_, lab4, TYPE_Lab_8, srgb, TYPE_RGB_8,
                                               INTENT_RELATIVE_COLORIMETRIC,
                                               cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE);
        }
        if (lab4 != nullptr) {
            cmsCloseProfile(lab4);
        }
        if (srgb != nullptr) {
            cmsCloseProfile(srgb);
        }
    }
    ~LabToSrgb() {
        if (transform_ != nullptr) {
            cmsDeleteTransform(transform_);
        }
        if (context_ != nullptr) {
            cmsDeleteContext(context_);
        }
    }
    LabToSrgb(const LabToSrgb&) = delete;
    LabToSrgb& operator=(const LabToSrgb&) = delete;

    bool Usable() const { return transform_ != nullptr; }

    // The sRGB of `w`, interleaved; null when its samples cannot be read.
    const std::uint8_t* Converted(const Window& w) {
        if (held_ && std::memcmp(&w, &window_, sizeof w) == 0) {
            return rgb_.data();
        }
        held_ = false;
        const std::size_t plane = static_cast<std::size_t>(w.bufXSize) * w.bufYSize;
        if (!ReadThreeBands(lab_, w, &planes_)) {
            return nullptr;
        }
        // Little CMS's 8-bit Lab is ICC Lab's: a and b offset by 128. A
        // signed byte becomes that by its top bit.
        const std::uint8_t flip = signed_ ? 0x80 : 0;
        pixels_.resize(3 * plane);
        for (std::size_t i = 0; i < plane; ++i) {
            pixels_[3 * i] = planes_[i];
            pixels_[3 * i + 1] = static_cast<std::uint8_t>(planes_[plane + i] ^ flip);
            pixels_[3 * i + 2] = static_cast<std::uint8_t>(planes_[2 * plane + i] ^ flip);
        }
        rgb_.resize(3 * plane);
        cmsDoTransform(transform_, pixels_.data(), rgb_.data(),
                       static_cast<cmsUInt32Number>(plane));
        window_ = w;
        held_ = true;
        return rgb_.data();
    }

  private:
    std::unique_ptr<BandPixels> lab_[3];
    bool signed_;
    cmsContext context_ = nullptr;
    cmsHTRANSFORM transform_ = nullptr;
    Window window_{};
    bool held_ = false;
    std::vector<std::uint8_t> planes_;
    std::vector<std::uint8_t> pixels_;
    std::vector<std::uint8_t> rgb_;
};

bool LabChannel::ReadBytes(const Window& w, void* buffer, const Spacing& at) {
    const std::uint8_t* rgb = conversion_->Converted(w);
    if (rgb == nullptr) {
        return false;
    }
    for (int y = 0; y < w.bufYSize; ++y) {
        for (int x = 0; x < w.bufXSize; ++x) {
            *at.At(buffer, x, y) =
                rgb[3 * (static_cast<std::size_t>(y) * w.bufXSize + x) + channel_];
        }
    }
    return true;
}

bool LabChannel::Make(const GDALRasterBandH (&lab)[3], bool signedAb,
                      std::unique_ptr<BandPixels> (&channels)[3]) {
    auto conversion = std::make_shared<LabToSrgb>(lab, signedAb);
    if (!conversion->Usable()) {
        return false;
    }
    for (int c = 0; c < 3; ++c) {
        channels[c] = std::make_unique<LabChannel>(conversion, c);
    }
    return true;
}

}  // namespace qvrs
