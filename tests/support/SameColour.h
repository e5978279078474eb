/*
 * Equality is of raw bytes, covering the whole colour record at once.
 */
#ifndef READIMAGE_TESTS_SUPPORT_SAMECOLOUR_H
#define READIMAGE_TESTS_SUPPORT_SAMECOLOUR_H

#include <cstring>

#include "readimage/DeviceDriver.h"

inline bool SameColour(const DeviceColor& a, const DeviceColor& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

#endif
