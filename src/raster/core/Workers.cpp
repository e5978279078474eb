#include "Workers.h"

#include <cpl_multiproc.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace qvrs {
namespace workers {

// The parts of one job; helpers and the caller take them in turn.
struct Job {
    const std::function<void(int)>* task = nullptr;
    int parts = 0;
    int next = 1;  // part 0 is the caller's
    int done = 1;
    std::mutex lock;
    std::condition_variable finished;

    // The next part not yet taken, or -1.
    int Take() {
        const std::lock_guard<std::mutex> hold(lock);
        return next < parts ? next++ : -1;
    }
    void Done() {
        const std::lock_guard<std::mutex> hold(lock);
        if (++done == parts) {
            finished.notify_all();
        }
    }
};

namespace {

std::atomic<int> testCores{0};
std::atomic<int> busy{0};  // threads on jobs now, callers and helpers
std::atomic<long> started{0};
std::atomic<int> running{0};
std::atomic<long> onWorkers{0};

void RunQuietly(const std::function<void(int)>& task, int part) {
    try {
        task(part);
    } catch (...) {
        // The part is left undone; its job sees that and reads otherwise.
    }
}

// One generation of the pool: from its first use to the last Release.
class Crew {
  public:
    void Submit(const std::shared_ptr<Job>& job, int helpers) {
        std::unique_lock<std::mutex> hold(lock_);
        jobs_.push_back(job);
        // A thread for each helper not idle already, within the cores.
        const int most = std::max(0, Cores() - 1);
        while (idle_ < std::min(helpers, most) && static_cast<int>(threads_.size()) < most) {
            try {
                threads_.emplace_back([this] { Serve(); });
            } catch (const std::system_error&) {
                break;  // the caller takes the parts, then
            }
            ++started;
            ++running;
            ++idle_;
        }
        hold.unlock();
        wake_.notify_all();
    }

    void Stop() {
        {
            const std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_) {
            t.join();
        }
    }

  private:
    void Serve() {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
            wake_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
            if (jobs_.empty()) {
                break;  // stopping, and nothing left
            }
            const std::shared_ptr<Job> job = jobs_.front();
            const int part = job->Take();
            if (part < 0) {
                jobs_.pop_front();
                continue;
            }
            --idle_;
            hold.unlock();
            RunQuietly(*job->task, part);
            ++onWorkers;
            job->Done();
            hold.lock();
            ++idle_;
        }
        --running;
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Job>> jobs_;
    std::vector<std::thread> threads_;
    int idle_ = 0;
    bool stopping_ = false;
};

std::mutex poolLock;
int holders = 0;
// Made on first use, ended by the last Release; a host that exits with
// datasets open leaves its idle threads to the process's end.
Crew* crew = nullptr;

Crew& Current() {
    const std::lock_guard<std::mutex> hold(poolLock);
    if (crew == nullptr) {
        crew = new Crew;
    }
    return *crew;
}

}  // namespace

int Cores() {
    static const int cores = std::max(1, CPLGetNumCPUs());
    const int forced = testCores.load();
    return forced > 0 ? forced : cores;
}

int Reserve(int wanted) {
    const int inUse = busy.fetch_add(1) + 1;
    const int taken = std::max(0, std::min(wanted, Cores() - inUse));
    busy.fetch_add(taken);
    return taken;
}

void Unreserve(int taken) {
    busy.fetch_sub(taken + 1);
}

void Run(int parts, const std::function<void(int)>& task) {
    if (parts <= 1) {
        RunQuietly(task, 0);
        return;
    }
    auto job = std::make_shared<Job>();
    job->task = &task;
    job->parts = parts;
    Current().Submit(job, parts - 1);
    RunQuietly(task, 0);
    // The parts no helper has taken yet are the caller's.
    for (int part = job->Take(); part >= 0; part = job->Take()) {
        RunQuietly(task, part);
        job->Done();
    }
    std::unique_lock<std::mutex> hold(job->lock);
    job->finished.wait(hold, [&job] { return job->done == job->parts; });
}

Started::Started(int parts, std::function<void(int)> task)
    : task_(std::move(task)), job_(std::make_shared<Job>()) {
    job_->task = &task_;
    job_->parts = parts;
    job_->next = 0;  // every part is the pool's, until Wait
    job_->done = 0;
    if (parts > 0) {
        Current().Submit(job_, parts);
    }
}

Started::~Started() {
    Wait();
}

void Started::Wait() {
    for (int part = job_->Take(); part >= 0; part = job_->Take()) {
        RunQuietly(task_, part);
        job_->Done();
    }
    std::unique_lock<std::mutex> hold(job_->lock);
    job_->finished.wait(hold, [this] { return job_->done == job_->parts; });
}

void Hold() {
    const std::lock_guard<std::mutex> hold(poolLock);
    ++holders;
}

void Release() {
    Crew* ending = nullptr;
    {
        const std::lock_guard<std::mutex> hold(poolLock);
        if (--holders == 0) {
            ending = std::exchange(crew, nullptr);
        }
    }
    if (ending != nullptr) {
        ending->Stop();
        delete ending;
    }
}

void SetCoresForTesting(int cores) {
    testCores = cores;
}

long ThreadsStarted() {
    return started;
}

int ThreadsRunning() {
    return running;
}

long PartsOnWorkers() {
    return onWorkers;
}

}  // namespace workers
}  // namespace qvrs
