// The C interface: each function one CImageFile operation, the device a
// DeviceDriver over the host's two functions.
#include <cstddef>
#include <new>
#include <optional>

#include "readimage/ImageFile.h"
#include "readimage/ReadImage.h"

static_assert(sizeof(riColor) == sizeof(DeviceColor) && offsetof(riColor, black) == 0 &&
                  offsetof(riColor, yellow) == 3 && offsetof(riColor, red) == 4 &&
                  offsetof(riColor, blue) == 6,
              "riColor is DeviceColor's seven bytes");

struct riImage {
    CImageFile file;
    readimage::DrawOptions options;
};

// What of CImageFile only its C interface reaches: the UTF-8 paths.
struct CImageFileAccess {
    static int Open(CImageFile& file, const char* path, const readimage::DrawOptions& options) {
        return file.Open(path, true, options);
    }
    static int Display(CImageFile& file, const char* path, DeviceDriver* device, double boxWidth,
                       double boxHeight, double originX, double originY, short nativeSize,
                       const readimage::DrawOptions& options) {
        return file.Display(path, true, device, boxWidth, boxHeight, originX, originY, nativeSize,
                            options);
    }
};

namespace {

class CallbackDevice : public DeviceDriver {
  public:
    explicit CallbackDevice(const riDevice& device) : device_(device) {}

    int SetColor(const DeviceColor* color) override {
        return device_.setColor(device_.user, reinterpret_cast<const riColor*>(color));
    }
    int DrawLine(double x1, double y1, double x2, double y2) override {
        return device_.drawLine(device_.user, x1, y1, x2, y2);
    }

  private:
    riDevice device_;
};

// Runs `draw` with the host's device as a DeviceDriver (null when it lacks
// a function, which the drawing refuses); a C++ callback's exception ends
// the drawing here, the image saying Interrupted.
template <typename Draw>
int ThroughDevice(const riDevice* device, Draw draw) {
    const bool usable =
        device != nullptr && device->setColor != nullptr && device->drawLine != nullptr;
    std::optional<CallbackDevice> callbacks;
    if (usable) {
        callbacks.emplace(*device);
    }
    try {
        return draw(usable ? &*callbacks : nullptr);
    } catch (...) {
        return 0;
    }
}

}  // namespace

extern "C" {

READIMAGE_API riImage* riCreate(void) {
    return new (std::nothrow) riImage;
}

READIMAGE_API void riDestroy(riImage* image) {
    delete image;
}

READIMAGE_API int riOpenFile(riImage* image, const char* path) {
    return image == nullptr ? 0 : CImageFileAccess::Open(image->file, path, image->options);
}

READIMAGE_API int riCloseFile(riImage* image) {
    return image == nullptr ? 0 : image->file.CloseFile();
}

READIMAGE_API int riDispImg(riImage* image, const char* path, const riDevice* device,
                            double boxWidth, double boxHeight, double originX, double originY,
                            int nativeSize) {
    if (image == nullptr) {
        return 0;
    }
    return ThroughDevice(device, [&](DeviceDriver* d) {
        return CImageFileAccess::Display(image->file, path, d, boxWidth, boxHeight, originX,
                                         originY, nativeSize == 1 ? 1 : 0, image->options);
    });
}

READIMAGE_API int riDrawOpened(riImage* image, const riDevice* device, double boxWidth,
                               double boxHeight, double originX, double originY, int nativeSize) {
    if (image == nullptr) {
        return 0;
    }
    return ThroughDevice(device, [&](DeviceDriver* d) {
        return image->file.DrawOpened(d, boxWidth, boxHeight, originX, originY,
                                      nativeSize == 1 ? 1 : 0, image->options);
    });
}

READIMAGE_API int riSetRegion(riImage* image, int x, int y, int width, int height) {
    if (image == nullptr) {
        return 0;
    }
    image->options.regionX = x;
    image->options.regionY = y;
    image->options.regionWidth = width;
    image->options.regionHeight = height;
    return 1;
}

READIMAGE_API int riSetProgress(riImage* image, int (*progress)(double fraction, void* user),
                                void* user) {
    if (image == nullptr) {
        return 0;
    }
    image->options.progress = progress;
    image->options.progressUser = user;
    return 1;
}

READIMAGE_API int riSetOrientation(riImage* image, int apply) {
    if (image == nullptr) {
        return 0;
    }
    image->options.applyOrientation = apply != 0 ? 1 : 0;
    return 1;
}

READIMAGE_API int riSetLimits(riImage* image, long long maxPixels, long long decodingBudget) {
    if (image == nullptr) {
        return 0;
    }
    image->options.maxPixels = maxPixels;
    image->options.decodingBudget = decodingBudget;
    return 1;
}

READIMAGE_API int riSetPage(riImage* image, int page) {
    if (image == nullptr) {
        return 0;
    }
    image->options.page = page;
    return 1;
}

READIMAGE_API int riSetTransparency(riImage* image, int transparency, unsigned background) {
    if (image == nullptr || transparency < 0 || transparency > 2) {
        return 0;
    }
    image->options.transparency = static_cast<readimage::Transparency>(transparency);
    image->options.background = background & 0xFFFFFFu;
    return 1;
}

READIMAGE_API int riSetSampling(riImage* image, int area) {
    if (image == nullptr) {
        return 0;
    }
    image->options.sampling = area != 0 ? readimage::Sampling::Area : readimage::Sampling::Nearest;
    return 1;
}

READIMAGE_API int riGetRowCount(const riImage* image) {
    return image == nullptr ? 0 : image->file.GetRowCount();
}

READIMAGE_API int riGetColCount(const riImage* image) {
    return image == nullptr ? 0 : image->file.GetColCount();
}

READIMAGE_API QVRSDataType riGetDataType(const riImage* image) {
    return image == nullptr ? QVRS_Unknown : image->file.GetDataType();
}

READIMAGE_API int riGetBandCount(const riImage* image) {
    return image == nullptr ? 0 : image->file.GetBandCount();
}

READIMAGE_API double riGetDispWidth(const riImage* image) {
    return image == nullptr ? 0 : image->file.GetDispWidth();
}

READIMAGE_API double riGetDispHeight(const riImage* image) {
    return image == nullptr ? 0 : image->file.GetDispHeight();
}

READIMAGE_API int riIsOpen(const riImage* image) {
    return image != nullptr && image->file.IsOpen() ? 1 : 0;
}

READIMAGE_API int riGetSampleBits(const riImage* image) {
    return image == nullptr ? 0 : image->file.GetSampleBits();
}

READIMAGE_API int riGetFileFacts(const riImage* image, QVRSFileFacts* facts) {
    return image == nullptr || facts == nullptr ? 0 : image->file.GetFileFacts(facts);
}

READIMAGE_API int riGetLastReason(const riImage* image) {
    return image == nullptr ? 0 : static_cast<int>(image->file.GetLastReason());
}

READIMAGE_API const char* riGetLastReasonDetail(const riImage* image) {
    return image == nullptr ? "" : image->file.GetLastReasonDetail();
}

READIMAGE_API int riGetFailedRows(const riImage* image) {
    return image == nullptr ? 0 : image->file.GetFailedRows();
}

READIMAGE_API const char* riReasonText(int reason) {
    return CImageFile::ReasonText(static_cast<readimage::Reason>(reason));
}

READIMAGE_API const char* riFormats(void) {
    return CImageFile::Formats();
}

READIMAGE_API const QVRSFormatInfo* riFormatInfo(int index) {
    return CImageFile::FormatInfo(index);
}

READIMAGE_API const char* riVersion(void) {
    return CImageFile::Version();
}

}  // extern "C"
