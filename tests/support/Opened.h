// A dataset of the raster library, closed at the end of a test whatever
// happens.
#ifndef READIMAGE_TESTS_SUPPORT_OPENED_H
#define READIMAGE_TESTS_SUPPORT_OPENED_H

#include <string>

#include "qvRsImgIOMinDep.h"

struct Opened {
    explicit Opened(const std::string& path)
        : handle(rsmOpen(path.c_str(), QVRS_ReadOnly, nullptr)) {}
    ~Opened() { rsmClose(handle); }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    void* handle;
};

#endif
