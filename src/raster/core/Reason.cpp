#include "Reason.h"

namespace qvrs {
namespace {

thread_local QVRSReason lastReason = QVRS_NoReason;

}  // namespace

void SetLastReason(QVRSReason reason) {
    lastReason = reason;
}

QVRSReason LastReason() {
    return lastReason;
}

}  // namespace qvrs
