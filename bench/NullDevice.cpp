/*
 * Adds each colour's black to sink, draws nothing and returns 1.
 */
#include "NullDevice.h"

int NullDevice::SetColor(const DeviceColor* color) {
    sink += color->black;
    return 1;
}

int NullDevice::DrawLine(double, double, double, double) {
    return 1;
}
