// What each library under the rsm* conformance test provides: images made
// its way (files written by GDAL for the real library, descriptions for
// the fake), with the samples and entries they hold.
#ifndef READIMAGE_TESTS_RASTER_CONFORMANCE_H
#define READIMAGE_TESTS_RASTER_CONFORMANCE_H

#include <cstdint>
#include <string>
#include <vector>

#include "qvRsTypes.h"

namespace conformance {

// The sample of band `band` (from 1) at x, y of every image made here.
std::uint8_t Sample(int band, int x, int y);
// A path rsmOpen opens as a w x h RGB image of Sample.
std::string MakeRgb(int w, int h);
// A path rsmOpen opens as a w x h palette image; its table's entries.
std::string MakePalette(int w, int h, std::vector<QVRSColorEntry>* entries);
// A path that names nothing.
std::string Missing();

}  // namespace conformance

#endif
