// Where the rows of a JPEG without restart markers begin, found by
// decodes from spread points: the same as one decode from the start
// finds, whether the stretches fall into step or are decoded again in
// sequence for want of it; damage ends the rows found where it is; a
// band's first DC values can be coded whatever the file's tables lack.
// Bands begun at any row, coded with the codes added, give GDAL's pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Bytes.h"
#include "Dataset.h"
#include "FileTest.h"
#include "Fixtures.h"
#include "Input.h"
#include "Opened.h"
#include "Workers.h"
#include "WriteImage.h"
#include "qvRsImgIOMinDep.h"
#if defined(QVRS_HAVE_LIBJPEG)
#include "Jpeg.h"
#include "JpegEntropy.h"
#include "JpegRows.h"
#endif

namespace {

#if defined(QVRS_HAVE_LIBJPEG)

class JpegEntropyTest : public FileTest {
  protected:
    void SetUp() override { rsmRegister(); }
    void TearDown() override {
        qvrs::SetJpegOverlapForTesting(-1);
        qvrs::workers::SetCoresForTesting(0);
        qvrs::JpegRows::SetHeldBytesForTesting(0);
    }

    std::string MakeJpeg(const std::string& name, int bands, const samples::JpegCoding& coding) {
        const std::string path = dir.File(name);
        samples::ImageDesc desc = fixtures::Describe("JPEG", bands, 611, 397);
        // Busy enough for eight stretches of coded data, but smooth from
        // block to block, as photos are: the DC differences small, the
        // values large.
        desc.sample = [](int band, int x, int y) {
            return static_cast<std::uint8_t>(x * (120 + 20 * band) / 611 + y * 60 / 397 +
                                             ((x ^ y) & 7) * 6 + (x * y * (band + 1)) % 13);
        };
        EXPECT_TRUE(samples::WriteJpeg(path, desc, coding)) << name;
        return path;
    }

    struct Found {
        qvrs::JpegScanCoding coding;
        qvrs::JpegRowStarts starts;
        std::int64_t dataAt = 0;
    };

    static bool Find(const std::string& path, int parts, Found* out) {
        QVRSReason why{};
        std::string detail;
        const auto input = qvrs::Input::Open(path, &why, &detail);
        qvrs::JpegSegments segments;
        if (!input || !qvrs::FindJpegSegments(qvrs::ByteReader(*input), &segments) ||
            segments.marked || !qvrs::ReadJpegScanCoding(*input, segments, &out->coding)) {
            return false;
        }
        out->dataAt = segments.headerBytes;
        return qvrs::FindJpegRowStarts(*input, out->coding, segments.headerBytes, parts,
                                       &out->starts);
    }
};

samples::JpegCoding Coded(int h, int v, bool optimized) {
    samples::JpegCoding c;
    c.hSampling = h;
    c.vSampling = v;
    c.optimized = optimized;
    c.quality = 92;
    return c;
}

void ExpectSameRows(const qvrs::JpegRowStarts& want, const qvrs::JpegRowStarts& got) {
    ASSERT_EQ(got.rows.size(), want.rows.size());
    EXPECT_EQ(got.whole, want.whole);
    EXPECT_EQ(got.end, want.end);
    for (std::size_t r = 0; r < want.rows.size(); ++r) {
        ASSERT_EQ(got.rows[r].bit, want.rows[r].bit) << "row " << r;
        ASSERT_EQ(got.rows[r].dc, want.rows[r].dc) << "row " << r;
    }
}

TEST_F(JpegEntropyTest, StretchesInStepOrFollowedFindTheRowsOneDecodeFinds) {
    struct Kind {
        const char* name;
        int bands;
        samples::JpegCoding coding;
        bool lacksCodes;  // its DC tables lack some rows' first categories
    };
    const Kind kinds[] = {
        {"4:2:0", 3, Coded(2, 2, false), false},
        {"4:2:0, optimised tables", 3, Coded(2, 2, true), true},
        {"4:2:2", 3, Coded(2, 1, false), false},
        {"4:4:4, optimised tables", 3, Coded(1, 1, true), false},
        {"4:1:1", 3, Coded(4, 1, false), false},
        {"grey", 1, Coded(1, 1, false), false},
    };
    namespace workers = qvrs::workers;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const std::string path = MakeJpeg("k.jpg", kind.bands, kind.coding);
        Found one;
        ASSERT_TRUE(Find(path, 1, &one));
        ASSERT_TRUE(one.starts.whole);
        ASSERT_EQ(static_cast<std::int64_t>(one.starts.rows.size()), one.coding.mcuRows);
        EXPECT_EQ(one.starts.rows[0].bit, one.dataAt * 8);
        // The end marker's place.
        const std::string bytes = fixtures::ReadBytes(path);
        EXPECT_EQ(one.starts.end, static_cast<std::int64_t>(bytes.rfind("\xFF\xD9")) * 8);

        // Eight stretches, each proved by meeting the decode before it
        // (most within the overlap, some after being followed further).
        Found spread;
        ASSERT_TRUE(Find(path, 8, &spread));
        EXPECT_EQ(spread.starts.met, 7);
        EXPECT_LT(spread.starts.followed, 4);
        ExpectSameRows(one.starts, spread.starts);

        // No decode past its stretch: each is followed, and met later.
        qvrs::SetJpegOverlapForTesting(0);
        Found followed;
        ASSERT_TRUE(Find(path, 8, &followed));
        EXPECT_EQ(followed.starts.followed, 7);
        EXPECT_EQ(followed.starts.met, 7);
        ExpectSameRows(one.starts, followed.starts);
        qvrs::SetJpegOverlapForTesting(-1);

        // Every row can begin a band, though the file's own DC tables
        // lack codes for some of the rows' first values.
        int needAdded = 0;
        for (const qvrs::JpegRowStart& start : one.starts.rows) {
            EXPECT_TRUE(qvrs::CanBeginBand(one.coding, start));
            for (int k = 0; k < one.coding.components; ++k) {
                const auto magnitude = static_cast<std::uint32_t>(std::abs(start.dc[k]));
                int s = 0;
                while ((magnitude >> s) != 0) {
                    ++s;
                }
                needAdded += one.coding.Dc(k).dcLength[static_cast<std::size_t>(s)] == 0 ? 1 : 0;
            }
        }
        EXPECT_EQ(needAdded > 0, kind.lacksCodes);

        // Bands begun anywhere, the added codes among them: GDAL's pixels.
        workers::SetCoresForTesting(4);
        qvrs::JpegRows::SetHeldBytesForTesting(std::int64_t{80} * 611 * kind.bands);
        const fixtures::Pixels gdal = fixtures::Read(path);
        Opened ds(path);
        ASSERT_NE(ds.handle, nullptr);
        auto* rows =
            dynamic_cast<qvrs::JpegRows*>(static_cast<qvrs::Dataset*>(ds.handle)->heldRows.get());
        ASSERT_NE(rows, nullptr);
        std::vector<std::uint8_t> row(611);
        for (int y = 0; y < 397; ++y) {
            for (int b = 0; b < kind.bands; ++b) {
                ASSERT_TRUE(rows->Read(b, 0, y, 611, row.data(), 1)) << "row " << y;
                ASSERT_TRUE(std::equal(row.begin(), row.end(),
                                       gdal.samples[static_cast<std::size_t>(b)].begin() + y * 611))
                    << "row " << y << " band " << b;
            }
        }
    }
}

TEST_F(JpegEntropyTest, DamageEndsTheRowsFoundWhereItIs) {
    const std::string path = MakeJpeg("d.jpg", 3, Coded(2, 2, false));
    Found clean;
    ASSERT_TRUE(Find(path, 1, &clean));
    std::string bytes = fixtures::ReadBytes(path);
    // Sixteen ones and more, a code no table holds, in row 15 of 25.
    const auto at = static_cast<std::size_t>(clean.starts.rows[15].bit / 8 + 2000);
    for (std::size_t i = 0; i < 8; ++i) {
        bytes[at + 2 * i] = '\xFF';
        bytes[at + 2 * i + 1] = '\0';
    }
    // And a clean copy cut short in row 20.
    const std::string cut = fixtures::ReadBytes(path).substr(
        0, static_cast<std::size_t>(clean.starts.rows[20].bit / 8));
    fixtures::WriteBytes(dir.File("bad.jpg"), bytes);
    fixtures::WriteBytes(dir.File("cut.jpg"), cut + std::string("\xFF\xD9", 2));
    for (const auto& [name, rows] : {std::pair{"bad.jpg", 16}, std::pair{"cut.jpg", 20}}) {
        for (const int parts : {1, 8}) {
            SCOPED_TRACE(std::string(name) + " in " + std::to_string(parts) + " stretches");
            Found found;
            ASSERT_TRUE(Find(dir.File(name), parts, &found));
            EXPECT_FALSE(found.starts.whole);
            ASSERT_EQ(static_cast<int>(found.starts.rows.size()), rows);
            for (int r = 0; r < rows; ++r) {
                EXPECT_EQ(found.starts.rows[static_cast<std::size_t>(r)].bit,
                          clean.starts.rows[static_cast<std::size_t>(r)].bit);
            }
        }
    }
}

#endif

}  // namespace
