#include <cpl_conv.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FailedBlockRows.h"
#include "FileTest.h"
#include "Fixtures.h"
#include "HandMade.h"
#include "Input.h"
#include "Opened.h"
#include "Registry.h"
#include "RowSource.h"
#include "Tiff.h"
#include "qvRsImgIOMinDep.h"

namespace {

using fixtures::ImageDesc;

class RasterGdalTest : public FileTest {
  protected:
    void SetUp() override { rsmRegister(); }
};

TEST_F(RasterGdalTest, ReportsSizeBandsAndType) {
    struct Case {
        const char* name;
        ImageDesc desc;
        int bands;
        QVRSDataType type;
    };
    ImageDesc rgb;
    ImageDesc wide16;
    wide16.type = GDT_UInt16;
    ImageDesc signed16;
    signed16.type = GDT_Int16;
    ImageDesc float1;
    float1.bands = 1;
    float1.type = GDT_Float32;
    ImageDesc five;
    five.bands = 5;
    const Case cases[] = {{"rgb.tif", rgb, 3, QVRS_Byte},
                          {"u16.tif", wide16, 3, QVRS_Byte},  // scaled to bytes
                          {"i16.tif", signed16, 3, QVRS_Int16},
                          {"f32.tif", float1, 1, QVRS_Float32},
                          {"five.tif", five, 5, QVRS_Byte}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Opened ds(Make(c.name, c.desc));
        ASSERT_NE(ds.handle, nullptr);
        EXPECT_EQ(rsmGetRasterXSize(ds.handle), 5);
        EXPECT_EQ(rsmGetRasterYSize(ds.handle), 3);
        EXPECT_EQ(rsmGetRasterCount(ds.handle), c.bands);
        EXPECT_EQ(rsmGetDatasetType(ds.handle), c.type);
    }
}

TEST_F(RasterGdalTest, RefusesVirtualFilesPrefixesAndOtherModes) {
    const std::string local = Make("a.tif", ImageDesc{});
    // The same bytes GDAL could open from memory or raw must not be reached.
    const std::string bytes = fixtures::ReadBytes(local);
    VSILFILE* mem = VSIFileFromMemBuffer("/vsimem/a.tif",
                                         reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())),
                                         static_cast<vsi_l_offset>(bytes.size()), FALSE);
    ASSERT_NE(mem, nullptr);
    VSIFCloseL(mem);
    EXPECT_EQ(rsmOpen("/vsimem/a.tif", QVRS_ReadOnly, nullptr), nullptr);
    EXPECT_EQ(rsmOpen(("GTIFF_RAW:" + local).c_str(), QVRS_ReadOnly, nullptr), nullptr);
    EXPECT_EQ(rsmOpen(local.c_str(), QVRS_Update, nullptr), nullptr);
    EXPECT_EQ(rsmOpen(nullptr, QVRS_ReadOnly, nullptr), nullptr);
    VSIUnlink("/vsimem/a.tif");

    Opened plain(local);
    EXPECT_NE(plain.handle, nullptr);
}

// A caller's decoding budget refuses what a decoder would hold beyond it,
// a whole strip or tile GDAL decodes, or a header's claim; none asked, or
// one beyond the library's own, is the library's.
TEST_F(RasterGdalTest, AnOpenHoldsToTheBudgetAsked) {
    ImageDesc tiled =
        fixtures::Describe("GTiff", 3, 512, 512, {"TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256"});
    const std::string tif = Make("tiled.tif", tiled);  // tiles of 192 KiB
    ImageDesc progressive = fixtures::Describe("JPEG", 3, 512, 512, {"PROGRESSIVE=ON"});
    const std::string jpg = Make("p.jpg", progressive);  // all its coefficients held
    struct Case {
        const std::string& path;
        long long budget;
        unsigned size;
        int reason;  // QVRS_NoReason: opened
    };
    const Case cases[] = {
        {tif, 100 << 10, sizeof(QVRSOpenOptions), QVRS_BlockTooLarge},
        {tif, 1 << 20, sizeof(QVRSOpenOptions), QVRS_NoReason},
        {tif, 100 << 10, 0, QVRS_NoReason},  // a caller that knew no field
        {tif, 1LL << 40, sizeof(QVRSOpenOptions), QVRS_NoReason},
        {jpg, 100 << 10, sizeof(QVRSOpenOptions), QVRS_DecodeTooLarge},
        {jpg, 8 << 20, sizeof(QVRSOpenOptions), QVRS_NoReason},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " within " + std::to_string(c.budget));
        QVRSOpenOptions options{};
        options.size = c.size;
        options.decodeBudget = c.budget;
        void* opened = rsmOpen(c.path.c_str(), QVRS_ReadOnly, &options);
        EXPECT_EQ(opened != nullptr, c.reason == QVRS_NoReason);
        if (opened == nullptr) {
            EXPECT_EQ(rsmGetLastReason(), c.reason);
            EXPECT_NE(std::string(rsmGetLastReasonDetail()).find("MiB"), std::string::npos)
                << rsmGetLastReasonDetail();
        }
        rsmClose(opened);
    }
}

// A separated TIFF (CMYK), which GDAL would deliver converted to RGB, is
// opened for its inks at once, classic or BigTIFF, unless JPEG-compressed
// (GDAL's to decide, as before): the look says so from the first page's
// directory, and the bands are the inks as written.
TEST_F(RasterGdalTest, ASeparatedTiffIsOpenedForItsInksAtOnce) {
    struct Case {
        const char* name;
        int bands;
        std::vector<std::string> options;
        bool atOnce;
        bool lossy;  // its samples are not the ones written
    };
    const Case cases[] = {
        {"cmyk", 4, {"PHOTOMETRIC=CMYK"}, true, false},
        {"cmyk, LZW, BigTIFF", 4, {"PHOTOMETRIC=CMYK", "COMPRESS=LZW", "BIGTIFF=YES"}, true, false},
        {"cmyk, JPEG", 4, {"PHOTOMETRIC=CMYK", "COMPRESS=JPEG"}, false, true},
        {"rgb", 3, {}, false, false},
        {"rgb, BigTIFF", 3, {"BIGTIFF=YES"}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageDesc desc = fixtures::Describe("GTiff", c.bands, 9, 5, c.options);
        const std::string path = Make("t.tif", desc);
        QVRSReason why = QVRS_NoReason;
        std::string detail;
        const auto input = qvrs::Input::Open(path, &why, &detail);
        ASSERT_NE(input, nullptr);
        const qvrs::Look look = qvrs::LookAt(*input);
        ASSERT_NE(look.StateAs<qvrs::TiffLook>(), nullptr);
        EXPECT_EQ(look.StateAs<qvrs::TiffLook>()->forInks, c.atOnce);
        Opened ds(path);
        ASSERT_NE(ds.handle, nullptr);
        ASSERT_EQ(rsmGetRasterCount(ds.handle), c.bands);
        if (c.lossy) {
            continue;
        }
        std::vector<std::uint8_t> row(9);
        for (int band = 1; band <= c.bands; ++band) {
            ASSERT_EQ(rsmRasterIO(rsmGetRasterBand(ds.handle, band), QVRS_Read, 0, 2, 9, 1,
                                  row.data(), 9, 1, QVRS_Byte, 0, 0),
                      1);
            for (int x = 0; x < 9; ++x) {
                EXPECT_EQ(row[static_cast<std::size_t>(x)], fixtures::Pattern(band, x, 2))
                    << "band " << band << " at " << x;
            }
        }
    }
}

TEST_F(RasterGdalTest, RefusesDriversOutsideTheFileFormats) {
    const std::string vrt = dir.File("a.vrt");
    const std::string tif = Make("a.tif", ImageDesc{});
    fixtures::WriteBytes(vrt,
                         "<VRTDataset rasterXSize=\"5\" rasterYSize=\"3\"><VRTRasterBand "
                         "dataType=\"Byte\" band=\"1\"><SimpleSource><SourceFilename>" +
                             tif +
                             "</SourceFilename></SimpleSource></VRTRasterBand>"
                             "</VRTDataset>");
    EXPECT_EQ(rsmOpen(vrt.c_str(), QVRS_ReadOnly, nullptr), nullptr);
}

TEST_F(RasterGdalTest, ReadsRowsAsGdalDoesHonouringSpacing) {
    const std::string path = Make("rgb.tif", ImageDesc{});
    const fixtures::Pixels expected = fixtures::Read(path);
    Opened ds(path);
    ASSERT_NE(ds.handle, nullptr);
    for (int band = 1; band <= 3; ++band) {
        for (int row = 0; row < 3; ++row) {
            std::uint8_t buffer[5];
            ASSERT_EQ(rsmRasterIO(rsmGetRasterBand(ds.handle, band), QVRS_Read, 0, row, 5, 1,
                                  buffer, 5, 1, QVRS_Byte, 0, 0),
                      1);
            for (int x = 0; x < 5; ++x) {
                EXPECT_EQ(buffer[x], expected.samples[band - 1][row * 5 + x]);
            }
        }
    }
    // Pixel-interleaved read of all bands, with a padded line.
    std::vector<std::uint8_t> interleaved(3 * 16, 0xEE);
    int bands[] = {1, 2, 3};
    ASSERT_EQ(rsmDatasetRasterIO(ds.handle, QVRS_Read, 0, 0, 5, 3, interleaved.data(), 5, 3,
                                 QVRS_Byte, 3, bands, 3, 16, 1),
              1);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            for (int b = 0; b < 3; ++b) {
                EXPECT_EQ(interleaved[y * 16 + x * 3 + b], expected.samples[b][y * 5 + x]);
            }
        }
        EXPECT_EQ(interleaved[y * 16 + 15], 0xEE);  // padding untouched
    }
}

TEST_F(RasterGdalTest, FailedReadsZeroTheFootprintOnly) {
    Opened ds(Make("rgb.tif", ImageDesc{}));
    ASSERT_NE(ds.handle, nullptr);
    void* band = rsmGetRasterBand(ds.handle, 1);
    struct Case {
        const char* name;
        void* band;
        int row;
        int pixelSpace;
    };
    const Case cases[] = {{"row beyond the image", band, 3, 0},
                          {"null band", nullptr, 0, 0},
                          {"row beyond, spaced", band, 7, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> buffer(12, 0xEE);
        EXPECT_EQ(rsmRasterIO(c.band, QVRS_Read, 0, c.row, 5, 1, buffer.data(), 5, 1, QVRS_Byte,
                              c.pixelSpace, 0),
                  0);
        const int step = c.pixelSpace == 0 ? 1 : c.pixelSpace;
        for (int i = 0; i < 12; ++i) {
            const bool inFootprint = i % step == 0 && i / step < 5;
            EXPECT_EQ(buffer[i], inFootprint ? 0 : 0xEE) << i;
        }
    }
    std::vector<std::uint8_t> buffer(5, 0xEE);
    int list[] = {4};
    EXPECT_EQ(rsmDatasetRasterIO(ds.handle, QVRS_Read, 0, 0, 5, 1, buffer.data(), 5, 1, QVRS_Byte,
                                 1, list, 0, 0, 0),
              0);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(5, 0));
    // Writing is refused and leaves the caller's data alone.
    buffer.assign(5, 0xEE);
    EXPECT_EQ(rsmRasterIO(band, QVRS_Write, 0, 0, 5, 1, buffer.data(), 5, 1, QVRS_Byte, 0, 0), 0);
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(5, 0xEE));
}

// A truncated PNG fails from some row on; rows before it still read, and
// every row after it fails at once, zero-filled.
TEST_F(RasterGdalTest, SequentialFilesFailFromTheFirstBadRowOn) {
    // Large enough that GDAL decodes it row by row, noisy enough that half
    // the file is far from the last row.
    constexpr int kW = 1024;
    constexpr int kH = 256;
    ImageDesc desc;
    desc.driver = "PNG";
    desc.width = kW;
    desc.height = kH;
    desc.bands = 1;
    desc.sample = [](int, int x, int y) {
        return static_cast<std::uint8_t>((x * 7919 + y * 104729) ^ (x * y) >> 3);
    };
    const std::string good = Make("good.png", desc);
    const std::string bytes = fixtures::ReadBytes(good);
    const std::string cut = dir.File("cut.png");
    fixtures::WriteBytes(cut, bytes.substr(0, bytes.size() / 2));
    const fixtures::Pixels source = fixtures::Read(good);

    Opened ds(cut);
    ASSERT_NE(ds.handle, nullptr);
    void* band = rsmGetRasterBand(ds.handle, 1);
    std::vector<std::uint8_t> row(kW);
    int firstBad = -1;
    for (int y = 0; y < kH && firstBad < 0; ++y) {
        if (rsmRasterIO(band, QVRS_Read, 0, y, kW, 1, row.data(), kW, 1, QVRS_Byte, 0, 0) == 0) {
            firstBad = y;
        }
    }
    ASSERT_GT(firstBad, 0);
    ASSERT_LT(firstBad, kH - 1);
    for (int y : {firstBad, firstBad + 1, kH - 1}) {
        std::fill(row.begin(), row.end(), 0xEE);
        EXPECT_EQ(rsmRasterIO(band, QVRS_Read, 0, y, kW, 1, row.data(), kW, 1, QVRS_Byte, 0, 0), 0);
        EXPECT_EQ(std::count(row.begin(), row.end(), 0), kW) << y;
    }
    ASSERT_EQ(rsmRasterIO(band, QVRS_Read, 0, 0, kW, 1, row.data(), kW, 1, QVRS_Byte, 0, 0), 1);
    EXPECT_TRUE(std::equal(row.begin(), row.end(), source.samples[0].begin()));
}

// GDAL decodes a still WebP whole at its first read, and again at every
// read after that one failed: a file whose picture cannot be decoded (a
// canvas and no image) fails its first row through GDAL, and every other
// at once.
TEST_F(RasterGdalTest, AStillWebpThatCannotBeDecodedFailsOnce) {
    const auto le = [](std::uint32_t v, int bytes) {
        std::string s;
        for (int i = 0; i < bytes; ++i) {
            s.push_back(static_cast<char>(v >> (8 * i)));
        }
        return s;
    };
    const std::string vp8x = "VP8X" + le(10, 4) + std::string(4, '\0') + le(6, 3) + le(99, 3);
    const std::string body = "WEBP" + vp8x;
    const std::string path = dir.File("canvas.webp");
    fixtures::WriteBytes(path, "RIFF" + le(static_cast<std::uint32_t>(body.size()), 4) + body);
    Opened ds(path);
    ASSERT_NE(ds.handle, nullptr) << rsmGetLastReasonDetail();
    ASSERT_EQ(rsmGetRasterYSize(ds.handle), 100);
    void* band = rsmGetRasterBand(ds.handle, 1);
    std::vector<std::uint8_t> row(7);
    EXPECT_EQ(rsmRasterIO(band, QVRS_Read, 0, 0, 7, 1, row.data(), 7, 1, QVRS_Byte, 0, 0), 0);
    EXPECT_NE(std::string(rsmGetLastReasonDetail()).find("WebPDecode"), std::string::npos)
        << rsmGetLastReasonDetail();
    for (int y : {1, 50, 99}) {
        EXPECT_EQ(rsmRasterIO(band, QVRS_Read, 0, y, 7, 1, row.data(), 7, 1, QVRS_Byte, 0, 0), 0);
        EXPECT_STREQ(rsmGetLastReasonDetail(),
                     "an earlier row of this file could not be read, and it is read in sequence")
            << y;
    }
}

// A JPEG 2000 without its end marker fails its last tile on every decode;
// rows of that row of tiles fail at once after the first, with the rows
// above and the tiles beside still read.
TEST_F(RasterGdalTest, BlockedFilesFailOnceForADamagedBlock) {
    constexpr int kW = 1024;
    constexpr int kH = 512;
    ImageDesc desc;
    desc.driver = "JP2OpenJPEG";
    desc.width = kW;
    desc.height = kH;
    desc.bands = 1;
    desc.options = {"BLOCKXSIZE=256", "BLOCKYSIZE=256", "REVERSIBLE=YES", "QUALITY=100"};
    const std::string bytes = fixtures::ReadBytes(Make("good.jp2", desc));
    ASSERT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9");
    const std::string cut = dir.File("cut.jp2");
    fixtures::WriteBytes(cut, bytes.substr(0, bytes.size() - 2));

    Opened ds(cut);
    ASSERT_NE(ds.handle, nullptr);
    void* band = rsmGetRasterBand(ds.handle, 1);
    std::vector<std::uint8_t> row(kW);
    const auto read = [&](int x, int y, int w) {
        return rsmRasterIO(band, QVRS_Read, x, y, w, 1, row.data(), w, 1, QVRS_Byte, 0, 0);
    };
    EXPECT_EQ(read(0, 0, kW), 1);
    EXPECT_EQ(read(0, 256, kW), 0);
    EXPECT_EQ(std::string(rsmGetLastReasonDetail()).find("a block of"), std::string::npos);
    for (int y : {257, 511}) {
        EXPECT_EQ(read(0, y, kW), 0);
        EXPECT_NE(std::string(rsmGetLastReasonDetail()).find("a block of these rows"),
                  std::string::npos)
            << y;
    }
    EXPECT_EQ(read(0, 300, 256), 1);  // a tile beside the damaged one
    EXPECT_EQ(read(0, 255, kW), 1);
}

// The failed block rows are kept as runs: noted in any order they join, and
// a read meets one only where a run covers one of its block rows, of its
// band (or any, for all bands), across at least the failed columns; runs
// far apart are kept up to a bound.
TEST(FailedBlockRowsTest, RunsJoinAndCoverOnlyWhatFailed) {
    qvrs::FailedBlockRows failed;
    const auto note = [&](std::int64_t row) { failed.Note(1, 0, 100, row); };
    for (int row : {5, 3, 4, 7, 6, 11, 12}) {
        note(row);
    }
    EXPECT_EQ(failed.Runs(), 2u);  // 3 to 7, 11 to 12
    note(10);                      // joins the run below it
    note(8);                       // and the one above
    EXPECT_EQ(failed.Runs(), 2u);
    note(9);  // bridges the two
    note(6);  // within: nothing new
    EXPECT_EQ(failed.Runs(), 1u);
    for (int row = 0; row < 20; ++row) {
        EXPECT_EQ(failed.Covers(1, 0, 100, row, row), row >= 3 && row <= 12) << row;
    }
    EXPECT_TRUE(failed.Covers(0, 0, 100, 5, 5));   // all bands
    EXPECT_FALSE(failed.Covers(2, 0, 100, 5, 5));  // another band
    EXPECT_FALSE(failed.Covers(1, 10, 90, 5, 5));  // fewer columns than failed
    EXPECT_TRUE(failed.Covers(1, 0, 200, 5, 5));   // more
    EXPECT_TRUE(failed.Covers(1, 0, 100, 0, 3));   // a window reaching into the run
    EXPECT_FALSE(failed.Covers(1, 0, 100, 13, 40));
    for (std::int64_t row = 20; row < 20000; row += 2) {
        note(row);
    }
    EXPECT_EQ(failed.Runs(), qvrs::FailedBlockRows::kMostRuns);
    EXPECT_TRUE(failed.Covers(1, 0, 100, 20 + 2 * 4094, 20 + 2 * 4094));
    EXPECT_FALSE(failed.Covers(1, 0, 100, 20 + 2 * 4095, 20 + 2 * 4095));  // beyond the bound
    failed.Note(2, 0, 100, 1);                                             // nor a band of its own
    EXPECT_FALSE(failed.Covers(2, 0, 100, 1, 1));
}

// Held rows serve one row of bytes at full size where they can; any other
// read, and a row they cannot give, is their source's, and a read of a
// row not held yet touches neither.
TEST(HeldRowsFirstTest, RowsServeWhatTheyCanAndTheSourceTheRest) {
    struct Rows : qvrs::RowSource {
        bool Read(int band, int xOff, int y, int xSize, std::uint8_t* out,
                  int pixelSpace) override {
            if (band != 2 || y % 2 != 0) {
                return false;  // odd rows cannot be had
            }
            for (int x = 0; x < xSize; ++x) {
                out[x * pixelSpace] = static_cast<std::uint8_t>(100 + y + xOff);
            }
            return true;
        }
        bool Holds(int y) const override { return y == 0; }
    };
    struct Source : qvrs::BandPixels {
        int reads = 0;
        bool Read(const qvrs::Window& w, GDALDataType, void* buffer,
                  const qvrs::Spacing& at) override {
            ++reads;
            for (int y = 0; y < w.bufYSize; ++y) {
                for (int x = 0; x < w.bufXSize; ++x) {
                    *at.At(buffer, x, y) = 7;
                }
            }
            return true;
        }
    };
    auto owned = std::make_unique<Source>();
    Source* source = owned.get();
    qvrs::HeldRowsFirst band(std::make_shared<Rows>(), 2, 10, 8, std::move(owned));
    struct Case {
        const char* what;
        qvrs::Window w;
        GDALDataType type;
        std::uint8_t first;  // the first sample read
    };
    const Case cases[] = {
        {"a row held", {0, 2, 10, 1, 10, 1}, GDT_Byte, 102},
        {"part of a row", {3, 4, 5, 1, 5, 1}, GDT_Byte, 107},
        {"a row the rows cannot give", {0, 3, 10, 1, 10, 1}, GDT_Byte, 7},
        {"two rows", {0, 2, 10, 2, 10, 2}, GDT_Byte, 7},
        {"a row resampled", {0, 2, 10, 1, 5, 1}, GDT_Byte, 7},
        {"16-bit samples", {0, 2, 10, 1, 10, 1}, GDT_UInt16, 7},
        {"past the right edge", {5, 2, 6, 1, 6, 1}, GDT_Byte, 7},
        {"below the image", {0, 8, 10, 1, 10, 1}, GDT_Byte, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> out(64, 0);
        const int before = source->reads;
        const qvrs::Spacing at = qvrs::Spacing::Resolve(GDALGetDataTypeSizeBytes(c.type),
                                                        c.w.bufXSize, c.w.bufYSize, 0, 0, 0);
        ASSERT_TRUE(band.Read(c.w, c.type, out.data(), at));
        EXPECT_EQ(out[0], c.first);
        EXPECT_EQ(source->reads - before, c.first == 7 ? 1 : 0);
    }
    std::vector<std::uint8_t> out(10, 0);
    const qvrs::Spacing packed = qvrs::Spacing::Resolve(1, 10, 1, 0, 0, 0);
    EXPECT_TRUE(band.ReadHeld({0, 0, 10, 1, 10, 1}, GDT_Byte, out.data(), packed));
    EXPECT_EQ(out[0], 100);
    const int before = source->reads;
    EXPECT_FALSE(band.ReadHeld({0, 2, 10, 1, 10, 1}, GDT_Byte, out.data(), packed));
    EXPECT_EQ(source->reads, before);
    EXPECT_EQ(band.Plain(), nullptr);  // its source is no GDAL band
}

TEST_F(RasterGdalTest, NullHandlesNeverCrash) {
    QVRSColorEntry entry{9, 9, 9, 9};
    rsmClose(nullptr);
    EXPECT_EQ(rsmGetRasterXSize(nullptr), 0);
    EXPECT_EQ(rsmGetRasterYSize(nullptr), 0);
    EXPECT_EQ(rsmGetRasterCount(nullptr), 0);
    EXPECT_EQ(rsmGetDatasetType(nullptr), QVRS_Unknown);
    EXPECT_EQ(rsmGetDatasetColorTable(nullptr), nullptr);
    EXPECT_EQ(rsmGetRasterBand(nullptr, 1), nullptr);
    EXPECT_EQ(rsmGetColorEntryAsRGB(nullptr, 0, &entry), 0);
    EXPECT_EQ(entry.c1 | entry.c2 | entry.c3 | entry.c4, 0);
    EXPECT_EQ(rsmGetColorEntryAsRGB(nullptr, 0, nullptr), 0);
    EXPECT_EQ(rsmDatasetRasterIO(nullptr, QVRS_Read, 0, 0, 1, 1, nullptr, 1, 1, QVRS_Byte, 1,
                                 nullptr, 0, 0, 0),
              0);
}

TEST_F(RasterGdalTest, ColourTableEntriesAndIndicesBeyondIt) {
    ImageDesc desc;
    desc.driver = "PNG";
    desc.bands = 1;
    for (short i = 0; i < 16; ++i) {
        desc.palette.push_back({static_cast<short>(i * 16), static_cast<short>(255 - i), 7});
    }
    desc.sample = [](int, int x, int) { return static_cast<std::uint8_t>(x); };
    Opened ds(Make("p.png", desc));
    ASSERT_NE(ds.handle, nullptr);
    void* table = rsmGetDatasetColorTable(ds.handle);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(rsmGetDatasetColorTable(ds.handle), table);
    QVRSColorEntry entry{};
    EXPECT_EQ(rsmGetColorEntryAsRGB(table, 3, &entry), 1);
    EXPECT_EQ(entry.c1, 48);
    EXPECT_EQ(entry.c2, 252);
    EXPECT_EQ(entry.c3, 7);
    for (int index : {-1, 16, 255, 256}) {
        entry = QVRSColorEntry{9, 9, 9, 9};
        EXPECT_EQ(rsmGetColorEntryAsRGB(table, index, &entry), 0) << index;
        EXPECT_EQ(entry.c1 | entry.c2 | entry.c3 | entry.c4, 0) << index;
    }

    Opened rgb(Make("rgb.png", ImageDesc{}));
    EXPECT_EQ(rsmGetDatasetColorTable(rgb.handle), nullptr);
}

TEST_F(RasterGdalTest, SeparatedTiffDeliversItsInks) {
    ImageDesc desc;
    desc.bands = 4;
    desc.options = {"PHOTOMETRIC=CMYK"};
    const std::string path = Make("cmyk.tif", desc);
    Opened ds(path);
    ASSERT_NE(ds.handle, nullptr);
    ASSERT_EQ(rsmGetRasterCount(ds.handle), 4);
    for (int band = 1; band <= 4; ++band) {
        std::uint8_t row[5];
        ASSERT_EQ(rsmRasterIO(rsmGetRasterBand(ds.handle, band), QVRS_Read, 0, 1, 5, 1, row, 5, 1,
                              QVRS_Byte, 0, 0),
                  1);
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(row[x], fixtures::Pattern(band, x, 1)) << band << "," << x;
        }
    }
}

TEST_F(RasterGdalTest, RefusesRowsTooLongToHoldButNotLargeImages) {
    const std::string huge = dir.File("huge.tif");
    const std::string large = dir.File("large.tif");
    ASSERT_TRUE(fixtures::WriteSparse(huge, 2147483647, 2147483647, 1));
    ASSERT_TRUE(fixtures::WriteSparse(large, 100000, 100000, 3));
    EXPECT_EQ(rsmOpen(huge.c_str(), QVRS_ReadOnly, nullptr), nullptr);
    Opened ds(large);
    ASSERT_NE(ds.handle, nullptr);
    EXPECT_EQ(rsmGetRasterXSize(ds.handle), 100000);
}

TEST_F(RasterGdalTest, SideFilesAreNeitherReadNorWrittenAndNothingIsPrinted) {
    ImageDesc grey;
    grey.bands = 1;
    const std::string path = Make("grey.tif", grey);
    fixtures::CapturedOutput output;
    void* before = rsmOpen(path.c_str(), QVRS_ReadOnly, nullptr);
    ASSERT_NE(before, nullptr);
    const bool tableBefore = rsmGetDatasetColorTable(before) != nullptr;
    rsmClose(before);
    const auto listing = dir.List();
    // Opened before the side file appears, used after: GTiff reads side
    // files lazily, so this one must not be read later either.
    void* early = rsmOpen(path.c_str(), QVRS_ReadOnly, nullptr);
    ASSERT_NE(early, nullptr);

    // A planted side file that would turn the image into a red palette one.
    std::string aux =
        "<PAMDataset><PAMRasterBand band=\"1\"><ColorInterp>Palette</ColorInterp>"
        "<ColorTable>";
    for (int i = 0; i < 256; ++i) {
        aux += "<Entry c1=\"255\" c2=\"0\" c3=\"0\" c4=\"255\"/>";
    }
    aux += "</ColorTable></PAMRasterBand></PAMDataset>";
    fixtures::WriteBytes(path + ".aux.xml", aux);

    void* late = rsmOpen(path.c_str(), QVRS_ReadOnly, nullptr);
    ASSERT_NE(late, nullptr);
    for (void* ds : {early, late}) {
        std::uint8_t row[5];
        rsmRasterIO(rsmGetRasterBand(ds, 1), QVRS_Read, 0, 1, 5, 1, row, 5, 1, QVRS_Byte, 0, 0);
        void* table = rsmGetDatasetColorTable(ds);
        EXPECT_EQ(table != nullptr, tableBefore);
        QVRSColorEntry entry{};
        if (table != nullptr) {
            rsmGetColorEntryAsRGB(table, 9, &entry);
            EXPECT_FALSE(entry.c1 == 255 && entry.c2 == 0 && entry.c3 == 0);
        }
        // A failed read reports to GDAL's error machinery: still silent.
        rsmRasterIO(rsmGetRasterBand(ds, 1), QVRS_Read, 0, 99, 5, 1, row, 5, 1, QVRS_Byte, 0, 0);
        rsmClose(ds);
    }
    EXPECT_EQ(rsmOpen(dir.File("missing.tif").c_str(), QVRS_ReadOnly, nullptr), nullptr);
    fixtures::WriteBytes(dir.File("junk.png"), "\x89PNG\r\n\x1a\n broken");
    EXPECT_EQ(rsmOpen(dir.File("junk.png").c_str(), QVRS_ReadOnly, nullptr), nullptr);
    EXPECT_EQ(output.Finish(), "");
    std::remove((path + ".aux.xml").c_str());
    std::remove(dir.File("junk.png").c_str());
    EXPECT_EQ(dir.List(), listing);
}

TEST_F(RasterGdalTest, BlockCacheIsHeldSmallUnlessTheHostChose) {
    if (std::getenv("GDAL_CACHEMAX") != nullptr) {
        GTEST_SKIP() << "the environment chose a cache size";
    }
    const std::int64_t base = std::int64_t{4} << 20;
    EXPECT_EQ(GDALGetCacheMax64(), base);
    // A tiled image whose row of tiles is larger grows the cache to hold
    // such a row, 40000 x 256 x 3 bytes (one: a TIFF is read a block row at
    // a time).
    ImageDesc wide;
    wide.width = 40000;
    wide.height = 2;
    wide.options = {"TILED=YES", "BLOCKXSIZE=256", "BLOCKYSIZE=256", "COMPRESS=DEFLATE"};
    const std::int64_t share = std::int64_t{40192} * 256 * 3;
    {
        Opened ds(Make("wide.tif", wide));
        ASSERT_NE(ds.handle, nullptr);
        EXPECT_EQ(GDALGetCacheMax64(), share);
        // Datasets open at once each hold their share, and give it back.
        {
            Opened again(dir.File("wide.tif"));
            ASSERT_NE(again.handle, nullptr);
            EXPECT_EQ(GDALGetCacheMax64(), 2 * share);
        }
        EXPECT_EQ(GDALGetCacheMax64(), share);
    }
    EXPECT_EQ(GDALGetCacheMax64(), base);
}

}  // namespace
