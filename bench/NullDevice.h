// A device that does nothing, built in a shared object of its own so that
// the compiler cannot see through the two device calls.
#ifndef READIMAGE_BENCH_NULLDEVICE_H
#define READIMAGE_BENCH_NULLDEVICE_H

#include "readimage/DeviceDriver.h"

#if defined(__GNUC__)
#define NULLDEVICE_API __attribute__((visibility("default")))
#else
#define NULLDEVICE_API
#endif

class NULLDEVICE_API NullDevice : public DeviceDriver {
  public:
    int SetColor(const DeviceColor* color) override;
    int DrawLine(double x1, double y1, double x2, double y2) override;
    unsigned sink = 0;
};

#endif
