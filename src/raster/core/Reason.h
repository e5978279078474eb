// The reason rsmGetLastReason answers: one per thread, set where a call
// fails.
#ifndef QVRS_RASTER_CORE_REASON_H
#define QVRS_RASTER_CORE_REASON_H

#include "qvRsImgIOMinDep.h"

namespace qvrs {

void SetLastReason(QVRSReason reason);
QVRSReason LastReason();

}  // namespace qvrs

#endif
