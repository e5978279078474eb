// The colour profile each format embeds, found by the look and handed on
// byte for byte: the bytes the test wrote are the oracle.
#include <cpl_conv.h>
#include <cpl_string.h>
#include <gtest/gtest.h>
#include <lcms2.h>
#if defined(QVRS_HAVE_HEIF)
#include <libheif/heif.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "HandMade.h"
#include "MadeProfiles.h"
#include "WriteImage.h"
#include "qvRsImgIOMinDep.h"

namespace {

using handmade::ByteWriter;

// Bytes no two places of which repeat soon: a profile's bytes as far as
// the raster library is concerned, which hands them on uninterpreted.
std::string Pattern(std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        s[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    }
    return s;
}

std::string ProfileOf(const std::string& path, std::size_t* refused = nullptr) {
    void* ds = rsmOpen(path.c_str(), QVRS_ReadOnly, nullptr);
    EXPECT_NE(ds, nullptr) << rsmGetLastReasonDetail();
    if (ds == nullptr) {
        return "(not opened)";
    }
    std::size_t size = 0;
    const unsigned char* bytes = rsmGetColourProfile(ds, &size);
    const std::string profile = bytes != nullptr ? std::string(bytes, bytes + size) : "";
    if (refused != nullptr) {
        *refused = bytes == nullptr ? size : 0;
    }
    rsmClose(ds);
    return profile;
}

// The creation option that embeds `s` as a profile.
std::string Embedded(const std::string& s) {
    return samples::ProfileOption(std::vector<std::uint8_t>(s.begin(), s.end()));
}

std::string Deflated(const std::string& s) {
    std::vector<char> out(s.size() + 1024);
    std::size_t got = 0;
    EXPECT_NE(CPLZLibDeflate(s.data(), s.size(), 6, out.data(), out.size(), &got), nullptr);
    return std::string(out.data(), got);
}

// The JPEG's APP2 ICC segments, in the file's order: where each starts.
std::vector<std::size_t> IccSegments(const std::string& jpeg) {
    std::vector<std::size_t> at;
    for (std::size_t p = 2; p + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[p]) == 0xFF &&
                            static_cast<unsigned char>(jpeg[p + 1]) != 0xDA;) {
        const std::size_t length = (static_cast<unsigned char>(jpeg[p + 2]) << 8) |
                                   static_cast<unsigned char>(jpeg[p + 3]);
        if (static_cast<unsigned char>(jpeg[p + 1]) == 0xE2 &&
            jpeg.compare(p + 4, 12, std::string("ICC_PROFILE\0", 12)) == 0) {
            at.push_back(p);
        }
        p += 2 + length;
    }
    return at;
}

std::size_t SegmentBytes(const std::string& jpeg, std::size_t at) {
    return 2 + ((static_cast<unsigned char>(jpeg[at + 2]) << 8) |
                static_cast<unsigned char>(jpeg[at + 3]));
}

TEST(ColourProfile, EachFormatsProfileIsFoundAsWritten) {
    fixtures::TempDir dir;
    const std::string profile = Pattern(3000);
    // Three APP2 segments' worth (each holds 65519 bytes at most).
    const std::string large = Pattern(150000);
    const auto written = [&](const char* driver, const char* name, std::vector<std::string> options,
                             int bands = 3) {
        const std::string path = dir.File(name);
        EXPECT_TRUE(fixtures::Write(path, fixtures::Describe(driver, bands, 7, 5, options)));
        return fixtures::ReadBytes(path);
    };
    const std::string png = written("PNG", "plain.png", {});
    const std::string webp = written("WEBP", "plain.webp", {"LOSSLESS=YES"});
    const std::string jp2 = written("JP2OpenJPEG", "plain.jp2", {});
    const std::string gif = written("GIF", "plain.gif", {}, 1);
    const std::string jpeg = written("JPEG", "icc.jpg", {Embedded(large)});
    const std::vector<std::size_t> segments = IccSegments(jpeg);
    ASSERT_EQ(segments.size(), 3u);
    // The first two segments swapped in the file: joined by their numbers.
    const std::size_t first = SegmentBytes(jpeg, segments[0]);
    const std::size_t second = SegmentBytes(jpeg, segments[1]);
    const std::string swapped = jpeg.substr(0, segments[0]) + jpeg.substr(segments[1], second) +
                                jpeg.substr(segments[0], first) + jpeg.substr(segments[1] + second);
    std::string misnumbered = jpeg;
    misnumbered[segments[2] + 16] = 2;  // a second number 2, no 3
    std::string miscounted = jpeg;
    miscounted[segments[1] + 17] = 4;  // a count not the others'
    const std::string iccp = std::string("test profile\0\0", 14) + Deflated(profile);
    const struct Case {
        const char* name;
        std::string bytes;
        std::string profile;
    } cases[] = {
        {"iCCP.png", handmade::WithPngChunk(png, "iCCP", iccp), profile},
        {"sRGB.png",
         handmade::WithPngChunk(handmade::WithPngChunk(png, "iCCP", iccp), "sRGB",
                                std::string(1, '\0')),
         ""},
        {"damaged-iCCP.png", handmade::WithPngChunk(png, "iCCP", iccp.substr(0, 40)), ""},
        {"none.png", png, ""},
        {"icc.jpg", jpeg, large},
        {"swapped.jpg", swapped, large},
        {"misnumbered.jpg", misnumbered, ""},
        {"miscounted.jpg", miscounted, ""},
        {"icc.tif", written("GTiff", "icc.tif", {Embedded(profile)}), profile},
        {"icc.webp", handmade::WebpWithProfile(webp, 7, 5, profile), profile},
        {"embedded.bmp", handmade::BmpV5(profile, "MBED"), profile},
        {"linked.bmp", handmade::BmpV5("/etc/passwd", "LINK"), ""},
        {"icc.jp2", handmade::Jp2WithProfile(jp2, profile), profile},
        {"none.jp2", jp2, ""},
        {"icc.gif", handmade::GifWithProfile(gif, profile), profile},
        {"none.gif", gif, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        fixtures::WriteBytes(path, c.bytes);
        EXPECT_TRUE(ProfileOf(path) == c.profile) << ProfileOf(path).size() << " bytes";
    }
}

// A profile beyond the 4 MiB kept is not read; its size is said.
TEST(ColourProfile, AProfileBeyondTheMostKeptIsNotRead) {
    fixtures::TempDir dir;
    const std::string path = dir.File("huge-profile.tif");
    const std::string profile = Pattern(5u << 20);
    ASSERT_TRUE(fixtures::Write(path, fixtures::Describe("GTiff", 3, 7, 5, {Embedded(profile)})));
    std::size_t refused = 0;
    EXPECT_EQ(ProfileOf(path, &refused), "");
    EXPECT_EQ(refused, profile.size());
    std::size_t size = 7;
    EXPECT_EQ(rsmGetColourProfile(nullptr, &size), nullptr);
    EXPECT_EQ(size, 0u);
}

// CIELab (a and b signed) and ICC Lab (offset by 128) TIFFs are drawn as
// the sRGB of their D50 Lab numbers, worked here in doubles.
TEST(ColourProfile, LabTiffsArePresentedAsSrgb) {
    fixtures::TempDir dir;
    // L over the columns, a and b over the rows, out of sRGB's gamut too.
    const auto lab = [](int x, int y) {
        return std::array<double, 3>{x * 100.0 / 15, (y - 3) * 30.0, (3 - y) * 25.0};
    };
    for (const bool icc : {false, true}) {
        SCOPED_TRACE(icc ? "ICC Lab" : "CIELab");
        fixtures::ImageDesc desc = fixtures::Describe(
            "GTiff", 3, 16, 7, {icc ? "PHOTOMETRIC=ICCLAB" : "PHOTOMETRIC=CIELAB"});
        desc.sample = [&](int band, int x, int y) {
            const std::array<double, 3> v = lab(x, y);
            if (band == 1) {
                return static_cast<std::uint8_t>(std::lround(v[0] * 255 / 100));
            }
            const long ab = std::lround(v[band - 1]);
            return static_cast<std::uint8_t>(icc ? ab + 128 : ab & 0xFF);
        };
        const std::string path = dir.File(icc ? "icclab.tif" : "cielab.tif");
        ASSERT_TRUE(fixtures::Write(path, desc));
        void* ds = rsmOpen(path.c_str(), QVRS_ReadOnly, nullptr);
        ASSERT_NE(ds, nullptr) << rsmGetLastReasonDetail();
        ASSERT_EQ(rsmGetRasterCount(ds), 3);
        std::uint8_t rgb[3][16 * 7];
        for (int b = 0; b < 3; ++b) {
            ASSERT_EQ(rsmRasterIO(rsmGetRasterBand(ds, b + 1), QVRS_Read, 0, 0, 16, 7, rgb[b], 16,
                                  7, QVRS_Byte, 0, 0),
                      1);
        }
        int worst = 0;
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 16; ++x) {
                // The numbers as stored, a byte each.
                std::array<double, 3> v = lab(x, y);
                v[0] = std::lround(v[0] * 255 / 100) * 100.0 / 255;
                v[1] = static_cast<double>(std::lround(v[1]));
                v[2] = static_cast<double>(std::lround(v[2]));
                const auto want = madeprofiles::SrgbOfLab(v);
                for (int b = 0; b < 3; ++b) {
                    worst = std::max(worst, std::abs(rgb[b][y * 16 + x] - want[b]));
                }
            }
        }
        EXPECT_LE(worst, 1);
        rsmClose(ds);
    }
}

// HEIF and JPEG XL profiles as their decoders give them, written by their
// encoders from a PNG's iCCP.
TEST(ColourProfile, HeifAndJxlProfilesComeFromTheirDecoders) {
    fixtures::TempDir dir;
    const std::vector<std::uint8_t> adobe = madeprofiles::RgbProfile(madeprofiles::kAdobeRgb);
    const std::string profile(adobe.begin(), adobe.end());
    const std::string png = dir.File("adobe.png");
    ASSERT_TRUE(fixtures::Write(png, fixtures::Describe("PNG", 3, 16, 16, {Embedded(profile)})));
    const struct {
        const char* name;
        const char* tool;
        std::string command;
    } cases[] = {
#if defined(QVRS_HAVE_HEIF)
        {"adobe.heic", "heif-enc", "heif-enc -q 90 -o " + dir.File("adobe.heic") + " " + png},
#endif
#if defined(QVRS_HAVE_JXL)
        {"adobe.jxl", "cjxl", "cjxl -d 0 --quiet " + png + " " + dir.File("adobe.jxl")},
#endif
    };
    int tried = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::system((std::string("command -v ") + c.tool + " >/dev/null 2>&1").c_str()) != 0) {
            continue;  // the encoder is not here (the Windows suite)
        }
        ++tried;
        ASSERT_EQ(std::system((c.command + " >/dev/null 2>&1").c_str()), 0);
        EXPECT_TRUE(ProfileOf(dir.File(c.name)) == profile);
    }
    if (tried == 0) {
        GTEST_SKIP() << "no HEIF or JPEG XL encoder here";
    }
}

#if defined(QVRS_HAVE_HEIF)
// A lossless 16 x 16 AVIF through libheif's encoder (aom), its nclx box
// giving `primaries` and `transfer`; false where no AV1 encoder is here
// (the Windows build decodes only).
bool WriteNclxAvif(const std::string& path, int primaries, int transfer) {
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    heif_encoding_options* options = heif_encoding_options_alloc();
    bool written = false;
    if (heif_context_get_encoder_for_format(context, heif_compression_AV1, &encoder).code ==
            heif_error_Ok &&
        heif_image_create(16, 16, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code ==
            heif_error_Ok &&
        heif_image_add_plane(image, heif_channel_interleaved, 16, 16, 8).code == heif_error_Ok) {
        heif_encoder_set_lossless(encoder, 1);
        heif_encoder_set_parameter(encoder, "chroma", "444");  // RGB as it stands
        int stride = 0;
        std::uint8_t* pixels = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 48; ++x) {
                pixels[y * stride + x] = static_cast<std::uint8_t>(x * 5 + y);
            }
        }
        nclx->color_primaries = static_cast<heif_color_primaries>(primaries);
        nclx->transfer_characteristics = static_cast<heif_transfer_characteristics>(transfer);
        nclx->matrix_coefficients = heif_matrix_coefficients_RGB_GBR;
        nclx->full_range_flag = 1;
        heif_image_set_nclx_color_profile(image, nclx);
        options->output_nclx_profile = nclx;
        written = heif_context_encode_image(context, image, encoder, options, nullptr).code ==
                      heif_error_Ok &&
                  heif_context_write_to_file(context, path.c_str()).code == heif_error_Ok;
    }
    heif_encoding_options_free(options);
    heif_nclx_color_profile_free(nclx);
    heif_image_release(image);
    if (encoder != nullptr) {
        heif_encoder_release(encoder);
    }
    heif_context_free(context);
    return written;
}

// An nclx box without an ICC profile: sRGB's primaries and curve are no
// profile; others are the profile they describe, which converts as its
// numbers say (here Display P3's primaries, a linear transfer).
TEST(ColourProfile, AnNclxBoxIsTheProfileItDescribes) {
    fixtures::TempDir dir;
    if (!WriteNclxAvif(dir.File("srgb.avif"), 1, 13)) {
        GTEST_SKIP() << "no AV1 encoder here";
    }
    EXPECT_EQ(ProfileOf(dir.File("srgb.avif")), "");
    ASSERT_TRUE(WriteNclxAvif(dir.File("p3-linear.avif"), 12, 8));
    const std::string p3 = ProfileOf(dir.File("p3-linear.avif"));
    ASSERT_FALSE(p3.empty());
    madeprofiles::RgbSpace linearP3 = madeprofiles::kDisplayP3;
    linearP3.gamma = 1.0;
    cmsHPROFILE from = cmsOpenProfileFromMem(p3.data(), static_cast<cmsUInt32Number>(p3.size()));
    cmsHPROFILE to = cmsCreate_sRGBProfile();
    cmsHTRANSFORM t = cmsCreateTransform(from, TYPE_RGB_DBL, to, TYPE_RGB_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(t, nullptr);
    for (const std::array<int, 3> v :
         {std::array<int, 3>{200, 30, 30}, {20, 180, 60}, {128, 128, 128}, {90, 60, 220}}) {
        const double in[3] = {v[0] / 255.0, v[1] / 255.0, v[2] / 255.0};
        double out[3];
        cmsDoTransform(t, in, out, 1);
        const auto want = madeprofiles::SrgbOfRgb(linearP3, v[0], v[1], v[2]);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(std::clamp(out[k], 0.0, 1.0) * 255, want[k], 1.0) << v[0] << " " << k;
        }
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(from);
    cmsCloseProfile(to);
}
#endif

}  // namespace
