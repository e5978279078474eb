// The C interface (ReadImage.h) in the shape of CImageFile and DeviceDriver,
// header-only, for C++ hosts built with a compiler other than the
// library's (MSVC against the Windows DLL): everything here is compiled
// by the host, and only the C interface crosses into the library. Every
// call, pixel and result is riDispImg's, so CImageFile's.
//
// A device's exception does not cross the library: it is held, the
// drawing is cancelled at its next progress point (every 16 output rows), and
// DispImg or DrawOpened throws it again once the library has returned.
#ifndef READIMAGE_READIMAGECPP_H
#define READIMAGE_READIMAGECPP_H

#include <cstring>
#include <exception>
#include <utility>

#include "readimage/DrawOptions.h"
#include "readimage/ReadImage.h"
#include "readimage/Reason.h"

namespace readimage {
namespace c {

// DeviceDriver's two operations, with the C record (riColor is
// DeviceColor's seven bytes, in the same order).
class Device {
  public:
    virtual ~Device() = default;
    virtual int SetColor(const riColor* color) = 0;
    virtual int DrawLine(double x1, double y1, double x2, double y2) = 0;
};

class Image {
  public:
    Image() : image_(riCreate()) {}
    ~Image() { riDestroy(image_); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    Image(Image&& other) noexcept : image_(std::exchange(other.image_, nullptr)) {}
    Image& operator=(Image&& other) noexcept {
        std::swap(image_, other.image_);
        return *this;
    }

    // Whether the image could be created (false only when out of memory).
    explicit operator bool() const { return image_ != nullptr; }

    // Paths are UTF-8 on every system. The options' page and limits apply.
    int OpenFile(const char* path, const DrawOptions& options = DrawOptions()) {
        const riDrawOptions c = ToC(options);
        return riOpenFileEx(image_, path, &c);
    }
    int CloseFile() { return riCloseFile(image_); }

    // DispImg and DrawOpened with the options of DrawOptions.h, for this
    // call alone.
    int DispImg(const char* path, Device* device, double boxWidth, double boxHeight, double originX,
                double originY, short nativeSize, const DrawOptions& options = DrawOptions()) {
        return Draw(device, options, [&](const riDevice* d, const riDrawOptions* c) {
            return riDispImgEx(image_, path, d, boxWidth, boxHeight, originX, originY, nativeSize,
                               c);
        });
    }
    int DrawOpened(Device* device, double boxWidth, double boxHeight, double originX,
                   double originY, short nativeSize, const DrawOptions& options = DrawOptions()) {
        return Draw(device, options, [&](const riDevice* d, const riDrawOptions* c) {
            return riDrawOpenedEx(image_, d, boxWidth, boxHeight, originX, originY, nativeSize, c);
        });
    }

    int GetRowCount() const { return riGetRowCount(image_); }
    int GetColCount() const { return riGetColCount(image_); }
    QVRSDataType GetDataType() const { return riGetDataType(image_); }
    int GetBandCount() const { return riGetBandCount(image_); }
    double GetDispWidth() const { return riGetDispWidth(image_); }
    double GetDispHeight() const { return riGetDispHeight(image_); }
    bool IsOpen() const { return riIsOpen(image_) == 1; }
    int GetSampleBits() const { return riGetSampleBits(image_); }
    int GetFileFacts(QVRSFileFacts* facts) const { return riGetFileFacts(image_, facts); }
    Reason GetLastReason() const { return static_cast<Reason>(riGetLastReason(image_)); }
    const char* GetLastReasonDetail() const { return riGetLastReasonDetail(image_); }
    int GetFailedRows() const { return riGetFailedRows(image_); }
    int GetDecodedFailedRows() const { return riGetDecodedFailedRows(image_); }

    static const char* ReasonText(Reason reason) { return riReasonText(static_cast<int>(reason)); }
    static const char* Formats() { return riFormats(); }
    static const QVRSFormatInfo* FormatInfo(int index) { return riFormatInfo(index); }
    static const char* Version() { return riVersion(); }

  private:
    // What the library calls back: the host's device, its progress, and an
    // exception either threw, held until the library returns.
    struct Call {
        Device* device;
        ProgressFn progress;
        void* progressUser;
        std::exception_ptr thrown;
    };

    // `host()`'s answer, or 0 once the host has thrown (the exception
    // held, never let into the library).
    template <typename Host>
    static int Guarded(void* user, Host host) {
        auto* call = static_cast<Call*>(user);
        if (call->thrown) {
            return 0;
        }
        try {
            return host(*call);
        } catch (...) {
            call->thrown = std::current_exception();
            return 0;
        }
    }
    static int SetColorOf(void* user, const riColor* color) {
        return Guarded(user, [&](Call& call) { return call.device->SetColor(color); });
    }
    static int DrawLineOf(void* user, double x1, double y1, double x2, double y2) {
        return Guarded(user, [&](Call& call) { return call.device->DrawLine(x1, y1, x2, y2); });
    }
    static int ProgressOf(double fraction, void* user) {
        return Guarded(user, [&](Call& call) {
            return call.progress == nullptr ? 1 : call.progress(fraction, call.progressUser);
        });
    }

    // The options as the C interface takes them: the same fields in the
    // same layout (checked where the library is built).
    static riDrawOptions ToC(const DrawOptions& options) {
        static_assert(sizeof(riDrawOptions) == sizeof(DrawOptions), "riDrawOptions is DrawOptions");
        riDrawOptions c;
        std::memcpy(&c, &options, sizeof c);
        c.size = sizeof c;
        return c;
    }

    template <typename Run>
    int Draw(Device* device, const DrawOptions& options, Run run) {
        Call call{device, options.progress, options.progressUser, nullptr};
        riDrawOptions c = ToC(options);
        // Always told of progress, so that a held exception cancels.
        c.progress = ProgressOf;
        c.progressUser = &call;
        const riDevice callbacks{&call, SetColorOf, DrawLineOf};
        const int drawn = run(device != nullptr ? &callbacks : nullptr, &c);
        if (call.thrown) {
            std::rethrow_exception(call.thrown);
        }
        return drawn;
    }

    riImage* image_;
};

}  // namespace c
}  // namespace readimage

#endif
