// JPEG 2000 of subsampled components, which GDAL does not read: written
// here with OpenJPEG's encoder from stored samples, and read through the
// raster library against those samples, each component repeated over the
// pixels it covers and YCC turned into RGB by the full-range BT.601 rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "FileTest.h"
#include "Opened.h"
#include "qvRsImgIOMinDep.h"

#if defined(QVRS_HAVE_OPENJP2)
#include <openjpeg.h>

namespace {

class Jpeg2000Test : public FileTest {};

struct Layout {
    const char* name;  // .jp2 has a colour box, .j2k is a bare codestream
    int width, height;
    int x0, y0;  // the image's origin on the reference grid
    std::vector<int> dx, dy;
    OPJ_COLOR_SPACE space;  // what the colour box says
    int bits;
    // Tiles of this size from this origin on the reference grid; one tile
    // when 0.
    int tileW = 0, tileH = 0, tileX0 = 0, tileY0 = 0;
};

// Component c's stored sample i: spread over the depth, different for
// every component and sample.
int Stored(int c, int i, int bits) {
    return (i * (37 + 11 * c) + 61 * c) % (1 << bits);
}

// The sample component c stores for image pixel (x, y): the one whose
// cell holds it, the first for pixels before the first sample's grid
// position (an origin off the component's grid), the last for those after.
int At(const Layout& l, int c, int x, int y) {
    const auto first = [](int origin, int d) { return (origin + d - 1) / d; };
    const int cx0 = first(l.x0, l.dx[c]), cy0 = first(l.y0, l.dy[c]);
    const int cw = first(l.x0 + l.width, l.dx[c]) - cx0;
    const int ch = first(l.y0 + l.height, l.dy[c]) - cy0;
    const int cx = std::clamp((l.x0 + x) / l.dx[c] - cx0, 0, cw - 1);
    const int cy = std::clamp((l.y0 + y) / l.dy[c] - cy0, 0, ch - 1);
    return Stored(c, cy * cw + cx, l.bits);
}

bool Write(const Layout& l, const std::string& path) {
    const int n = static_cast<int>(l.dx.size());
    std::vector<opj_image_cmptparm_t> parts(static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) {
        opj_image_cmptparm_t& p = parts[static_cast<std::size_t>(c)];
        p = opj_image_cmptparm_t{};
        p.dx = static_cast<OPJ_UINT32>(l.dx[c]);
        p.dy = static_cast<OPJ_UINT32>(l.dy[c]);
        p.x0 = static_cast<OPJ_UINT32>((l.x0 + l.dx[c] - 1) / l.dx[c]);
        p.y0 = static_cast<OPJ_UINT32>((l.y0 + l.dy[c] - 1) / l.dy[c]);
        p.w = static_cast<OPJ_UINT32>((l.x0 + l.width + l.dx[c] - 1) / l.dx[c]) - p.x0;
        p.h = static_cast<OPJ_UINT32>((l.y0 + l.height + l.dy[c] - 1) / l.dy[c]) - p.y0;
        p.prec = static_cast<OPJ_UINT32>(l.bits);
    }
    opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(n), parts.data(), l.space);
    image->x0 = static_cast<OPJ_UINT32>(l.x0);
    image->y0 = static_cast<OPJ_UINT32>(l.y0);
    image->x1 = static_cast<OPJ_UINT32>(l.x0 + l.width);
    image->y1 = static_cast<OPJ_UINT32>(l.y0 + l.height);
    for (int c = 0; c < n; ++c) {
        const opj_image_cmptparm_t& p = parts[static_cast<std::size_t>(c)];
        for (OPJ_UINT32 i = 0; i < p.w * p.h; ++i) {
            image->comps[c].data[i] = Stored(c, static_cast<int>(i), l.bits);
        }
    }
    opj_cparameters_t settings;
    opj_set_default_encoder_parameters(&settings);
    settings.tcp_numlayers = 1;
    settings.tcp_rates[0] = 0;  // lossless
    settings.cp_disto_alloc = 1;
    settings.numresolution = 2;
    settings.tcp_mct = 0;  // components kept as given
    settings.image_offset_x0 = l.x0;
    settings.image_offset_y0 = l.y0;
    if (l.tileW > 0) {
        settings.tile_size_on = OPJ_TRUE;
        settings.cp_tdx = l.tileW;
        settings.cp_tdy = l.tileH;
        settings.cp_tx0 = l.tileX0;
        settings.cp_ty0 = l.tileY0;
    }
    const bool jp2 = std::string(l.name).find(".jp2") != std::string::npos;
    opj_codec_t* codec = opj_create_compress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
    opj_stream_t* stream = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
    const bool written = opj_setup_encoder(codec, &settings, image) &&
                         opj_start_compress(codec, image, stream) && opj_encode(codec, stream) &&
                         opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return written;
}

std::uint8_t Byte(double v, int bits) {
    const double most = std::ldexp(1.0, bits) - 1;
    const double level = std::fmin(std::fmax(std::floor(v + 0.5), 0.0), most);
    return static_cast<std::uint8_t>(std::floor(level * 255 / most + 0.5));
}

// Every sample of every band of the file written for `l`, read through the
// raster library, against the stored samples.
void ExpectStoredSamples(const Layout& l, const std::string& path) {
    Opened ds(path);
    ASSERT_NE(ds.handle, nullptr) << rsmGetLastReasonDetail();
    const int bands = static_cast<int>(l.dx.size());
    ASSERT_EQ(rsmGetRasterXSize(ds.handle), l.width);
    ASSERT_EQ(rsmGetRasterYSize(ds.handle), l.height);
    ASSERT_EQ(rsmGetRasterCount(ds.handle), bands);
    EXPECT_EQ(rsmGetSampleBits(ds.handle), l.bits);
    // YCC where the colour box says so, or says nothing and the second and
    // third components are the coarser.
    const auto coarser = [&l](int c) { return l.dx[c] * l.dy[c] > l.dx[0] * l.dy[0]; };
    const bool ycc = l.space == OPJ_CLRSPC_SYCC ||
                     (l.space == OPJ_CLRSPC_UNSPECIFIED && bands == 3 && coarser(1) && coarser(2));
    for (int b = 0; b < bands; ++b) {
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(l.width * l.height));
        ASSERT_EQ(rsmRasterIO(rsmGetRasterBand(ds.handle, b + 1), QVRS_Read, 0, 0, l.width,
                              l.height, rows.data(), l.width, l.height, QVRS_Byte, 0, 0),
                  1);
        for (int y = 0; y < l.height; ++y) {
            for (int x = 0; x < l.width; ++x) {
                const double middle = std::ldexp(1.0, l.bits - 1);
                const double luma = At(l, 0, x, y);
                double v = At(l, b, x, y);
                if (ycc) {
                    const double cb = At(l, 1, x, y) - middle, cr = At(l, 2, x, y) - middle;
                    v = b == 0   ? luma + 1.402 * cr
                        : b == 1 ? luma - 0.344136 * cb - 0.714136 * cr
                                 : luma + 1.772 * cb;
                }
                ASSERT_EQ(rows[static_cast<std::size_t>(y * l.width + x)], Byte(v, l.bits))
                    << "band " << b + 1 << " at " << x << "," << y;
            }
        }
    }
}

TEST_F(Jpeg2000Test, SubsampledComponentsAreRepeatedOverThePixelsTheyCover) {
    constexpr OPJ_COLOR_SPACE kYcc = OPJ_CLRSPC_SYCC, kRgb = OPJ_CLRSPC_SRGB,
                              kNone = OPJ_CLRSPC_UNSPECIFIED;
    const Layout layouts[] = {
        {"ycc-422.jp2", 11, 5, 0, 0, {1, 2, 2}, {1, 1, 1}, kYcc, 8},
        {"ycc-411.j2k", 13, 4, 0, 0, {1, 4, 4}, {1, 1, 1}, kNone, 8},  // YCC by its sampling
        {"ycc-offset.jp2", 9, 7, 3, 1, {1, 2, 2}, {1, 2, 1}, kYcc, 8},
        {"rgb-422.jp2", 11, 5, 0, 0, {1, 2, 2}, {1, 1, 1}, kRgb, 8},  // light as stored
        {"ycc-12bit.jp2", 10, 6, 0, 0, {1, 2, 2}, {1, 1, 1}, kYcc, 12},
        {"grey-and-half.j2k", 7, 5, 0, 0, {1, 2}, {1, 2}, kNone, 8},  // two bands
        {"inks.j2k", 6, 6, 0, 0, {1, 1, 1, 3}, {1, 1, 1, 3}, kNone, 8},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        const std::string path = dir.File(l.name);
        ASSERT_TRUE(Write(l, path));
        ExpectStoredSamples(l, path);
    }
}

// Every component sampled alike, more coarsely than the reference grid:
// the picture is the components' size, as OpenJPEG's own decoder writes
// it, each sample a pixel.
TEST_F(Jpeg2000Test, ComponentsSampledAlikeAreThePicturesSize) {
    for (const int x0 : {0, 3}) {
        SCOPED_TRACE(x0);
        const Layout l{"halved.jp2", 12, 8, x0, 1, {2, 2, 2}, {2, 2, 2}, OPJ_CLRSPC_SRGB, 8};
        const std::string path = dir.File(l.name);
        ASSERT_TRUE(Write(l, path));
        Opened ds(path);
        ASSERT_NE(ds.handle, nullptr) << rsmGetLastReasonDetail();
        // Samples from ceil(x0 / 2) to ceil((x0 + 12) / 2), rows 1 to 5.
        const int w = (x0 + 12 + 1) / 2 - (x0 + 1) / 2;
        const int h = (1 + 8 + 1) / 2 - 1;
        ASSERT_EQ(rsmGetRasterXSize(ds.handle), w);
        ASSERT_EQ(rsmGetRasterYSize(ds.handle), h);
        for (int b = 0; b < 3; ++b) {
            std::vector<std::uint8_t> rows(static_cast<std::size_t>(w * h));
            ASSERT_EQ(rsmRasterIO(rsmGetRasterBand(ds.handle, b + 1), QVRS_Read, 0, 0, w, h,
                                  rows.data(), w, h, QVRS_Byte, 0, 0),
                      1);
            for (int i = 0; i < w * h; ++i) {
                ASSERT_EQ(rows[static_cast<std::size_t>(i)], Stored(b, i, 8))
                    << "band " << b + 1 << " sample " << i;
            }
        }
    }
}

// A grid of tiles whose origin lies before the image's (as in the
// conformance suite's codestreams): GDAL takes each tile to start a whole
// number of tiles from the image's corner and failed the rows of every
// tile after the first, across or down.
TEST_F(Jpeg2000Test, TilesOffTheImagesGridAreDecodedWhole) {
    constexpr OPJ_COLOR_SPACE kRgb = OPJ_CLRSPC_SRGB, kNone = OPJ_CLRSPC_UNSPECIFIED;
    const Layout layouts[] = {
        {"rgb-off-grid.jp2", 150, 100, 17, 13, {1, 1, 1}, {1, 1, 1}, kRgb, 8, 64, 64, 0, 0},
        {"grey-off-grid-down.j2k", 120, 150, 0, 13, {1}, {1}, kNone, 8, 64, 64, 0, 0},
        {"rgb-grid-before.j2k", 150, 100, 17, 13, {1, 1, 1}, {1, 1, 1}, kNone, 8, 64, 64, 1, 1},
        {"rgb-on-grid.jp2", 150, 100, 17, 13, {1, 1, 1}, {1, 1, 1}, kRgb, 8, 64, 64, 17, 13},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        const std::string path = dir.File(l.name);
        ASSERT_TRUE(Write(l, path));
        ExpectStoredSamples(l, path);
    }
}

}  // namespace

#endif

namespace {

class Jpeg2000PaletteTest : public FileTest {};

std::uint32_t Be32(const std::string& s, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8 |
           static_cast<unsigned char>(s[at + 3]);
}

// A JP2 palette whose component mapping takes its columns in another order
// (channel 0 from column 2, 1 from 0, 2 from 1), the columns moved so that
// the colours meant stay the generator's: drawn with the table GDAL builds
// from the columns as they stand, its colours came out swapped.
TEST_F(Jpeg2000PaletteTest, AMappingThatReordersThePalettesColumnsIsFollowed) {
    fixtures::ImageDesc desc = fixtures::Describe("JP2OpenJPEG", 1, 16, 4);
    desc.palette.clear();
    for (int i = 0; i < 256; ++i) {
        desc.palette.push_back({static_cast<short>(i), static_cast<short>(255 - i),
                                static_cast<short>((i * 7) % 256)});
    }
    std::string jp2 = fixtures::ReadBytes(Make("palette.jp2", desc));
    const std::size_t pclr = jp2.find("pclr");
    const std::size_t cmap = jp2.find("cmap");
    ASSERT_NE(pclr, std::string::npos);
    ASSERT_NE(cmap, std::string::npos);
    ASSERT_EQ(Be32(jp2, cmap - 4), 20u);  // three channels
    const std::size_t entries = (static_cast<unsigned char>(jp2[pclr + 4]) << 8) |
                                static_cast<unsigned char>(jp2[pclr + 5]);
    ASSERT_EQ(static_cast<unsigned char>(jp2[pclr + 6]), 3);
    for (std::size_t e = 0; e < entries; ++e) {
        char* entry = &jp2[pclr + 10 + e * 3];
        const char r = entry[0], g = entry[1], b = entry[2];
        entry[0] = g;
        entry[1] = b;
        entry[2] = r;
    }
    jp2[cmap + 4 + 3] = 2;
    jp2[cmap + 8 + 3] = 0;
    jp2[cmap + 12 + 3] = 1;
    const std::string path = dir.File("reordered.jp2");
    fixtures::WriteBytes(path, jp2);

    Opened ds(path);
    ASSERT_NE(ds.handle, nullptr) << rsmGetLastReasonDetail();
    void* table = rsmGetDatasetColorTable(ds.handle);
    ASSERT_NE(table, nullptr);
    // The generator's palette.
    int differ = 0;
    for (int i = 0; i < 256; ++i) {
        QVRSColorEntry got{};
        ASSERT_EQ(rsmGetColorEntryAsRGB(table, i, &got), 1);
        const auto& want = desc.palette[static_cast<std::size_t>(i)];
        EXPECT_EQ(std::vector<short>({got.c1, got.c2, got.c3}),
                  std::vector<short>({want.r, want.g, want.b}))
            << i;
        differ += want.r != want.g ? 1 : 0;
    }
    EXPECT_GT(differ, 0);  // a table whose columns can be told apart
}

}  // namespace
