// The library's helper threads: one quiet pool shared by every dataset of
// the process, started when first needed, at most one thread fewer than
// the cores the process may use (the caller is the other), and ended when
// the last dataset closes, so that a host that closed everything has no
// thread of ours left. Nothing a task throws leaves it.
#ifndef QVRS_RASTER_CORE_WORKERS_H
#define QVRS_RASTER_CORE_WORKERS_H

#include <functional>
#include <memory>

namespace qvrs {

namespace workers {

// Cores the process may use: affinity-aware, counted once.
int Cores();

// Up to `wanted` helpers for one job, within the cores no other job of the
// process is using; the caller counts as one. Give them back with
// Unreserve(taken) once the job is done.
int Reserve(int wanted);
void Unreserve(int taken);

// Runs task(0) .. task(parts - 1), part 0 on the calling thread and the
// others on the pool (or on the caller, when no thread can be had), and
// returns once all have run. A task that throws has simply ended.
void Run(int parts, const std::function<void(int part)>& task);

struct Job;

// A job whose parts start on the pool now, while the caller does other
// work: Wait runs on the caller the parts no helper has taken yet, then
// waits for the others; it is waited for when it ends. The caller reserves
// its helpers, and gives them back after Wait, as around Run.
class Started {
  public:
    Started(int parts, std::function<void(int part)> task);
    ~Started();
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    void Wait();

  private:
    std::function<void(int)> task_;
    std::shared_ptr<Job> job_;
};

// A dataset holds the pool for its life; the last to let go ends it.
void Hold();
void Release();
struct Holder {
    Holder() { Hold(); }
    ~Holder() { Release(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
};

// For tests: the core count to use instead of the machine's (0: the
// machine's again), the threads the pool has started since the process
// began, those running now, and the parts that ran on them.
void SetCoresForTesting(int cores);
long ThreadsStarted();
int ThreadsRunning();
long PartsOnWorkers();

}  // namespace workers

}  // namespace qvrs

#endif
