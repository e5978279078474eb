// Colour tables as the caller reads them: always RGB entries.
#ifndef QVRS_RASTER_RSM_COLOURTABLES_H
#define QVRS_RASTER_RSM_COLOURTABLES_H

#include <gdal.h>

#include <vector>

#include "Dataset.h"

namespace qvrs {

// Fills `table` with the RGB form of the first presented band's colour
// table, or with its grey table; false when there is none. Must run inside
// a GdalCallScope.
bool LoadColourTable(const Dataset& dataset, ColourTable& table);

// The RGB form of a GDAL colour table (RGB, grey or CMYK entries); false for
// interpretations that cannot be converted faithfully (HLS).
bool ToRgbEntries(GDALColorTableH gdalTable, std::vector<QVRSColorEntry>& entries);

}  // namespace qvrs

#endif
