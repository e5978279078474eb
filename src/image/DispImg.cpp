// Placement: the output size for a box or native size, then one drawing.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "Orientation.h"
#include "qvRsImgIOMinDep.h"
#include "readimage/Acceptance.h"
#include "readimage/ImageFile.h"
#include "readimage/Placement.h"

namespace {

// The drawing counts i = 0, 1, ... while i < extent, so an extent above
// INT32_MAX would take its counter past its range.
bool IsDrawableExtent(double extent) {
    return std::isfinite(extent) && extent <= std::numeric_limits<std::int32_t>::max();
}

// The options a host passed, the fields its header did not have (beyond
// its `size`) left at their defaults.
readimage::DrawOptions Known(const readimage::DrawOptions& given) {
    readimage::DrawOptions known;
    const std::size_t n = given.size < sizeof known ? given.size : sizeof known;
    if (n >= sizeof known.size) {
        std::memcpy(static_cast<void*>(&known), &given, n);
    }
    known.size = sizeof known;
    return known;
}

// Most a turned or mirrored picture may hold: a 48-megapixel RGB photo
// (144 MiB) fits.
constexpr long long kMaxTurnedBytes = 256LL << 20;

struct CloseOnExit {
    CImageFile& image;
    ~CloseOnExit() { image.CloseFile(); }
};

}  // namespace

int CImageFile::DispImg(const char* fileName, DeviceDriver* device, double boxWidth,
                        double boxHeight, double originX, double originY, short nativeSize) {
    return Display(fileName, false, device, boxWidth, boxHeight, originX, originY, nativeSize);
}

int CImageFile::DispImg(const char* fileName, DeviceDriver* device, double boxWidth,
                        double boxHeight, double originX, double originY, short nativeSize,
                        const readimage::DrawOptions& options) {
    return Display(fileName, false, device, boxWidth, boxHeight, originX, originY, nativeSize,
                   options);
}

int CImageFile::Display(const char* fileName, bool utf8, DeviceDriver* device, double boxWidth,
                        double boxHeight, double originX, double originY, short nativeSize,
                        const readimage::DrawOptions& given) {
    readimage::DrawOptions options = Known(given);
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

    return Draw(device, boxWidth, boxHeight, originX, originY, nativeSize, options);
}

int CImageFile::GetShownOrientation(const readimage::DrawOptions& given) const {
    const readimage::DrawOptions options = Known(given);
    QVRSFileFacts facts{};
    if (options.applyOrientation == 0 || GetFileFacts(&facts) != 1 || facts.orientation < 2 ||
        facts.orientation > 8) {
        return 1;
    }
    const double bytes = static_cast<double>(colCount) * rowCount * bandCount;
    return bytes <= static_cast<double>(kMaxTurnedBytes) ? facts.orientation : 1;
}

int CImageFile::DrawOpened(DeviceDriver* device, double boxWidth, double boxHeight, double originX,
                           double originY, short nativeSize, const readimage::DrawOptions& given) {
    dispWidth = boxWidth;
    dispHeight = boxHeight;
    failedRows = 0;
    if (boxWidth <= 0.0 || boxHeight <= 0.0 || device == nullptr || dataset == nullptr) {
        SetReason(readimage::Reason::ArgumentRefused, !(boxWidth > 0.0) || !(boxHeight > 0.0)
                                                          ? "a box side is not above 0"
                                                      : device == nullptr ? "no device"
                                                                          : "no image is open");
        return 0;
    }
    // Only an image OpenFile accepted is drawn; a refused one stays refused.
    const readimage::Reason refusal = readimage::RefusalOf(rowCount, colCount, bandCount, dataType);
    if (refusal != readimage::Reason::None) {
        SetReason(refusal);
        return 0;
    }
    return Draw(device, boxWidth, boxHeight, originX, originY, nativeSize, Known(given));
}

int CImageFile::Draw(DeviceDriver* device, double boxWidth, double boxHeight, double originX,
                     double originY, short nativeSize, readimage::DrawOptions options) {
    // The orientation applied, where asked and where the file has one: a
    // turn holds the picture, within the budget.
    const int orientation = GetShownOrientation(options);
    QVRSFileFacts facts{};
    const char* notApplied =
        orientation == 1 && options.applyOrientation != 0 && GetFileFacts(&facts) == 1 &&
                facts.orientation >= 2 && facts.orientation <= 8
            ? "drawn as stored: the orientation tag needs the picture held, over 256 MiB"
            : "";
    const std::int32_t shownWidth = readimage::Turns(orientation) ? rowCount : colCount;
    const std::int32_t shownHeight = readimage::Turns(orientation) ? colCount : rowCount;

    // A region is drawn as the image would be; the whole picture without one.
    if (options.regionWidth == 0 || options.regionHeight == 0) {
        options.regionX = 0;
        options.regionY = 0;
        options.regionWidth = shownWidth;
        options.regionHeight = shownHeight;
    } else if (options.regionX < 0 || options.regionY < 0 || options.regionWidth < 0 ||
               options.regionHeight < 0 || options.regionX > shownWidth - options.regionWidth ||
               options.regionY > shownHeight - options.regionHeight) {
        char detail[128];
        std::snprintf(detail, sizeof detail,
                      "the region %d,%d %d x %d is not within the %d x %d "
                      "picture",
                      options.regionX, options.regionY, options.regionWidth, options.regionHeight,
                      shownWidth, shownHeight);
        SetReason(readimage::Reason::ArgumentRefused, detail);
        return 0;
    }
    const readimage::OutputSize size = readimage::OutputSizeOf(
        options.regionWidth, options.regionHeight, boxWidth, boxHeight, nativeSize);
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
    if (DrawImgData(device, originX, originY, options, orientation) == 0) {
        return 0;
    }
    if (failedRows > 0) {
        char detail[96];
        std::snprintf(detail, sizeof detail, "%ld of %d rows could not be read",
                      static_cast<long>(failedRows), rowCount);
        SetReason(readimage::Reason::Damaged, detail);
        return 0;
    }
    SetReason(readimage::Reason::None, notApplied);
    return 1;
}
