// A drawing reads the file it opened, through one descriptor: the path is
// opened once, nothing renamed over it afterwards reaches the drawing, and
// no descriptor on it is handed to a host's children.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ContractDevice.h"
#include "FileTest.h"
#include "Fixtures.h"
#include "RecordingDevice.h"
#include "readimage/ImageFile.h"

namespace {

using fixtures::Describe;
using fixtures::ImageDesc;

struct FormatCase {
    const char* name;
    ImageDesc desc;
};

// One file of every format the library opens, and TIFFs whose block rows
// are read by helper threads.
std::vector<FormatCase> EveryFormat() {
    std::vector<FormatCase> cases = {
        {"rgb.png", Describe("PNG", 3, 512, 512)},
        {"palette.png", Describe("PNG", 1, 512, 512)},
        {"rgb.jpg", Describe("JPEG", 3, 512, 512)},
        {"palette.gif", Describe("GIF", 1, 512, 512)},
        {"rgb.bmp", Describe("BMP", 3, 512, 512)},
        {"rgb.webp", Describe("WEBP", 3, 512, 512, {"LOSSLESS=YES"})},
        {"rgb.jp2", Describe("JP2OpenJPEG", 3, 512, 512)},
        {"grey.pgm", Describe("PNM", 1, 512, 512)},
        {"striped.tif", Describe("GTiff", 3, 2048, 2048, {"BLOCKYSIZE=16", "COMPRESS=DEFLATE"})},
        {"tiled.tif",
         Describe("GTiff", 3, 2048, 512,
                  {"TILED=YES", "BLOCKXSIZE=64", "BLOCKYSIZE=64", "COMPRESS=DEFLATE"})},
    };
    cases[7].desc.palette.clear();
    return cases;
}

// Counts the opens of one file by anyone, this process included. inotify
// merges an event into an identical one just before it, so reads and
// closes are watched too, to keep opens apart.
class OpenCounter {
  public:
    explicit OpenCounter(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        watch_ = inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS | IN_CLOSE);
    }
    ~OpenCounter() { close(fd_); }
    bool ok() const { return fd_ >= 0 && watch_ >= 0; }
    int Count() {
        int opens = 0;
        alignas(inotify_event) char buffer[4096];
        ssize_t n = 0;
        while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                opens += (event->mask & IN_OPEN) != 0 ? 1 : 0;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return opens;
    }

  private:
    int fd_;
    int watch_ = -1;
};

// The descriptors of this process open on `path`, and how many of them
// would be inherited by a child.
void DescriptorsOn(const std::string& path, int* open, int* inherited) {
    char real[PATH_MAX];
    ASSERT_NE(realpath(path.c_str(), real), nullptr);
    *open = 0;
    *inherited = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        char link[64];
        char target[PATH_MAX];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = readlink(link, target, sizeof target - 1);
        if (n <= 0) {
            continue;
        }
        target[n] = '\0';
        if (std::string(target) == real) {
            ++*open;
            *inherited += (fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0 ? 1 : 0;
        }
    }
}

// Calls `act` once, at the SetColor numbered `at`.
class ActingDevice : public RecordingDevice {
  public:
    ActingDevice(long at, std::function<void()> act) : at_(at), act_(std::move(act)) {}
    int SetColor(const DeviceColor* color) override {
        if (calls_++ == at_) {
            act_();
        }
        return RecordingDevice::SetColor(color);
    }

  private:
    long at_;
    long calls_ = 0;
    std::function<void()> act_;
};

class OneLookTest : public FileTest {};

TEST_F(OneLookTest, ADrawingOpensItsPathOnceAndHandsNoDescriptorOn) {
    for (const FormatCase& c : EveryFormat()) {
        SCOPED_TRACE(c.name);
        const std::string path = Make(c.name, c.desc);
        OpenCounter opens(path);
        ASSERT_TRUE(opens.ok());
        int open = 0;
        int inherited = 0;
        ActingDevice device(100, [&] { DescriptorsOn(path, &open, &inherited); });
        CImageFile image;
        for (short native : {0, 1}) {
            EXPECT_EQ(image.DispImg(path.c_str(), &device, 300, 300, 0, 0, native), 1);
        }
        EXPECT_LE(opens.Count(), 2 * 2) << "two drawings";
        EXPECT_GE(open, 1);
        EXPECT_EQ(inherited, 0);
    }
}

TEST_F(OneLookTest, AFileRenamedOverThePathMidDrawingNeverMixesIn) {
    for (FormatCase c : EveryFormat()) {
        SCOPED_TRACE(c.name);
        const std::string path = Make(c.name, c.desc);
        ImageDesc other = c.desc;
        other.sample = [](int band, int x, int y) {
            return static_cast<std::uint8_t>(255 - fixtures::Pattern(band, x, y));
        };
        const std::string replacement = Make(std::string("other-") + c.name, other);
        const std::string kept = dir.File(std::string("kept-") + c.name);
        ASSERT_EQ(link(path.c_str(), kept.c_str()), 0);

        RecordingDevice alone;
        CImageFile image;
        ASSERT_EQ(image.DispImg(kept.c_str(), &alone, 256, 256, 0, 0, 0), 1);
        // At the first colour: the first rows are read, helper threads
        // not yet started.
        ActingDevice swapped(0,
                             [&] { ASSERT_EQ(std::rename(replacement.c_str(), path.c_str()), 0); });
        ASSERT_EQ(image.DispImg(path.c_str(), &swapped, 256, 256, 0, 0, 0), 1);
        ASSERT_EQ(swapped.pixels.size(), alone.pixels.size());
        for (std::size_t i = 0; i < alone.pixels.size(); ++i) {
            ASSERT_EQ(
                std::memcmp(&swapped.pixels[i].color, &alone.pixels[i].color, sizeof(DeviceColor)),
                0)
                << "pixel " << i;
        }
    }
}

}  // namespace

#endif
