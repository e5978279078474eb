// Opening with GDAL as this library does: read-only, one driver at a time
// where the format is known.
#ifndef QVRS_RASTER_CORE_GDALOPEN_H
#define QVRS_RASTER_CORE_GDALOPEN_H

#include <cpl_string.h>
#include <gdal.h>

namespace qvrs {

constexpr unsigned kOpenFlags = GDAL_OF_RASTER | GDAL_OF_READONLY;

// `name` opened read-only by the driver called `driver` alone; null if it
// is not opened.
inline GDALDatasetH OpenWith(const char* name, const char* driver) {
    const char* const only[] = {driver, nullptr};
    return GDALOpenEx(name, kOpenFlags, only, nullptr, nullptr);
}

inline bool MetadataIs(GDALMajorObjectH object, const char* key, const char* domain,
                       const char* expected) {
    const char* value = GDALGetMetadataItem(object, key, domain);
    return value != nullptr && EQUAL(value, expected);
}

inline bool DriverIs(GDALDatasetH dataset, const char* driver) {
    return EQUAL(GDALGetDriverShortName(GDALGetDatasetDriver(dataset)), driver);
}

}  // namespace qvrs

#endif
