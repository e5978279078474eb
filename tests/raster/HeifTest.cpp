// HEIF and AVIF through libheif: files made here by libheif's own encoder
// (heif-enc) from written pictures, each read through the raster library
// against what libheif's converter (heif-convert, its own colour conversion
// and PNG writer) decodes: every sample of every page, the opacity, and
// 10-bit samples at the nearest of 256 levels.
#include <gtest/gtest.h>

#include <cpl_conv.h>
#include <gdal.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FileTest.h"
#include "HandMade.h"
#include "Opened.h"
#include "qvRsImgIOMinDep.h"

#if defined(QVRS_HAVE_HEIF)
namespace {

// Odd sizes: libheif codes them padded and cropped back by a clean aperture.
constexpr int kW = 39;
constexpr int kH = 41;

bool HaveHeifTools() {
    return std::system(
               "command -v heif-enc >/dev/null 2>&1 && "
               "command -v heif-convert >/dev/null 2>&1") == 0;
}

int Shell(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// A PNG's samples as 16-bit numbers, samples[band][y * width + x], and its
// bit depth.
struct Samples {
    int bits = 0;
    std::vector<std::vector<std::uint16_t>> bands;
};

Samples ReadPng(const std::string& path, int width = kW, int height = kH) {
    Samples s;
    GDALDatasetH ds = GDALOpen(path.c_str(), GA_ReadOnly);
    if (ds == nullptr) {
        return s;
    }
    const int n = GDALGetRasterCount(ds);
    s.bits = GDALGetRasterDataType(GDALGetRasterBand(ds, 1)) == GDT_UInt16 ? 16 : 8;
    for (int b = 1; b <= n; ++b) {
        std::vector<std::uint16_t> band(static_cast<std::size_t>(width) * height);
        if (GDALRasterIO(GDALGetRasterBand(ds, b), GF_Read, 0, 0, width, height, band.data(), width,
                         height, GDT_UInt16, 0, 0) != CE_None) {
            band.clear();
        }
        s.bands.push_back(band);
    }
    GDALClose(ds);
    return s;
}

// What a sample of heif-convert's PNG is drawn as: as it stands at 8 bits;
// from 16 bits (heif-convert widens 10-bit samples by a shift), the 10-bit
// sample at the nearest of 256 levels, halves up.
std::uint8_t Expected(std::uint16_t v, int pngBits) {
    if (pngBits == 8) {
        return static_cast<std::uint8_t>(v);
    }
    const unsigned ten = v >> 6;
    return static_cast<std::uint8_t>((ten * 510 + 1023) / 2046);
}

class HeifTest : public FileTest {};

TEST_F(HeifTest, EachImageDrawsAsLibheifsConverterDecodesIt) {
    if (!HaveHeifTools()) {
        GTEST_SKIP() << "libheif's heif-enc and heif-convert are not installed";
    }
    struct Case {
        const char* name;
        const char* format;
        int bands;  // of the written picture: 4 holds opacity
        bool tenBits;
        int pages;
    };
    const Case cases[] = {
        {"heic", "HEIF", 3, false, 1}, {"avif", "AVIF", 3, false, 1}, {"heic", "HEIF", 4, false, 1},
        {"avif", "AVIF", 4, false, 1}, {"heic", "HEIF", 3, true, 1},  {"heic", "HEIF", 3, false, 2},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.name) + ", " + std::to_string(c.bands) + " bands" +
                                 (c.tenBits ? ", 10 bits" : "") + ", " + std::to_string(c.pages) +
                                 " images";
        SCOPED_TRACE(what);
        std::string sources;
        for (int page = 1; page <= c.pages; ++page) {
            fixtures::ImageDesc picture = fixtures::Describe("PNG", c.bands, kW, kH);
            if (c.tenBits) {
                picture.type = GDT_UInt16;
                picture.wide = [page](int band, int x, int y) {
                    return static_cast<std::uint16_t>((x * 1601 + y * 977 + band * 4099 + page) %
                                                      65536);
                };
            }
            if (page > 1) {
                picture.sample = [](int band, int x, int y) {
                    return static_cast<std::uint8_t>(255 - fixtures::Pattern(band, x, y));
                };
            }
            sources += " " + Make("source" + std::to_string(page) + ".png", picture);
        }
        const std::string file = dir.File(std::string("picture.") + c.name);
        ASSERT_EQ(Shell("heif-enc -q 90" + std::string(c.tenBits ? " -b 10" : "") + sources +
                        " -o " + file),
                  0);
        const std::string decoded = dir.File("decoded.png");
        ASSERT_EQ(Shell("heif-convert " + file + " " + decoded), 0);

        for (int page = 1; page <= c.pages; ++page) {
            SCOPED_TRACE("page " + std::to_string(page));
            const Samples want = ReadPng(
                c.pages == 1 ? decoded : dir.File("decoded-" + std::to_string(page) + ".png"));
            ASSERT_GE(want.bands.size(), 3u);
            QVRSOpenOptions options{sizeof(QVRSOpenOptions), 0, page};
            void* ds = rsmOpen(file.c_str(), QVRS_ReadOnly, &options);
            ASSERT_NE(ds, nullptr) << rsmGetLastReasonDetail();
            QVRSFileFacts facts{};
            ASSERT_EQ(rsmGetFileFacts(ds, &facts), 1);
            EXPECT_STREQ(facts.format, c.format);
            EXPECT_EQ(facts.pages, c.pages);
            EXPECT_EQ(facts.alphaLeftOut, c.bands == 4 ? 1 : 0);
            EXPECT_EQ(rsmGetSampleBits(ds), c.tenBits ? 10 : 8);
            ASSERT_EQ(rsmGetRasterXSize(ds), kW);
            ASSERT_EQ(rsmGetRasterYSize(ds), kH);
            ASSERT_EQ(rsmGetRasterCount(ds), 3);
            ASSERT_EQ(rsmGetDatasetType(ds), QVRS_Byte);
            std::vector<void*> bands = {rsmGetRasterBand(ds, 1), rsmGetRasterBand(ds, 2),
                                        rsmGetRasterBand(ds, 3)};
            if (c.bands == 4) {
                bands.push_back(rsmGetAlphaBand(ds));
                ASSERT_EQ(want.bands.size(), 4u);
            } else {
                EXPECT_EQ(rsmGetAlphaBand(ds), nullptr);
            }
            std::vector<std::uint8_t> row(kW);
            for (std::size_t b = 0; b < bands.size(); ++b) {
                ASSERT_NE(bands[b], nullptr);
                for (int y = 0; y < kH; ++y) {
                    ASSERT_EQ(rsmRasterIO(bands[b], QVRS_Read, 0, y, kW, 1, row.data(), kW, 1,
                                          QVRS_Byte, 0, 0),
                              1)
                        << rsmGetLastReasonDetail();
                    for (int x = 0; x < kW; ++x) {
                        ASSERT_EQ(row[x], Expected(want.bands[b][y * kW + x], want.bits))
                            << "band " << b + 1 << " at " << x << "," << y;
                    }
                }
            }
            rsmClose(ds);
        }
    }
}

// Images coded monochrome (heif-enc codes a grey picture so) are presented
// grey, their opacity beside, every sample as libheif's converter gives it.
TEST_F(HeifTest, MonochromeImagesArePresentedGrey) {
    if (!HaveHeifTools()) {
        GTEST_SKIP() << "libheif's heif-enc and heif-convert are not installed";
    }
    for (const char* format : {"HEIF", "AVIF"}) {
        for (const bool alpha : {false, true}) {
            SCOPED_TRACE(std::string(format) + (alpha ? ", with opacity" : ""));
            fixtures::ImageDesc picture = fixtures::Describe("PNG", alpha ? 2 : 1, kW, kH);
            picture.palette.clear();
            if (alpha) {
                picture.interpretation = {GCI_GrayIndex, GCI_AlphaBand};
            }
            const std::string source = Make("grey.png", picture);
            const std::string file = dir.File("grey.heif");
            ASSERT_EQ(Shell(std::string("heif-enc -q 90 ") +
                            (std::string(format) == "AVIF" ? "-A " : "") + source + " -o " + file),
                      0);
            const std::string decoded = dir.File("decoded.png");
            ASSERT_EQ(Shell("heif-convert " + file + " " + decoded), 0);
            const Samples want = ReadPng(decoded);
            ASSERT_GE(want.bands.size(), alpha ? 2u : 1u);

            void* ds = rsmOpen(file.c_str(), QVRS_ReadOnly, nullptr);
            ASSERT_NE(ds, nullptr) << rsmGetLastReasonDetail();
            QVRSFileFacts facts{};
            ASSERT_EQ(rsmGetFileFacts(ds, &facts), 1);
            EXPECT_STREQ(facts.format, format);
            EXPECT_EQ(facts.alphaLeftOut, alpha ? 1 : 0);
            ASSERT_EQ(rsmGetRasterCount(ds), 1);
            std::vector<void*> bands = {rsmGetRasterBand(ds, 1)};
            if (alpha) {
                bands.push_back(rsmGetAlphaBand(ds));
                ASSERT_NE(bands.back(), nullptr);
            }
            std::vector<std::uint8_t> samples(kW * kH);
            for (std::size_t b = 0; b < bands.size(); ++b) {
                ASSERT_EQ(rsmRasterIO(bands[b], QVRS_Read, 0, 0, kW, kH, samples.data(), kW, kH,
                                      QVRS_Byte, 0, 0),
                          1);
                // The grey is the converter's first band, the opacity its last.
                const std::vector<std::uint16_t>& from =
                    b == 0 ? want.bands.front() : want.bands.back();
                for (int i = 0; i < kW * kH; ++i) {
                    ASSERT_EQ(samples[i], Expected(from[i], want.bits))
                        << "band " << b + 1 << " at " << i % kW << "," << i / kW;
                }
            }
            rsmClose(ds);
        }
    }
}

// A grid of tiles drawn as libheif's converter composes it (four
// references to one tile, in their places); a grid whose output is beyond
// the decoding budget, or of more tiles than libheif decodes, refused
// before any tile is decoded.
TEST_F(HeifTest, GridsDrawAsLibheifComposesThemAndAreWeighedByTheirOutput) {
    if (!HaveHeifTools()) {
        GTEST_SKIP() << "libheif's heif-enc and heif-convert are not installed";
    }
    // Even sides: the tile is coded at its size, with no crop to carry.
    const std::string source = Make("tile.png", fixtures::Describe("PNG", 3, 40, 42));
    const std::string still = dir.File("tile.heic");
    ASSERT_EQ(Shell("heif-enc -q 90 " + source + " -o " + still), 0);
    const std::string tile = fixtures::ReadBytes(still);
    const std::string grid = dir.File("grid.heic");
    fixtures::WriteBytes(grid, handmade::HeifGrid(tile, 2, 2, 80, 84));
    const std::string decoded = dir.File("decoded.png");
    ASSERT_EQ(Shell("heif-convert " + grid + " " + decoded), 0);
    const Samples want = ReadPng(decoded, 80, 84);
    ASSERT_GE(want.bands.size(), 3u);

    void* ds = rsmOpen(grid.c_str(), QVRS_ReadOnly, nullptr);
    ASSERT_NE(ds, nullptr) << rsmGetLastReasonDetail();
    ASSERT_EQ(rsmGetRasterXSize(ds), 80);
    ASSERT_EQ(rsmGetRasterYSize(ds), 84);
    std::vector<std::uint8_t> samples(80 * 84);
    for (int b = 1; b <= 3; ++b) {
        ASSERT_EQ(rsmRasterIO(rsmGetRasterBand(ds, b), QVRS_Read, 0, 0, 80, 84, samples.data(), 80,
                              84, QVRS_Byte, 0, 0),
                  1);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            ASSERT_EQ(samples[i], Expected(want.bands[b - 1][i], want.bits))
                << "band " << b << " at " << i % 80 << "," << i / 80;
        }
    }
    rsmClose(ds);

    // 255 x 255 references to the one tile, 10200 x 10710 pixels of RGB.
    const std::string huge = dir.File("huge.heic");
    fixtures::WriteBytes(huge, handmade::HeifGrid(tile, 255, 255, 10200, 10710));
    EXPECT_EQ(rsmOpen(huge.c_str(), QVRS_ReadOnly, nullptr), nullptr);
    EXPECT_EQ(rsmGetLastReason(), QVRS_DecodeTooLarge) << rsmGetLastReasonDetail();

    // libheif allows a decode twice the file's images in decodings, and at
    // least 2000, the grid's own among them: 1998 references to one tile
    // are decoded, 2000 fail once most are, and are refused at open; 2000
    // tiles of their own are not.
    const auto opens = [&](const char* name, const std::string& bytes) {
        const std::string file = dir.File(name);
        fixtures::WriteBytes(file, bytes);
        void* opened = rsmOpen(file.c_str(), QVRS_ReadOnly, nullptr);
        rsmClose(opened);
        return opened != nullptr;
    };
    EXPECT_TRUE(opens("most.heic", handmade::HeifGrid(tile, 37, 54, 54 * 40, 37 * 42)))
        << rsmGetLastReasonDetail();
    EXPECT_FALSE(opens("too-many.heic", handmade::HeifGrid(tile, 40, 50, 50 * 40, 40 * 42)));
    EXPECT_EQ(rsmGetLastReason(), QVRS_Unsupported);
    EXPECT_STREQ(rsmGetLastReasonDetail(),
                 "a grid of 2000 tile references, more decodes than libheif allows this file "
                 "(2000)");
    EXPECT_TRUE(
        opens("distinct.heic", handmade::HeifGrid(tile, 40, 50, 50 * 40, 40 * 42, false, true)))
        << rsmGetLastReasonDetail();
}

// Refused before anything is decoded: a page past the last, a picture
// beyond the decoding budget; a cut file is refused, or its rows fail.
TEST_F(HeifTest, WhatCannotBeDrawnIsRefusedWithItsReason) {
    if (!HaveHeifTools()) {
        GTEST_SKIP() << "libheif's heif-enc and heif-convert are not installed";
    }
    const std::string source = Make("source.png", fixtures::Describe("PNG", 3, kW, kH));
    const std::string file = dir.File("picture.heic");
    ASSERT_EQ(Shell("heif-enc -q 90 " + source + " -o " + file), 0);

    QVRSOpenOptions second{sizeof(QVRSOpenOptions), 0, 2};
    EXPECT_EQ(rsmOpen(file.c_str(), QVRS_ReadOnly, &second), nullptr);
    EXPECT_EQ(rsmGetLastReason(), QVRS_NoSuchPage);
    QVRSOpenOptions small{sizeof(QVRSOpenOptions), 1000, 0};
    EXPECT_EQ(rsmOpen(file.c_str(), QVRS_ReadOnly, &small), nullptr);
    EXPECT_EQ(rsmGetLastReason(), QVRS_DecodeTooLarge);

    const std::string bytes = fixtures::ReadBytes(file);
    const std::string cutHeader = dir.File("cut-header.heic");
    fixtures::WriteBytes(cutHeader, bytes.substr(0, 40));
    EXPECT_EQ(rsmOpen(cutHeader.c_str(), QVRS_ReadOnly, nullptr), nullptr);
    EXPECT_EQ(rsmGetLastReason(), QVRS_ReadFailed);
    EXPECT_NE(std::string(rsmGetLastReasonDetail()), "");

    // Its image's size (the ispe box) claiming more than libheif's limit:
    // refused with libheif's words, on one line (libheif ends them with a
    // newline).
    std::string claiming = bytes;
    const std::size_t ispe = claiming.find("ispe");
    ASSERT_NE(ispe, std::string::npos);
    for (const std::size_t at : {ispe + 8, ispe + 12}) {
        claiming.replace(at, 4, std::string("\0\0\xFF\xFF", 4));
    }
    const std::string huge = dir.File("huge.heic");
    fixtures::WriteBytes(huge, claiming);
    EXPECT_EQ(rsmOpen(huge.c_str(), QVRS_ReadOnly, nullptr), nullptr);
    const std::string said = rsmGetLastReasonDetail();
    EXPECT_NE(said.find("libheif said: "), std::string::npos) << said;
    EXPECT_EQ(said.find_first_of("\n\r"), std::string::npos) << said;
    EXPECT_NE(said.back(), ' ') << said;

    // The coded picture cut short: the container opens, its rows fail.
    const std::string cutData = dir.File("cut-data.heic");
    fixtures::WriteBytes(cutData, bytes.substr(0, bytes.size() - bytes.size() / 3));
    void* ds = rsmOpen(cutData.c_str(), QVRS_ReadOnly, nullptr);
    if (ds != nullptr) {
        std::vector<std::uint8_t> row(kW);
        EXPECT_EQ(rsmRasterIO(rsmGetRasterBand(ds, 1), QVRS_Read, 0, 0, kW, 1, row.data(), kW, 1,
                              QVRS_Byte, 0, 0),
                  0);
        rsmClose(ds);
    } else {
        EXPECT_EQ(rsmGetLastReason(), QVRS_ReadFailed);
    }
}

}  // namespace
#endif
