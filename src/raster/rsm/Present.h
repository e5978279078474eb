// How a file's pixels are presented to the caller: which GDAL dataset is
// opened for it, which of its bands are handed out, and how they are read.
#ifndef QVRS_RASTER_RSM_PRESENT_H
#define QVRS_RASTER_RSM_PRESENT_H

#include <string>

#include "Dataset.h"
#include "Format.h"
#include "qvRsImgIOMinDep.h"

namespace qvrs {

// The formats opened, short names separated by spaces.
const char* Formats();
// Format `index` of those, null past the last.
const QVRSFormatInfo* FormatInfo(int index);

// Opens the dataset's input with the file-based raster drivers only, from
// what one look at it found, and fills `dataset` with its image `page`
// (from 1); QVRS_NoReason, or why the file is not opened, with `detail`
// saying more where it can. Must run inside a GdalCallScope.
QVRSReason OpenPresented(const Look& look, int page, Dataset& dataset, std::string* detail);

// Presents into `reduced` the picture of `full` its decoder gives shrunk by
// `factor` (2, 4, 8): what the format decodes, with full's facts, profile
// and Exif; QVRS_Unsupported where its decoder cannot.
QVRSReason PresentReduced(const Dataset& full, int factor, Dataset& reduced, std::string* detail);

}  // namespace qvrs

#endif
