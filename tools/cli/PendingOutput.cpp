#include "PendingOutput.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "Files.h"
#include "System.h"

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace cli {
namespace {

// The temporary files a signal must not leave behind, where the handler
// can reach them without allocating: a slot's path is written before its
// flag is set, and read only while it is set.
struct Slot {
#if defined(_WIN32)
    wchar_t path[4096];  // as the wide calls take it
#else
    char path[4096];
#endif
    std::atomic<int> used{0};
};
Slot slots[kMaxPending];
// Files being made but not yet in a slot; the handler waits for them.
std::atomic<int> making{0};
std::atomic<int> ending{0};
std::mutex watching;  // which slots are free, and the handlers' setting
int watched = 0;

#if defined(_WIN32)
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGBREAK};
#else
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
#endif

extern "C" void RemovePendingAndDie(int signal) {
    ending = 1;
    // A thread between making a file and naming it here finishes first
    // (it runs on: signals reach the main thread only).
    while (making.load() != 0) {
    }
    for (Slot& s : slots) {
        if (s.used.load() != 0) {
#if defined(_WIN32)
            _wremove(s.path);
#else
            std::remove(s.path);
#endif
        }
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// A slot holding `path`, and the handlers set for the first; -1 when none
// is free or the path is beyond any real one (left to the destructor).
int Watch(const std::string& utf8) {
#if defined(_WIN32)
    const std::wstring path = devices::WideName(utf8);
#else
    const std::string& path = utf8;
#endif
    std::lock_guard<std::mutex> lock(watching);
    constexpr std::size_t kRoom = sizeof slots[0].path / sizeof slots[0].path[0];
    if (path.empty() || path.size() >= kRoom) {
        return -1;
    }
    for (int i = 0; i < kMaxPending; ++i) {
        if (slots[i].used.load() == 0) {
            std::memcpy(slots[i].path, path.c_str(), (path.size() + 1) * sizeof path[0]);
            slots[i].used = 1;
            if (watched++ == 0) {
                for (int s : kSignals) {
                    std::signal(s, RemovePendingAndDie);
                }
            }
            return i;
        }
    }
    return -1;
}

void Unwatch(int slot) {
    if (slot < 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(watching);
    slots[slot].used = 0;
    if (--watched == 0) {
        for (int s : kSignals) {
            std::signal(s, SIG_DFL);
        }
    }
}

#if !defined(_WIN32)
sigset_t EndingSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : kSignals) {
        sigaddset(&signals, s);
    }
    return signals;
}
#endif

// A file being made or opened by its path: while one is, this thread's
// ending signals wait and a handler on another waits before removing
// anything, since one arriving in between would leave the file behind
// (Windows runs its handlers on a thread of their own, with no mask).
// Undone however the work ends: a signal must never wait for good.
class Making {
  public:
    Making() {
#if !defined(_WIN32)
        const sigset_t signals = EndingSignals();
        pthread_sigmask(SIG_BLOCK, &signals, &before_);
#endif
        ++making;
    }
    ~Making() {
        --making;
#if !defined(_WIN32)
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
#endif
    }
    Making(const Making&) = delete;
    Making& operator=(const Making&) = delete;

  private:
#if !defined(_WIN32)
    sigset_t before_;
#endif
};

}  // namespace

void BlockEndingSignals() {
#if !defined(_WIN32)
    const sigset_t signals = EndingSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
#endif
}

PendingOutput::PendingOutput(std::string target) : target_(std::move(target)) {
    const Making held;
    if (ending.load() == 0) {
        std::string pattern = target_ + ".partial-XXXXXX";
        if (MakeUniqueFile(&pattern)) {
            temp_ = pattern;
            slot_ = Watch(temp_);
        }
    }
}

PendingOutput::~PendingOutput() {
    if (!temp_.empty()) {
        RemoveFile(temp_);  // then a signal finds nothing to remove
        Unwatch(slot_);
    }
}

bool PendingOutput::Opening(const std::function<bool()>& open) {
    const Making held;
    return ending.load() == 0 && open();
}

bool PendingOutput::Commit() {
    if (!MoveOver(temp_, target_)) {
        return false;
    }
    Unwatch(slot_);
    temp_.clear();
    return true;
}

std::unique_ptr<PendingOutput> KeepStandardInput(std::string* error) {
    auto file = std::make_unique<PendingOutput>(TempFolder() + "/readimage-in");
    if (!file->ok()) {
        *error =
            std::string("cannot make a temporary file for standard input: ") + std::strerror(errno);
        return nullptr;
    }
    std::FILE* out = devices::OpenFile(file->path(), "wb");
    const bool wrote = out != nullptr && CopyAll(stdin, out);
    const bool closed = out != nullptr && std::fclose(out) == 0;
    const bool ok = std::ferror(stdin) == 0 && wrote && closed;
    if (std::ferror(stdin) != 0) {
        *error = "cannot read standard input";
    } else if (!ok) {
        *error = "cannot keep standard input in a temporary file";
    }
    return ok ? std::move(file) : nullptr;
}

}  // namespace cli
