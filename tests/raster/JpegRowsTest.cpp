// Restart-marked JPEGs decoded here a band of rows a worker, against GDAL's
// own decode of the same files (its driver, one libjpeg pass over the whole
// image): every row, in any order, on one core or many, for every way the
// colours are sampled and the markers placed; damage fails where it fails
// GDAL's reads, and no row served before it differs.
#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Dataset.h"
#include "FileTest.h"
#include "Fixtures.h"
#include "Opened.h"
#include "Workers.h"
#include "WriteImage.h"
#include "qvRsImgIOMinDep.h"
#if defined(QVRS_HAVE_LIBJPEG)
#include "JpegRows.h"
#endif

namespace {

namespace workers = qvrs::workers;

class JpegRowsTest : public FileTest {
  protected:
    void SetUp() override { rsmRegister(); }
    void TearDown() override {
        workers::SetCoresForTesting(0);
#if defined(QVRS_HAVE_LIBJPEG)
        qvrs::JpegRows::SetHeldBytesForTesting(0);
#endif
    }
    // Fails where GDAL's decode of `path` warns, on one core and on four,
    // every row or every third, and no row before that differs from GDAL's.
    void ExpectDamageAsGdal(const std::string& path, int kW, int kH);

    std::string MakeJpeg(const std::string& name, int width, int height, int bands,
                         const samples::JpegCoding& coding) {
        const std::string path = dir.File(name);
        samples::ImageDesc desc = fixtures::Describe("JPEG", bands, width, height);
        // Smooth with detail, so that neighbouring rows differ and the
        // chroma's upsampling shows.
        desc.sample = [](int band, int x, int y) {
            return static_cast<std::uint8_t>((x * (band + 2) + y * (5 - band) + (x * y) % 17) &
                                             0xFF);
        };
        EXPECT_TRUE(samples::WriteJpeg(path, desc, coding)) << name;
        return path;
    }
};

#if defined(QVRS_HAVE_LIBJPEG)
constexpr bool kDecodedHere = true;
#else
constexpr bool kDecodedHere = false;
#endif

// Where the n-th restart marker (from 0) of the JPEG `bytes` is.
std::size_t NthRestart(const std::string& bytes, int n) {
    for (std::size_t i = bytes.find("\xFF\xDA"); i + 1 < bytes.size(); ++i) {
        const auto next = static_cast<unsigned char>(bytes[i + 1]);
        if (bytes[i] == '\xFF' && next >= 0xD0 && next <= 0xD7 && n-- == 0) {
            return i;
        }
    }
    return std::string::npos;
}

bool ReadRow(void* dataset, int y, int width, int bands, std::vector<std::uint8_t>* row) {
    return rsmDatasetRasterIO(dataset, QVRS_Read, 0, y, width, 1, row->data(), width, 1, QVRS_Byte,
                              bands, nullptr, 0, 0, 0) == 1;
}

bool HeldHere(void* handle) {
#if defined(QVRS_HAVE_LIBJPEG)
    return dynamic_cast<qvrs::JpegRows*>(static_cast<qvrs::Dataset*>(handle)->heldRows.get()) !=
           nullptr;
#else
    static_cast<void>(handle);
    return false;
#endif
}

struct Kind {
    const char* name;
    int bands;
    samples::JpegCoding coding;
};

samples::JpegCoding Coded(int h, int v, int rows, int mcus = 0, bool rgb = false,
                          bool optimized = false) {
    samples::JpegCoding c;
    c.optimized = optimized;
    c.hSampling = h;
    c.vSampling = v;
    c.restartRows = rows;
    c.restartMcus = mcus;
    c.rgb = rgb;
    c.quality = 85;
    return c;
}

const Kind kKinds[] = {
    {"4:2:0, a marker a row", 3, Coded(2, 2, 1)},
    {"4:2:0, every 3 rows", 3, Coded(2, 2, 3)},
    {"4:2:0, every 5 MCUs", 3, Coded(2, 2, 0, 5)},
    {"4:2:0, every 26 MCUs (2 rows)", 3, Coded(2, 2, 0, 26)},
    {"4:2:2", 3, Coded(2, 1, 1)},
    {"4:4:0", 3, Coded(1, 2, 1)},
    {"4:4:4", 3, Coded(1, 1, 2)},
    {"4:1:1", 3, Coded(4, 1, 1)},
    {"RGB, untransformed", 3, Coded(1, 1, 1, 0, true)},
    {"grey", 1, Coded(1, 1, 1)},
    // No markers: cut where the rows' coded data is found to begin.
    {"4:2:0, no markers", 3, Coded(2, 2, 0)},
    {"4:2:0, no markers, optimised tables", 3, Coded(2, 2, 0, 0, false, true)},
    {"4:2:2, no markers", 3, Coded(2, 1, 0)},
    {"4:4:0, no markers", 3, Coded(1, 2, 0)},
    {"4:4:4, no markers, optimised tables", 3, Coded(1, 1, 0, 0, false, true)},
    {"4:1:1, no markers", 3, Coded(4, 1, 0)},
    {"RGB, no markers", 3, Coded(1, 1, 0, 0, true)},
    {"grey, no markers", 1, Coded(1, 1, 0)},
    {"grey, no markers, optimised tables", 1, Coded(1, 1, 0, 0, false, true)},
};

TEST_F(JpegRowsTest, EveryRowInAnyOrderIsGdalsForEverySamplingAndInterval) {
#if !defined(QVRS_HAVE_LIBJPEG)
    GTEST_SKIP() << "built without libjpeg: GDAL decodes every JPEG";
#else
    constexpr int kW = 203;  // 13 MCUs of 16, the last partial
    constexpr int kH = 300;
    for (const Kind& kind : kKinds) {
        const std::string path = MakeJpeg("k.jpg", kW, kH, kind.bands, kind.coding);
        const fixtures::Pixels expected = fixtures::Read(path);
        ASSERT_EQ(expected.samples.size(), static_cast<std::size_t>(kind.bands));
        // Several waves of rows, each split between the workers; one core.
        for (const auto& [cores, heldRows] :
             {std::pair{4, 0}, std::pair{3, 340}, std::pair{1, 0}}) {
            SCOPED_TRACE(std::string(kind.name) + " on " + std::to_string(cores) + " cores, " +
                         std::to_string(heldRows) + " rows held");
            workers::SetCoresForTesting(cores);
            qvrs::JpegRows::SetHeldBytesForTesting(std::int64_t{heldRows} * kW * kind.bands);
            Opened ds(path);
            ASSERT_NE(ds.handle, nullptr);
            // Served by the library's rows, not by GDAL after they failed.
            auto* rows = dynamic_cast<qvrs::JpegRows*>(
                static_cast<qvrs::Dataset*>(ds.handle)->heldRows.get());
            ASSERT_NE(rows, nullptr) << "decoded by GDAL";
            std::vector<std::uint8_t> row(kW);
            if (cores == 1 && kind.coding.restartRows == 0 && kind.coding.restartMcus == 0) {
                // Its rows are found by helpers or not at all: GDAL's rows.
                EXPECT_FALSE(rows->Read(0, 0, 0, kW, row.data(), 1));
                continue;
            }
            std::vector<int> order;
            for (int y = 0; y < kH; ++y) {
                order.push_back(y);
            }
            order.insert(order.end(), {kH - 1, 100, 0, 17, 15, 16, 156, 31, 32, 47, 48, 170, 169});
            for (int y : order) {
                for (int b = 0; b < kind.bands; ++b) {
                    ASSERT_TRUE(rows->Read(b, 0, y, kW, row.data(), 1)) << "row " << y;
                    const auto& want = expected.samples[static_cast<std::size_t>(b)];
                    ASSERT_TRUE(std::equal(row.begin(), row.end(), want.begin() + y * kW))
                        << "row " << y << " band " << b;
                }
            }
            // A window of a row, spaced as the drawing asks.
            std::vector<std::uint8_t> part(2 * 7);
            ASSERT_TRUE(rows->Read(kind.bands - 1, 190, 123, 7, part.data(), 2));
            for (int x = 0; x < 7; ++x) {
                EXPECT_EQ(
                    part[2 * x],
                    expected.samples[kind.bands - 1][static_cast<std::size_t>(123 * kW + 190 + x)]);
            }
        }
    }
#endif
}

// A CMYK JPEG's inks are held here too, libjpeg's CMYK inverted: every row
// of every band is the ink GDAL's path presents (its samples inverted, its
// YCCK converted by this library's arithmetic), read straight from the
// rows and through rsmRasterIO, for Adobe's plain four channels and YCCK,
// with restart markers and without.
TEST_F(JpegRowsTest, CmykInksAreHeldAndEachRowIsThePresentedInk) {
#if !defined(QVRS_HAVE_LIBJPEG)
    GTEST_SKIP() << "built without libjpeg: GDAL decodes every JPEG";
#else
    constexpr int kW = 203;
    constexpr int kH = 120;
    samples::JpegCoding ycck = Coded(2, 2, 1);
    ycck.ycck = true;
    samples::JpegCoding ycckNoMarkers = Coded(2, 2, 0, 0, false, true);
    ycckNoMarkers.ycck = true;
    const Kind kinds[] = {{"CMYK, a marker a row", 4, Coded(1, 1, 1)},
                          {"CMYK, no markers", 4, Coded(1, 1, 0)},
                          {"YCCK, a marker a row", 4, ycck},
                          {"YCCK, no markers, optimised tables", 4, ycckNoMarkers}};
    workers::SetCoresForTesting(4);
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string path = MakeJpeg("inks.jpg", kW, kH, 4, kind.coding);
        Opened ds(path);
        ASSERT_NE(ds.handle, nullptr) << rsmGetLastReasonDetail();
        auto* dataset = static_cast<qvrs::Dataset*>(ds.handle);
        auto* rows = dynamic_cast<qvrs::JpegRows*>(dataset->heldRows.get());
        ASSERT_NE(rows, nullptr) << "decoded by GDAL";
        ASSERT_EQ(dataset->bands.size(), 4u);
        std::vector<std::uint8_t> got(kW);
        std::vector<std::uint8_t> want(kW);
        std::vector<std::uint8_t> pair(2 * kW);
        for (int y = 0; y < kH; ++y) {
            for (int b = 0; b < 4; ++b) {
                qvrs::Band& band = dataset->bands[static_cast<std::size_t>(b)];
                ASSERT_TRUE(band.invertedInks);
                // A window of two rows is not the held rows': GDAL's
                // samples, transformed.
                const int top = std::min(y, kH - 2);
                ASSERT_TRUE(band.pixels->Read(qvrs::Window{0, top, kW, 2, kW, 2}, GDT_Byte,
                                              pair.data(), {1, kW, 2 * kW}));
                std::copy_n(pair.begin() + (y - top) * kW, kW, want.begin());
                ASSERT_TRUE(rows->Read(b, 0, y, kW, got.data(), 1)) << "row " << y;
                ASSERT_EQ(got, want) << "row " << y << " band " << b;
                std::fill(got.begin(), got.end(), 0);
                ASSERT_EQ(rsmRasterIO(rsmGetRasterBand(ds.handle, b + 1), QVRS_Read, 0, y, kW, 1,
                                      got.data(), kW, 1, QVRS_Byte, 0, 0),
                          1);
                ASSERT_EQ(got, want) << "row " << y << " band " << b << " through rsmRasterIO";
            }
        }
    }
#endif
}

// Rows advised, as a picture drawn smaller reads them: they alone are
// decoded and held (a wave reaches further down), each GDAL's row for every
// way of sampling; a row not advised is still read right, and so is every
// row after it. A list out of order or outside the image is refused.
TEST_F(JpegRowsTest, AdvisedRowsAloneAreHeldAndEachIsGdals) {
#if !defined(QVRS_HAVE_LIBJPEG)
    GTEST_SKIP() << "built without libjpeg: GDAL decodes every JPEG";
#else
    constexpr int kW = 203;
    constexpr int kH = 300;
    // Every 7th row but none from 60 to 200 (whole rows of MCUs, whole
    // segments with no row read); every row but 100 to 119, more than a
    // wave holds.
    std::vector<int> sparse;
    std::vector<int> dense;
    for (int y = 3; y < kH; y += 7) {
        if (y < 60 || y >= 200) {
            sparse.push_back(y);
        }
    }
    for (int y = 0; y < kH; ++y) {
        if (y < 100 || y >= 120) {
            dense.push_back(y);
        }
    }
    workers::SetCoresForTesting(4);
    for (const Kind& kind : kKinds) {
        // 170 rows a wave: fewer than the image's, more than the sparse
        // list's.
        qvrs::JpegRows::SetHeldBytesForTesting(std::int64_t{340} * kW * kind.bands);
        const std::string path = MakeJpeg("k.jpg", kW, kH, kind.bands, kind.coding);
        const fixtures::Pixels expected = fixtures::Read(path);
        for (const std::vector<int>* advised : {&sparse, &dense}) {
            SCOPED_TRACE(std::string(kind.name) + (advised == &sparse ? ", sparse" : ", dense"));
            Opened ds(path);
            ASSERT_NE(ds.handle, nullptr);
            auto* rows = dynamic_cast<qvrs::JpegRows*>(
                static_cast<qvrs::Dataset*>(ds.handle)->heldRows.get());
            ASSERT_NE(rows, nullptr) << "decoded by GDAL";
            ASSERT_EQ(rsmAdviseRows(ds.handle, advised->data(), static_cast<int>(advised->size())),
                      1);
            std::vector<int> order = *advised;
            order.insert(order.end(), {100, 101, advised->back(), 0});
            std::vector<std::uint8_t> row(static_cast<std::size_t>(kW) * kind.bands);
            for (int y : order) {
                ASSERT_TRUE(ReadRow(ds.handle, y, kW, kind.bands, &row)) << "row " << y;
                for (int b = 0; b < kind.bands; ++b) {
                    ASSERT_TRUE(
                        std::equal(row.begin() + b * kW, row.begin() + (b + 1) * kW,
                                   expected.samples[static_cast<std::size_t>(b)].begin() + y * kW))
                        << "row " << y << " band " << b;
                }
                if (advised == &sparse && y == sparse.front()) {
                    EXPECT_TRUE(rows->Holds(sparse.back())) << "the wave holds every row";
                }
            }
        }
    }
    Opened ds(MakeJpeg("r.jpg", kW, kH, 3, Coded(2, 2, 1)));
    ASSERT_NE(ds.handle, nullptr);
    const int backwards[] = {5, 3};
    const int outside[][1] = {{-1}, {kH}};
    EXPECT_EQ(rsmAdviseRows(ds.handle, backwards, 2), 0);
    EXPECT_EQ(rsmAdviseRows(ds.handle, outside[0], 1), 0);
    EXPECT_EQ(rsmAdviseRows(ds.handle, outside[1], 1), 0);
    EXPECT_EQ(rsmAdviseRows(ds.handle, nullptr, 1), 0);
    EXPECT_EQ(rsmAdviseRows(nullptr, backwards + 1, 1), 0);
#endif
}

TEST_F(JpegRowsTest, FilesItCannotCutAreLeftToGdal) {
    samples::JpegCoding progressive = Coded(2, 2, 1);
    progressive.progressive = true;
    const std::string rows = MakeJpeg("rows.jpg", 64, 64, 3, Coded(2, 2, 1));
    const std::string bytes = fixtures::ReadBytes(rows);
    // The markers out of turn: the third one made a copy of the second.
    std::string misnumbered = bytes;
    const std::size_t third = NthRestart(bytes, 2);
    ASSERT_NE(third, std::string::npos);
    misnumbered[third + 1] = '\xD1';
    fixtures::WriteBytes(dir.File("misnumbered.jpg"), misnumbered);
    // Cut short: its last segments and end missing.
    fixtures::WriteBytes(dir.File("short.jpg"), bytes.substr(0, bytes.size() * 2 / 3));
    for (const std::string& path : {MakeJpeg("progressive.jpg", 64, 64, 3, progressive),
                                    dir.File("misnumbered.jpg"), dir.File("short.jpg")}) {
        SCOPED_TRACE(path);
        Opened ds(path);
        ASSERT_NE(ds.handle, nullptr);
        EXPECT_FALSE(HeldHere(ds.handle));
    }
    Opened ds(rows);
    EXPECT_EQ(HeldHere(ds.handle), kDecodedHere);
}

// A host that caps its threads at one (GDAL_NUM_THREADS, thread-local as
// the command's batches set it) gets no helper, so a file without markers
// is left to GDAL rather than scanned for its rows on the caller alone.
TEST_F(JpegRowsTest, AThreadCapOfOneLeavesAFileWithoutMarkersToGdal) {
#if !defined(QVRS_HAVE_LIBJPEG)
    GTEST_SKIP() << "built without libjpeg: GDAL decodes every JPEG";
#else
    constexpr int kW = 203;
    constexpr int kH = 300;
    const std::string path = MakeJpeg("plain.jpg", kW, kH, 3, Coded(2, 2, 0));
    const fixtures::Pixels expected = fixtures::Read(path);
    workers::SetCoresForTesting(4);
    for (const char* cap : {"1", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(cap == nullptr ? "no cap" : "capped at 1");
        CPLSetThreadLocalConfigOption("GDAL_NUM_THREADS", cap);
        Opened ds(path);
        CPLSetThreadLocalConfigOption("GDAL_NUM_THREADS", nullptr);
        ASSERT_NE(ds.handle, nullptr);
        auto* rows =
            dynamic_cast<qvrs::JpegRows*>(static_cast<qvrs::Dataset*>(ds.handle)->heldRows.get());
        ASSERT_NE(rows, nullptr);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(kW) * 3);
        EXPECT_EQ(rows->Row(kH / 2) != nullptr, cap == nullptr);
        ASSERT_TRUE(ReadRow(ds.handle, kH / 2, kW, 3, &row));
        EXPECT_TRUE(
            std::equal(row.begin(), row.begin() + kW, expected.samples[0].begin() + kH / 2 * kW));
    }
#endif
}

int gdalWarnings = 0;
void CountWarnings(CPLErr kind, CPLErrorNum, const char*) {
    gdalWarnings += kind == CE_Warning ? 1 : 0;
}

TEST_F(JpegRowsTest, DamageFailsWhereGdalWarnsAndEveryRowIsWhatItsDecoderGives) {
    constexpr int kW = 160;
    constexpr int kH = 240;
    struct Damage {
        const char* name;
        samples::JpegCoding coding;
        std::string (*damage)(std::string bytes);
    };
    const Damage kDamages[] = {
        {"a marked segment's bytes zeroed", Coded(2, 2, 1),
         [](std::string bytes) {
             // The tenth row of MCUs' segment.
             const std::size_t at = NthRestart(bytes, 8);
             EXPECT_EQ(bytes[at + 1], '\xD0');  // the restart marker before row 9
             std::fill(bytes.begin() + static_cast<long>(at) + 10,
                       bytes.begin() + static_cast<long>(at) + 30, '\0');
             return bytes;
         }},
        {"no markers, a code no table holds mid-file", Coded(2, 2, 0),
         [](std::string bytes) {
             for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 16; i += 2) {
                 bytes[i] = '\xFF';
                 bytes[i + 1] = '\0';
             }
             return bytes;
         }},
        {"no markers, cut short", Coded(2, 2, 0),
         [](std::string bytes) { return bytes.substr(0, bytes.size() * 3 / 5) + "\xFF\xD9"; }},
    };
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(damage.name);
        const std::string path = MakeJpeg("damaged.jpg", kW, kH, 3, damage.coding);
        fixtures::WriteBytes(path, damage.damage(fixtures::ReadBytes(path)));
        ExpectDamageAsGdal(path, kW, kH);
    }
}

void JpegRowsTest::ExpectDamageAsGdal(const std::string& path, int kW, int kH) {
    // GDAL's own decode: its rows, and the first it warns at.
    CPLPushErrorHandler(CountWarnings);
    const fixtures::Pixels gdal = fixtures::Read(path);
    int gdalFirstBad = kH;
    {
        GDALDatasetH g = GDALOpen(path.c_str(), GA_ReadOnly);
        ASSERT_NE(g, nullptr);
        std::vector<std::uint8_t> row(kW);
        for (int y = 0; y < kH && gdalFirstBad == kH; ++y) {
            gdalWarnings = 0;
            const CPLErr read = GDALRasterIO(GDALGetRasterBand(g, 1), GF_Read, 0, y, kW, 1,
                                             row.data(), kW, 1, GDT_Byte, 0, 0);
            if (read != CE_None || gdalWarnings > 0) {
                gdalFirstBad = y;
            }
        }
        CPLPopErrorHandler();
        GDALClose(g);
    }
    ASSERT_GT(gdalFirstBad, 100);
    ASSERT_LT(gdalFirstBad, 200);
    // Every row, on one core and on four; every third row advised.
    for (const auto& [cores, step] : {std::pair{1, 1}, std::pair{4, 1}, std::pair{4, 3}}) {
        SCOPED_TRACE(std::to_string(cores) + " cores, every " + std::to_string(step) + " rows");
        workers::SetCoresForTesting(cores);
        Opened ds(path);
        ASSERT_NE(ds.handle, nullptr);
        EXPECT_EQ(HeldHere(ds.handle), kDecodedHere);
        std::vector<int> advised;
        for (int y = 0; y < kH; y += step) {
            advised.push_back(y);
        }
        ASSERT_EQ(rsmAdviseRows(ds.handle, advised.data(), static_cast<int>(advised.size())), 1);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(kW) * 3);
        int firstBad = kH;
        for (int y = 0; y < kH; y += step) {
            // From the damage on, each row fails as damaged, holding what
            // libjpeg made of it, as GDAL's own decode does.
            if (!ReadRow(ds.handle, y, kW, 3, &row)) {
                firstBad = std::min(firstBad, y);
                ASSERT_EQ(rsmGetLastReason(), QVRS_ReadDamaged) << y;
            } else {
                ASSERT_LT(y, firstBad);
            }
            for (int b = 0; b < 3; ++b) {
                ASSERT_TRUE(std::equal(row.begin() + b * kW, row.begin() + (b + 1) * kW,
                                       gdal.samples[static_cast<std::size_t>(b)].begin() + y * kW))
                    << "row " << y << " band " << b;
            }
#if defined(QVRS_HAVE_LIBJPEG)
            if (y == 0 && cores > 1) {
                // Served here, not by GDAL from the start.
                const auto* rows = dynamic_cast<const qvrs::JpegRows*>(
                    static_cast<qvrs::Dataset*>(ds.handle)->heldRows.get());
                EXPECT_TRUE(rows != nullptr && rows->Holds(0));
            }
#endif
        }
        EXPECT_EQ(firstBad, (gdalFirstBad + step - 1) / step * step);
    }
}

}  // namespace
