// JPEGs decoded shrunk (rsmOpenReduced), against djpeg's -scale decode of
// the same files, a program of its own: every row, for every way the
// colours are sampled, odd sizes, progressive and restart-marked files,
// grey; what cannot be shrunk is refused; damage fails the rows from where
// it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Djpeg.h"
#include "FileTest.h"
#include "Fixtures.h"
#include "Input.h"
#include "Workers.h"
#include "WriteImage.h"
#include "qvRsImgIOMinDep.h"
#if defined(QVRS_HAVE_LIBJPEG)
#include "JpegRows.h"
#endif

namespace {

// Compares JPEGs decoded at a half, a quarter or an eighth of their size with reference pixels,
// which come from running djpeg on the same file or from stored ink files. MakeJpeg writes a
// patterned picture with the coding Coded describes. The file then goes to the reference decoder
// and to rsmOpenReduced, or straight to JpegRows::Shrunk. The reference is taken first, because
// its width and height set the expected size and the row buffers. Samples must match exactly, with
// no tolerance, and tests that need djpeg skip themselves when it is absent.
class JpegReducedTest : public FileTest {
  protected:
    // gtest runs this before each test, so formats are registered before the first rsmOpen, and
    // rsmRegister is called repeatedly within one process.
    void SetUp() override { rsmRegister(); }

    // Writes into the test's own directory and returns the path. Reusing a name replaces the
    // earlier picture, so callers that loop over codings finish with one file before making the
    // next.
    std::string MakeJpeg(const std::string& name, int width, int height, int bands,
                         const samples::JpegCoding& coding) {
        const std::string path = dir.File(name);
        samples::ImageDesc desc = fixtures::Describe("JPEG", bands, width, height);
        // Detail at every scale, so that each block's average shows.
        desc.sample = [](int band, int x, int y) {
            // The mask wraps large sums into a byte: band 0 at x 100, y 20 gives 300 + 140 + 2000
            // % 23 = 462, stored as 206. The band changes both slopes, so swapped bands show up as
            // wrong samples.
            return static_cast<std::uint8_t>((x * (band + 3) + y * (7 - band) + (x * y) % 23) &
                                             0xFF);
        };
        // EXPECT rather than ASSERT, since gtest's fatal assertions need a function returning void
        // and this one returns the path.
        EXPECT_TRUE(samples::WriteJpeg(path, desc, coding)) << name;
        return path;
    }
};

// The defaults give a baseline file with no restart markers and with its colours transformed. The
// sampling factors are horizontal then vertical, so Coded(2, 1) is 4:2:2 and Coded(1, 2) is 4:4:0.
samples::JpegCoding Coded(int h, int v, bool progressive = false, int restartRows = 0,
                          bool rgb = false) {
    samples::JpegCoding c;
    c.hSampling = h;
    c.vSampling = v;
    c.progressive = progressive;
    c.restartRows = restartRows;
    c.rgb = rgb;
    return c;
}

TEST_F(JpegReducedTest, EveryRowIsDjpegsScaledDecode) {
    if (!HaveDjpeg()) {
        GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) is not installed";
    }
    struct Kind {
        const char* name;
        int bands;
        int width;
        int height;
        samples::JpegCoding coding;
    };
    // Sizes are mostly not multiples of 8, so partial blocks at the right and bottom edges are
    // compared too. Shrunk sizes round up: 203x141 by 8 is 26x18, and 5x3 by 8 is still one pixel.
    const Kind kinds[] = {
        {"4:2:0", 3, 203, 141, Coded(2, 2)},
        {"4:2:2", 3, 97, 64, Coded(2, 1)},
        {"4:4:0", 3, 64, 97, Coded(1, 2)},
        {"4:4:4", 3, 33, 17, Coded(1, 1)},
        {"4:1:1", 3, 130, 40, Coded(4, 1)},
        {"progressive 4:2:0", 3, 150, 99, Coded(2, 2, true)},
        {"restart-marked 4:2:0", 3, 203, 300, Coded(2, 2, false, 1)},
        {"RGB, untransformed", 3, 41, 29, Coded(1, 1, false, 0, true)},
        {"grey", 1, 77, 51, Coded(1, 1)},
        {"smaller than the factor", 3, 5, 3, Coded(2, 2)},
    };
    for (const Kind& kind : kinds) {
        const std::string path =
            MakeJpeg("k.jpg", kind.width, kind.height, kind.bands, kind.coding);
        // One full dataset serves all three factors, so opening a shrunk picture and closing it
        // must leave the full one usable for the next.
        void* full = rsmOpen(path.c_str(), QVRS_ReadOnly, nullptr);
        ASSERT_NE(full, nullptr) << kind.name;
        for (const int factor : {2, 4, 8}) {
            SCOPED_TRACE(std::string(kind.name) + " by " + std::to_string(factor));
            const Decoded want = Djpeg(path, factor, dir.File("k.pnm"));
            // A grey file must come back from djpeg with one channel; otherwise the offsets into
            // its samples below would not line up with the rows.
            ASSERT_EQ(want.channels, kind.bands);
            void* shrunk = rsmOpenReduced(full, factor);
            ASSERT_NE(shrunk, nullptr);
            ASSERT_EQ(rsmGetRasterXSize(shrunk), want.width);
            ASSERT_EQ(rsmGetRasterYSize(shrunk), want.height);
            ASSERT_EQ(rsmGetRasterCount(shrunk), kind.bands);
            ASSERT_EQ(rsmGetDatasetType(shrunk), QVRS_Byte);
            // Every row, a second time from the top, then one out of order.
            std::vector<int> order;
            // Starting the second pass asks for row 0 straight after the last row, so the decoder
            // has to go back. For 18 rows the order is 0 to 17, 0 to 17 again, then 9.
            for (int pass = 0; pass < 2; ++pass) {
                for (int y = 0; y < want.height; ++y) {
                    order.push_back(y);
                }
            }
            order.push_back(want.height / 2);
            std::vector<std::uint8_t> row(static_cast<std::size_t>(want.width) * kind.bands);
            for (const int y : order) {
                // A pixel spacing of kind.bands and a band spacing of 1 interleave the samples as
                // djpeg writes them, so a whole row compares in one go without being rearranged.
                ASSERT_EQ(rsmDatasetRasterIO(shrunk, QVRS_Read, 0, y, want.width, 1, row.data(),
                                             want.width, 1, QVRS_Byte, kind.bands, nullptr,
                                             kind.bands, 0, 1),
                          1)
                    << "row " << y;
                // Widened before multiplying, so the offset is computed as a ptrdiff_t. Row 2 of a
                // picture 102 wide with 3 bands begins at sample 612.
                const auto from =
                    want.samples.begin() + static_cast<std::ptrdiff_t>(y) * want.width * kind.bands;
                ASSERT_TRUE(std::equal(row.begin(), row.end(), from)) << "row " << y;
            }
            rsmClose(shrunk);
        }
        rsmClose(full);
    }
}

// Where the workers are free, the shrunk picture is decoded in bands, as
// the full one is: every row of the bands, several waves of them, is
// djpeg's, with restart markers and without.
TEST_F(JpegReducedTest, BandsOnTheWorkersAreDjpegsScaledDecode) {
#if !defined(QVRS_HAVE_LIBJPEG)
    // JpegRows.h is included only when libjpeg is available, so the body below would not compile
    // without it.
    GTEST_SKIP() << "built without libjpeg";
#else
    if (!HaveDjpeg()) {
        GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) is not installed";
    }
    struct Kind {
        const char* name;
        int bands;
        samples::JpegCoding coding;
    };
    const Kind kinds[] = {
        {"4:2:0", 3, Coded(2, 2)},
        {"4:2:2", 3, Coded(2, 1)},
        {"4:4:0", 3, Coded(1, 2)},
        {"grey", 1, Coded(1, 1)},
        {"restart-marked 4:2:0", 3, Coded(2, 2, false, 1)},
    };
    // Fixes the core count, so whether helpers are used does not depend on the machine running the
    // test.
    qvrs::workers::SetCoresForTesting(4);
    for (const Kind& kind : kinds) {
        const std::string path = MakeJpeg("k.jpg", 331, 250, kind.bands, kind.coding);
        QVRSReason why{};
        std::string detail;
        const auto input = qvrs::Input::Open(path, &why, &detail);
        ASSERT_NE(input, nullptr);
        for (const int factor : {2, 4, 8}) {
            SCOPED_TRACE(std::string(kind.name) + " by " + std::to_string(factor));
            const Decoded want = Djpeg(path, factor, dir.File("k.pnm"));
            // Waves of about 48 stored rows.
            qvrs::JpegRows::SetHeldBytesForTesting(std::int64_t{96} / factor * want.width *
                                                   kind.bands);
            // Asked of JpegRows directly instead of through rsmOpenReduced, so the rows compared
            // are this decoder's own and a row it cannot give fails the test.
            const auto bands = qvrs::JpegRows::Shrunk(input, 0, factor);
            ASSERT_NE(bands, nullptr);
            ASSERT_EQ(bands->width(), want.width);
            ASSERT_EQ(bands->height(), want.height);
            const std::size_t rowBytes = static_cast<std::size_t>(want.width) * kind.bands;
            for (int y = 0; y < want.height; ++y) {
                // The pointer is used up before the next call to Row, so nothing here relies on an
                // earlier row staying held once a later wave is decoded.
                const std::uint8_t* row = bands->Row(y);
                ASSERT_NE(row, nullptr) << "row " << y;
                ASSERT_TRUE(std::equal(row, row + rowBytes, want.samples.begin() + y * rowBytes))
                    << "row " << y;
            }
        }
    }
    // Neither override belongs to an object that ends with the test, so both are set back to zero
    // here for the tests that run after it.
    qvrs::workers::SetCoresForTesting(0);
    qvrs::JpegRows::SetHeldBytesForTesting(0);
#endif
}

// The shrunk picture is a dataset of its own: it keeps the file's facts,
// profile and Exif, and outlives the one it was made from.
TEST_F(JpegReducedTest, TheShrunkPictureKeepsTheFilesFactsAndOutlivesItsDataset) {
    if (!HaveDjpeg()) {
        GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) is not installed";
    }
    const std::string path = MakeJpeg("k.jpg", 120, 90, 3, Coded(2, 2));
    void* full = rsmOpen(path.c_str(), QVRS_ReadOnly, nullptr);
    ASSERT_NE(full, nullptr);
    void* shrunk = rsmOpenReduced(full, 4);
    ASSERT_NE(shrunk, nullptr);
    QVRSFileFacts a{}, b{};
    ASSERT_EQ(rsmGetFileFacts(full, &a), 1);
    ASSERT_EQ(rsmGetFileFacts(shrunk, &b), 1);
    EXPECT_STREQ(b.format, "JPEG");
    EXPECT_EQ(b.bands, a.bands);
    EXPECT_EQ(b.pages, a.pages);
    EXPECT_EQ(rsmGetSampleBits(shrunk), 8);
    // Closed before any pixel of the shrunk picture is read, so the read below works only if that
    // picture holds all it needs itself.
    rsmClose(full);
    const Decoded want = Djpeg(path, 4, dir.File("k.pnm"));
    std::vector<std::uint8_t> row(30);
    // 120x90 by 4 is 30x23, so row 20 exists and is 30 samples wide. Bands count from 1 here,
    // while djpeg's samples are interleaved from 0, so band 2 is offset 1: its first sample is at
    // (20 * 30 + 0) * 3 + 1 = 1801.
    ASSERT_EQ(rsmRasterIO(rsmGetRasterBand(shrunk, 2), QVRS_Read, 0, 20, 30, 1, row.data(), 30, 1,
                          QVRS_Byte, 0, 0),
              1);
    for (int x = 0; x < 30; ++x) {
        EXPECT_EQ(row[static_cast<std::size_t>(x)],
                  want.samples[static_cast<std::size_t>((20 * 30 + x) * 3 + 1)]);
    }
    rsmClose(shrunk);
}

// A CMYK JPEG's inks shrunk as ImageMagick's own scaled decode of the file
// gives them (0 no ink), kept in tests/data/imagemagick: Adobe YCCK from
// ImageMagick and plain four channels from GDAL, by every factor.
TEST_F(JpegReducedTest, CmykInksShrinkAsImageMagicksScaledDecode) {
    // The size of both kept files, as their names say. Changing one means replacing the pictures
    // and their ink files together.
    constexpr int kW = 83;
    constexpr int kH = 61;
    for (const char* name : {"cmyk-ycck-83x61", "cmyk-plain-83x61"}) {
        const std::string kept = std::string(READIMAGE_TEST_DATA_DIR) + "/imagemagick/" + name;
        const std::string path = kept + ".jpg";
        for (const int factor : {2, 4, 8}) {
            SCOPED_TRACE(std::string(name) + " by " + std::to_string(factor));
            const std::string inks =
                fixtures::ReadBytes(kept + "-by-" + std::to_string(factor) + ".inks");
            // Rounds up, as the decoder does: 83x61 becomes 42x31, 21x16 and 11x8. The ink file is
            // bare samples, four to a pixel, so by 2 it must hold exactly 42 * 31 * 4 = 5208
            // bytes.
            const int w = (kW + factor - 1) / factor;
            const int h = (kH + factor - 1) / factor;
            ASSERT_EQ(inks.size(), static_cast<std::size_t>(w) * h * 4);
            void* ds = rsmOpen(path.c_str(), QVRS_ReadOnly, nullptr);
            ASSERT_NE(ds, nullptr);
            void* shrunk = rsmOpenReduced(ds, factor);
            ASSERT_NE(shrunk, nullptr) << rsmGetLastReasonDetail();
            ASSERT_EQ(rsmGetRasterXSize(shrunk), w);
            ASSERT_EQ(rsmGetRasterCount(shrunk), 4);
            std::vector<std::uint8_t> band(static_cast<std::size_t>(w) * h);
            for (int b = 0; b < 4; ++b) {
                ASSERT_EQ(rsmRasterIO(rsmGetRasterBand(shrunk, b + 1), QVRS_Read, 0, 0, w, h,
                                      band.data(), w, h, QVRS_Byte, 0, 0),
                          1);
                for (std::size_t i = 0; i < band.size(); ++i) {
                    // The cast matters where char is signed: an ink of 200 would otherwise be read
                    // as -56 and never equal the unsigned sample.
                    ASSERT_EQ(band[i], static_cast<std::uint8_t>(inks[i * 4 + b]))
                        << "band " << b + 1 << " at " << i % w << "," << i / w;
                }
            }
            rsmClose(shrunk);
            rsmClose(ds);
        }
    }
}

TEST_F(JpegReducedTest, WhatCannotBeShrunkIsRefused) {
    const std::string png = Make("k.png", fixtures::Describe("PNG", 3, 40, 30));
    const std::string jpeg = MakeJpeg("k.jpg", 40, 30, 3, Coded(2, 2));
    void* other = rsmOpen(png.c_str(), QVRS_ReadOnly, nullptr);
    ASSERT_NE(other, nullptr);
    // The factor is a valid one, so the refusal can only come from the format, and the reason must
    // be Unsupported rather than BadArgument.
    EXPECT_EQ(rsmOpenReduced(other, 2), nullptr);
    EXPECT_EQ(rsmGetLastReason(), QVRS_Unsupported);
    rsmClose(other);
    void* ds = rsmOpen(jpeg.c_str(), QVRS_ReadOnly, nullptr);
    ASSERT_NE(ds, nullptr);
    // Zero, a negative, no shrinking at all, a number between the allowed ones and one beyond 8.
    // The same dataset is used throughout, so a refusal must leave it open and fit for the next
    // call.
    for (const int factor : {0, 1, 3, 16, -2}) {
        EXPECT_EQ(rsmOpenReduced(ds, factor), nullptr) << factor;
        EXPECT_EQ(rsmGetLastReason(), QVRS_BadArgument);
    }
    rsmClose(ds);
    EXPECT_EQ(rsmOpenReduced(nullptr, 2), nullptr);
    EXPECT_EQ(rsmGetLastReason(), QVRS_BadArgument);
}

// A file cut short, or missing its last scans, shrunk as djpeg shrinks it:
// the rows before the cut read, those from it on fail as damaged, holding
// what libjpeg made of them (its fill past a cut, a progressive file's
// coarse picture), as a full decode's do.
TEST_F(JpegReducedTest, ACutFileIsDamagedFromWhereItEndsAndDecodedAsDjpegDecodesIt) {
    if (!HaveDjpeg()) {
        GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) is not installed";
    }
    struct Cut {
        const char* name;
        samples::JpegCoding coding;
        double kept;  // of its bytes
        bool everyRow;
    };
    // Half of a baseline file still holds its upper rows whole. A progressive file spreads each
    // row over several scans, so losing the later ones leaves every row incomplete, row 0
    // included.
    const Cut cuts[] = {
        {"baseline", Coded(2, 2), 0.5, false},
        {"restart-marked", Coded(2, 2, false, 1), 0.5, false},
        {"progressive", Coded(2, 2, true), 0.35, true},
    };
    for (const Cut& c : cuts) {
        SCOPED_TRACE(c.name);
        const std::string whole = MakeJpeg("whole.jpg", 160, 160, 3, c.coding);
        const std::string bytes = fixtures::ReadBytes(whole);
        const std::string cut = dir.File("cut.jpg");
        fixtures::WriteBytes(
            cut,
            bytes.substr(0, static_cast<std::size_t>(static_cast<double>(bytes.size()) * c.kept)));
        const Decoded want = Djpeg(cut, 2, dir.File("cut.ppm"));
        ASSERT_EQ(want.channels, 3);
        void* full = rsmOpen(cut.c_str(), QVRS_ReadOnly, nullptr);
        ASSERT_NE(full, nullptr);
        void* shrunk = rsmOpenReduced(full, 2);
        ASSERT_NE(shrunk, nullptr);
        std::vector<std::uint8_t> got(80);
        // -1 stands for no failure yet. The check for more than 0 after the loop therefore rejects
        // both a file that never failed and one that failed from its top row.
        int firstDamaged = -1;
        // 160 rows halved are 80, so 79 is the last. The way back asks for rows between those
        // already read: if 40 was the first to fail, 30 may lower that to 30, and 50 must then
        // fail.
        for (const int y : {0, 20, 40, 60, 79, 10, 30, 50, 70}) {  // on, then back
            for (int b = 0; b < 3; ++b) {
                const bool read = rsmRasterIO(rsmGetRasterBand(shrunk, b + 1), QVRS_Read, 0, y, 80,
                                              1, got.data(), 80, 1, QVRS_Byte, 0, 0) == 1;
                if (!read) {
                    EXPECT_EQ(rsmGetLastReason(), QVRS_ReadDamaged) << "row " << y;
                    firstDamaged = firstDamaged < 0 ? y : std::min(firstDamaged, y);
                } else {
                    // Damage has no gaps: once a row has failed, only rows above it may still
                    // read, whatever the order they are asked in.
                    EXPECT_TRUE(firstDamaged < 0 || y < firstDamaged) << "row " << y;
                }
                // Runs after failed reads as well, since a damaged read must still fill the buffer
                // with what djpeg shows for that row, not leave the previous band's samples there.
                for (int x = 0; x < 80; ++x) {
                    ASSERT_EQ(got[static_cast<std::size_t>(x)],
                              want.samples[static_cast<std::size_t>((y * 80 + x) * 3 + b)])
                        << "row " << y << " band " << b + 1 << " at " << x;
                }
            }
        }
        if (c.everyRow) {
            EXPECT_EQ(firstDamaged, 0);
        } else {
            EXPECT_GT(firstDamaged, 0);  // damaged from a later row, not never
        }
        rsmClose(shrunk);
        rsmClose(full);
    }
}

}  // namespace
