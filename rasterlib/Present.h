// How a file's pixels are presented to the caller: which GDAL dataset is
// opened for it, which of its bands are handed out, and as what colour table.
#ifndef QVRS_RASTERLIB_PRESENT_H
#define QVRS_RASTERLIB_PRESENT_H

#include <gdal.h>

#include "Dataset.h"

namespace qvrs {

GDALDataType ToGdalType(QVRSDataType type);
QVRSDataType FromGdalType(GDALDataType type);

// Opens `path` with the file-based raster drivers only and fills `dataset`.
// Must run inside a GdalCallScope.
bool OpenPresented(const char* path, Dataset& dataset);

// Fills `table` with the RGB form of the first presented band's colour
// table, or with its grey table; false when there is none. Must run inside
// a GdalCallScope.
bool LoadColorTable(const Dataset& dataset, ColorTable& table);

// The RGB form of a GDAL colour table (RGB, grey or CMYK entries); false for
// interpretations that cannot be converted faithfully (HLS).
bool ToRgbEntries(GDALColorTableH gdalTable, std::vector<QVRSColorEntry>& entries);

// Reads a window of one presented band as the caller sees it. Spacings are
// GDAL's (0 = packed). False when the read fails; the buffer is then left
// for the caller to clear.
bool ReadBand(Band& band, int xOff, int yOff, int xSize, int ySize, void* buffer, int bufXSize,
              int bufYSize, GDALDataType type, int pixelSpace, int lineSpace);

}  // namespace qvrs

#endif
