// Replaces the global array allocation of the test program, so that a test
// can see how much the module holds at once, make an allocation fail, and
// catch buffers that are drawn from without being initialised.
#ifndef READIMAGE_TESTS_SUPPORT_COUNTINGALLOCATOR_H
#define READIMAGE_TESTS_SUPPORT_COUNTINGALLOCATOR_H

#include <cstddef>

namespace counting {

// Between Start and Stop, array allocations are counted and filled with a
// non-zero pattern; the one after `failAfter` successful ones fails
// (negative: none fails).
void Start(int failAfter = -1);
void Stop();

std::size_t PeakBytes();  // most array bytes live at once since Start
std::size_t LiveBytes();
int Allocations();

}  // namespace counting

#endif
