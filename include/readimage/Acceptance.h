// Which opened images CImageFile draws, and as what: the one statement of
// the rule, for the library and for hosts that explain a refusal.
#ifndef READIMAGE_ACCEPTANCE_H
#define READIMAGE_ACCEPTANCE_H

#include <cstdint>

#include "qvRsTypes.h"
#include "readimage/Reason.h"

namespace readimage {

// The pixel layout a band count names.
enum class PixelLayout { None, Palette, Rgb, Cmyk };

constexpr PixelLayout LayoutOf(int bandCount) {
    return bandCount == 1   ? PixelLayout::Palette
           : bandCount == 3 ? PixelLayout::Rgb
           : bandCount == 4 ? PixelLayout::Cmyk
                            : PixelLayout::None;
}

constexpr const char* LayoutName(PixelLayout layout) {
    return layout == PixelLayout::Palette ? "palette"
           : layout == PixelLayout::Rgb   ? "RGB"
           : layout == PixelLayout::Cmyk  ? "CMYK"
                                          : "none";
}

// A sample type in words, as a host would explain a refusal.
constexpr const char* SampleTypeName(QVRSDataType type) {
    return type == QVRS_Byte      ? "8-bit unsigned"
           : type == QVRS_Int8    ? "8-bit signed"
           : type == QVRS_UInt16  ? "16-bit unsigned"
           : type == QVRS_Int16   ? "16-bit signed"
           : type == QVRS_UInt32  ? "32-bit unsigned"
           : type == QVRS_Int32   ? "32-bit signed"
           : type == QVRS_UInt64  ? "64-bit unsigned"
           : type == QVRS_Int64   ? "64-bit signed"
           : type == QVRS_Float32 ? "32-bit floating-point"
           : type == QVRS_Float64 ? "64-bit floating-point"
           : type == QVRS_CInt16 || type == QVRS_CInt32 || type == QVRS_CFloat32 ||
                   type == QVRS_CFloat64
               ? "complex"
               : "mixed or unknown";
}

// An opened image is drawn when it has pixels, 1, 3 or 4 bands (the band
// count as CImageFile keeps it: the low 16 bits, signed) and 8-bit unsigned
// samples: Reason::None. Otherwise the first of NoPixels, BandCount and
// SampleType that applies. A palette image must have its colour table too
// (CImageFile::OpenFile asks for it: Reason::NoColourTable).
constexpr Reason RefusalOf(std::int32_t rowCount, std::int32_t colCount, std::int16_t bandCount,
                           QVRSDataType dataType) {
    return colCount < 1 || rowCount < 1               ? Reason::NoPixels
           : LayoutOf(bandCount) == PixelLayout::None ? Reason::BandCount
           : dataType != QVRS_Byte                    ? Reason::SampleType
                                                      : Reason::None;
}

}  // namespace readimage

#endif
