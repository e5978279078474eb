// Rows that this library serves itself rather than through GDAL's RasterIO:
// a TIFF's block row held whole (TiffRows.h), a PNG inflated here
// (PngRows.h). A read they cannot answer goes to GDAL, as before, so that
// GDAL still decides what a damaged file gives.
#ifndef QVRS_RASTER_CORE_ROWSOURCE_H
#define QVRS_RASTER_CORE_ROWSOURCE_H

#include <cstddef>
#include <cstdint>

namespace qvrs {

class RowSource {
  public:
    virtual ~RowSource() = default;
    // Copies columns [xOff, xOff + xSize) of row y of presented band `band`
    // to `out`, `pixelSpace` bytes apart; false when it cannot.
    virtual bool Read(int band, int xOff, int y, int xSize, std::uint8_t* out, int pixelSpace) = 0;
    // The `count` rows the caller says it will read, in increasing order: a
    // reader may then decode and hold those alone (any other still reads).
    virtual void Advise(const int* rows, std::size_t count) {
        (void)rows;
        (void)count;
    }
    // The `band` Read takes for the dataset's opacity, or -1 when these
    // rows do not hold it.
    virtual int AlphaBand() const { return -1; }
    // Whether row y is read already, so that Read calls nothing of GDAL's.
    virtual bool Holds(int y) const {
        (void)y;
        return false;
    }
};

}  // namespace qvrs

#endif
