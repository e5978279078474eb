/*
 * Turns a path into one open descriptor or handle of fixed size and serves reads from it by
 * absolute offset. Open checks the name, opens it, checks again what was really opened, and hands
 * over to Look, which records the size and extension and fills the head. ReadExactly answers from
 * that head where it can and otherwise calls ReadAt, which loops over ReadSome, the single system
 * read that differs between Windows and POSIX. Reads carry their own offset and change no member,
 * so threads can share an Input.
 */
#include "Input.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace qvrs {
namespace {

// A dot counts only after the last separator: "scans.v2/image" has no extension, and "a.tar.gz"
// has ".gz". The size test admits the dot and one to eight characters.
std::string ExtensionOf(const std::string& path) {
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    const std::string ext = path.substr(dot);
    // Only a plain extension is handed on; anything else reads as none.
    const bool plain =
        ext.size() >= 2 && ext.size() <= 9 && std::all_of(ext.begin() + 1, ext.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        });
    return plain ? ext : std::string();
}

#if !defined(_WIN32)

const char* KindOf(mode_t mode) {
    return S_ISDIR(mode)                    ? "a folder"
           : S_ISFIFO(mode)                 ? "a pipe"
           : S_ISSOCK(mode)                 ? "a socket"
           : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                            : "not a regular file";
}

std::string WhyUnreadable(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return "permission denied";
        case ELOOP:
            return "too many symbolic links";
        case ENAMETOOLONG:
            return "the name is too long";
        case EMFILE:
        case ENFILE:
            return "too many files open";
        default:
            return "the system refused to open it";
    }
}

#endif

#if defined(_WIN32)

// The length -1 makes both calls count the terminator, so even empty text gives n = 1, and 0 means
// failure. The first call measures, the second fills. MB_ERR_INVALID_CHARS turns a malformed byte
// into an error instead of a substitute character.
std::wstring Wide(const char* text, UINT codePage, bool* ok) {
    const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    std::wstring wide(n > 0 ? static_cast<std::size_t>(n) : 0, L'\0');
    *ok = n > 0 && MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, -1, &wide[0], n) == n;
    if (*ok) {
        wide.pop_back();  // the terminator
    }
    return wide;
}

#endif

}  // namespace

#if defined(_WIN32)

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
    // n counts the terminator, which the second call writes and pop_back drops: "ab" needs 3 bytes
    // and leaves 2.
    utf8->assign(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &(*utf8)[0], n, nullptr, nullptr);
    utf8->pop_back();
    return true;
}

std::shared_ptr<Input> Input::Open(const std::string& path, QVRSReason* why, std::string* detail) {
    bool ok = false;
    const std::wstring wide = Wide(path.c_str(), CP_UTF8, &ok);
    struct _stat64 info;
    // A path that is not valid UTF-8 counts as not found, and errno is not consulted for it
    // because _wstat64 has not run.
    if (!ok || _wstat64(wide.c_str(), &info) != 0) {
        *why = !ok || errno == ENOENT ? QVRS_NotFound : QVRS_NotReadable;
        return nullptr;
    }
    if ((info.st_mode & _S_IFMT) != _S_IFREG) {
        *why = QVRS_NotAFile;
        *detail = (info.st_mode & _S_IFMT) == _S_IFDIR ? "a folder" : "not a regular file";
        return nullptr;
    }
    // Not inheritable: no security attributes asking for it.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Taken at once, since a later system call may overwrite the thread's last error.
        const DWORD error = GetLastError();
        *why = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? QVRS_NotFound
                                                                              : QVRS_NotReadable;
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
            *detail = "permission denied, or the file is in use";
        }
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION facts;
    LARGE_INTEGER size;
    // The name may lead elsewhere since the stat, so the handle itself is asked, and the size
    // comes from it too. No Input owns the handle yet, so this branch must close it.
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &facts) ||
        (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !GetFileSizeEx(h, &size)) {
        CloseHandle(h);
        *why = QVRS_NotAFile;
        *detail = "not a file on a disk";
        return nullptr;
    }
    std::shared_ptr<Input> input(new Input);
    // From here the destructor closes the handle, also when Look fails and input is dropped.
    input->handle_ = h;
    return input->Look(size.QuadPart, path, why) ? input : nullptr;
}

Input::~Input() {
    if (handle_ != nullptr) {
        CloseHandle(static_cast<HANDLE>(handle_));
    }
}

// The offset travels in OVERLAPPED as two 32-bit halves, so the read does not depend on the
// handle's own file position. At 5 GiB (0x140000000) OffsetHigh is 1 and Offset 0x40000000.
std::int64_t Input::ReadSome(std::int64_t at, char* to, std::size_t n) const {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(at) & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(at) >> 32);
    DWORD got = 0;
    // The count is a DWORD, so one call asks for at most 1 GiB and the loop in ReadAt fetches the
    // rest. A read that starts at the end fails with ERROR_HANDLE_EOF, which is answered as 0
    // bytes.
    if (!ReadFile(static_cast<HANDLE>(handle_), to,
                  static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30)), &got, &where)) {
        return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return got;
}

#else

bool FromHostPath(const char* path, std::string* utf8) {
    utf8->assign(path);
    return true;
}

std::shared_ptr<Input> Input::Open(const std::string& path, QVRSReason* why, std::string* detail) {
    // Asked of the file system first, so that a device or FIFO is never
    // opened (opening some devices does something).
    struct stat info;
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (stat(path.c_str(), &info) != 0) {
        *why = errno == ENOENT || errno == ENOTDIR ? QVRS_NotFound : QVRS_NotReadable;
        *detail = *why == QVRS_NotReadable ? WhyUnreadable(errno) : std::string();
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        *why = QVRS_NotAFile;
        *detail = KindOf(info.st_mode);
        return nullptr;
    }
    // Swapped since for a FIFO, it opens without waiting and is refused below.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *why = errno == ENOENT || errno == ENOTDIR ? QVRS_NotFound : QVRS_NotReadable;
        *detail = *why == QVRS_NotReadable ? WhyUnreadable(errno) : std::string();
        return nullptr;
    }
    std::shared_ptr<Input> input(new Input);
    // Owned by input from here: each return below closes the descriptor through the destructor.
    input->fd_ = fd;
    // Asks the descriptor, not the name, so the check and the size passed to Look belong to the
    // file that will be read.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *why = QVRS_NotAFile;
        *detail = KindOf(info.st_mode) + std::string(", put in the file's place as it was opened");
        return nullptr;
    }
    // Only the open needed O_NONBLOCK. The flags are fetched first so that clearing it leaves the
    // others as they are.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *why = QVRS_NotReadable;
        return nullptr;
    }
    return input->Look(static_cast<std::int64_t>(info.st_size), path, why) ? input : nullptr;
}

Input::~Input() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

std::int64_t Input::ReadSome(std::int64_t at, char* to, std::size_t n) const {
    for (;;) {
        // pread takes the offset and leaves the descriptor's position alone. A call interrupted by
        // a signal before it read anything is repeated; a short count is passed up as it is.
        const ssize_t got = pread(fd_, to, n, static_cast<off_t>(at));
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

#endif

// With size_ 100, a read of 20 bytes at 90 is cut to 10, and one at 150 to 0, which answers 0 and
// not -1.
std::int64_t Input::ReadAt(std::int64_t at, void* out, std::size_t n) const {
    if (at < 0) {
        return -1;
    }
    auto* to = static_cast<char*>(out);
    std::int64_t done = 0;
    // Nothing past the size seen at open: the file is what it was then.
    n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(n),
                                                        std::max<std::int64_t>(0, size_ - at)));
    // One system read may return less than asked, so this goes on until n is used up or a read
    // gives 0, as when the file has shrunk since the open. A failure after some bytes still
    // answers -1, with out partly written.
    while (n > 0) {
        const std::int64_t got = ReadSome(at + done, to + done, n);
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += got;
        n -= static_cast<std::size_t>(got);
    }
    return done;
}

bool Input::Look(std::int64_t size, const std::string& path, QVRSReason* why) {
    // Must come before the read of the head, because ReadAt cuts every request to size_.
    size_ = size;
    extension_ = ExtensionOf(path);
    head_.resize(static_cast<std::size_t>(
        std::min<std::int64_t>(size, static_cast<std::int64_t>(kHeadBytes))));
    const std::int64_t got = ReadAt(0, head_.data(), head_.size());
    if (got < 0) {
        *why = QVRS_NotReadable;
        return false;
    }
    // Trimmed to what was read, so that head() does not show the zeros resize filled in as file
    // contents.
    head_.resize(static_cast<std::size_t>(got));
    return true;
}

bool Input::ReadExactly(std::int64_t at, void* out, std::size_t n) const {
    // The sign is tested first, since a negative offset would become a huge unsigned one. A range
    // that runs over the end of the head is read whole from the file.
    if (at >= 0 && static_cast<std::uint64_t>(at) + n <= head_.size()) {
        // The head of an empty file may have a null data pointer, which memcpy must not get even
        // for 0 bytes.
        if (n > 0) {
            std::memcpy(out, head_.data() + at, n);
        }
        return true;
    }
    return ReadAt(at, out, n) == static_cast<std::int64_t>(n);
}

}  // namespace qvrs
