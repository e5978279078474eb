// A raster access library that opens nothing: lets the display module be
// built and linked where GDAL is not at hand (the Windows cross-build).
#include "qvRsImgIOMinDep.h"

#include <cstring>

extern "C" {

QVRS_API int rsmGetLastReason(void) {
    return QVRS_FormatNotAllowed;  // every format
}
QVRS_API const char* rsmGetFormats(void) {
    return "";
}
QVRS_API void rsmRegister(void) {}
QVRS_API void* rsmOpen(const char*, QVRSAccess, void*) {
    return nullptr;
}
QVRS_API void rsmClose(void*) {}
QVRS_API int rsmGetRasterXSize(void*) {
    return 0;
}
QVRS_API int rsmGetRasterYSize(void*) {
    return 0;
}
QVRS_API int rsmGetRasterCount(void*) {
    return 0;
}
QVRS_API QVRSDataType rsmGetDatasetType(void*) {
    return QVRS_Unknown;
}
QVRS_API int rsmGetSampleBits(void*) {
    return 0;
}
QVRS_API int rsmGetFileFacts(void*, QVRSFileFacts*) {
    return 0;
}
QVRS_API void* rsmGetDatasetColorTable(void*) {
    return nullptr;
}
QVRS_API int rsmGetColorEntryAsRGB(void*, int, QVRSColorEntry* entry) {
    if (entry != nullptr) {
        *entry = QVRSColorEntry{0, 0, 0, 0};
    }
    return 0;
}
QVRS_API void* rsmGetRasterBand(void*, int) {
    return nullptr;
}
QVRS_API int rsmRasterIO(void*, QVRSRWFlag, int, int, int, int, void*, int, int, QVRSDataType, int,
                         int) {
    return 0;
}
QVRS_API int rsmDatasetRasterIO(void*, QVRSRWFlag, int, int, int, int, void*, int, int,
                                QVRSDataType, int, int*, int, int, int) {
    return 0;
}

}  // extern "C"
