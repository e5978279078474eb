// Placement: the output size for a box or native size, then one drawing.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "readimage/ImageFile.h"
#include "readimage/Placement.h"

namespace {

// The drawing counts i = 0, 1, ... while i < extent, so an extent above
// INT32_MAX would take its counter past its range.
bool IsDrawableExtent(double extent) {
    return std::isfinite(extent) && extent <= std::numeric_limits<std::int32_t>::max();
}

struct CloseOnExit {
    CImageFile& image;
    ~CloseOnExit() { image.CloseFile(); }
};

}  // namespace

int CImageFile::DispImg(const char* fileName, DeviceDriver* device, double boxWidth,
                        double boxHeight, double originX, double originY, short nativeSize) {
    return Display(fileName, false, device, boxWidth, boxHeight, originX, originY, nativeSize);
}

int CImageFile::Display(const char* fileName, bool utf8, DeviceDriver* device, double boxWidth,
                        double boxHeight, double originX, double originY, short nativeSize) {
    dispWidth = boxWidth;
    dispHeight = boxHeight;
    failedRows = 0;
    if (boxWidth <= 0.0 || boxHeight <= 0.0 || fileName == nullptr || device == nullptr) {
        SetReason(readimage::Reason::ArgumentRefused, !(boxWidth > 0.0) || !(boxHeight > 0.0)
                                                          ? "a box side is not above 0"
                                                      : fileName == nullptr ? "no file name"
                                                                            : "no device");
        return 0;
    }
    if (Open(fileName, utf8) == 0) {
        return 0;
    }
    // Closed on every way out, an exception from the device included.
    const CloseOnExit closing{*this};

    const readimage::OutputSize size =
        readimage::OutputSizeOf(colCount, rowCount, boxWidth, boxHeight, nativeSize);
    dispWidth = size.width;
    dispHeight = size.height;

    // An infinite or not-a-number box survives the tests above; its output
    // size would loop without end or run the counters past their range.
    if (!IsDrawableExtent(dispWidth) || !IsDrawableExtent(dispHeight)) {
        char detail[96];
        std::snprintf(detail, sizeof detail, "%g x %g units", dispWidth, dispHeight);
        SetReason(readimage::Reason::OutputTooLarge, detail);
        return 0;
    }

    // A drawing that could not start, or that drew rows it could not read,
    // is a failure, though the device has had every call for the rows.
    // Left as it is when the device ends the drawing by throwing.
    SetReason(readimage::Reason::Interrupted, "the device stopped the drawing");
    if (DrawImgData(device, originX, originY) == 0) {
        return 0;
    }
    if (failedRows > 0) {
        char detail[96];
        std::snprintf(detail, sizeof detail, "%ld of %d rows could not be read",
                      static_cast<long>(failedRows), rowCount);
        SetReason(readimage::Reason::Damaged, detail);
        return 0;
    }
    SetReason(readimage::Reason::None);
    return 1;
}
