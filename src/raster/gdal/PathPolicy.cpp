#include "PathPolicy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace qvrs {
namespace {

bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix) {
        if (std::tolower(static_cast<unsigned char>(*text)) !=
            std::tolower(static_cast<unsigned char>(*prefix))) {
            return false;
        }
    }
    return true;
}

// "NAME:" at the start with NAME of two or more characters and no path
// separator: a driver prefix, connection string or URL scheme.
bool HasPrefixSyntax(const char* path) {
    std::size_t length = 0;
    for (const char* p = path; *p != '\0'; ++p, ++length) {
        if (*p == ':') {
            return length >= 2;
        }
        if (*p == '/' || *p == '\\') {
            return false;
        }
    }
    return false;
}

}  // namespace

bool IsLocalFilePath(const char* path) {
    if (path == nullptr || *path == '\0') {
        return false;
    }
    const char* start = path;
    while (std::isspace(static_cast<unsigned char>(*start))) {
        ++start;
    }
    if (*start == '<') {
        return false;
    }
    // GDAL also accepts "\vsi..." on Windows.
    if (StartsWithNoCase(path, "/vsi") || StartsWithNoCase(path, "\\vsi")) {
        return false;
    }
    return !HasPrefixSyntax(path);
}

QVRSReason CheckLocalFile(const char* path) {
    if (!IsLocalFilePath(path)) {
        return QVRS_NotAFile;
    }
    struct stat info;
    if (stat(path, &info) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? QVRS_NotFound : QVRS_NotReadable;
    }
    if (!S_ISREG(info.st_mode)) {
        return QVRS_NotAFile;
    }
    return access(path, R_OK) == 0 ? QVRS_NoReason : QVRS_NotReadable;
}

}  // namespace qvrs
