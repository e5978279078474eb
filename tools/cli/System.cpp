/*
 * Answers questions about files and prepares output files, each function having a Windows body or
 * a POSIX one as _WIN32 decides. ModeOf serves the tests for folders and regular files, and
 * FileKey serves SameFile; both look through a link to what it names. MakeUniqueFile leaves an
 * empty file under a fresh name, which MoveOver can later rename onto the target.
 */
#include "System.h"

#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Files.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace cli {
namespace {

// The mode of what `path` names; false (errno set) when it cannot be looked at.
bool ModeOf(const std::string& path, unsigned* mode) {
#if defined(_WIN32)
    struct _stat64 st;
    const std::wstring name = devices::WideName(path);
    // No system call has run yet, so errno is set by hand: NewOrRegularFile reads it and would
    // otherwise see a leftover value.
    if (name.empty()) {
        errno = ENOENT;
        return false;
    }
    if (_wstat64(name.c_str(), &st) != 0) {
        return false;
    }
#else
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        return false;
    }
#endif
    *mode = st.st_mode;
    return true;
}

}  // namespace

bool NewOrRegularFile(const std::string& path) {
    unsigned mode = 0;
    if (!ModeOf(path, &mode)) {
        // Only a missing name counts as new; a folder on the way that may not be searched (EACCES)
        // gives false.
        return errno == ENOENT;
    }
    return S_ISREG(mode);
}

bool CopyAll(std::FILE* from, std::FILE* to) {
    char chunk[65536];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, from)) > 0) {
        if (std::fwrite(chunk, 1, n, to) != n) {
            return false;
        }
    }
    // fread returns 0 at the end and on an error alike, so ferror tells them apart. The last bytes
    // may still sit in the buffer of `to`, whose flush or close can fail later.
    return std::ferror(from) == 0;
}

bool IsFolder(const std::string& path) {
    unsigned mode = 0;
    return ModeOf(path, &mode) && S_ISDIR(mode);
}

bool MakeFolders(const std::string& path, std::string* why) {
    std::error_code failed;
    std::filesystem::create_directories(std::filesystem::u8path(path), failed);
    // The error code decides, since create_directories also returns false when the folder was
    // already there.
    if (failed) {
        *why = failed.message();
        return false;
    }
    return true;
}

bool RemoveFile(const std::string& path) {
#if defined(_WIN32)
    const std::wstring name = devices::WideName(path);
    return !name.empty() && _wremove(name.c_str()) == 0;
#else
    return std::remove(path.c_str()) == 0;
#endif
}

bool SameFile(const std::string& a, const std::string& b) {
    const std::optional<std::string> key = FileKey(a);
    // Without the test of `key`, two missing files would compare equal, nullopt to nullopt.
    return key && key == FileKey(b);
}

#if defined(_WIN32)

void IgnoreBrokenPipes() {}  // Windows has no SIGPIPE: a write fails

namespace {

bool FileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
    // Access 0 asks for attributes alone, and FILE_FLAG_BACKUP_SEMANTICS is needed to open a
    // folder.
    HANDLE h = CreateFileW(devices::WideName(path).c_str(), 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool ok = GetFileInformationByHandle(h, info) != 0;
    CloseHandle(h);
    return ok;
}

}  // namespace

std::optional<std::string> FileKey(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!FileIdentity(path, &info)) {
        return std::nullopt;
    }
    // A file index is unique only within its volume. The colons keep 1 and 23 apart from 12 and 3.
    return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) +
           ":" + std::to_string(info.nFileIndexLow);
}

bool StderrIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

std::string TempFolder() {
    wchar_t path[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, path);
    std::string folder;
    if (n == 0 || n > MAX_PATH || !devices::Utf8Name(path, &folder)) {
        return ".";
    }
    if (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) {
        folder.pop_back();
    }
    return folder;
}

void BinaryStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool MakeUniqueFile(std::string* pattern) {
    // _wmktemp_s names; CREATE_NEW makes sure nobody had the name first.
    const std::wstring original = devices::WideName(*pattern);
    if (original.empty()) {
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        // _wmktemp_s overwrites the Xs, so each attempt needs a fresh copy of the pattern.
        std::wstring name = original;
        if (_wmktemp_s(&name[0], name.size() + 1) != 0) {
            return false;
        }
        HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            return devices::Utf8Name(name.c_str(), pattern);
        }
        // Another name helps only when this one was taken.
        if (GetLastError() != ERROR_FILE_EXISTS) {
            return false;
        }
    }
    return false;
}

bool MoveOver(const std::string& from, const std::string& to) {
    // Without MOVEFILE_COPY_ALLOWED a file cannot move between volumes, so both names must be on
    // one.
    return MoveFileExW(devices::WideName(from).c_str(), devices::WideName(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING) != 0;
}

#else

void IgnoreBrokenPipes() {
    std::signal(SIGPIPE, SIG_IGN);
}

std::optional<std::string> FileKey(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

bool StderrIsTerminal() {
    return isatty(STDERR_FILENO) != 0;
}

std::string TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
}

void BinaryStandardStreams() {}

bool MakeUniqueFile(std::string* pattern) {
    // mkstemp writes the chosen name into the string in place, and fails unless the pattern ends
    // in XXXXXX.
    const int fd = mkstemp(&(*pattern)[0]);
    if (fd < 0) {
        return false;
    }
    close(fd);
    return true;
}

bool MoveOver(const std::string& from, const std::string& to) {
    // mkstemp made it private; the output gets the usual mode.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(from.c_str(), 0666 & ~mask);
    return std::rename(from.c_str(), to.c_str()) == 0;
}

#endif

}  // namespace cli
