// A host drawing on several threads at once, one CImageFile each: images
// drawn a second for 1, 2, 4 and all cores' threads, each image fitted into
// 1000 x 1000 onto a device that keeps nothing. The image is a tiled
// deflate TIFF of SIDE x SIDE made here, or each FILE given. Prints a
// Markdown table. Usage: threadedHost [SIDE] [SECONDS] [FILE...]
// (an empty FILE stands for the tiled TIFF)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "NullDevice.h"
#include "WriteImage.h"
#include "readimage/ImageFile.h"

namespace {

double ImagesPerSecond(const std::string& path, int threads, double seconds) {
    std::atomic<bool> stop{false};
    std::atomic<long> drawn{0};
    std::atomic<long> failed{0};
    std::vector<std::thread> workers;
    const auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            NullDevice device;
            CImageFile image;
            while (!stop) {
                (image.DispImg(path.c_str(), &device, 1000, 1000, 0, 0, 0) == 1 ? drawn : failed)++;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& w : workers) {
        w.join();
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed != 0) {
        std::fprintf(stderr, "threadedHost: %ld drawings failed\n", failed.load());
    }
    return static_cast<double>(drawn) / elapsed;
}

}  // namespace

int main(int argc, char** argv) {
    const int side = argc > 1 ? std::atoi(argv[1]) : 4000;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 3;
    const std::string tiled = (std::filesystem::temp_directory_path() /
                               ("threaded-host-" + std::to_string(side) + ".tif"))
                                  .string();
    std::vector<std::string> files(argv + std::min(argc, 3), argv + argc);
    if (files.empty()) {
        files.push_back("");
    }
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    std::vector<int> counts = {1, 2, 4};
    if (cores > 4) {
        counts.push_back(cores);
    }
    std::printf("| image | threads | images/s | ÷ one thread |\n|---|---|---|---|\n");
    for (std::string path : files) {
        if (path.empty()) {
            path = tiled;
            if (!std::filesystem::exists(path)) {
                samples::ImageDesc desc;
                desc.width = desc.height = side;
                desc.options = {"TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256",
                                "COMPRESS=DEFLATE"};
                if (!samples::Write(path, desc)) {
                    std::fprintf(stderr, "threadedHost: cannot write %s\n", path.c_str());
                    return 1;
                }
            }
        }
        const std::string name = std::filesystem::path(path).filename().string();
        double one = 0;
        for (int n : counts) {
            const double rate = ImagesPerSecond(path, n, seconds);
            one = n == 1 ? rate : one;
            std::printf("| %s | %d | %.2f | %.2f |\n", name.c_str(), n, rate,
                        one > 0 ? rate / one : 0.0);
            std::fflush(stdout);
        }
    }
    return 0;
}
