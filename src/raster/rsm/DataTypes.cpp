/*
 * Translates sample types between the interface's codes and GDAL's by searching one table in
 * either direction, so a type added there is known to both. A type without a row becomes the other
 * side's unknown value.
 */
#include "DataTypes.h"

namespace qvrs {
namespace {

struct TypePair {
    QVRSDataType ours;
    GDALDataType gdal;
};

// Signed bytes are told apart by metadata, not by GDAL's type (see Present.cpp).
constexpr TypePair kTypes[] = {
    {QVRS_Byte, GDT_Byte},         {QVRS_UInt16, GDT_UInt16},     {QVRS_Int16, GDT_Int16},
    {QVRS_UInt32, GDT_UInt32},     {QVRS_Int32, GDT_Int32},       {QVRS_Float32, GDT_Float32},
    {QVRS_Float64, GDT_Float64},   {QVRS_CInt16, GDT_CInt16},     {QVRS_CInt32, GDT_CInt32},
    {QVRS_CFloat32, GDT_CFloat32}, {QVRS_CFloat64, GDT_CFloat64}, {QVRS_UInt64, GDT_UInt64},
    {QVRS_Int64, GDT_Int64},
};

}  // namespace

GDALDataType ToGdalType(QVRSDataType type) {
    for (const TypePair& p : kTypes) {
        if (p.ours == type) {
            return p.gdal;
        }
    }
    return GDT_Unknown;
}

// Signed bytes stored as GDT_Byte come out as QVRS_Byte, so BandType in Present.cpp checks the
// metadata before calling this.
QVRSDataType FromGdalType(GDALDataType type) {
    for (const TypePair& p : kTypes) {
        if (p.gdal == type) {
            return p.ours;
        }
    }
    return QVRS_Unknown;
}

int SampleBytes(QVRSDataType type) {
    const GDALDataType gdalType = ToGdalType(type);
    // Unlisted types are answered here, without asking GDAL for a size.
    return gdalType == GDT_Unknown ? 0 : GDALGetDataTypeSizeBytes(gdalType);
}

}  // namespace qvrs
