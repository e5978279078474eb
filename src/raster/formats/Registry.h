// The formats this library opens: a row each, in the order they are listed.
// A new format is a class in its own file (Format.h) and one row in
// Registry.cpp; recognising a file, listing the formats and choosing
// GDAL's drivers all read this table.
#ifndef QVRS_RASTER_FORMATS_REGISTRY_H
#define QVRS_RASTER_FORMATS_REGISTRY_H

#include <cstddef>

#include "Format.h"
#include "Input.h"

namespace qvrs {

struct Registry {
    // The rows; null past the last.
    static const Format* At(std::size_t index);
    // The row whose GDAL drivers include `driver`, or null.
    static const Format* OfDriver(const char* driver);
    // Every GDAL driver some row allows, null-terminated: file-based raster
    // drivers only (no VRT, WMS, HTTP, database or PDF drivers, which reach
    // other files, the network or run interpreters).
    static const char* const* AllowedDrivers();
    // The rows' ids, separated by spaces.
    static const char* Ids();
};

// The one look at `input`: the first row whose first bytes match examines
// its header.
Look LookAt(const Input& input);

}  // namespace qvrs

#endif
