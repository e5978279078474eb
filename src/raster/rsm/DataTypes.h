// Sample types: the interface's codes and GDAL's, one to one.
#ifndef QVRS_RASTER_RSM_DATATYPES_H
#define QVRS_RASTER_RSM_DATATYPES_H

#include <gdal.h>

#include "qvRsTypes.h"

namespace qvrs {

// GDT_Unknown for codes GDAL has no type for (QVRS_Int8, QVRS_Unknown).
GDALDataType ToGdalType(QVRSDataType type);
// QVRS_Unknown for GDAL types the interface has no code for.
QVRSDataType FromGdalType(GDALDataType type);
// Bytes per sample; 0 for QVRS_Unknown and QVRS_Int8.
int SampleBytes(QVRSDataType type);

}  // namespace qvrs

#endif
