// An in-memory qvRsImgIOMinDep for unit tests: any image a test describes,
// and a record of every call made to it.
#ifndef READIMAGE_TESTS_SUPPORT_FAKERASTER_H
#define READIMAGE_TESTS_SUPPORT_FAKERASTER_H

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "qvRsImgIOMinDep.h"

#if defined(_WIN32)
#if defined(QVRS_BUILDING)
#define FAKE_API __declspec(dllexport)
#else
#define FAKE_API __declspec(dllimport)
#endif
#else
#define FAKE_API __attribute__((visibility("default")))
#endif

namespace fake {

struct Image {
    int width = 1;
    int height = 1;
    int rasterCount = 3;
    QVRSDataType type = QVRS_Byte;
    int sampleBits = 8;  // what rsmGetSampleBits answers
    bool hasTable = true;
    std::vector<QVRSColorEntry> table;
    // Sample of band `band` (from 1) at column x, row y.
    std::function<std::uint8_t(int band, int x, int y)> sample = [](int, int, int) { return 0; };
    bool failReads = false;  // reads fail and leave the buffer untouched
    // Reads of rows from this one on fill the buffer, then fail as damaged
    // (QVRS_ReadDamaged); -1 for none.
    int damagedFrom = -1;
    bool nullBands = false;   // rsmGetRasterBand answers null
    int orientation = 0;      // the facts' orientation tag
    long long heldBytes = 0;  // what its decoder would hold: refused over a budget asked
    int pages = 1;            // a page past them is refused; every page is this image
    // The colour profile rsmGetColourProfile gives; none when empty.
    std::vector<std::uint8_t> profile;
    // The Exif block rsmGetExif gives; none when empty.
    std::vector<std::uint8_t> exif;
    // Its opacity at column x, row y, read as band 64; none when unset.
    std::function<std::uint8_t(int x, int y)> alpha;
};

// One call as the module made it: the function, its arguments other than
// handles and buffers in order (rsmOpen's: the access, the budget its
// options ask, 0 for none, and the page), and rsmOpen's path.
struct Call {
    Call(std::string name, std::vector<long long> args = {}, std::string path = "")
        : name(std::move(name)), args(std::move(args)), path(std::move(path)) {}

    std::string name;
    std::vector<long long> args;
    std::string path;

    bool operator==(const Call& other) const {
        return name == other.name && args == other.args && path == other.path;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Call& call) {
    out << call.name;
    if (!call.path.empty()) {
        out << " \"" << call.path << "\"";
    }
    for (long long a : call.args) {
        out << " " << a;
    }
    return out;
}

// Makes rsmOpen(path, ...) open `image`.
FAKE_API void AddFile(const std::string& path, Image image);
// Forgets every file and call; checks nothing.
FAKE_API void Reset();
// What rsmGetLastReason answers after rsmOpen fails (QVRS_NotFound unless
// set; 0 plays a raster library that gives no reasons).
FAKE_API void SetOpenReason(int reason);

// Every call in order.
FAKE_API const std::vector<Call>& Calls();
// Calls of the function `name`.
FAKE_API int CountCalls(const std::string& name);
// rsmClose calls on a dataset already closed or never opened.
FAKE_API int BadCloses();
// Colour lookups are per pixel: leave them out of Calls() for big images.
FAKE_API void RecordColourLookups(bool record);
// Records nothing at all while off (large drawings).
FAKE_API void SetRecording(bool record);

FAKE_API int OpenDatasets();
FAKE_API int ClosedDatasets();

}  // namespace fake

#endif
