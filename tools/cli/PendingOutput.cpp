#include "PendingOutput.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "System.h"

namespace cli {
namespace {

// The one temporary file a signal must not leave behind, where the handler
// can reach it without allocating.
char pendingPath[4096];
volatile std::sig_atomic_t havePending = 0;
#if defined(_WIN32)
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGBREAK};
#else
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
#endif

extern "C" void RemovePendingAndDie(int signal) {
    if (havePending != 0) {
        std::remove(pendingPath);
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
#if !defined(_WIN32)
    // The signals wait while the file is made and its name handed to the
    // handler: one arriving in between would leave the file behind.
    // (Windows runs its handlers on a thread of their own, with no mask.)
    sigset_t signals;
    sigset_t before;
    sigemptyset(&signals);
    for (int s : kSignals) {
        sigaddset(&signals, s);
    }
    sigprocmask(SIG_BLOCK, &signals, &before);
#endif
    std::string pattern = target_ + ".partial-XXXXXX";
    if (MakeUniqueFile(&pattern)) {
        temp_ = pattern;
        Watch(temp_);
    }
#if !defined(_WIN32)
    sigprocmask(SIG_SETMASK, &before, nullptr);
#endif
}

PendingOutput::~PendingOutput() {
    if (!temp_.empty()) {
        std::remove(temp_.c_str());  // then a signal finds nothing to remove
        Unwatch();
    }
}

bool PendingOutput::Commit() {
    if (!MoveOver(temp_, target_)) {
        return false;
    }
    Unwatch();
    temp_.clear();
    return true;
}

}  // namespace cli
