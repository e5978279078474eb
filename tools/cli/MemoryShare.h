// The memory that drawings made side by side share: each takes its part
// before it allocates and gives it back when done, waiting while the
// others hold too much (one alone always goes ahead), so that a folder's
// drawings together hold no more than one drawing may.
#ifndef READIMAGE_TOOLS_CLI_MEMORYSHARE_H
#define READIMAGE_TOOLS_CLI_MEMORYSHARE_H

#include <condition_variable>
#include <mutex>

namespace cli {

class MemoryShare {
  public:
    explicit MemoryShare(double limit) : limit_(limit) {}
    void Take(double bytes) {
        std::unique_lock<std::mutex> lock(mutex_);
        freed_.wait(lock, [&] { return held_ == 0 || held_ + bytes <= limit_; });
        held_ += bytes;
    }
    void Give(double bytes) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held_ -= bytes;
        }
        freed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable freed_;
    double limit_;
    double held_ = 0;
};

// A part of a MemoryShare for as long as it lives; nothing without one.
class MemoryPart {
  public:
    MemoryPart(MemoryShare* share, double bytes) : share_(share), bytes_(bytes) {
        if (share_ != nullptr) {
            share_->Take(bytes_);
        }
    }
    ~MemoryPart() {
        if (share_ != nullptr) {
            share_->Give(bytes_);
        }
    }
    MemoryPart(const MemoryPart&) = delete;
    MemoryPart& operator=(const MemoryPart&) = delete;

  private:
    MemoryShare* share_;
    double bytes_;
};

}  // namespace cli

#endif
