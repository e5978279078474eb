// The C interface: each function one CImageFile operation, the device a
// DeviceDriver over the host's two functions.
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>

#include "readimage/ImageFile.h"
#include "readimage/ReadImage.h"

// Lets C callers open, draw and query images through an riImage, which pairs one CImageFile with
// stored drawing options. The riSet functions change those stored options, which riOpenFile,
// riDispImg and riDrawOpened then pass on; the Ex forms take options for a single call instead,
// checked by FromC, and leave the stored ones alone. Drawing goes through ThroughDevice, which
// wraps the host's two callbacks as a DeviceDriver and keeps exceptions from reaching the C
// caller. Structs shared with the host are cast or copied byte for byte, so their layouts are
// asserted at compile time.
static_assert(sizeof(riColor) == sizeof(DeviceColor) && offsetof(riColor, black) == 0 &&
                  offsetof(riColor, yellow) == 3 && offsetof(riColor, red) == 4 &&
                  offsetof(riColor, blue) == 6,
              "riColor is DeviceColor's seven bytes");

// riDrawOptions is DrawOptions field for field, so that a C host's struct
// of any older size reads as a C++ host's does.
#define READIMAGE_SAME_FIELD(field)                                                            \
    static_assert(offsetof(riDrawOptions, field) == offsetof(readimage::DrawOptions, field) && \
                      sizeof(riDrawOptions::field) == sizeof(readimage::DrawOptions::field),   \
                  "riDrawOptions." #field " is DrawOptions." #field)
// riDrawOptionsInit copies a whole DrawOptions into the host's struct, and FromC copies the other
// way, so the two sizes must agree.
static_assert(sizeof(riDrawOptions) == sizeof(readimage::DrawOptions),
              "riDrawOptions is DrawOptions");
// Equal total sizes would not reveal two fields swapped, so each field's offset and size is
// checked by itself. A field added to both structs needs its own line here.
READIMAGE_SAME_FIELD(size);
READIMAGE_SAME_FIELD(regionX);
READIMAGE_SAME_FIELD(regionY);
READIMAGE_SAME_FIELD(regionWidth);
READIMAGE_SAME_FIELD(regionHeight);
READIMAGE_SAME_FIELD(progress);
READIMAGE_SAME_FIELD(progressUser);
READIMAGE_SAME_FIELD(applyOrientation);
READIMAGE_SAME_FIELD(sampling);
READIMAGE_SAME_FIELD(maxPixels);
READIMAGE_SAME_FIELD(decodingBudget);
READIMAGE_SAME_FIELD(page);
READIMAGE_SAME_FIELD(transparency);
READIMAGE_SAME_FIELD(background);
READIMAGE_SAME_FIELD(applyProfile);
#undef READIMAGE_SAME_FIELD

// The options start as DrawOptions' defaults and keep what the riSet functions store until it is
// set again, across any number of files opened with the same image.
struct riImage {
    CImageFile file;
    readimage::DrawOptions options;
};

// What of CImageFile only its C interface reaches: the UTF-8 paths.
struct CImageFileAccess {
    // Records a refusal made before CImageFile is called at all, so that riGetLastReason and
    // riGetLastReasonDetail can still report it.
    static void Refuse(CImageFile& file, const char* detail) {
        file.SetReason(readimage::Reason::ArgumentRefused, detail);
    }
    static int Open(CImageFile& file, const char* path, const readimage::DrawOptions& options) {
        // The `true` marks the path as UTF-8.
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

// Holds a copy of the host's riDevice, so the function pointers and `user` stay fixed for the
// whole drawing. Neither method tests its pointer before calling it: ThroughDevice builds this
// only when both are set.
class CallbackDevice : public DeviceDriver {
  public:
    explicit CallbackDevice(const riDevice& device) : device_(device) {}

    int SetColor(const DeviceColor* color) override {
        // The cast relies on the seven-byte layout asserted at the top of the file; no colour is
        // converted or copied.
        return device_.setColor(device_.user, reinterpret_cast<const riColor*>(color));
    }
    int DrawLine(double x1, double y1, double x2, double y2) override {
        return device_.drawLine(device_.user, x1, y1, x2, y2);
    }

  private:
    riDevice device_;
};

// A C host's options as the library takes them (null: the defaults), or
// why they are refused.
const char* FromC(const riDrawOptions* given, readimage::DrawOptions* options) {
    *options = readimage::DrawOptions();
    // Null means the library's defaults, not the options stored in the image.
    if (given == nullptr) {
        return nullptr;
    }
    // A size too small to cover the size field itself, such as the 0 of a zeroed struct, cannot
    // tell which fields follow.
    if (given->size < sizeof given->size) {
        return "the options' size is not set (riDrawOptionsInit sets it)";
    }
    // The fields the host's header had; the rest keep their defaults.
    const std::size_t known = given->size < sizeof *options ? given->size : sizeof *options;
    // Copies only the bytes both sides know. A host built with a shorter struct leaves the later
    // fields at the defaults set above; a longer struct has its extra tail ignored.
    std::memcpy(static_cast<void*>(options), given, known);
    // The copy brought in the host's size; it is put back to the full size because every field now
    // holds a value, given or default.
    options->size = sizeof *options;
    // The field is read from the host's struct only if its size reaches past the field's start;
    // otherwise the read could run beyond the host's memory. Values 0 to 2 pass, 3 or -1 is
    // refused.
    if (known > offsetof(riDrawOptions, sampling) && (given->sampling < 0 || given->sampling > 2)) {
        return "no such sampling";
    }
    // The same guard as for sampling: a host whose struct ends before this field is not tested on
    // it and keeps the default.
    if (known > offsetof(riDrawOptions, transparency) &&
        (given->transparency < 0 || given->transparency > 2)) {
        return "no such transparency";
    }
    return nullptr;
}

// Runs `draw` with the host's device as a DeviceDriver (null when it lacks
// a function, which the drawing refuses); a C++ callback's exception ends
// the drawing here, the image saying Interrupted.
template <typename Draw>
int ThroughDevice(const riDevice* device, Draw draw) {
    const bool usable =
        device != nullptr && device->setColor != nullptr && device->drawLine != nullptr;
    // Lives on this stack frame, so the driver pointer given to `draw` is valid only until this
    // function returns.
    std::optional<CallbackDevice> callbacks;
    if (usable) {
        callbacks.emplace(*device);
    }
    // An exception must not unwind into a C caller, so whatever is thrown while drawing, by a
    // callback or by the library, becomes the ordinary failure result 0.
    try {
        return draw(usable ? &*callbacks : nullptr);
    } catch (...) {
        return 0;
    }
}

// Shared by riDispImg and riDispImgEx, which differ only in where the options come from.
int DispImgWith(riImage& image, const char* path, const riDevice* device, double boxWidth,
                double boxHeight, double originX, double originY, int nativeSize,
                const readimage::DrawOptions& options) {
    return ThroughDevice(device, [&](DeviceDriver* d) {
        // Only exactly 1 asks for native size; 2 or -1 counts as 0. This also keeps an int from
        // being cut down to the short that Display takes.
        return CImageFileAccess::Display(image.file, path, d, boxWidth, boxHeight, originX, originY,
                                         nativeSize == 1 ? 1 : 0, options);
    });
}

// Takes no path: it draws the file the image already has open, so an open call comes first.
int DrawOpenedWith(riImage& image, const riDevice* device, double boxWidth, double boxHeight,
                   double originX, double originY, int nativeSize,
                   const readimage::DrawOptions& options) {
    return ThroughDevice(device, [&](DeviceDriver* d) {
        return image.file.DrawOpened(d, boxWidth, boxHeight, originX, originY,
                                     nativeSize == 1 ? 1 : 0, options);
    });
}

// True, the image saying why, when there is no image or its options are
// refused; else `options` are the host's.
bool Refused(riImage* image, const riDrawOptions* given, readimage::DrawOptions* options) {
    // Without an image there is nowhere to record a reason, so the caller learns of this only by
    // the 0 it returns.
    if (image == nullptr) {
        return true;
    }
    // FromC's reasons are string literals, so the text outlives this call.
    if (const char* why = FromC(given, options)) {
        CImageFileAccess::Refuse(image->file, why);
        return true;
    }
    return false;
}

}  // namespace

extern "C" {

READIMAGE_API riImage* riCreate(void) {
    // Gives null when memory runs out instead of throwing. The other functions here accept a null
    // image and answer with 0, null or an empty value.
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
    return image == nullptr ? 0
                            : DispImgWith(*image, path, device, boxWidth, boxHeight, originX,
                                          originY, nativeSize, image->options);
}

READIMAGE_API int riDrawOpened(riImage* image, const riDevice* device, double boxWidth,
                               double boxHeight, double originX, double originY, int nativeSize) {
    return image == nullptr ? 0
                            : DrawOpenedWith(*image, device, boxWidth, boxHeight, originX, originY,
                                             nativeSize, image->options);
}

READIMAGE_API void riDrawOptionsInit(riDrawOptions* options) {
    if (options != nullptr) {
        const readimage::DrawOptions defaults;
        // Copies the defaults with their `size` field, which FromC needs to see set.
        std::memcpy(options, &defaults, sizeof *options);
    }
}

READIMAGE_API int riOpenFileEx(riImage* image, const char* path, const riDrawOptions* given) {
    readimage::DrawOptions options;
    // Refused runs first and fills `options`; the file is opened only if they were accepted.
    return Refused(image, given, &options) ? 0 : CImageFileAccess::Open(image->file, path, options);
}

READIMAGE_API int riDispImgEx(riImage* image, const char* path, const riDevice* device,
                              double boxWidth, double boxHeight, double originX, double originY,
                              int nativeSize, const riDrawOptions* given) {
    readimage::DrawOptions options;
    return Refused(image, given, &options) ? 0
                                           : DispImgWith(*image, path, device, boxWidth, boxHeight,
                                                         originX, originY, nativeSize, options);
}

READIMAGE_API int riDrawOpenedEx(riImage* image, const riDevice* device, double boxWidth,
                                 double boxHeight, double originX, double originY, int nativeSize,
                                 const riDrawOptions* given) {
    readimage::DrawOptions options;
    return Refused(image, given, &options) ? 0
                                           : DrawOpenedWith(*image, device, boxWidth, boxHeight,
                                                            originX, originY, nativeSize, options);
}

READIMAGE_API int riSetRegion(riImage* image, int x, int y, int width, int height) {
    if (image == nullptr) {
        return 0;
    }
    // The region is stored as given, without a check here, and first matters at the next call that
    // uses the stored options.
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
    // Both pointers are kept, not what `user` points to, so the host must keep them usable for as
    // long as calls with the stored options may follow.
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
    // An out-of-range value changes nothing, the background included.
    if (image == nullptr || transparency < 0 || transparency > 2) {
        return 0;
    }
    image->options.transparency = static_cast<readimage::Transparency>(transparency);
    // Keeps the low 24 bits: 0xFF112233 is stored as 0x112233.
    image->options.background = background & 0xFFFFFFu;
    return 1;
}

READIMAGE_API int riSetSampling(riImage* image, int sampling) {
    if (image == nullptr) {
        return 0;
    }
    // Anything but 0 or 2 selects Area and still returns 1, whereas the Ex calls refuse a sampling
    // outside 0 to 2.
    image->options.sampling = sampling == 0   ? readimage::Sampling::Nearest
                              : sampling == 2 ? readimage::Sampling::Fast
                                              : readimage::Sampling::Area;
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
    // The && binds before the ?:, so a null image gives 0 without being read.
    return image != nullptr && image->file.IsOpen() ? 1 : 0;
}

READIMAGE_API int riGetSampleBits(const riImage* image) {
    return image == nullptr ? 0 : image->file.GetSampleBits();
}

READIMAGE_API int riGetFileFacts(const riImage* image, QVRSFileFacts* facts) {
    return image == nullptr || facts == nullptr ? 0 : image->file.GetFileFacts(facts);
}

// riGetProfileInfo copies the struct as raw bytes, which is right only while both layouts match.
static_assert(sizeof(riProfileInfo) == sizeof(readimage::ProfileInfo) &&
                  offsetof(riProfileInfo, why) == offsetof(readimage::ProfileInfo, why) &&
                  offsetof(riProfileInfo, bytes) == offsetof(readimage::ProfileInfo, bytes) &&
                  offsetof(riProfileInfo, data) == offsetof(readimage::ProfileInfo, data),
              "riProfileInfo is ProfileInfo");

READIMAGE_API int riGetProfileInfo(const riImage* image, riProfileInfo* info) {
    // Filled locally first, so the host's struct stays untouched when 0 is returned.
    readimage::ProfileInfo known;
    if (image == nullptr || info == nullptr || image->file.GetProfileInfo(&known) == 0) {
        return 0;
    }
    std::memcpy(static_cast<void*>(info), &known, sizeof *info);
    return 1;
}

READIMAGE_API const unsigned char* riGetExif(const riImage* image, size_t* size) {
    // The library counts in 32 bits and the C interface in size_t, so the count passes through a
    // local. It stays 0 for a null image.
    std::uint32_t bytes = 0;
    const unsigned char* exif = image != nullptr ? image->file.GetExif(&bytes) : nullptr;
    // The host may pass null if it does not want the size.
    if (size != nullptr) {
        *size = bytes;
    }
    return exif;
}

READIMAGE_API int riGetLastReason(const riImage* image) {
    return image == nullptr ? 0 : static_cast<int>(image->file.GetLastReason());
}

READIMAGE_API const char* riGetLastReasonDetail(const riImage* image) {
    // An empty string rather than null, so the host can print the result without a test.
    return image == nullptr ? "" : image->file.GetLastReasonDetail();
}

READIMAGE_API int riGetFailedRows(const riImage* image) {
    return image == nullptr ? 0 : image->file.GetFailedRows();
}

READIMAGE_API int riGetDecodedFailedRows(const riImage* image) {
    return image == nullptr ? 0 : image->file.GetDecodedFailedRows();
}

READIMAGE_API const char* riReasonText(int reason) {
    // Needs no image; the number is cast without a range check, so ReasonText receives whatever
    // the host passed.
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
