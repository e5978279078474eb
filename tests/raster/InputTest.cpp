// The one look at a file: what it refuses before reading, what it reads,
// and the only name GDAL can reach it by.
#include "Input.h"

#include <cpl_vsi.h>
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FileTest.h"
#include "Fixtures.h"
#include "VirtualInput.h"

namespace {

using qvrs::Input;
using qvrs::Publication;

// Bytes no two offsets share in a row: byte i is i * 7 + i / 256.
std::string Numbered(std::size_t n) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        // The i / 256 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while
        // byte 256 is 1793 modulo 256, which is 1. A read from the wrong offset therefore shows.
        bytes[i] = static_cast<char>(i * 7 + i / 256);
    }
    return bytes;
}

// Compares n bytes of a with those of b starting at from; the caller keeps from + n within b, as
// nothing is checked here.
bool SameBytes(const std::uint8_t* a, const std::string& b, std::size_t from, std::size_t n) {
    return std::memcmp(a, b.data() + from, n) == 0;
}

class InputTest : public FileTest {};

// Runs each path through Input::Open and expects no input, with the reason and the detail that
// tell one kind of refusal from another.
TEST_F(InputTest, WhatIsNotARegularFileIsRefusedWithoutBeingRead) {
    struct Case {
        const char* what;
        std::string path;
        QVRSReason reason;
        const char* detail;
    };
    std::vector<Case> cases = {
        {"missing", dir.File("missing.png"), QVRS_NotFound, ""},
        {"missing folder", dir.File("none/a.png"), QVRS_NotFound, ""},
        {"folder", dir.path(), QVRS_NotAFile, "a folder"},
    };
#if !defined(_WIN32)
    // Opening a FIFO for reading would wait for a writer: the test would hang.
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    cases.push_back({"FIFO", dir.File("fifo"), QVRS_NotAFile, "a pipe"});
    // Opening this device does not wait as the FIFO would, so only the returned result shows
    // whether it was refused.
    cases.push_back({"device", "/dev/null", QVRS_NotAFile, "a device"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh for each case, so a reason or detail left by the previous one cannot satisfy the
        // checks.
        QVRSReason why = QVRS_NoReason;
        std::string detail;
        EXPECT_EQ(Input::Open(c.path, &why, &detail), nullptr);
        EXPECT_EQ(why, c.reason);
        EXPECT_EQ(detail, c.detail);
    }
}

TEST_F(InputTest, ReadsArePositionalAndTheFileIsTheSizeItWasAtOpen) {
    const std::string bytes = Numbered(100000);
    const std::string path = dir.File("data.bin");
    fixtures::WriteBytes(path, bytes);
    QVRSReason why = QVRS_NoReason;
    std::string detail;
    const auto input = Input::Open(path, &why, &detail);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->size(), 100000);
    ASSERT_EQ(input->head().size(), Input::kHeadBytes);
    EXPECT_TRUE(SameBytes(input->head().data(), bytes, 0, Input::kHeadBytes));

    std::vector<std::uint8_t> out(300);
    // The last offset ends the read exactly at the end of the file: 99700 + 300 = 100000.
    for (std::int64_t at : {0, 65000, 65551, 65552, 99700}) {
        SCOPED_TRACE(at);
        ASSERT_EQ(input->ReadAt(at, out.data(), out.size()), 300);
        EXPECT_TRUE(SameBytes(out.data(), bytes, static_cast<std::size_t>(at), 300));
        // Cleared so that bytes left by ReadAt cannot pass for those of ReadExactly.
        std::fill(out.begin(), out.end(), 0);
        ASSERT_TRUE(input->ReadExactly(at, out.data(), out.size()));
        EXPECT_TRUE(SameBytes(out.data(), bytes, static_cast<std::size_t>(at), 300));
    }
    // Short at the end; nothing past it, nor before the start.
    EXPECT_EQ(input->ReadAt(99900, out.data(), out.size()), 100);
    // Only 100 of the 300 bytes remain: ReadAt reports that count, but ReadExactly treats a short
    // read as failure.
    EXPECT_FALSE(input->ReadExactly(99900, out.data(), out.size()));
    EXPECT_EQ(input->ReadAt(100000, out.data(), out.size()), 0);
    // A negative offset gives -1, distinct from the 0 that marks the end.
    EXPECT_EQ(input->ReadAt(-1, out.data(), out.size()), -1);

    // Grown since: the reader still sees the file it opened.
    fixtures::WriteBytes(path, bytes + bytes);
    // The file now has bytes past 100000, so a reader that asked for its size again would return
    // 300.
    EXPECT_EQ(input->ReadAt(99900, out.data(), out.size()), 100);
}

TEST_F(InputTest, GdalReachesThePublishedNameAndNothingBesideIt) {
    const std::string bytes = Numbered(200000);
    const std::string path = dir.File("data.tif");
    fixtures::WriteBytes(path, bytes);
    // This sidecar really exists on disk, so failing to find it beside the published name below
    // shows that the name does not lead into the folder.
    fixtures::WriteBytes(path + ".aux.xml", "<PAMDataset/>");
    QVRSReason why = QVRS_NoReason;
    std::string detail;
    // Declared outside the block because it is looked up once more after the publication is
    // destroyed.
    std::string name;
    {
        Publication published(Input::Open(path, &why, &detail));
        name = published.name();
        EXPECT_EQ(name.substr(name.size() - 4), ".tif") << name;
        VSIStatBufL stat;
        ASSERT_EQ(VSIStatL(name.c_str(), &stat), 0);
        EXPECT_EQ(stat.st_size, 200000);
        // The first four are names of side files that GDAL looks for beside a raster; the last,
        // one character too long, catches a match by prefix.
        for (const std::string& beside : {name + ".aux.xml", name + ".ovr", name + ".msk",
                                          name.substr(0, name.size() - 4) + ".tfw", name + "x"}) {
            EXPECT_NE(VSIStatL(beside.c_str(), &stat), 0) << beside;
            EXPECT_EQ(VSIFOpenL(beside.c_str(), "rb"), nullptr) << beside;
        }
        EXPECT_EQ(VSIFOpenL(name.c_str(), "r+b"), nullptr) << "written";
        EXPECT_EQ(VSIFOpenL(name.c_str(), "wb"), nullptr) << "written";

        // Small reads through the buffer, a large one past it, seeks.
        VSILFILE* f = VSIFOpenL(name.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::string got(200000, '\0');
        std::size_t at = 0;
        // The sizes add up to 200000, so the last read stops exactly at the end of the file.
        for (std::size_t n : {1, 3, 4096, 70000, 1, 125899}) {
            ASSERT_EQ(VSIFReadL(&got[at], 1, n, f), n) << at;
            at += n;
        }
        EXPECT_EQ(got, bytes);
        // Reading up to the last byte does not set the end-of-file flag; the read below, which
        // finds nothing more, does.
        EXPECT_EQ(VSIFEofL(f), 0);
        char spare[8];
        EXPECT_EQ(VSIFReadL(spare, 1, sizeof spare, f), 0u);
        EXPECT_NE(VSIFEofL(f), 0);
        ASSERT_EQ(VSIFSeekL(f, 0, SEEK_END), 0);
        EXPECT_EQ(VSIFTellL(f), 200000u);
        // Seeking back after the end was hit must make reading work again.
        ASSERT_EQ(VSIFSeekL(f, 65530, SEEK_SET), 0);
        ASSERT_EQ(VSIFReadL(spare, 1, sizeof spare, f), sizeof spare);
        EXPECT_EQ(std::string(spare, sizeof spare), bytes.substr(65530, 8));
        VSIFCloseL(f);
    }
    VSIStatBufL stat;
    EXPECT_NE(VSIStatL(name.c_str(), &stat), 0) << "withdrawn with its publication";
}

// A preface is served in place of the file's first bytes, whatever the
// reads' sizes and wherever they start, and the size counts it.
TEST_F(InputTest, APrefaceStandsInForTheFirstBytes) {
    // Expects the preface followed by the file from byte 13 on, in the size GDAL is told and in
    // reads split at different places.
    const std::string bytes = Numbered(100000);
    const std::string path = dir.File("data.gif");
    fixtures::WriteBytes(path, bytes);
    QVRSReason why = QVRS_NoReason;
    std::string detail;
    auto preface = std::make_shared<qvrs::Preface>();
    preface->bytes.assign(300, 'p');
    // The first 13 bytes of the file give way to the 300 of the preface, so the size is 100000 -
    // 13 + 300 = 100287, and a served offset from 300 up lies 287 beyond its place in the file.
    preface->replaced = 13;
    Publication published(Input::Open(path, &why, &detail), preface);
    const std::string expected = std::string(300, 'p') + bytes.substr(13);
    VSIStatBufL stat;
    ASSERT_EQ(VSIStatL(published.name().c_str(), &stat), 0);
    EXPECT_EQ(stat.st_size, static_cast<long long>(expected.size()));
    for (std::size_t first : {1, 299, 70000}) {  // within it, to its edge, far across it
        VSILFILE* f = VSIFOpenL(published.name().c_str(), "rb");
        ASSERT_NE(f, nullptr);
        std::string got(expected.size(), '\0');
        ASSERT_EQ(VSIFReadL(&got[0], 1, first, f), first);
        // Continues where the first read stopped, so the handle's position must count preface
        // bytes as well as file bytes.
        ASSERT_EQ(VSIFReadL(&got[first], 1, got.size() - first, f), got.size() - first);
        EXPECT_EQ(got, expected) << first;
        // Four bytes from 298 straddle the seam: two of the preface, then bytes 13 and 14 of the
        // file.
        ASSERT_EQ(VSIFSeekL(f, 298, SEEK_SET), 0);
        char spare[4];
        ASSERT_EQ(VSIFReadL(spare, 1, sizeof spare, f), sizeof spare);
        EXPECT_EQ(std::string(spare, 4), expected.substr(298, 4));
        VSIFCloseL(f);
    }
}

}  // namespace
