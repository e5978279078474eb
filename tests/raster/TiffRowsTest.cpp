// TIFF block rows held and read on the pool: every row in any order is the
// pattern the writer stored, and a damaged file fails where libtiff does.
#include <gdal.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Dataset.h"
#include "FileTest.h"
#include "Fixtures.h"
#include "HandMade.h"
#include "Input.h"
#include "Opened.h"
#include "Tiff.h"
#include "TiffBlockRows.h"
#include "TiffStrips.h"
#include "Workers.h"
#include "qvRsImgIOMinDep.h"

namespace {

namespace workers = qvrs::workers;

class TiffRowsTest : public FileTest {
  protected:
    void SetUp() override { rsmRegister(); }
    // The core count is set outside any fixture object and would outlast the test that chose it,
    // so it goes back to 0 after each one.
    void TearDown() override { workers::SetCoresForTesting(0); }
};

struct Layout {
    const char* name;
    int width;
    int height;
    std::vector<std::string> options;
};

// The heights are not multiples of the block heights, so each layout ends in a short block row: 70
// rows in tiles of 16 leave 6 for the last, and 200 rows in strips of 7 make 29 strips, the last
// of 4 rows. DEFLATE and LZW lose nothing, so samples can be compared exactly.
const Layout kLayouts[] = {
    {"tiles", 300, 70, {"TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=16", "COMPRESS=DEFLATE"}},
    {"strips", 90, 200, {"BLOCKYSIZE=7", "COMPRESS=LZW"}},
    // Strips read ahead a thread each, and small ones in runs of many.
    {"strips-large", 2000, 100, {"BLOCKYSIZE=12", "COMPRESS=DEFLATE"}},
    {"strips-small", 40, 2000, {"BLOCKYSIZE=7", "COMPRESS=DEFLATE"}},
};

// The dataset's own reader of rows, if it is a `Rows`.
template <typename Rows>
Rows* HeldRowsOf(const Opened& ds) {
    // The cast gives null when the dataset holds another kind of reader or none, which is how the
    // tests notice a file read by another route. The handle must not be null, so callers assert it
    // first. The dataset keeps ownership, and the pointer is good only while `ds` is open.
    return dynamic_cast<Rows*>(static_cast<qvrs::Dataset*>(ds.handle)->heldRows.get());
}

// Every row forward, then every `step`th back from the last: read in order
// and out of it.
std::vector<int> ForwardThenBack(int height, int step) {
    std::vector<int> order;
    for (int y = 0; y < height; ++y) {
        order.push_back(y);
    }
    for (int y = height - 1; y >= 0; y -= step) {
        order.push_back(y);
    }
    return order;
}

// Zero spacings pack the samples band after band, so band b (from 0) at x lands at b * width + x.
// The caller sizes `row` to at least 3 * width bytes, as nothing here grows it.
bool ReadRow(void* dataset, int y, int width, std::vector<std::uint8_t>* row) {
    return rsmDatasetRasterIO(dataset, QVRS_Read, 0, y, width, 1, row->data(), width, 1, QVRS_Byte,
                              3, nullptr, 0, 0, 0) == 1;
}

// Every row of `path` (width x height, three bands), forward then back, on
// one core and on four, held a block row at a time and equal to
// expected(band, x, y).
template <typename Expected>
void ExpectBlockRows(const std::string& path, int width, int height, Expected expected) {
    for (int cores : {1, 4}) {
        SCOPED_TRACE(std::to_string(cores) + " cores");
        workers::SetCoresForTesting(cores);
        Opened ds(path);
        ASSERT_NE(ds.handle, nullptr);
        ASSERT_NE(HeldRowsOf<qvrs::BlockRows>(ds), nullptr) << "not read a block row at a time";
        std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
        for (int y : ForwardThenBack(height, 3)) {
            ASSERT_TRUE(ReadRow(ds.handle, y, width, &row)) << y;
            for (int b = 0; b < 3; ++b) {
                for (int x = 0; x < width; ++x) {
                    ASSERT_EQ(row[static_cast<std::size_t>(b) * width + x], expected(b + 1, x, y))
                        << "band " << b + 1 << " at " << x << ", " << y;
                }
            }
        }
    }
}

TEST_F(TiffRowsTest, EveryRowInAnyOrderIsThePatternOnOneCoreOrMany) {
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.name);
        const std::string path = Make(std::string(l.name) + ".tif",
                                      fixtures::Describe("GTiff", 3, l.width, l.height, l.options));
        ExpectBlockRows(path, l.width, l.height, fixtures::Pattern);
    }
}

// Samples of 12 and 16 bits, presented scaled to bytes, are held a block
// row at a time too, scaled alike: each the nearest of 256 levels of what
// the generator stored.
TEST_F(TiffRowsTest, DeepSamplesAreHeldScaledToBytes) {
    struct Deep {
        const char* name;
        int bits;
        std::vector<std::string> options;
    };
    const Deep deeps[] = {
        {"strips-16", 16, {"BLOCKYSIZE=7", "COMPRESS=LZW"}},
        {"tiles-12", 12, {"NBITS=12", "TILED=YES", "BLOCKXSIZE=32", "BLOCKYSIZE=16"}},
    };
    constexpr int kWidth = 90;
    constexpr int kHeight = 70;
    for (const Deep& d : deeps) {
        const int max = (1 << d.bits) - 1;
        const auto stored = [max](int band, int x, int y) {
            return static_cast<std::uint16_t>((x * 613 + y * 1409 + band * 4099) % (max + 1));
        };
        fixtures::ImageDesc desc = fixtures::Describe("GTiff", 3, kWidth, kHeight, d.options);
        desc.type = GDT_UInt16;
        desc.wide = stored;
        const std::string path = Make(std::string(d.name) + ".tif", desc);
        SCOPED_TRACE(d.name);
        ExpectBlockRows(path, kWidth, kHeight, [&](int band, int x, int y) {
            return static_cast<std::uint8_t>(std::lround(stored(band, x, y) * 255.0 / max));
        });
    }
}

TEST_F(TiffRowsTest, ADamagedFileFailsTheRowsLibtiffFails) {
    for (const Layout& l : kLayouts) {
        SCOPED_TRACE(l.name);
        const std::string whole =
            Make(std::string(l.name) + ".tif",
                 fixtures::Describe("GTiff", 3, l.width, l.height, l.options));
        const std::string bytes = fixtures::ReadBytes(whole);
        const std::string cut = dir.File(std::string("cut-") + l.name + ".tif");
        // The size is multiplied before it is divided, since 2 / 3 alone would be 0. The cut has
        // to leave the directory readable, as both opens below are asserted, while taking away
        // some of the blocks' data.
        fixtures::WriteBytes(cut, bytes.substr(0, bytes.size() * 2 / 3));
        // libtiff's answer, row by row, through GDAL on its own.
        std::vector<bool> libtiffReads;
        std::vector<std::uint8_t> row(static_cast<std::size_t>(l.width) * 3);
        {
            // GDAL reports the failed reads expected here, and the capture keeps those messages
            // out of the test's output.
            fixtures::CapturedOutput quiet;
            GDALDatasetH gdal = GDALOpen(cut.c_str(), GA_ReadOnly);
            ASSERT_NE(gdal, nullptr);
            for (int y = 0; y < l.height; ++y) {
                // One answer is pushed for each row, failed or not, so the index into
                // `libtiffReads` is the row number.
                libtiffReads.push_back(GDALDatasetRasterIO(gdal, GF_Read, 0, y, l.width, 1,
                                                           row.data(), l.width, 1, GDT_Byte, 3,
                                                           nullptr, 0, 0, 0) == CE_None);
            }
            GDALClose(gdal);
        }
        // With several cores, blocks may be read ahead of the row asked for. A missing block met
        // that way must still fail only its own rows, not the earlier ones that libtiff can read.
        workers::SetCoresForTesting(4);
        Opened ds(cut);
        ASSERT_NE(ds.handle, nullptr);
        int failed = 0;
        for (int y = 0; y < l.height; ++y) {
            const bool read = ReadRow(ds.handle, y, l.width, &row);
            EXPECT_EQ(read, libtiffReads[static_cast<std::size_t>(y)]) << y;
            failed += read ? 0 : 1;
        }
        // If the cut had spared all the pixels, both readers would agree on every row and the
        // comparison would prove nothing.
        EXPECT_GT(failed, 0);
    }
}

// Uncompressed strips read straight from the file, against GDAL's read of
// the same file: every layout of samples it takes, rows in any order, the
// opacity from the same rows; a file cut short fails the rows libtiff does.
TEST_F(TiffRowsTest, PlainStripsAreTheSamplesGdalReads) {
    struct Plain {
        const char* name;
        int bands;
        int width;
        int height;
        std::vector<std::string> options;
        // Put before the path for GDAL's reference read only; the library is given the bare path.
        // With GTIFF_RAW: GDAL hands over the CMYK samples as stored instead of converting them to
        // RGB.
        const char* prefix;
    };
    // Strip heights are mixed so that some divide the 20 rows and some do not: 7 rows a strip
    // gives strips of 7, 7 and 6. Stored by band, 3 rows a strip gives 7 strips for each band, 21
    // in all. The large case is a single strip of 700 x 600 x 3 = 1260000 bytes.
    const Plain plains[] = {
        {"rgb, a row a strip", 3, 37, 20, {"BLOCKYSIZE=1"}, ""},
        {"rgb, 7 rows a strip", 3, 37, 20, {"BLOCKYSIZE=7"}, ""},
        {"rgb, one strip over the bound", 3, 700, 600, {"BLOCKYSIZE=600"}, ""},
        {"rgb by band", 3, 37, 20, {"INTERLEAVE=BAND", "BLOCKYSIZE=3"}, ""},
        {"palette", 1, 37, 20, {"BLOCKYSIZE=4"}, ""},
        {"grey, white is zero", 1, 37, 20, {"PHOTOMETRIC=MINISWHITE"}, ""},
        {"cmyk", 4, 37, 20, {"PHOTOMETRIC=CMYK", "BLOCKYSIZE=5"}, "GTIFF_RAW:"},
        {"rgba", 4, 37, 20, {"PHOTOMETRIC=RGB", "ALPHA=YES", "BLOCKYSIZE=6"}, ""},
    };
    for (const Plain& p : plains) {
        SCOPED_TRACE(p.name);
        fixtures::ImageDesc desc =
            fixtures::Describe("GTiff", p.bands, p.width, p.height, p.options);
        // A colour table would make this a palette image, so it is dropped to leave
        // PHOTOMETRIC=MINISWHITE as the thing tested. Comparing with a std::string compares the
        // text, not the pointers.
        if (p.name == std::string("grey, white is zero")) {
            desc.palette.clear();
        }
        const std::string path = Make("plain.tif", desc);
        const fixtures::Pixels expected = fixtures::Read(path, p.prefix);
        Opened ds(path);
        ASSERT_NE(ds.handle, nullptr);
        auto* rows = HeldRowsOf<qvrs::PlainStrips>(ds);
        ASSERT_NE(rows, nullptr) << "read through GDAL";
        const int served = static_cast<int>(expected.samples.size());
        // The opacity's band counts from 0, so the fourth band of rgba is 3, and -1 means there is
        // none. The CMYK case has four bands too and must still answer -1.
        EXPECT_EQ(rows->AlphaBand(), p.name == std::string("rgba") ? 3 : -1);
        // Samples are written two bytes apart, so 37 of them reach index 72 of the 74 bytes here.
        std::vector<std::uint8_t> row(static_cast<std::size_t>(p.width) * 2);
        for (int y : ForwardThenBack(p.height, 4)) {
            for (int b = 0; b < served; ++b) {
                // Bands 0 and 2 are read from column 0, bands 1 and 3 from column 1. For band 1 of
                // a 37-wide image, 36 samples are asked for: column 1 lands at row[0] and column
                // 36 at row[70].
                const int x0 = b % 2;  // a window, spaced as the drawing may ask
                ASSERT_TRUE(rows->Read(b, x0, y, p.width - x0, row.data(), 2)) << y;
                for (int x = x0; x < p.width; ++x) {
                    ASSERT_EQ(row[static_cast<std::size_t>(x - x0) * 2],
                              expected.samples[static_cast<std::size_t>(b)]
                                              [static_cast<std::size_t>(y) * p.width + x])
                        << "band " << b + 1 << " at " << x << ", " << y;
                }
            }
        }
    }

    // The cut file is read through the public call rather than the strip reader itself, so the
    // failures compared are those a caller sees. Its strips hold 3 rows of 111 bytes, the seventh
    // only 2 rows.
    const std::string whole =
        Make("plain-whole.tif", fixtures::Describe("GTiff", 3, 37, 20, {"BLOCKYSIZE=3"}));
    const std::string bytes = fixtures::ReadBytes(whole);
    const std::string cut = dir.File("plain-cut.tif");
    fixtures::WriteBytes(cut, bytes.substr(0, bytes.size() / 2));
    std::vector<bool> libtiffReads;
    std::vector<std::uint8_t> row(37 * 3);
    {
        fixtures::CapturedOutput quiet;
        GDALDatasetH gdal = GDALOpen(cut.c_str(), GA_ReadOnly);
        ASSERT_NE(gdal, nullptr);
        for (int y = 0; y < 20; ++y) {
            libtiffReads.push_back(GDALDatasetRasterIO(gdal, GF_Read, 0, y, 37, 1, row.data(), 37,
                                                       1, GDT_Byte, 3, nullptr, 0, 0,
                                                       0) == CE_None);
        }
        GDALClose(gdal);
    }
    Opened ds(cut);
    ASSERT_NE(ds.handle, nullptr);
    int failed = 0;
    for (int y = 0; y < 20; ++y) {
        const bool read = ReadRow(ds.handle, y, 37, &row);
        EXPECT_EQ(read, libtiffReads[static_cast<std::size_t>(y)]) << y;
        failed += read ? 0 : 1;
    }
    EXPECT_GT(failed, 0);
}

// Strips stored out of their order (written bottom first): rows read
// straight through are each still taken from where their strip lies, never
// from the bytes after the strip before.
TEST_F(TiffRowsTest, PlainStripsOutOfOrderAreEachReadWhereTheyLie) {
    constexpr int kWidth = 37, kHeight = 20;
    const std::string path = dir.File("reversed.tif");
    const auto value = [](int x, int y, int c) {
        return static_cast<std::uint8_t>(x * 5 + y * 11 + c * 70);
    };
    {
        char* options[] = {const_cast<char*>("BLOCKYSIZE=1"), nullptr};
        GDALDatasetH out = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), kWidth, kHeight,
                                      3, GDT_Byte, options);
        ASSERT_NE(out, nullptr);
        std::vector<std::uint8_t> row(kWidth * 3);
        for (int y = kHeight - 1; y >= 0; --y) {
            for (int x = 0; x < kWidth; ++x) {
                for (int c = 0; c < 3; ++c) {
                    row[static_cast<std::size_t>(x * 3 + c)] = value(x, y, c);
                }
            }
            ASSERT_EQ(GDALDatasetRasterIO(out, GF_Write, 0, y, kWidth, 1, row.data(), kWidth, 1,
                                          GDT_Byte, 3, nullptr, 3, kWidth * 3, 1),
                      CE_None);
            GDALFlushCache(out);
        }
        GDALClose(out);
    }
    Opened ds(path);
    ASSERT_NE(ds.handle, nullptr);
    GDALRasterBandH first =
        GDALGetRasterBand(static_cast<qvrs::Dataset*>(ds.handle)->gdal.get(), 1);
    const char* top = GDALGetMetadataItem(first, "BLOCK_OFFSET_0_0", "TIFF");
    const char* next = GDALGetMetadataItem(first, "BLOCK_OFFSET_0_1", "TIFF");
    ASSERT_TRUE(top != nullptr && next != nullptr);
    ASSERT_GT(std::atoll(top), std::atoll(next)) << "the strips lie in their order";
    auto* rows = HeldRowsOf<qvrs::PlainStrips>(ds);
    ASSERT_NE(rows, nullptr) << "read through GDAL";
    std::vector<std::uint8_t> row(kWidth);
    for (int y = 0; y < kHeight; ++y) {
        for (int c = 0; c < 3; ++c) {
            ASSERT_TRUE(rows->Read(c, 0, y, kWidth, row.data(), 1)) << y;
            for (int x = 0; x < kWidth; ++x) {
                ASSERT_EQ(row[static_cast<std::size_t>(x)], value(x, y, c))
                    << "band " << c + 1 << " at " << x << ", " << y;
            }
        }
    }
}

// The reason for a failure is dropped, so a caller learns of one only by the null pointer and has
// to check for it.
std::shared_ptr<qvrs::Input> InputOf(const std::string& path) {
    QVRSReason why = QVRS_NoReason;
    std::string detail;
    return qvrs::Input::Open(path, &why, &detail);
}

// A TIFF's directory read by the library lists every strip where GDAL
// places it: either byte order, classic and BigTIFF, a plane a band, a
// later page.
TEST_F(TiffRowsTest, TheDirectoryListsTheStripsWhereGdalPlacesThem) {
    struct Variant {
        const char* name;
        int bands;
        std::vector<std::string> options;
        // Pages count from 1, as in GDAL's GTIFF_DIR names.
        int page;
    };
    const Variant variants[] = {
        {"classic, little-endian", 3, {"BLOCKYSIZE=2"}, 1},
        {"classic, big-endian", 3, {"BLOCKYSIZE=3", "ENDIANNESS=BIG"}, 1},
        {"BigTIFF", 3, {"BLOCKYSIZE=1", "BIGTIFF=YES"}, 1},
        {"BigTIFF, big-endian", 4, {"BLOCKYSIZE=4", "BIGTIFF=YES", "ENDIANNESS=BIG"}, 1},
        {"a plane a band", 3, {"BLOCKYSIZE=5", "INTERLEAVE=BAND"}, 1},
        {"page 2", 3, {"BLOCKYSIZE=3", "APPEND_SUBDATASET=YES"}, 2},
    };
    constexpr int kHeight = 23;
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        const std::string path = dir.File("listed.tif");
        // The path is shared by all variants. For the appended page, an old file left here would
        // push the new one past page 2.
        std::remove(path.c_str());
        if (v.page == 2) {  // a first page of another layout
            // This page has one band and 40 rows, so lists taken from it by mistake would not
            // match those of the second page.
            ASSERT_TRUE(fixtures::Write(path, fixtures::Describe("GTiff", 1, 9, 40, {})));
        }
        ASSERT_TRUE(
            fixtures::Write(path, fixtures::Describe("GTiff", v.bands, 31, kHeight, v.options)));
        const std::string name =
            v.page == 1 ? path : "GTIFF_DIR:" + std::to_string(v.page) + ":" + path;
        GDALDatasetH gdal = GDALOpen(name.c_str(), GA_ReadOnly);
        ASSERT_NE(gdal, nullptr);
        const bool byBand = v.name == std::string("a plane a band");
        int blockWidth = 0;
        int blockHeight = 0;
        GDALGetBlockSize(GDALGetRasterBand(gdal, 1), &blockWidth, &blockHeight);
        // Rounded up to count a short last strip: 23 rows in strips of 5 give (23 + 4) / 5 = 5.
        const int strips = (kHeight + blockHeight - 1) / blockHeight;
        std::vector<std::uint64_t> gdalStarts;
        std::vector<std::uint64_t> gdalBytes;
        // Interleaved bands share their strips, so band 1 speaks for all. Stored by plane, each
        // band has its own, listed with all of band 1's first: 3 bands of 5 strips give 15
        // entries.
        for (int b = 1; b <= (byBand ? v.bands : 1); ++b) {
            for (int k = 0; k < strips; ++k) {
                // A strip spans the whole width, so its block column is 0 and only the block row
                // changes.
                const std::string block = "_0_" + std::to_string(k);
                GDALRasterBandH band = GDALGetRasterBand(gdal, b);
                gdalStarts.push_back(std::strtoull(
                    GDALGetMetadataItem(band, ("BLOCK_OFFSET" + block).c_str(), "TIFF"), nullptr,
                    10));
                gdalBytes.push_back(
                    std::strtoull(GDALGetMetadataItem(band, ("BLOCK_SIZE" + block).c_str(), "TIFF"),
                                  nullptr, 10));
            }
        }
        GDALClose(gdal);
        const auto input = InputOf(path);
        ASSERT_NE(input, nullptr);
        std::vector<std::uint64_t> starts;
        std::vector<std::uint64_t> bytes;
        ASSERT_TRUE(qvrs::TiffPageStrips(*input, v.page, gdalStarts.size(), &starts, &bytes));
        EXPECT_EQ(starts, gdalStarts);
        EXPECT_EQ(bytes, gdalBytes);
        // The expected number of strips must match the directory's exactly. The lists were
        // compared before these calls, which are handed the same vectors.
        EXPECT_FALSE(qvrs::TiffPageStrips(*input, v.page, gdalStarts.size() + 1, &starts, &bytes))
            << "another number of strips";
        EXPECT_FALSE(qvrs::TiffPageStrips(*input, v.page + 1, gdalStarts.size(), &starts, &bytes))
            << "a page past the last";
    }
}

// A classic TIFF of 3 x `rows` RGB pixels, a row a strip, written here:
// its strip lists of `type` (3 SHORT, 4 LONG), the offsets' list saying it
// holds `listed` entries and, with `twice`, given twice.
std::string HandMadeTiff(int rows, int type, int listed, bool twice) {
    std::string t = "II*";
    // The NUL is appended by itself because a string built from a literal stops at the first one.
    // With the asterisk, 42, it makes TIFF's two-byte version number after the little-endian mark.
    t += '\0';
    // Writes the low byte first, so put(300, 2) gives 2C 01. `n` may be 0, which writes nothing,
    // and must not pass 4, the width of the value.
    const auto put = [&t](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            t += static_cast<char>((v >> (8 * i)) & 0xFF);
        }
    };
    const int size = type == 3 ? 2 : 4;
    const int entries = twice ? 10 : 9;
    const std::uint32_t ifd = 8;
    // TIFF keeps values in the entry itself up to 4 bytes: two SHORTs or one LONG fit, and
    // anything longer is stored elsewhere with its offset in the entry.
    const bool apart = rows * size > 4;
    const std::uint32_t lists = ifd + 2 + entries * 12 + 4;  // the lists not inline
    const std::uint32_t pixels = lists + (apart ? 2 * rows * size : 0);
    put(ifd, 4);
    put(entries, 2);
    // A SHORT written as four little-endian bytes falls in the first two, which is where TIFF
    // looks for it.
    const auto entry = [&](int tag, int entryType, std::uint32_t count, std::uint32_t value) {
        put(tag, 2);
        put(entryType, 2);
        put(count, 4);
        put(value, 4);
    };
    // A list of `rows` values inline where they fit in 4 bytes, else at `at`.
    const auto list = [&](int tag, std::uint32_t count, std::uint32_t at, std::uint32_t first,
                          std::uint32_t step) {
        if (!apart) {
            put(tag, 2);
            put(type, 2);
            put(count, 4);
            // The values written follow `rows`, not `count`, so a false count changes only what
            // the entry claims. The padding after them keeps the entry at 12 bytes.
            for (int r = 0; r < rows; ++r) {
                put(first + r * step, size);
            }
            put(0, 4 - rows * size);
        } else {
            entry(tag, type, count, at);
        }
    };
    // Tags go in ascending order, as TIFF asks, and must number exactly `entries`, because the
    // offsets of the lists and pixels are worked out from that count.
    entry(256, 3, 1, 3);
    entry(257, 3, 1, static_cast<std::uint32_t>(rows));
    entry(258, 3, 1, 8);  // one value for every sample, as libtiff takes it
    entry(259, 3, 1, 1);
    entry(262, 3, 1, 2);
    list(273, listed, lists, pixels, 9);
    if (twice) {
        list(273, listed, lists, pixels, 9);
    }
    entry(277, 3, 1, 3);
    entry(278, 3, 1, 1);
    // A step of 0 repeats the same value: each strip is one row of 3 pixels, 9 bytes. This list
    // sits right behind the offsets, so the two loops below must write in that order.
    list(279, static_cast<std::uint32_t>(rows), lists + rows * size, 9, 0);
    // A next-directory offset of 0 says that there is no second page.
    put(0, 4);
    if (apart) {
        for (int r = 0; r < rows; ++r) {
            put(pixels + 9 * r, size);
        }
        for (int r = 0; r < rows; ++r) {
            put(9, size);
        }
    }
    for (int i = 0; i < 9 * rows; ++i) {
        // The values wrap past 255: with 5 rows, byte 44 is 309, stored as 53.
        t += static_cast<char>(i * 7 + 1);
    }
    return t;
}

// Lists of SHORTs and LONGs, inline and apart, are read as written; a list
// of another length, or a tag given twice, is not taken.
TEST_F(TiffRowsTest, StripListsOfEachTypeAndTheirFaults) {
    struct Case {
        const char* name;
        int rows;
        int type;
        int listed;
        bool twice;
        bool taken;
    };
    const Case cases[] = {
        {"shorts, inline", 2, 3, 2, false, true},   {"shorts, apart", 5, 3, 5, false, true},
        {"a long, inline", 1, 4, 1, false, true},   {"longs, apart", 4, 4, 4, false, true},
        {"a list too long", 4, 4, 5, false, false}, {"offsets given twice", 4, 4, 4, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("hand.tif");
        const std::string file = HandMadeTiff(c.rows, c.type, c.listed, c.twice);
        fixtures::WriteBytes(path, file);
        const auto input = InputOf(path);
        ASSERT_NE(input, nullptr);
        std::vector<std::uint64_t> starts;
        std::vector<std::uint64_t> bytes;
        // The true number of rows is asked for, so the entry that claims 5 offsets for 4 rows is
        // refused by its count.
        ASSERT_EQ(
            qvrs::TiffPageStrips(*input, 1, static_cast<std::size_t>(c.rows), &starts, &bytes),
            c.taken);
        if (!c.taken) {
            continue;
        }
        // The pixels are the last bytes of the file, so the first strip is found from the end,
        // without repeating how the directory is laid out: for 5 rows of SHORTs, 187 - 45 = 142.
        const std::uint64_t first = file.size() - 9 * static_cast<std::size_t>(c.rows);
        for (int r = 0; r < c.rows; ++r) {
            EXPECT_EQ(starts[static_cast<std::size_t>(r)], first + 9 * static_cast<std::size_t>(r));
            EXPECT_EQ(bytes[static_cast<std::size_t>(r)], 9u);
        }
        // And the rows read from where the lists say.
        Opened ds(path);
        ASSERT_NE(ds.handle, nullptr);
        // Rows read through GDAL could be right without the library's own lists being used, so the
        // strip reader has to be the one in place.
        ASSERT_NE(HeldRowsOf<qvrs::PlainStrips>(ds), nullptr);
        std::vector<std::uint8_t> row(9);
        for (int y = 0; y < c.rows; ++y) {
            ASSERT_TRUE(ReadRow(ds.handle, y, 3, &row)) << y;
            for (int x = 0; x < 3; ++x) {
                for (int b = 0; b < 3; ++b) {
                    // The file stores pixels interleaved while the buffer holds band after band.
                    // For y 1, x 2, band 0, the file's byte 15 holds 15 * 7 + 1 = 106, and it is
                    // expected at row[2].
                    EXPECT_EQ(row[static_cast<std::size_t>(b * 3 + x)],
                              static_cast<std::uint8_t>((y * 9 + x * 3 + b) * 7 + 1))
                        << "band " << b + 1 << " at " << x << ", " << y;
                }
            }
        }
    }
}

// A strip a row of five million rows, its tables past the file's end (a
// claim its 100 kB can just make): the places of 5 million strips are not
// held (40 MB), GDAL is left to load what it reads, and the rows fail.
TEST_F(TiffRowsTest, MillionsOfStripsAreLeftToGdal) {
    const std::string path = dir.File("many-strips.tif");
    fixtures::WriteBytes(path, handmade::ClaimingTiff(1, 5000000, 1, 1, 1, 100000));
    Opened ds(path);
    ASSERT_NE(ds.handle, nullptr);
    EXPECT_EQ(HeldRowsOf<qvrs::PlainStrips>(ds), nullptr);
    // No strip is placed: every row fails without a decode.
    EXPECT_EQ(static_cast<qvrs::Dataset*>(ds.handle)->blockRowsListed, 0);
    std::vector<std::uint8_t> row(1);
    for (int y : {0, 2500000, 4999999}) {
        fixtures::CapturedOutput quiet;
        EXPECT_FALSE(rsmDatasetRasterIO(ds.handle, QVRS_Read, 0, y, 1, 1, row.data(), 1, 1,
                                        QVRS_Byte, 1, nullptr, 0, 0, 0) == 1)
            << y;
    }
}

// Strip tables that run past the end of the file: the strips they place
// are read as GDAL reads them, those they do not fail at once (GDAL would
// answer them from the file's first bytes).
TEST_F(TiffRowsTest, StripsTheTablesDoNotPlaceFail) {
    constexpr int kRows = 20;
    constexpr int kKept = 12;               // offsets the file holds
    constexpr std::uint32_t kHeader = 122;  // HandTiff's, with nine entries
    handmade::HandTiff t;
    t.width = 3;
    t.height = kRows;
    t.samples = 1;
    t.photometric = 1;
    t.rowsPerStrip = 1;
    // The rows, then the byte counts, then the offsets, cut after kKept.
    std::string rows;
    for (int i = 0; i < 3 * kRows; ++i) {
        rows += static_cast<char>(i * 5 + 1);
    }
    handmade::ByteWriter tables;
    for (int r = 0; r < kRows; ++r) {
        tables.Le(3, 4);
    }
    for (int r = 0; r < kKept; ++r) {
        tables.Le(kHeader + 3 * r, 4);
    }
    t.stripBytes = kHeader + 3 * kRows;
    t.stripOffset = t.stripBytes + 4 * kRows;
    t.data = rows + tables.s;
    const std::string path = dir.File("cut-tables.tif");
    fixtures::WriteBytes(path, t.Bytes());
    Opened ds(path);
    ASSERT_NE(ds.handle, nullptr);
    EXPECT_EQ(static_cast<qvrs::Dataset*>(ds.handle)->blockRowsListed, kKept);
    // Each row as GDAL reads it and as read here, kept quiet, then compared.
    std::vector<std::vector<std::uint8_t>> want(kRows, std::vector<std::uint8_t>(3));
    std::vector<std::vector<std::uint8_t>> got(kRows, std::vector<std::uint8_t>(3));
    std::vector<bool> gdalRead(kRows), read(kRows);
    {
        fixtures::CapturedOutput quiet;
        GDALDatasetH gdal = GDALOpen(path.c_str(), GA_ReadOnly);
        for (int y = 0; y < kRows && gdal != nullptr; ++y) {
            gdalRead[y] = GDALRasterIO(GDALGetRasterBand(gdal, 1), GF_Read, 0, y, 3, 1,
                                       want[y].data(), 3, 1, GDT_Byte, 0, 0) == CE_None;
            read[y] = rsmRasterIO(rsmGetRasterBand(ds.handle, 1), QVRS_Read, 0, y, 3, 1,
                                  got[y].data(), 3, 1, QVRS_Byte, 0, 0) == 1;
        }
        GDALClose(gdal);
    }
    for (int y = 0; y < kRows; ++y) {
        EXPECT_EQ(read[y], y < kKept && gdalRead[y]) << y;
        if (read[y]) {
            EXPECT_EQ(got[y], want[y]) << y;
        }
    }
    // libtiff reads a table it cannot read whole as zeros, and GDAL then
    // answers rows from the file's first bytes: what it makes of those
    // rows is its own.
    EXPECT_TRUE(gdalRead[kKept]);
}

}  // namespace
