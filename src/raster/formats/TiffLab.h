// A TIFF of CIELab or ICC Lab colour (photometric 8 or 9, 8 bits a
// sample), read raw from GDAL and presented as sRGB: D50 Lab converted
// through Little CMS's own Lab profile, whatever the caller asks of
// colour profiles, since Lab numbers have no other way to be shown.
#ifndef QVRS_RASTER_FORMATS_TIFFLAB_H
#define QVRS_RASTER_FORMATS_TIFFLAB_H

#include <gdal.h>

#include <memory>

#include "BandPixels.h"

namespace qvrs {

class LabToSrgb;

// Channel `channel` (0 red, 1 green, 2 blue) of the sRGB that `lab`, three
// GDAL bands of L, a and b, converts to: a and b signed (CIELab) or
// offset by 128 (ICC Lab). The three channels share one conversion of each
// window read.
class LabChannel : public BytePixels {
  public:
    LabChannel(std::shared_ptr<LabToSrgb> conversion, int channel)
        : conversion_(std::move(conversion)), channel_(channel) {}

    // The three channels of `lab`; empty where Little CMS cannot start.
    static bool Make(const GDALRasterBandH (&lab)[3], bool signedAb,
                     std::unique_ptr<BandPixels> (&channels)[3]);

  protected:
    bool ReadBytes(const Window& w, void* buffer, const Spacing& at) override;

  private:
    std::shared_ptr<LabToSrgb> conversion_;
    int channel_;
};

}  // namespace qvrs

#endif
