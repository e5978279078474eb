/*
 * Shows an Input to GDAL as a read-only file under a made-up name. A Publication enters the name
 * and its View in a registry under a new id, and GDAL's calls on that name arrive at the callbacks
 * here. OpenFile looks the name up with Find and copies the View into a Handle, so an open handle
 * goes on reading after the name is withdrawn. The registry and the id counter are shared and
 * guarded by registryLock; a Handle has its own position and buffer and no lock.
 */
#include "VirtualInput.h"

#include <cpl_conv.h>
#include <cpl_vsi.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace qvrs {
namespace {

constexpr const char* kPrefix = kPublishedPrefix;
// Small reads (giflib asks for a byte at a time, libjpeg for 4 KiB) are
// served from a buffer of this size; larger ones go straight to the file.
constexpr std::size_t kBufferBytes = 64 << 10;

// What GDAL reads under a published name: the input, after a preface if
// it has one.
struct View {
    std::shared_ptr<const Input> input;
    // Null when the input is shown as it is. Otherwise its bytes stand in for the first `replaced`
    // bytes of the input.
    std::shared_ptr<const Preface> preface;

    // An input of 1000 bytes with 14 replaced by a preface of 54 appears as 1040 bytes.
    std::int64_t Size() const {
        return preface ? input->size() - preface->replaced +
                             static_cast<std::int64_t>(preface->bytes.size())
                       : input->size();
    }
    // As Input::ReadAt.
    std::int64_t ReadAt(std::int64_t at, std::uint8_t* to, std::size_t n) const {
        if (!preface) {
            return input->ReadAt(at, to, n);
        }
        const auto own = static_cast<std::int64_t>(preface->bytes.size());
        std::size_t k = 0;  // from the preface
        if (at < own) {
            // A read that crosses the seam takes k bytes from the preface and the other n - k from
            // the input below.
            k = std::min(n, static_cast<std::size_t>(own - at));
            std::memcpy(to, preface->bytes.data() + at, k);
            if (k == n) {
                return static_cast<std::int64_t>(k);
            }
        }
        // Maps a position after the preface back to the input: with 54 bytes in place of 14,
        // position 60 is input offset 60 - 54 + 14 = 20. A read that began in the preface starts
        // at offset 14. If the input fails, the whole read fails, even with k bytes already
        // copied.
        const std::int64_t got =
            input->ReadAt(std::max(at, own) - own + preface->replaced, to + k, n - k);
        return got < 0 ? got : static_cast<std::int64_t>(k) + got;
    }
};

struct Published {
    std::string name;
    View view;
};

std::mutex registryLock;
// Call and use the result only while holding registryLock.
std::map<std::uint64_t, Published>& Registry() {
    static auto* registry = new std::map<std::uint64_t, Published>;  // outlives every user
    return *registry;
}
// Raised before use, so the first id is 1 and 0 can mean "nothing published". Ids are not reused,
// so an old name cannot reach a later input.
std::uint64_t lastId = 0;

// GDAL hands the callbacks the name without the prefix. An empty view
// for a name not published.
View Find(const char* name) {
    if (name == nullptr) {
        return View();
    }
    const char* digits = name;
    char* end = nullptr;
    // The leading digits pick the entry, then the rest of the name must match too: with
    // "7/image.png" published, "7/other.png" finds nothing.
    const unsigned long long id = std::strtoull(digits, &end, 10);
    const std::lock_guard<std::mutex> hold(registryLock);
    const auto found = Registry().find(id);
    if (end == digits || found == Registry().end() ||
        found->second.name.compare(std::strlen(kPrefix), std::string::npos, name) != 0) {
        return View();
    }
    // Copied while the lock is held; the copy shares ownership of the input and preface, so they
    // outlive the registry entry.
    return found->second.view;
}

// One open handle: its own position over the shared descriptor.
struct Handle {
    View view;
    std::int64_t at = 0;
    bool eof = false;
    std::vector<std::uint8_t> buffer;
    // The buffer holds `buffered` valid bytes of the view from position bufferAt on; 0 means it
    // holds nothing usable.
    std::int64_t bufferAt = 0;
    std::size_t buffered = 0;
    bool failed = false;

    // Up to n bytes from the current position.
    std::size_t Read(std::uint8_t* to, std::size_t n) {
        std::size_t done = 0;
        // Each pass first uses what the buffer has at the position and only then reads the file.
        // Byte-sized reads from 0 thus cost one file read per 64 KiB.
        while (done < n) {
            const std::int64_t pos = at + static_cast<std::int64_t>(done);
            if (pos >= bufferAt && pos < bufferAt + static_cast<std::int64_t>(buffered)) {
                const std::size_t from = static_cast<std::size_t>(pos - bufferAt);
                const std::size_t k = std::min(n - done, buffered - from);
                std::memcpy(to + done, buffer.data() + from, k);
                done += k;
                continue;
            }
            const std::size_t want = n - done;
            // A large remainder skips the buffer, which stays valid for its own range.
            // View::ReadAt comes up short only at the end or on failure, so there is nothing to
            // retry.
            if (want >= kBufferBytes) {
                const std::int64_t got = view.ReadAt(pos, to + done, want);
                failed = got < 0;
                done += got > 0 ? static_cast<std::size_t>(got) : 0;
                break;
            }
            buffer.resize(kBufferBytes);
            const std::int64_t got = view.ReadAt(pos, buffer.data(), kBufferBytes);
            failed = got < 0;
            bufferAt = pos;
            buffered = got > 0 ? static_cast<std::size_t>(got) : 0;
            if (buffered == 0) {
                break;
            }
        }
        at += static_cast<std::int64_t>(done);
        // Set only when a read comes up short, as in C stdio: reading exactly up to the last byte
        // leaves it false.
        eof = done < n;
        return done;
    }
};

void* OpenFile(void*, const char* name, const char* access) {
    if (access == nullptr || std::strchr(access, 'w') != nullptr ||
        std::strchr(access, 'a') != nullptr || std::strchr(access, '+') != nullptr) {
        return nullptr;  // read only
    }
    View view = Find(name);
    if (!view.input) {
        return nullptr;
    }
    // GDAL holds this as an opaque pointer, and Close deletes it.
    auto* handle = new Handle;
    handle->view = std::move(view);
    return handle;
}

int StatFile(void*, const char* name, VSIStatBufL* stat, int) {
    const View view = Find(name);
    if (!view.input) {
        return -1;
    }
    std::memset(stat, 0, sizeof *stat);
    stat->st_size = static_cast<decltype(stat->st_size)>(view.Size());
    stat->st_mode = S_IFREG | 0444;
    return 0;
}

vsi_l_offset Tell(void* file) {
    return static_cast<vsi_l_offset>(static_cast<Handle*>(file)->at);
}

int Seek(void* file, vsi_l_offset offset, int whence) {
    auto* h = static_cast<Handle*>(file);
    const std::int64_t base = whence == SEEK_END ? h->view.Size() : whence == SEEK_CUR ? h->at : 0;
    // The offset type is unsigned, so a step back arrives wrapped round: -10 from SEEK_CUR becomes
    // negative again in the cast. A position past the end is accepted, and a read there gives 0
    // bytes and sets eof.
    const std::int64_t to = base + static_cast<std::int64_t>(offset);
    if (to < 0) {
        return -1;
    }
    h->at = to;
    h->eof = false;
    return 0;
}

std::size_t Read(void* file, void* buffer, std::size_t size, std::size_t count) {
    if (size == 0 || count == 0) {
        return 0;
    }
    auto* h = static_cast<Handle*>(file);
    const std::size_t done = h->Read(static_cast<std::uint8_t*>(buffer), size * count);
    // Counts whole items, as fread does: 10 bytes read in items of 4 answer 2, though the position
    // has moved by 10.
    return done / size;
}

int Eof(void* file) {
    return static_cast<Handle*>(file)->eof ? 1 : 0;
}

int Close(void* file) {
    delete static_cast<Handle*>(file);
    return 0;
}

// The input alone: GDAL need look for no other file beside it.
char** NoSiblings(void*, const char*) {
    // A list holding only its null terminator, which means "no siblings"; a null pointer would
    // mean that the list is not known. GDAL frees it, hence CPLCalloc.
    return static_cast<char**>(CPLCalloc(1, sizeof(char*)));
}

char** NoListing(void*, const char*, int) {
    return nullptr;
}

void InstallOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Kept for the process's life: GDAL may hold on to it.
        static VSIFilesystemPluginCallbacksStruct* cb = VSIAllocFilesystemPluginCallbacksStruct();
        cb->open = OpenFile;
        cb->stat = StatFile;
        cb->tell = Tell;
        cb->seek = Seek;
        cb->read = Read;
        cb->eof = Eof;
        cb->close = Close;
        cb->sibling_files = NoSiblings;
        cb->read_dir = NoListing;
        VSIInstallPluginHandler(kPrefix, cb);
    });
}

}  // namespace

Publication::Publication(std::shared_ptr<const Input> input, std::shared_ptr<const Preface> preface)
    : input_(std::move(input)) {
    // The handler has to be in place before the name is given out, or GDAL would not know the
    // prefix.
    InstallOnce();
    const std::lock_guard<std::mutex> hold(registryLock);
    id_ = ++lastId;
    // For id 7 and a PNG this gives the prefix and then "7/image.png", the part that Find is
    // handed. It uses input_, as the parameter has been moved from.
    name_ = kPrefix + std::to_string(id_) + "/image" + input_->extension();
    Registry()[id_] = Published{name_, View{input_, std::move(preface)}};
}

Publication::~Publication() {
    Withdraw();
}

// The registry entry stays as it is and only its ownership moves. The id 0 left in other keeps its
// destructor from withdrawing the name.
Publication::Publication(Publication&& other) noexcept
    : id_(std::exchange(other.id_, 0)),
      name_(std::move(other.name_)),
      input_(std::move(other.input_)) {}

Publication& Publication::operator=(Publication&& other) noexcept {
    if (this != &other) {
        // The old name goes first, while id_ still identifies it. Without the self check,
        // assigning an object to itself would withdraw its own name.
        Withdraw();
        id_ = std::exchange(other.id_, 0);
        name_ = std::move(other.name_);
        input_ = std::move(other.input_);
    }
    return *this;
}

void Publication::Withdraw() {
    if (id_ == 0) {
        return;
    }
    const std::lock_guard<std::mutex> hold(registryLock);
    // Ends new opens only; handles already open keep their own View. The zeroed id makes a second
    // call do nothing.
    Registry().erase(id_);
    id_ = 0;
}

}  // namespace qvrs
