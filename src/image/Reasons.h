// Every reason CImageFile gives, once: its text for a user, and the raster
// library's reason it stands for.
#ifndef READIMAGE_SRC_IMAGE_REASONS_H
#define READIMAGE_SRC_IMAGE_REASONS_H

#include "readimage/Reason.h"

namespace readimage {

struct ReasonEntry {
    Reason reason;
    int raster;  // the QVRSReason it comes from; -1 for the module's own
    const char* text;
};

// The entry of `reason`; Unknown's for a value outside the enumeration.
const ReasonEntry& EntryOf(Reason reason);

// The reason a raster library's QVRSReason stands for; Unknown for none
// (a raster library of the same interface need not give one).
Reason FromRasterReason(int rasterReason);

}  // namespace readimage

#endif
