#include "Refusal.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "readimage/Acceptance.h"

namespace cli {

const char* TypeName(QVRSDataType type) {
    switch (type) {
        case QVRS_Byte:
            return "8-bit unsigned";
        case QVRS_Int8:
            return "8-bit signed";
        case QVRS_UInt16:
            return "16-bit unsigned";
        case QVRS_Int16:
            return "16-bit signed";
        case QVRS_UInt32:
            return "32-bit unsigned";
        case QVRS_Int32:
            return "32-bit signed";
        case QVRS_UInt64:
            return "64-bit unsigned";
        case QVRS_Int64:
            return "64-bit signed";
        case QVRS_Float32:
            return "32-bit floating-point";
        case QVRS_Float64:
            return "64-bit floating-point";
        case QVRS_CInt16:
        case QVRS_CInt32:
        case QVRS_CFloat32:
        case QVRS_CFloat64:
            return "complex";
        default:
            return "mixed or unknown";
    }
}

std::string Refusal(const CImageFile& image) {
    const int bands = image.GetBandCount();
    switch (readimage::RefusalOf(image.GetRowCount(), image.GetColCount(), image.GetBandCount(),
                                 image.GetDataType())) {
        case readimage::Refusal::NoPixels:
            return "the image has no pixels";
        case readimage::Refusal::BandCount:
            return std::to_string(bands) + (bands == 1 ? " band" : " bands") +
                   ": only 1 (palette), 3 (RGB) or 4 (CMYK) are drawn";
        case readimage::Refusal::SampleType:
            return std::string(TypeName(image.GetDataType())) +
                   " samples: only 8-bit unsigned samples are drawn";
        case readimage::Refusal::None:
            break;
    }
    return "";
}

namespace {

std::string OpenFailure(const std::string& path) {
    if (access(path.c_str(), F_OK) != 0) {
        return path + ": " + std::strerror(errno);
    }
    if (access(path.c_str(), R_OK) != 0) {
        return path + ": permission denied";
    }
    return path + ": not an image file that can be read (or not a plain local file)";
}

}  // namespace

std::optional<std::string> Check(CImageFile& image, const std::string& path) {
    if (image.OpenFile(path.c_str()) == 1) {
        return std::nullopt;
    }
    if (!image.IsOpen()) {
        return OpenFailure(path);
    }
    return path + ": " + Refusal(image);
}

}  // namespace cli
