/*
 * Opens files by UTF-8 name: on Windows by converting the name and mode for the wide call,
 * elsewhere by handing both straight to fopen. Each Windows conversion asks the system twice,
 * first for the length and then for the text, and refuses malformed input rather than substituting
 * characters.
 */
#include "Files.h"

#include <cerrno>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace devices {

#if defined(_WIN32)

std::wstring WideName(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.c_str(), -1, nullptr, 0);
    // The count includes the terminator, so 1 is an empty name and 0 a failed conversion.
    if (n <= 1) {
        return std::wstring();
    }
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.c_str(), -1, &wide[0], n);
    // Drops the terminator the call wrote: "a.png" gives n = 6 and a final length of 5.
    wide.pop_back();
    return wide;
}

bool Utf8Name(const wchar_t* wide, std::string* utf8) {
    const int n =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        return false;
    }
    utf8->assign(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, -1, &(*utf8)[0], n, nullptr, nullptr);
    utf8->pop_back();
    return true;
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
    const std::wstring name = WideName(path);
    std::wstring wideMode;
    for (const char* m = mode; *m != '\0'; ++m) {
        wideMode.push_back(static_cast<wchar_t>(*m));
    }
    // errno is set here because no open is attempted that would set it.
    if (name.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    return _wfopen(name.c_str(), wideMode.c_str());
}

#else

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

#endif

}  // namespace devices
