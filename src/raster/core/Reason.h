// The reason rsmGetLastReason answers, and its detail: one per thread, set
// where a call fails.
#ifndef QVRS_RASTER_CORE_REASON_H
#define QVRS_RASTER_CORE_REASON_H

#include <string>

#include "qvRsImgIOMinDep.h"

namespace qvrs {

// Records why the calling thread's call failed; `detail` says more, in
// plain words, or is empty.
void SetLastReason(QVRSReason reason, const std::string& detail = std::string());
QVRSReason LastReason();
const char* LastReasonDetail();

// GDAL's last message on this thread, as a detail: "the DRIVER reader
// said: ...", or empty when GDAL said nothing.
std::string GdalSaid(const char* driver);

// A decoder's message as one line: its control characters (a damaged file
// can put some in, libheif ends some messages with a newline) as spaces,
// none at its end.
std::string OneLine(const char* message);

// QVRS_NoSuchPage, `detail` saying so: "page 4 asked; it has 3 pages",
// `noun` naming a file's images ("page", "frame").
QVRSReason NoSuchPage(int page, int pages, const char* noun, std::string* detail);

}  // namespace qvrs

#endif
