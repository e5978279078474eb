#include "Refusal.h"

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

std::string Why(const CImageFile& image) {
    const readimage::Reason reason = image.GetLastReason();
    const std::string text = CImageFile::ReasonText(reason);
    switch (reason) {
        case readimage::Reason::BandCount: {
            const int bands = image.GetBandCount();
            return std::to_string(bands) + (bands == 1 ? " band: " : " bands: ") + text;
        }
        case readimage::Reason::SampleType:
            return std::string(TypeName(image.GetDataType())) + " samples: " + text;
        case readimage::Reason::Damaged:
            return text + " (" + std::to_string(image.GetFailedRows()) +
                   (image.GetFailedRows() == 1 ? " row)" : " rows)");
        default:
            return text;
    }
}

std::optional<std::string> Check(CImageFile& image, const std::string& path) {
    if (image.OpenFile(path.c_str()) == 1) {
        return std::nullopt;
    }
    return path + ": " + Why(image);
}

}  // namespace cli
