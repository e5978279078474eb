#include "PendingOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace cli {
namespace {

// The one temporary file a signal must not leave behind, where the handler
// can reach it without allocating.
char pendingPath[4096];
volatile std::sig_atomic_t havePending = 0;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemovePendingAndDie(int signal) {
    if (havePending != 0) {
        unlink(pendingPath);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void Watch(const std::string& path) {
    if (path.size() >= sizeof pendingPath) {
        return;  // beyond any real path; left to the destructor
    }
    std::memcpy(pendingPath, path.c_str(), path.size() + 1);
    havePending = 1;
    for (int s : kSignals) {
        std::signal(s, RemovePendingAndDie);
    }
}

void Unwatch() {
    havePending = 0;
    for (int s : kSignals) {
        std::signal(s, SIG_DFL);
    }
}

}  // namespace

PendingOutput::PendingOutput(std::string target) : target_(std::move(target)) {
    // The signals wait while the file is made and its name handed to the
    // handler: one arriving in between would leave the file behind.
    sigset_t signals;
    sigset_t before;
    sigemptyset(&signals);
    for (int s : kSignals) {
        sigaddset(&signals, s);
    }
    sigprocmask(SIG_BLOCK, &signals, &before);
    std::string pattern = target_ + ".partial-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) {
        close(fd);
        temp_ = pattern;
        Watch(temp_);
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

PendingOutput::~PendingOutput() {
    if (!temp_.empty()) {
        std::remove(temp_.c_str());  // then a signal finds nothing to remove
        Unwatch();
    }
}

bool PendingOutput::Commit() {
    // mkstemp made it private; the output gets the usual mode.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(temp_.c_str(), 0666 & ~mask);
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
        return false;
    }
    Unwatch();
    temp_.clear();
    return true;
}

}  // namespace cli
