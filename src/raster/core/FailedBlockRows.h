// The rows of blocks whose reads failed, as runs: a file cut short fails
// from the cut to its end, and a drawing by area asks for every row of it,
// so that a lookup stays quick however many rows of blocks have failed.
#ifndef QVRS_FAILED_BLOCK_ROWS_H
#define QVRS_FAILED_BLOCK_ROWS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <vector>

namespace qvrs {

class FailedBlockRows {
  public:
    // At most this many runs are kept; failures beyond are read again.
    static constexpr std::size_t kMostRuns = 4096;

    // Whether a read of `band` (0: all bands) across columns [xOff, xOff +
    // xSize) of block rows first to last meets a failure of at least as
    // few columns.
    bool Covers(int band, int xOff, int xSize, std::int64_t first, std::int64_t last) const {
        for (const Failed& f : failed_) {
            if ((f.band == band || band == 0) && f.x0 >= xOff &&
                f.x1 <= static_cast<std::int64_t>(xOff) + xSize) {
                // The last run to start at or before `last` reaches `first`?
                const auto after = f.runs.upper_bound(last);
                if (after != f.runs.begin() && std::prev(after)->second >= first) {
                    return true;
                }
            }
        }
        return false;
    }

    // A read of `band` across columns [x0, x1) of block row `row` failed.
    void Note(int band, int x0, int x1, std::int64_t row) {
        auto failed = std::find_if(failed_.begin(), failed_.end(), [&](const Failed& f) {
            return f.band == band && f.x0 == x0 && f.x1 == x1;
        });
        if (failed == failed_.end()) {
            if (runs_ >= kMostRuns) {
                return;
            }
            failed = failed_.insert(failed_.end(), Failed{band, x0, x1, {}});
        }
        auto& runs = failed->runs;
        const auto next = runs.upper_bound(row);
        if (next != runs.begin() && std::prev(next)->second >= row - 1) {
            const auto before = std::prev(next);
            if (before->second < row) {  // it ends just above: it grows by one
                before->second = row;
                if (next != runs.end() && next->first == row + 1) {  // and meets the next
                    before->second = next->second;
                    runs.erase(next);
                    --runs_;
                }
            }
            return;
        }
        if (next != runs.end() && next->first == row + 1) {  // it starts just below
            const std::int64_t end = next->second;
            runs.erase(next);
            runs.emplace(row, end);
            return;
        }
        if (runs_ < kMostRuns) {
            runs.emplace(row, row);
            ++runs_;
        }
    }

    std::size_t Runs() const { return runs_; }

  private:
    struct Failed {
        int band;
        int x0, x1;
        std::map<std::int64_t, std::int64_t> runs;  // first block row -> last
    };
    std::vector<Failed> failed_;
    std::size_t runs_ = 0;
};

}  // namespace qvrs

#endif
