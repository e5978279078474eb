// An output file written under a temporary name beside its target and
// renamed over it once complete, so that a failure leaves nothing behind:
// an interrupt, SIGTERM or SIGHUP meanwhile removes it, then ends the
// process by the same signal. Up to kMaxPending at once, from any threads;
// where several threads make them, only the main thread may take the
// signals (BlockEndingSignals in the others).
#ifndef READIMAGE_TOOLS_CLI_PENDINGOUTPUT_H
#define READIMAGE_TOOLS_CLI_PENDINGOUTPUT_H

#include <functional>
#include <memory>
#include <string>

namespace cli {

constexpr int kMaxPending = 256;

// Keeps the signals that end the process from the calling thread (and the
// threads it starts).
void BlockEndingSignals();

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
    // Runs `open`, which opens the file by its path (a writer opens it
    // anew, creating it if missing), so that an ending signal cannot remove
    // the file just before and leave the one `open` makes behind: the
    // signal waits until `open` is done, and once the process is ending
    // `open` is not run (false).
    bool Opening(const std::function<bool()>& open);

  private:
    std::string target_;
    std::string temp_;
    int slot_ = -1;
};

// Standard input copied whole into a private temporary file (the library
// reads regular files only), removed as a pending output is; nullptr with
// a message in `error` when it cannot be made or read.
std::unique_ptr<PendingOutput> KeepStandardInput(std::string* error);

}  // namespace cli

#endif
