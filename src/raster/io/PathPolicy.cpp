#include "PathPolicy.h"

#include <cctype>
#include <cstring>
#include <string>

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

#if defined(_WIN32)
bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Windows reads "\\server\share\...", "\\?\UNC\..." and devices such as
// "\\.\pipe\..." or "\\?\GLOBALROOT\..." through any path that starts
// with two separators; of those only "\\?\D:\..." and "\\.\D:\..." name a
// file on a drive.
bool IsNetworkOrDevicePath(const char* path) {
    if (!IsSeparator(path[0]) || !IsSeparator(path[1])) {
        return false;
    }
    const bool drivePath = path[0] == '\\' && path[1] == '\\' &&
                           (path[2] == '?' || path[2] == '.') && path[3] == '\\' &&
                           std::isalpha(static_cast<unsigned char>(path[4])) && path[5] == ':' &&
                           IsSeparator(path[6]);
    return !drivePath;
}

// CON, PRN, AUX, NUL, COM1-9, LPT1-9 and the console's CONIN$ and CONOUT$
// name devices in any folder and with any extension ("C:\\dir\\nul.png").
bool NamesDosDevice(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (IsSeparator(*p) || *p == ':') {
            name = p + 1;
        }
    }
    std::size_t stem = 0;
    while (name[stem] != '\0' && name[stem] != '.') {
        ++stem;
    }
    while (stem > 0 && name[stem - 1] == ' ') {
        --stem;
    }
    const std::string base(name, stem);
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (base.size() == std::strlen(device) && StartsWithNoCase(base.c_str(), device)) {
            return true;
        }
    }
    return base.size() == 4 &&
           (StartsWithNoCase(base.c_str(), "COM") || StartsWithNoCase(base.c_str(), "LPT")) &&
           base[3] >= '1' && base[3] <= '9';
}
#endif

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
#if defined(_WIN32)
    if (IsNetworkOrDevicePath(path) || NamesDosDevice(path)) {
        return false;
    }
#endif
    return !HasPrefixSyntax(path);
}

}  // namespace qvrs
