/*
 * Opens, seeks in and inspects files named by UTF-8 paths, with one implementation for Windows and
 * one for other systems. On Windows a path is widened to UTF-16 before each call, since the narrow
 * functions would not take it as UTF-8. Elsewhere the bytes pass through unchanged.
 */
#include "FileSystem.h"

#include <sys/stat.h>

#include <cerrno>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace qvrs {

#if defined(_WIN32)

namespace {

// Converts in two passes, measuring and then filling. The length -1 makes the count include the
// terminator: "abc" measures 4 and ends as 3 characters. Invalid bytes measure 0 and clear `ok`,
// while an empty string measures 1 and succeeds.
std::wstring Wide(const char* text, UINT codePage, bool* ok) {
    const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    std::wstring wide(n > 0 ? static_cast<std::size_t>(n) : 0, L'\0');
    *ok = n > 0 && MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, -1, &wide[0], n) == n;
    if (*ok) {
        wide.pop_back();  // the terminator
    }
    return wide;
}

}  // namespace

bool FromHostPath(const char* path, std::string* utf8) {
    bool ok = false;
    const std::wstring wide = Wide(path, CP_ACP, &ok);
    if (!ok) {
        return false;
    }
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
        return false;
    }
    utf8->assign(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &(*utf8)[0], n, nullptr, nullptr);
    utf8->pop_back();
    return true;
}

File OpenToRead(const char* path) {
    bool ok = false;
    const std::wstring wide = Wide(path, CP_UTF8, &ok);
    return File(ok ? _wfopen(wide.c_str(), L"rb") : nullptr);
}

bool SeekTo(std::FILE* file, std::int64_t at) {
    return _fseeki64(file, at, SEEK_SET) == 0;
}

PathInfo Inspect(const char* path) {
    PathInfo result;
    bool ok = false;
    const std::wstring wide = Wide(path, CP_UTF8, &ok);
    struct _stat64 info;
    if (!ok || _wstat64(wide.c_str(), &info) != 0) {
        // `ok` is tested first because errno means something only after _wstat64 has failed. A
        // path that is not valid UTF-8 counts as missing.
        result.kind = !ok || errno == ENOENT ? PathInfo::Missing : PathInfo::Unreachable;
        return result;
    }
    result.kind = (info.st_mode & _S_IFMT) == _S_IFREG ? PathInfo::Regular : PathInfo::Other;
    result.size = info.st_size;
    return result;
}

#else

bool FromHostPath(const char* path, std::string* utf8) {
    utf8->assign(path);
    return true;
}

File OpenToRead(const char* path) {
    return File(std::fopen(path, "rb"));
}

bool SeekTo(std::FILE* file, std::int64_t at) {
    return fseeko(file, static_cast<off_t>(at), SEEK_SET) == 0;
}

PathInfo Inspect(const char* path) {
    PathInfo result;
    struct stat info;
    if (stat(path, &info) != 0) {
        // ENOTDIR means that a parent in the path is not a directory, so nothing can exist there.
        // Other errors, such as denied access, leave the question open.
        result.kind =
            errno == ENOENT || errno == ENOTDIR ? PathInfo::Missing : PathInfo::Unreachable;
        return result;
    }
    result.kind = S_ISREG(info.st_mode) ? PathInfo::Regular : PathInfo::Other;
    result.size = static_cast<std::int64_t>(info.st_size);
    return result;
}

#endif

}  // namespace qvrs
