// The helper threads: a pool within the cores, reused from one block row and
// one dataset to the next, ended with the last dataset, never letting an
// exception out.
#include "Workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "FileTest.h"
#include "Fixtures.h"
#include "qvRsImgIOMinDep.h"

namespace {

namespace workers = qvrs::workers;

class WorkersTest : public FileTest {
  protected:
    void TearDown() override { workers::SetCoresForTesting(0); }

    // A tiled TIFF, 16 tiles across, lossless: its samples are the pattern.
    std::string TiledTiff(const char* name) {
        return Make(name, fixtures::Describe(
                              "GTiff", 3, 1024, 256,
                              {"TILED=YES", "BLOCKXSIZE=64", "BLOCKYSIZE=64", "COMPRESS=DEFLATE"}));
    }

    // Reads every row of every band and checks it against the pattern.
    static void ExpectEveryRowIsThePattern(void* dataset) {
        const int width = rsmGetRasterXSize(dataset);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
        for (int y = 0; y < rsmGetRasterYSize(dataset); ++y) {
            ASSERT_EQ(rsmDatasetRasterIO(dataset, QVRS_Read, 0, y, width, 1, row.data(), width, 1,
                                         QVRS_Byte, 3, nullptr, 0, 0, 0),
                      1);
            for (int b = 0; b < 3; ++b) {
                for (int x = 0; x < width; ++x) {
                    ASSERT_EQ(row[static_cast<std::size_t>(b) * width + x],
                              fixtures::Pattern(b + 1, x, y))
                        << "band " << b + 1 << " at " << x << ", " << y;
                }
            }
        }
    }
};

TEST_F(WorkersTest, BlockRowsAreReadOnThePoolWithinTheCoresAndItEndsWithTheLastDataset) {
    const std::string a = TiledTiff("a.tif");
    const std::string b = TiledTiff("b.tif");
    workers::SetCoresForTesting(4);
    const long startedBefore = workers::ThreadsStarted();
    const long partsBefore = workers::PartsOnWorkers();
    void* first = rsmOpen(a.c_str(), QVRS_ReadOnly, nullptr);
    void* second = rsmOpen(b.c_str(), QVRS_ReadOnly, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Helpers late to start on a loaded machine can leave the caller every
    // part of a pass: it reads the image again, a while at most, until one
    // has run on a helper (a pool that never runs one still fails).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    do {
        ExpectEveryRowIsThePattern(first);
    } while (workers::PartsOnWorkers() == partsBefore && std::chrono::steady_clock::now() < until);
    EXPECT_GT(workers::PartsOnWorkers(), partsBefore) << "no part ran on a helper";
    const long started = workers::ThreadsStarted() - startedBefore;
    EXPECT_GE(started, 1);
    EXPECT_LE(started, 3) << "more threads than the other cores";
    // The second dataset's block rows are read by the same threads.
    ExpectEveryRowIsThePattern(second);
    EXPECT_EQ(workers::ThreadsStarted() - startedBefore, started);
    rsmClose(first);
    EXPECT_EQ(workers::ThreadsRunning(), started) << "a dataset is still open";
    rsmClose(second);
    EXPECT_EQ(workers::ThreadsRunning(), 0);
}

TEST_F(WorkersTest, OnOneCoreTheCallerReadsAlone) {
    const std::string a = TiledTiff("a.tif");
    workers::SetCoresForTesting(1);
    const long parts = workers::PartsOnWorkers();
    void* dataset = rsmOpen(a.c_str(), QVRS_ReadOnly, nullptr);
    ASSERT_NE(dataset, nullptr);
    ExpectEveryRowIsThePattern(dataset);
    EXPECT_EQ(workers::PartsOnWorkers(), parts);
    EXPECT_EQ(workers::ThreadsRunning(), 0);
    rsmClose(dataset);
}

TEST_F(WorkersTest, APartThatThrowsEndsAloneAndTheOthersStillRun) {
    workers::SetCoresForTesting(4);
    workers::Holder pool;
    std::atomic<int> ran{0};
    std::set<std::thread::id> threads;
    std::mutex lock;
    for (int round = 0; round < 50; ++round) {
        workers::Run(8, [&](int part) {
            {
                const std::lock_guard<std::mutex> hold(lock);
                threads.insert(std::this_thread::get_id());
            }
            if (part == 3) {
                throw std::runtime_error("part 3");
            }
            // Once, the part waits (a while at most) for another thread to
            // take a part: helpers late to start on a loaded machine are
            // still seen, and a pool that never runs one still fails.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (round == 0 && part == 0 && std::chrono::steady_clock::now() < until) {
                {
                    const std::lock_guard<std::mutex> hold(lock);
                    if (threads.size() >= 2) {
                        break;
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            ++ran;
        });
    }
    EXPECT_EQ(ran, 50 * 7);
    EXPECT_GE(threads.size(), 2u);
    EXPECT_LE(threads.size(), 4u);
}

// A job started ahead runs on the pool while the caller goes on, every
// part once; Wait takes what no helper took, and its end waits for it.
TEST_F(WorkersTest, AStartedJobRunsWhileTheCallerWorksAndIsWaitedFor) {
    workers::SetCoresForTesting(4);
    workers::Holder pool;
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<std::atomic<int>> runs(6);
    std::atomic<int> onHelpers{0};
    std::atomic<bool> callerBusy{true};
    std::atomic<int> whileBusy{0};
    {
        workers::Started job(6, [&](int part) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ++runs[static_cast<std::size_t>(part)];
            if (std::this_thread::get_id() != caller) {
                ++onHelpers;
                whileBusy += callerBusy ? 1 : 0;
            }
        });
        // The caller's own work, a while at most, until a helper has run one.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (onHelpers == 0 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        callerBusy = false;
    }  // waited for here
    for (const auto& n : runs) {
        EXPECT_EQ(n, 1);
    }
    EXPECT_GE(whileBusy, 1);

    // Waited for at once: the caller takes the parts no helper has.
    std::atomic<int> ran{0};
    workers::Started now(5, [&](int) { ++ran; });
    now.Wait();
    EXPECT_EQ(ran, 5);
}

}  // namespace
