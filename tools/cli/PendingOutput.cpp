#include "PendingOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace cli {

PendingOutput::PendingOutput(std::string target) : target_(std::move(target)) {
    std::string pattern = target_ + ".partial-XXXXXX";
    const int fd = mkstemp(pattern.data());
    if (fd >= 0) {
        close(fd);
        temp_ = pattern;
    }
}

PendingOutput::~PendingOutput() {
    if (!temp_.empty()) {
        std::remove(temp_.c_str());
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
    temp_.clear();
    return true;
}

}  // namespace cli
