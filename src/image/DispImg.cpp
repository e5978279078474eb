// Placement: the output size for a box or native size, then one drawing.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "KnownOptions.h"
#include "Orientation.h"
#include "Sampling.h"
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

// Most a turned or mirrored picture may hold: a 48-megapixel RGB photo
// (144 MiB) fits. A host's decoding budget may lower it.
constexpr long long kMaxTurnedBytes = 256LL << 20;

long long TurnBudget(const readimage::DrawOptions& options) {
    return options.decodingBudget > 0 && options.decodingBudget < kMaxTurnedBytes
               ? options.decodingBudget
               : kMaxTurnedBytes;
}

// The orientation tag a drawing of `image` with `options` asks for: 2 to 8,
// or 0 when not asked or the file has none.
int AskedOrientation(const CImageFile& image, const readimage::DrawOptions& options) {
    QVRSFileFacts facts{};
    return options.applyOrientation != 0 && image.GetFileFacts(&facts) == 1 &&
                   facts.orientation >= 2 && facts.orientation <= 8
               ? facts.orientation
               : 0;
}

// Why a drawing's arguments are refused, or null: a box side not above 0
// first (one that is not a number passes, to be refused as an output size
// unless something is `missing`), then an origin that is not a finite
// number (every coordinate the device is given would be none), then what
// `missing` names.
const char* RefusedArgument(double boxWidth, double boxHeight, double originX, double originY,
                            const char* missing) {
    const bool notAbove = !(boxWidth > 0.0) || !(boxHeight > 0.0);
    if (boxWidth <= 0.0 || boxHeight <= 0.0 || (notAbove && missing != nullptr)) {
        return "a box side is not above 0";
    }
    if (!std::isfinite(originX) || !std::isfinite(originY)) {
        return "the origin is not a finite number";
    }
    return missing;
}

struct CloseOnExit {
    CImageFile& image;
    ~CloseOnExit() { image.CloseFile(); }
};

// A dataset of the drawing's own, closed when it ends (null for none).
struct OwnDataset {
    void* handle = nullptr;
    ~OwnDataset() {
        if (handle != nullptr) {
            rsmClose(handle);
        }
    }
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
    readimage::DrawOptions options = readimage::KnownOptions(given);
    dispWidth = boxWidth;
    dispHeight = boxHeight;
    failedRows = 0;
    decodedFailedRows = 0;
    if (const char* why = RefusedArgument(boxWidth, boxHeight, originX, originY,
                                          fileName == nullptr ? "no file name"
                                          : device == nullptr ? "no device"
                                                              : nullptr)) {
        SetReason(readimage::Reason::ArgumentRefused, why);
        return 0;
    }
    if (Open(fileName, utf8, options) == 0) {
        return 0;
    }
    // Closed on every way out, an exception from the device included.
    const CloseOnExit closing{*this};

    return Draw(device, boxWidth, boxHeight, originX, originY, nativeSize, options);
}

int CImageFile::GetShownOrientation(const readimage::DrawOptions& options) const {
    const readimage::DrawOptions known = readimage::KnownOptions(options);
    const int asked = AskedOrientation(*this, known);
    // The held picture keeps the opacity beside the bands where it is drawn.
    const int planes =
        bandCount + (asked != 0 && known.transparency != readimage::Transparency::Ignored &&
                             rsmGetAlphaBand(dataset) != nullptr
                         ? 1
                         : 0);
    const double bytes = static_cast<double>(colCount) * rowCount * planes;
    return asked != 0 && bytes <= static_cast<double>(TurnBudget(known)) ? asked : 1;
}

int CImageFile::GetPicture(const readimage::DrawOptions& given, readimage::Picture* picture) const {
    const readimage::DrawOptions options = readimage::KnownOptions(given);
    const int orientation = IsOpen() ? GetShownOrientation(options) : 1;
    const bool turns = readimage::Turns(orientation);
    const std::int32_t width = IsOpen() ? (turns ? rowCount : colCount) : 0;
    const std::int32_t height = IsOpen() ? (turns ? colCount : rowCount) : 0;
    // A region is drawn as the image would be; the whole picture without one.
    if (options.regionWidth == 0 || options.regionHeight == 0) {
        *picture = {orientation, width, height, 0, 0, width, height};
        return 1;
    }
    *picture = {orientation,         width,           height,
                options.regionX,     options.regionY, options.regionWidth,
                options.regionHeight};
    return options.regionX >= 0 && options.regionY >= 0 && options.regionWidth >= 0 &&
                   options.regionHeight >= 0 && options.regionX <= width - options.regionWidth &&
                   options.regionY <= height - options.regionHeight
               ? 1
               : 0;
}

int CImageFile::DrawOpened(DeviceDriver* device, double boxWidth, double boxHeight, double originX,
                           double originY, short nativeSize, const readimage::DrawOptions& given) {
    dispWidth = boxWidth;
    dispHeight = boxHeight;
    failedRows = 0;
    decodedFailedRows = 0;
    if (const char* why = RefusedArgument(boxWidth, boxHeight, originX, originY,
                                          device == nullptr    ? "no device"
                                          : dataset == nullptr ? "no image is open"
                                                               : nullptr)) {
        SetReason(readimage::Reason::ArgumentRefused, why);
        return 0;
    }
    // Only an image OpenFile accepted is drawn; a refused one stays refused.
    const readimage::Reason refusal = readimage::RefusalOf(rowCount, colCount, bandCount, dataType);
    if (refusal != readimage::Reason::None) {
        SetReason(refusal);
        return 0;
    }
    return Draw(device, boxWidth, boxHeight, originX, originY, nativeSize,
                readimage::KnownOptions(given));
}

int CImageFile::Draw(DeviceDriver* device, double boxWidth, double boxHeight, double originX,
                     double originY, short nativeSize, readimage::DrawOptions options) {
    // The orientation applied, where asked and where the file has one (a
    // turn holds the picture, within the budget), and the region drawn.
    readimage::Picture picture;
    const bool within = GetPicture(options, &picture) == 1;
    const int orientation = picture.orientation;
    const char* notApplied =
        orientation == 1 && AskedOrientation(*this, options) != 0
            ? "drawn as stored: the orientation tag needs the picture held, over the budget"
            : "";
    if (!within) {
        char detail[128];
        std::snprintf(detail, sizeof detail,
                      "the region %d,%d %d x %d is not within the %d x %d "
                      "picture",
                      options.regionX, options.regionY, options.regionWidth, options.regionHeight,
                      picture.shownWidth, picture.shownHeight);
        SetReason(readimage::Reason::ArgumentRefused, detail);
        return 0;
    }
    options.regionX = picture.regionX;
    options.regionY = picture.regionY;
    options.regionWidth = picture.regionWidth;
    options.regionHeight = picture.regionHeight;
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

    // Fast sampling averages the picture its decoder shrinks, where it can
    // and the whole picture is drawn (a region's edges may cut the blocks
    // the decoder averages).
    OwnDataset shrunk;
    const bool whole =
        picture.regionWidth == picture.shownWidth && picture.regionHeight == picture.shownHeight;
    if (options.sampling == readimage::Sampling::Fast && whole) {
        const int factor =
            readimage::ShrinkFactor(picture.shownWidth, picture.shownHeight, dispWidth, dispHeight);
        shrunk.handle = factor > 1 ? rsmOpenReduced(dataset, factor) : nullptr;
        if (shrunk.handle != nullptr) {
            const bool turns = readimage::Turns(orientation);
            options.regionWidth =
                turns ? rsmGetRasterYSize(shrunk.handle) : rsmGetRasterXSize(shrunk.handle);
            options.regionHeight =
                turns ? rsmGetRasterXSize(shrunk.handle) : rsmGetRasterYSize(shrunk.handle);
        }
    }
    void* const source = shrunk.handle != nullptr ? shrunk.handle : dataset;

    // A drawing that could not start, or that drew rows it could not read,
    // is a failure, though the device has had every call for the rows.
    // Left as it is when the device ends the drawing by throwing.
    SetReason(readimage::Reason::Interrupted, "the device stopped the drawing");
    char profileNote[160] = "";
    if (DrawImgData(device, source, originX, originY, options, orientation, profileNote,
                    sizeof profileNote) == 0) {
        return 0;
    }
    if (failedRows > 0) {
        char detail[160];
        const int rows = source == dataset ? rowCount : rsmGetRasterYSize(source);
        if (decodedFailedRows == failedRows) {
            std::snprintf(detail, sizeof detail,
                          "%ld of %d rows are damaged, drawn as the decoder made them out",
                          static_cast<long>(failedRows), rows);
        } else if (decodedFailedRows > 0) {
            std::snprintf(detail, sizeof detail,
                          "%ld of %d rows could not be read (%ld of them drawn as the decoder made "
                          "them out)",
                          static_cast<long>(failedRows), rows,
                          static_cast<long>(decodedFailedRows));
        } else {
            std::snprintf(detail, sizeof detail, "%ld of %d rows could not be read",
                          static_cast<long>(failedRows), rows);
        }
        SetReason(readimage::Reason::Damaged, detail);
        return 0;
    }
    char detail[sizeof lastDetail];
    if (profileNote[0] != '\0') {
        std::snprintf(detail, sizeof detail, "%s%sdrawn in its stored colours: %s", notApplied,
                      *notApplied != '\0' ? "; " : "", profileNote);
        notApplied = detail;
    }
    SetReason(readimage::Reason::None, notApplied);
    return 1;
}
