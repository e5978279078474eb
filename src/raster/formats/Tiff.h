// TIFF: what the library reads of it itself. GDAL does not report the
// orientation tag, which the drawing does not apply but tells a host of.
#ifndef QVRS_RASTER_FORMATS_TIFF_H
#define QVRS_RASTER_FORMATS_TIFF_H

#include <cstddef>
#include <cstdint>

namespace qvrs {

// Tag 274 of the first IFD of the TIFF structure in `t` (a whole TIFF's
// start, or an Exif block): 2 to 8 when it asks for a turn or a flip; 0
// for none, 1 (as stored) or no such tag.
int TiffOrientation(const std::uint8_t* t, std::size_t size);

}  // namespace qvrs

#endif
