// An output file written under a temporary name beside its target and
// renamed over it once complete, so that a failure leaves nothing behind:
// an interrupt, SIGTERM or SIGHUP meanwhile removes it, then ends the
// process by the same signal. One at a time.
#ifndef READIMAGE_TOOLS_CLI_PENDINGOUTPUT_H
#define READIMAGE_TOOLS_CLI_PENDINGOUTPUT_H

#include <string>

namespace cli {

class PendingOutput {
  public:
    explicit PendingOutput(std::string target);
    ~PendingOutput();  // removes the temporary file unless committed
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    bool ok() const { return !temp_.empty(); }
    const std::string& path() const { return temp_; }
    // Gives the file the usual mode and renames it over the target.
    bool Commit();

  private:
    std::string target_;
    std::string temp_;
};

}  // namespace cli

#endif
