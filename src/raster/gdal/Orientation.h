// The orientation tag of a TIFF (tag 274) or of a JPEG's Exif block, which
// the drawing does not apply: read here because GDAL does not report it.
#ifndef QVRS_RASTER_GDAL_ORIENTATION_H
#define QVRS_RASTER_GDAL_ORIENTATION_H

namespace qvrs {

// 2 to 8 when the file asks for a turn or a flip; 0 for none, 1 (as
// stored) or a file without one.
int ReadOrientation(const char* path);

}  // namespace qvrs

#endif
