/*
 * Compares two device colours byte by byte, so any padding would count.
 */
#ifndef READIMAGE_TESTS_SUPPORT_SAMECOLOR_H
#define READIMAGE_TESTS_SUPPORT_SAMECOLOR_H

#include <cstring>

#include "readimage/DeviceDriver.h"

inline bool SameColor(const DeviceColor& a, const DeviceColor& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

#endif
