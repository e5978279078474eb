// JPEG XL through libjxl: files made here by libjxl's encoder (cjxl) from
// written pictures, losslessly, read through the raster library against the
// samples the pictures were written with; a lossy one against libjxl's own
// decoder (djxl); damage refused without a word on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <cpl_conv.h>
#include <jxl/encode.h>

#include "FileTest.h"
#include "Fixtures.h"
#include "MadeProfiles.h"
#include "Workers.h"
#include "qvRsImgIOMinDep.h"

#if defined(QVRS_HAVE_JXL)
namespace {

constexpr int kW = 37;
constexpr int kH = 29;

bool HaveJxlTools() {
    return std::system("command -v cjxl >/dev/null 2>&1 && command -v djxl >/dev/null 2>&1") == 0;
}

int Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// Every row of every band (and the opacity) of `path` as bytes,
// rows[band][y * kW + x]; empty when it cannot be read.
std::vector<std::vector<std::uint8_t>> ReadAll(const std::string& path) {
    std::vector<std::vector<std::uint8_t>> bands;
    void* ds = rsmOpen(path.c_str(), QVRS_ReadOnly, nullptr);
    if (ds == nullptr) {
        return bands;
    }
    std::vector<void*> handles;
    for (int b = 1; b <= rsmGetRasterCount(ds); ++b) {
        handles.push_back(rsmGetRasterBand(ds, b));
    }
    if (rsmGetAlphaBand(ds) != nullptr) {
        handles.push_back(rsmGetAlphaBand(ds));
    }
    for (void* band : handles) {
        std::vector<std::uint8_t> samples(static_cast<std::size_t>(kW) * kH);
        if (rsmRasterIO(band, QVRS_Read, 0, 0, kW, kH, samples.data(), kW, kH, QVRS_Byte, 0, 0) !=
            1) {
            samples.clear();
        }
        bands.push_back(samples);
    }
    rsmClose(ds);
    return bands;
}

class JxlTest : public FileTest {};

// libjxl's encoder's lossless CMYK file of kW x kH: its three colour
// channels and its black extra channel stored(1..4, x, y), an opacity
// stored(5, x, y) where `alpha` (then extra channel 0, the black 1), and
// `profile` its colour profile; empty if libjxl cannot make it.
template <typename Sample, typename Stored>
std::string EncodedCmyk(Stored stored, bool alpha, const std::vector<std::uint8_t>& profile) {
    JxlEncoder* encoder = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    info.xsize = kW;
    info.ysize = kH;
    info.bits_per_sample = 8 * sizeof(Sample);
    info.num_color_channels = 3;
    info.num_extra_channels = alpha ? 2 : 1;
    info.alpha_bits = alpha ? info.bits_per_sample : 0;
    info.uses_original_profile = JXL_TRUE;
    JxlExtraChannelInfo black;
    JxlEncoderInitExtraChannelInfo(JXL_CHANNEL_BLACK, &black);
    black.bits_per_sample = info.bits_per_sample;
    const JxlDataType type = sizeof(Sample) == 1 ? JXL_TYPE_UINT8 : JXL_TYPE_UINT16;
    const JxlPixelFormat interleaved = {alpha ? 4u : 3u, type, JXL_NATIVE_ENDIAN, 0};
    const JxlPixelFormat plane = {1, type, JXL_NATIVE_ENDIAN, 0};
    std::vector<Sample> colours;
    std::vector<Sample> blacks;
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            for (int c : {1, 2, 3, 5}) {
                if (c < 5 || alpha) {
                    colours.push_back(stored(c, x, y));
                }
            }
            blacks.push_back(stored(4, x, y));
        }
    }
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    bool ok = JxlEncoderSetBasicInfo(encoder, &info) == JXL_ENC_SUCCESS &&
              JxlEncoderSetExtraChannelInfo(encoder, alpha ? 1 : 0, &black) == JXL_ENC_SUCCESS &&
              JxlEncoderSetICCProfile(encoder, profile.data(), profile.size()) == JXL_ENC_SUCCESS &&
              JxlEncoderSetFrameLossless(settings, JXL_TRUE) == JXL_ENC_SUCCESS &&
              JxlEncoderAddImageFrame(settings, &interleaved, colours.data(),
                                      colours.size() * sizeof(Sample)) == JXL_ENC_SUCCESS &&
              JxlEncoderSetExtraChannelBuffer(settings, &plane, blacks.data(),
                                              blacks.size() * sizeof(Sample),
                                              alpha ? 1 : 0) == JXL_ENC_SUCCESS;
    JxlEncoderCloseInput(encoder);
    std::string out(1 << 20, '\0');
    auto* next = reinterpret_cast<std::uint8_t*>(&out[0]);
    std::size_t room = out.size();
    ok = ok && JxlEncoderProcessOutput(encoder, &next, &room) == JXL_ENC_SUCCESS;
    JxlEncoderDestroy(encoder);
    out.resize(ok ? out.size() - room : 0);
    return out;
}

// A CMYK file's inks, its three colour channels and its black, are stored
// as libjxl's colour management reads them (0 the most ink, the maximum
// none): each is presented as its complement, the inks, with its CMYK
// profile; its opacity, an extra channel before the black, as stored; 16
// bits at the nearest of 256 levels.
TEST_F(JxlTest, CmykFilesPresentTheirInksAndProfile) {
    const std::vector<std::uint8_t> profile = madeprofiles::CmykProfile();
    const auto narrow = [](int band, int x, int y) {
        return static_cast<std::uint8_t>(fixtures::Pattern(band, x, y));
    };
    const auto wide = [](int band, int x, int y) {
        return static_cast<std::uint16_t>((x * 1777 + y * 733 + band * 9001) % 65536);
    };
    struct Case {
        const char* what;
        bool sixteen;
        bool alpha;
    };
    for (const Case& c : {Case{"CMYK", false, false}, Case{"CMYK and opacity", false, true},
                          Case{"16-bit CMYK", true, false}}) {
        SCOPED_TRACE(c.what);
        const std::string bytes = c.sixteen ? EncodedCmyk<std::uint16_t>(wide, c.alpha, profile)
                                            : EncodedCmyk<std::uint8_t>(narrow, c.alpha, profile);
        ASSERT_FALSE(bytes.empty()) << "libjxl's encoder made no file";
        const std::string file = dir.File("inks.jxl");
        fixtures::WriteBytes(file, bytes);
        void* ds = rsmOpen(file.c_str(), QVRS_ReadOnly, nullptr);
        ASSERT_NE(ds, nullptr) << rsmGetLastReasonDetail();
        QVRSFileFacts facts{};
        ASSERT_EQ(rsmGetFileFacts(ds, &facts), 1);
        EXPECT_EQ(facts.bands, c.alpha ? 5 : 4);
        EXPECT_EQ(rsmGetRasterCount(ds), 4);
        std::size_t size = 0;
        const unsigned char* embedded = rsmGetColourProfile(ds, &size);
        ASSERT_NE(embedded, nullptr);
        EXPECT_EQ(std::vector<std::uint8_t>(embedded, embedded + size), profile);
        rsmClose(ds);

        const std::vector<std::vector<std::uint8_t>> got = ReadAll(file);
        ASSERT_EQ(got.size(), c.alpha ? 5u : 4u);
        for (int b = 1; b <= static_cast<int>(got.size()); ++b) {
            ASSERT_EQ(got[b - 1].size(), static_cast<std::size_t>(kW) * kH) << "band " << b;
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    const unsigned level =
                        c.sixteen ? (wide(b, x, y) * 510u + 65535u) / 131070u : narrow(b, x, y);
                    const unsigned want = b == 5 ? level : 255 - level;
                    ASSERT_EQ(got[b - 1][y * kW + x], want)
                        << "band " << b << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(JxlTest, LosslessFilesDrawTheSamplesWritten) {
    if (!HaveJxlTools()) {
        GTEST_SKIP() << "libjxl's cjxl and djxl are not installed";
    }
    const auto wide = [](int band, int x, int y) {
        return static_cast<std::uint16_t>((x * 1777 + y * 733 + band * 9001) % 65536);
    };
    struct Case {
        const char* what;
        int bands;  // of the written PNG: 1 grey, 2 grey and opacity, 3 RGB, 4 RGBA
        bool sixteen;
        int presented;  // bands the library presents, opacity apart
        bool alpha;
        int bits;
    };
    const Case cases[] = {
        {"RGB", 3, false, 3, false, 8},        {"RGBA", 4, false, 3, true, 8},
        {"grey", 1, false, 1, false, 8},       {"grey and opacity", 2, false, 1, true, 8},
        {"16-bit RGB", 3, true, 3, false, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixtures::ImageDesc picture = fixtures::Describe("PNG", c.bands, kW, kH);
        picture.palette.clear();
        if (c.bands == 2) {
            picture.interpretation = {GCI_GrayIndex, GCI_AlphaBand};
        }
        if (c.sixteen) {
            picture.type = GDT_UInt16;
            picture.wide = wide;
        }
        const std::string png = Make("picture.png", picture);
        const std::string file = dir.File("picture.jxl");
        ASSERT_EQ(Shell("cjxl -d 0 " + png + " " + file), 0);

        void* ds = rsmOpen(file.c_str(), QVRS_ReadOnly, nullptr);
        ASSERT_NE(ds, nullptr) << rsmGetLastReasonDetail();
        QVRSFileFacts facts{};
        ASSERT_EQ(rsmGetFileFacts(ds, &facts), 1);
        EXPECT_STREQ(facts.format, "JXL");
        EXPECT_EQ(facts.pages, 1);
        EXPECT_EQ(facts.alphaLeftOut, c.alpha ? 1 : 0);
        EXPECT_EQ(rsmGetSampleBits(ds), c.bits);
        EXPECT_EQ(rsmGetRasterCount(ds), c.presented);
        rsmClose(ds);

        const std::vector<std::vector<std::uint8_t>> got = ReadAll(file);
        ASSERT_EQ(got.size(), static_cast<std::size_t>(c.bands));
        for (int b = 0; b < c.bands; ++b) {
            ASSERT_EQ(got[b].size(), static_cast<std::size_t>(kW) * kH) << "band " << b + 1;
            for (int y = 0; y < kH; ++y) {
                for (int x = 0; x < kW; ++x) {
                    // A 16-bit sample at the nearest of 256 levels, halves up.
                    const unsigned want = c.sixteen ? (wide(b + 1, x, y) * 510u + 65535u) / 131070u
                                                    : fixtures::Pattern(b + 1, x, y);
                    ASSERT_EQ(got[b][y * kW + x], want)
                        << "band " << b + 1 << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(JxlTest, LossyFilesDrawAsLibjxlsDecoderDecodesThem) {
    if (!HaveJxlTools()) {
        GTEST_SKIP() << "libjxl's cjxl and djxl are not installed";
    }
    const std::string png = Make("picture.png", fixtures::Describe("PNG", 3, kW, kH));
    const std::string file = dir.File("picture.jxl");
    const std::string decoded = dir.File("decoded.png");
    ASSERT_EQ(Shell("cjxl -d 2 " + png + " " + file), 0);
    ASSERT_EQ(Shell("djxl " + file + " " + decoded), 0);
    const fixtures::Pixels want = fixtures::Read(decoded);
    const std::vector<std::vector<std::uint8_t>> got = ReadAll(file);
    ASSERT_EQ(got.size(), 3u);
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(got[b], want.samples[b]) << "band " << b + 1;
    }
}

// The picture decoded on the library's workers, as many as the cores allow,
// or on the caller alone where the host set GDAL_NUM_THREADS to 1; the
// samples the same either way.
TEST_F(JxlTest, DecodingTakesTheWorkersTheHostAllows) {
    if (!HaveJxlTools()) {
        GTEST_SKIP() << "libjxl's cjxl and djxl are not installed";
    }
    // Groups of 256 x 256: a picture of several is decoded in parallel.
    const std::string png = Make("big.png", fixtures::Describe("PNG", 3, 700, 600));
    const std::string file = dir.File("big.jxl");
    ASSERT_EQ(Shell("cjxl -d 1 " + png + " " + file), 0);
    qvrs::workers::SetCoresForTesting(4);
    std::vector<std::vector<std::uint8_t>> drawn[2];
    long onWorkers[2];
    for (int limited = 0; limited < 2; ++limited) {
        CPLSetConfigOption("GDAL_NUM_THREADS", limited ? "1" : nullptr);
        const long before = qvrs::workers::PartsOnWorkers();
        void* ds = rsmOpen(file.c_str(), QVRS_ReadOnly, nullptr);
        ASSERT_NE(ds, nullptr) << rsmGetLastReasonDetail();
        for (int b = 1; b <= 3; ++b) {
            std::vector<std::uint8_t> samples(700 * 600);
            ASSERT_EQ(rsmRasterIO(rsmGetRasterBand(ds, b), QVRS_Read, 0, 0, 700, 600,
                                  samples.data(), 700, 600, QVRS_Byte, 0, 0),
                      1);
            drawn[limited].push_back(samples);
        }
        rsmClose(ds);
        onWorkers[limited] = qvrs::workers::PartsOnWorkers() - before;
    }
    CPLSetConfigOption("GDAL_NUM_THREADS", nullptr);
    qvrs::workers::SetCoresForTesting(0);
    EXPECT_GT(onWorkers[0], 0);
    EXPECT_EQ(onWorkers[1], 0);
    EXPECT_EQ(drawn[0], drawn[1]);
}

// A file cut short is drawn as libjxl decodes what it holds (djxl's decode
// of the cut file, its partial files allowed): every row served, each
// answered as damaged.
TEST_F(JxlTest, ACutFileIsDrawnAsFarAsItDecodesEachRowDamaged) {
    if (!HaveJxlTools()) {
        GTEST_SKIP() << "libjxl's cjxl and djxl are not installed";
    }
    constexpr int kBigW = 700;
    constexpr int kBigH = 600;
    const std::string png = Make("big.png", fixtures::Describe("PNG", 3, kBigW, kBigH));
    const std::string whole = dir.File("whole.jxl");
    ASSERT_EQ(Shell("cjxl -d 1 " + png + " " + whole), 0);
    const std::string bytes = fixtures::ReadBytes(whole);
    const std::string cut = dir.File("cut.jxl");
    fixtures::WriteBytes(cut, bytes.substr(0, bytes.size() * 3 / 5));
    const std::string decoded = dir.File("decoded.png");
    ASSERT_EQ(Shell("djxl --allow_partial_files " + cut + " " + decoded), 0);
    const fixtures::Pixels want = fixtures::Read(decoded);
    ASSERT_EQ(want.samples.size(), 3u);

    fixtures::CapturedOutput output;
    void* ds = rsmOpen(cut.c_str(), QVRS_ReadOnly, nullptr);
    ASSERT_NE(ds, nullptr) << rsmGetLastReasonDetail();
    for (int b = 1; b <= 3; ++b) {
        std::vector<std::uint8_t> samples(kBigW * kBigH);
        EXPECT_EQ(rsmRasterIO(rsmGetRasterBand(ds, b), QVRS_Read, 0, 0, kBigW, kBigH,
                              samples.data(), kBigW, kBigH, QVRS_Byte, 0, 0),
                  0);
        EXPECT_EQ(rsmGetLastReason(), QVRS_ReadDamaged) << rsmGetLastReasonDetail();
        EXPECT_EQ(samples, want.samples[b - 1]) << "band " << b;
        // Row by row as well: each answered damaged, none refused.
        std::vector<std::uint8_t> row(kBigW);
        EXPECT_EQ(rsmRasterIO(rsmGetRasterBand(ds, b), QVRS_Read, 0, kBigH - 1, kBigW, 1,
                              row.data(), kBigW, 1, QVRS_Byte, 0, 0),
                  0);
        EXPECT_EQ(rsmGetLastReason(), QVRS_ReadDamaged);
        EXPECT_TRUE(std::equal(row.begin(), row.end(), want.samples[b - 1].end() - kBigW));
    }
    rsmClose(ds);
    EXPECT_EQ(output.Finish(), "");
}

// Refused, or its rows failed, and nothing on standard error, though
// Debian's libjxl writes there.
TEST_F(JxlTest, DamageIsAnsweredQuietly) {
    if (!HaveJxlTools()) {
        GTEST_SKIP() << "libjxl's cjxl and djxl are not installed";
    }
    const std::string png = Make("picture.png", fixtures::Describe("PNG", 3, kW, kH));
    const std::string file = dir.File("picture.jxl");
    ASSERT_EQ(Shell("cjxl -d 1 " + png + " " + file), 0);
    std::string bytes = fixtures::ReadBytes(file);
    ASSERT_GT(bytes.size(), 200u);

    QVRSOpenOptions second{sizeof(QVRSOpenOptions), 0, 2};
    EXPECT_EQ(rsmOpen(file.c_str(), QVRS_ReadOnly, &second), nullptr);
    EXPECT_EQ(rsmGetLastReason(), QVRS_NoSuchPage);

    const std::string header = dir.File("header.jxl");
    fixtures::WriteBytes(header, bytes.substr(0, 6));
    const std::string damaged = dir.File("damaged.jxl");
    for (std::size_t at = 60; at < 68; ++at) {
        bytes[at] = static_cast<char>(bytes[at] ^ 0x5A);
    }
    fixtures::WriteBytes(damaged, bytes);
    fixtures::CapturedOutput output;
    EXPECT_EQ(rsmOpen(header.c_str(), QVRS_ReadOnly, nullptr), nullptr);
    const std::vector<std::vector<std::uint8_t>> got = ReadAll(damaged);
    const bool refusedOrFailed =
        got.empty() || std::any_of(got.begin(), got.end(), [](const auto& b) { return b.empty(); });
    EXPECT_EQ(output.Finish(), "");
    EXPECT_TRUE(refusedOrFailed);
}

}  // namespace
#endif
