// Reading presented bands into the caller's buffer with the caller's
// spacings, each through its source (BandPixels.h), and the transforms of
// GDAL's samples that presenting a file adds.
#ifndef QVRS_RASTER_RSM_BANDREAD_H
#define QVRS_RASTER_RSM_BANDREAD_H

#include <gdal.h>

#include <cstdint>
#include <memory>

#include "Dataset.h"

namespace qvrs {

// A band of 9 to 16 bits, or of bytes of a lower depth, presented as bytes:
// v becomes round(v * 255 / max), after its two bytes are swapped back
// where GDAL delivers them `swapped`.
std::unique_ptr<BandPixels> ScaledToBytes(GDALRasterBandH band, int max, bool swapped = false);

// Band `colour` (its own reader taken over, else GDAL's bytes), stored
// premultiplied by the opacity `alpha` (read through `alphaPixels` where
// set, else as GDAL's bytes), divided by it again.
std::unique_ptr<BandPixels> UnpremultipliedBy(Band& colour, GDALRasterBandH alpha,
                                              std::unique_ptr<BandPixels> alphaPixels);

// Reads a window of one presented band through its source. Spacings are
// GDAL's (0 = packed).
// False when the read fails; the buffer is then left for the caller to
// clear.
bool ReadBand(Band& band, int xOff, int yOff, int xSize, int ySize, void* buffer, int bufXSize,
              int bufYSize, GDALDataType type, int pixelSpace, int lineSpace);

// Reads a row of bytes that the dataset's held rows hold already, as the
// band is presented: nothing of GDAL's is called. False when they do not
// hold it (the read is then for ReadBand).
bool ReadHeldAlready(Band& band, int xOff, int yOff, int xSize, int ySize, void* buffer,
                     int bufXSize, int bufYSize, GDALDataType type, int pixelSpace);

// Reads a window of the listed presented bands (numbered from 1; null: the
// first bandCount). Bands of GDAL's samples as they stand go to GDAL in one
// call, but for a row the held rows may give.
bool ReadBands(Dataset& dataset, int xOff, int yOff, int xSize, int ySize, void* buffer,
               int bufXSize, int bufYSize, GDALDataType type, int bandCount, const int* bandList,
               int pixelSpace, int lineSpace, int bandSpace);

// Zeros where the caller's samples would have gone, whatever the spacing,
// so that a failed read leaves nothing stale or uninitialised.
void ZeroFootprint(void* buffer, int bufXSize, int bufYSize, int bandCount, int sampleBytes,
                   std::int64_t pixelSpace, std::int64_t lineSpace, std::int64_t bandSpace);

}  // namespace qvrs

#endif
