// Common files draw in their own colours: for each kind, what the device
// receives at native size against the colours the file itself declares.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Djpeg.h"
#include "FileTest.h"
#include "Fixtures.h"
#include "GridDevice.h"
#include "HandMade.h"
#include "SameColour.h"
#include "WriteImage.h"
#include "colour/DeviceColour.h"
#include "qvRsImgIOMinDep.h"
#include "readimage/ImageFile.h"

namespace {

using fixtures::ImageDesc;
using readimage::colour::InksFromLight;
using readimage::colour::LightFromInks;

constexpr int kW = 11;
constexpr int kH = 5;

// The record the device should get for pixel (x, y).
using ExpectedFn = std::function<DeviceColor(int x, int y)>;

DeviceColor Grey(int v) {
    return InksFromLight(v, v, v);
}

// A file ImageMagick made, or its showing of one: made once by
// tests/data/imagemagick/make.sh and kept, so that every build's suite
// (the Windows build's under wine, where there is no ImageMagick) is held
// to the same oracle.
std::string Magick(const std::string& name) {
    return std::string(READIMAGE_TEST_DATA_DIR) + "/imagemagick/" + name;
}

class FormatFidelityTest : public FileTest {
  protected:
    // Every file of this test has the same small size.
    std::string Make(const std::string& name, ImageDesc desc) {
        desc.width = kW;
        desc.height = kH;
        return FileTest::Make(name, desc);
    }

    // Draws `path` at native size and compares every pixel; the file is
    // expected to be accepted.
    void ExpectDrawn(const std::string& path, const ExpectedFn& expected, int width = kW,
                     int height = kH) {
        CImageFile image;
        ASSERT_EQ(image.OpenFile(path.c_str()), 1) << path;
        ExpectNativeDrawing(path, width, height, expected);
    }
};

std::uint8_t Level(int bits, int x, int y) {
    return static_cast<std::uint8_t>((x + 3 * y) % (1 << bits));
}

TEST_F(FormatFidelityTest, GreyscaleSpansItsBitDepthInBothSenses) {
    struct Case {
        const char* name;
        const char* driver;
        int bits;
        bool whiteIsZero;
    };
    const Case cases[] = {
        {"g8.png", "PNG", 8, false},
        {"g4.png", "PNG", 4, false},
        {"g2.png", "PNG", 2, false},
        {"g1.png", "PNG", 1, false},
        {"g8.tif", "GTiff", 8, false},
        {"g4.tif", "GTiff", 4, false},
        {"g2.tif", "GTiff", 2, false},
        {"g1.tif", "GTiff", 1, false},
        {"w8.tif", "GTiff", 8, true},
        {"w4.tif", "GTiff", 4, true},
        {"w2.tif", "GTiff", 2, true},
        {"w1.tif", "GTiff", 1, true},
        // JPEG 2000 grey, in a JP2 and as a bare codestream (no colour
        // box at all).
        {"g8.jp2", "JP2OpenJPEG", 8, false},
        {"g8.j2k", "JP2OpenJPEG", 8, false},
        {"g4.j2k", "JP2OpenJPEG", 4, false},
    };
    for (const auto& c : cases) {
        ImageDesc desc;
        desc.driver = c.driver;
        desc.bands = 1;
        const int bits = c.bits;
        desc.sample = [bits](int, int x, int y) { return Level(bits, x, y); };
        if (bits < 8) {
            desc.options.push_back("NBITS=" + std::to_string(bits));
        }
        if (std::string(c.driver) == "GTiff") {
            desc.options.push_back(c.whiteIsZero ? "PHOTOMETRIC=MINISWHITE"
                                                 : "PHOTOMETRIC=MINISBLACK");
        }
        if (std::string(c.driver) == "JP2OpenJPEG") {
            desc.options.insert(desc.options.end(), {"REVERSIBLE=YES", "QUALITY=100"});
            if (std::string(c.name).find(".j2k") != std::string::npos) {
                desc.options.push_back("CODEC=J2K");
            }
        }
        const std::string path = Make(c.name, desc);
        const bool inverted = c.whiteIsZero;
        ExpectDrawn(path, [bits, inverted](int x, int y) {
            const int v = Level(bits, x, y) * 255 / ((1 << bits) - 1);
            return Grey(inverted ? 255 - v : v);
        });
    }
}

TEST_F(FormatFidelityTest, AlphaIsLeftOut) {
    ImageDesc greyAlpha;
    greyAlpha.driver = "PNG";
    greyAlpha.bands = 2;
    greyAlpha.interpretation = {GCI_GrayIndex, GCI_AlphaBand};
    ImageDesc rgbaPng;
    rgbaPng.driver = "PNG";
    rgbaPng.bands = 4;
    rgbaPng.interpretation = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
    ImageDesc rgbaTiff = rgbaPng;
    rgbaTiff.driver = "GTiff";
    rgbaTiff.options = {"ALPHA=YES"};
    ExpectDrawn(Make("ga.png", greyAlpha),
                [](int x, int y) { return Grey(fixtures::Pattern(1, x, y)); });
    for (const char* name : {"rgba.png", "rgba.tif"}) {
        ExpectDrawn(Make(name, name[5] == 'p' ? rgbaPng : rgbaTiff), [](int x, int y) {
            return InksFromLight(fixtures::Pattern(1, x, y), fixtures::Pattern(2, x, y),
                                 fixtures::Pattern(3, x, y));
        });
    }
}

// A sample of `bits` bits for band b at (x, y): 0, the largest, the middle
// and its neighbour, 1, and a spread of others, so that rounding shows.
std::uint16_t Deep(int bits, int band, int x, int y) {
    const int max = (1 << bits) - 1;
    const int values[] = {
        0, max, (max + 1) / 2, (max + 1) / 2 - 1, 1, (x * 977 + y * 131 + band * 29) % (max + 1)};
    return static_cast<std::uint16_t>(values[(x + 3 * y + band) % 6]);
}

// What a sample of that depth draws as: the nearest of 256 levels.
int Level8(int bits, int v) {
    return static_cast<int>(std::lround(v * 255.0 / ((1 << bits) - 1)));
}

TEST_F(FormatFidelityTest, DeepAndShallowSamplesAreScaledToBytes) {
    struct Case {
        const char* name;
        const char* driver;
        int bands;
        int bits;
        std::vector<std::string> options;
        std::vector<GDALColorInterp> interpretation;
        bool inks;
    };
    const Case cases[] = {
        {"grey16.png", "PNG", 1, 16, {}, {}, false},
        {"grey16.tif", "GTiff", 1, 16, {"PHOTOMETRIC=MINISBLACK"}, {}, false},
        {"rgb16.png", "PNG", 3, 16, {}, {}, false},
        {"rgb16.tif", "GTiff", 3, 16, {"PHOTOMETRIC=RGB"}, {}, false},
        {"rgba16.png",
         "PNG",
         4,
         16,
         {},
         {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand},
         false},
        {"cmyk16.tif", "GTiff", 4, 16, {"PHOTOMETRIC=CMYK"}, {}, true},
        {"white16.tif", "GTiff", 1, 16, {"PHOTOMETRIC=MINISWHITE"}, {}, false},
        {"white12.tif", "GTiff", 1, 12, {"NBITS=12", "PHOTOMETRIC=MINISWHITE"}, {}, false},
        {"rgb12.tif", "GTiff", 3, 12, {"NBITS=12", "PHOTOMETRIC=RGB"}, {}, false},
        {"rgb4.tif", "GTiff", 3, 4, {"NBITS=4", "PHOTOMETRIC=RGB"}, {}, false},
        {"cmyk2.tif", "GTiff", 4, 2, {"NBITS=2", "PHOTOMETRIC=CMYK"}, {}, true},
    };
    for (const auto& c : cases) {
        ImageDesc desc;
        desc.driver = c.driver;
        desc.bands = c.bands;
        desc.options = c.options;
        desc.interpretation = c.interpretation;
        const int bits = c.bits;
        if (bits > 8) {
            desc.type = GDT_UInt16;
            desc.wide = [bits](int b, int x, int y) { return Deep(bits, b, x, y); };
        } else {
            desc.sample = [bits](int b, int x, int y) {
                return static_cast<std::uint8_t>(Deep(bits, b, x, y));
            };
        }
        const std::string path = Make(c.name, desc);
        CImageFile image;
        ASSERT_EQ(image.OpenFile(path.c_str()), 1) << c.name;
        EXPECT_EQ(image.GetSampleBits(), bits) << c.name;
        const bool grey = c.bands == 1;
        const bool inks = c.inks;
        const bool white = std::string(c.name).rfind("white", 0) == 0;
        ExpectDrawn(path, [bits, grey, inks, white](int x, int y) {
            const auto s = [&](int b) { return Level8(bits, Deep(bits, b, x, y)); };
            if (grey) {
                return Grey(white ? 255 - s(1) : s(1));
            }
            // RGBA: the alpha band is not drawn.
            return inks ? LightFromInks(
                              static_cast<std::uint8_t>(s(1)), static_cast<std::uint8_t>(s(2)),
                              static_cast<std::uint8_t>(s(3)), static_cast<std::uint8_t>(s(4)))
                        : InksFromLight(s(1), s(2), s(3));
        });
    }
}

// 12-bit JPEG (libjpeg's 12-bit build inside GDAL, on Linux and in the
// Windows build alike): flat 8 x 8 blocks, which the DCT at quality 100
// gives back exactly, each drawn as its sample scaled to a byte.
TEST_F(FormatFidelityTest, TwelveBitJpegsDrawTheirSamplesScaled) {
    ImageDesc desc;
    desc.driver = "JPEG";
    desc.bands = 1;
    desc.type = GDT_UInt16;
    desc.options = {"NBITS=12", "QUALITY=100"};
    const auto level = [](int x, int y) { return x < 8 ? (y < 8 ? 2050 : 7) : 4095; };
    desc.wide = [level](int, int x, int y) { return static_cast<std::uint16_t>(level(x, y)); };
    desc.width = 16;
    desc.height = 16;
    const std::string path = FileTest::Make("grey12.jpg", desc);
    CImageFile image;
    ASSERT_EQ(image.OpenFile(path.c_str()), 1) << CImageFile::ReasonText(image.GetLastReason());
    EXPECT_EQ(image.GetSampleBits(), 12);
    ExpectDrawn(
        path, [level](int x, int y) { return Grey(Level8(12, level(x, y))); }, 16, 16);
}

// 16-bit PNGs written with libpng, interlaced and not, of every colour
// type, draw the samples stored (GDAL 3.6 delivers interlaced ones
// byte-swapped).
TEST_F(FormatFidelityTest, WidePngsDrawTheirSamplesInterlacedOrNot) {
    for (const int colourType : {0, 4, 2, 6}) {
        for (const bool interlaced : {false, true}) {
            handmade::PngKind kind;
            kind.colourType = colourType;
            kind.interlaced = interlaced;
            kind.wide = [](int b, int x, int y) { return Deep(16, b, x, y); };
            const std::string path = dir.File("wide-" + std::to_string(colourType) +
                                              (interlaced ? "-interlaced" : "") + ".png");
            ASSERT_TRUE(handmade::WritePng(path, kW, kH, kind));
            const bool grey = colourType == 0 || colourType == 4;
            ExpectDrawn(path, [grey](int x, int y) {
                const auto s = [&](int b) { return Level8(16, Deep(16, b, x, y)); };
                return grey ? Grey(s(1)) : InksFromLight(s(1), s(2), s(3));
            });
        }
    }
}

// Every lossless compression libtiff has (Debian's, and the Windows
// build's alike), with and without a predictor: the stored pixels.
TEST_F(FormatFidelityTest, EveryLosslessTiffCompressionDraws) {
    for (const char* compress : {"NONE", "PACKBITS", "LZW", "DEFLATE", "LZMA", "ZSTD", "WEBP"}) {
        for (const char* predictor : {"1", "2"}) {
            if (std::string(compress) == "WEBP" && predictor[0] == '2') {
                continue;  // WebP takes no predictor
            }
            SCOPED_TRACE(std::string(compress) + ", predictor " + predictor);
            ImageDesc rgb;
            rgb.options = {std::string("COMPRESS=") + compress,
                           std::string("PREDICTOR=") + predictor, "WEBP_LOSSLESS=YES"};
            ExpectDrawn(Make(std::string("rgb-") + compress + ".tif", rgb), [](int x, int y) {
                return InksFromLight(fixtures::Pattern(1, x, y), fixtures::Pattern(2, x, y),
                                     fixtures::Pattern(3, x, y));
            });
        }
    }
}

TEST_F(FormatFidelityTest, FourBandsWithoutAlphaStayInks) {
    ImageDesc plain;
    plain.bands = 4;  // no photometric hint: four plain bands, drawn as inks
    ExpectDrawn(Make("four.tif", plain), [](int x, int y) {
        return LightFromInks(fixtures::Pattern(1, x, y), fixtures::Pattern(2, x, y),
                             fixtures::Pattern(3, x, y), fixtures::Pattern(4, x, y));
    });
}

// A separated TIFF of a fifth sample draws its four inks: the fifth is its
// opacity when ExtraSamples says so, else an extra left out.
TEST_F(FormatFidelityTest, SeparatedTiffsDrawTheirInksWhateverSampleFollows) {
    for (const char* alpha : {"ALPHA=UNSPECIFIED", "ALPHA=YES"}) {
        SCOPED_TRACE(alpha);
        ImageDesc five;
        five.bands = 5;
        five.options = {"PHOTOMETRIC=CMYK", alpha};
        const std::string path = Make("five.tif", five);
        ExpectDrawn(path, [](int x, int y) {
            return LightFromInks(fixtures::Pattern(1, x, y), fixtures::Pattern(2, x, y),
                                 fixtures::Pattern(3, x, y), fixtures::Pattern(4, x, y));
        });
        void* ds = rsmOpen(path.c_str(), QVRS_ReadOnly, nullptr);
        ASSERT_NE(ds, nullptr);
        QVRSFileFacts facts{};
        ASSERT_EQ(rsmGetFileFacts(ds, &facts), 1);
        const bool opacity = std::string(alpha) == "ALPHA=YES";
        EXPECT_EQ(facts.alphaLeftOut, opacity ? 1 : 0);
        EXPECT_EQ(facts.extrasLeftOut, opacity ? 0 : 1);
        EXPECT_EQ(rsmGetAlphaBand(ds) != nullptr, opacity);
        rsmClose(ds);
    }
}

// A bare JPEG 2000 codestream of four components, which say nothing of
// their meaning, is RGB and opacity, as OpenJPEG's decoder shows it.
TEST_F(FormatFidelityTest, FourComponentCodestreamsAreRgbAndOpacity) {
    ImageDesc four;
    four.driver = "JP2OpenJPEG";
    four.bands = 4;
    four.options = {"CODEC=J2K", "QUALITY=100", "REVERSIBLE=YES"};
    const std::string path = Make("four.j2k", four);
    ExpectDrawn(path, [](int x, int y) {
        return InksFromLight(fixtures::Pattern(1, x, y), fixtures::Pattern(2, x, y),
                             fixtures::Pattern(3, x, y));
    });
    void* ds = rsmOpen(path.c_str(), QVRS_ReadOnly, nullptr);
    ASSERT_NE(ds, nullptr);
    void* alpha = rsmGetAlphaBand(ds);
    ASSERT_NE(alpha, nullptr);
    std::vector<std::uint8_t> row(kW);
    ASSERT_EQ(rsmRasterIO(alpha, QVRS_Read, 0, 2, kW, 1, row.data(), kW, 1, QVRS_Byte, 0, 0), 1);
    for (int x = 0; x < kW; ++x) {
        EXPECT_EQ(row[x], fixtures::Pattern(4, x, 2)) << x;
    }
    rsmClose(ds);
}

// A file that declares RGB is RGB: an extra sample, of no stated meaning,
// is not drawn, and never turns the pixels into inks.
TEST_F(FormatFidelityTest, DeclaredColoursStayWhateverExtraSamplesFollow) {
    ImageDesc extra;
    extra.bands = 4;
    extra.options = {"PHOTOMETRIC=RGB"};
    ImageDesc two = extra;
    two.bands = 5;
    for (const auto& [name, desc] :
         {std::pair<const char*, ImageDesc>{"extra.tif", extra}, {"two-extra.tif", two}}) {
        ExpectDrawn(Make(name, desc), [](int x, int y) {
            return InksFromLight(fixtures::Pattern(1, x, y), fixtures::Pattern(2, x, y),
                                 fixtures::Pattern(3, x, y));
        });
    }
    // A JP2 of four components whose colour box (colr) says sRGB, with
    // no channel definition: RGB (GDAL names none of its bands).
    ImageDesc four =
        fixtures::Describe("JP2OpenJPEG", 4, kW, kH, {"REVERSIBLE=YES", "QUALITY=100", "YCC=NO"});
    std::string jp2 = fixtures::ReadBytes(Make("four.jp2", four));
    const std::size_t colr = jp2.find("colr");
    ASSERT_NE(colr, std::string::npos);
    ASSERT_EQ(jp2[colr + 4], '\x01');  // an enumerated colour space
    jp2[colr + 10] = '\x10';           // sRGB
    fixtures::WriteBytes(dir.File("srgb-four.jp2"), jp2);
    ExpectDrawn(dir.File("srgb-four.jp2"), [](int x, int y) {
        return InksFromLight(fixtures::Pattern(1, x, y), fixtures::Pattern(2, x, y),
                             fixtures::Pattern(3, x, y));
    });

    // The same with a channel definition (cdef) that puts opacity first and
    // blue, green, red after it: drawn in the order it defines.
    const unsigned char cdefBox[] = {0, 0, 0, 34, 'c', 'd', 'e', 'f', 0, 4,  // four channels:
                                     0, 0, 0, 1,  0,   0,   // component 0 the whole image's opacity
                                     0, 1, 0, 0,  0,   3,   // 1 blue
                                     0, 2, 0, 0,  0,   2,   // 2 green
                                     0, 3, 0, 0,  0,   1};  // 3 red
    // The header box (jp2h) grows by the channel definition at its end.
    const std::size_t header = jp2.find("jp2h") - 4;
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i) {
        size = size << 8 | static_cast<unsigned char>(jp2[header + i]);
    }
    std::string defined = jp2;
    defined.insert(header + size, reinterpret_cast<const char*>(cdefBox), sizeof cdefBox);
    size += sizeof cdefBox;
    for (int i = 0; i < 4; ++i) {
        defined[header + i] = static_cast<char>(size >> (24 - 8 * i));
    }
    fixtures::WriteBytes(dir.File("defined.jp2"), defined);
    ExpectDrawn(dir.File("defined.jp2"), [](int x, int y) {
        return InksFromLight(fixtures::Pattern(4, x, y), fixtures::Pattern(3, x, y),
                             fixtures::Pattern(2, x, y));
    });

    // Grey with an unspecified sample after it: grey.
    ImageDesc grey;
    grey.bands = 2;
    grey.options = {"PHOTOMETRIC=MINISBLACK"};
    const std::string path = Make("grey-extra.tif", grey);
    ExpectDrawn(path, [](int x, int y) { return Grey(fixtures::Pattern(1, x, y)); });
    CImageFile image;
    ASSERT_EQ(image.OpenFile(path.c_str()), 1);
    EXPECT_EQ(image.GetBandCount(), 1);
}

// Inks as ImageMagick's libjpeg-based reader reports them (0 = no ink), of
// Adobe YCCK from ImageMagick and of plain four channels from GDAL, which
// readers take as Adobe's inverted inks.
TEST_F(FormatFidelityTest, CmykJpegsDeliverTrueInks) {
    for (const char* name : {"cmyk-ycck", "cmyk-plain"}) {
        const std::string bytes = fixtures::ReadBytes(Magick(std::string(name) + ".inks"));
        const std::vector<std::uint8_t> inks(bytes.begin(), bytes.end());
        ASSERT_EQ(inks.size(), static_cast<std::size_t>(kW * kH * 4)) << name;
        ExpectDrawn(Magick(std::string(name) + ".jpg"), [&inks](int x, int y) {
            const std::uint8_t* p = &inks[static_cast<std::size_t>(y * kW + x) * 4];
            return LightFromInks(p[0], p[1], p[2], p[3]);
        });
    }
}

TEST_F(FormatFidelityTest, ShortPalettesDrawTheZeroEntryBeyondTheirEnd) {
    // libpng writes no index beyond the palette; BMP keeps whatever it is given.
    struct Case {
        const char* driver;
        bool beyond;
    };
    for (const Case c : {Case{"BMP", true}, Case{"PNG", false}}) {
        ImageDesc desc;
        desc.driver = c.driver;
        desc.bands = 1;
        for (short i = 0; i < 16; ++i) {
            desc.palette.push_back({static_cast<short>(i * 16 + 15), static_cast<short>(i), 99});
        }
        const bool beyond = c.beyond;
        desc.sample = [beyond](int, int x, int y) {
            return static_cast<std::uint8_t>(beyond && x == y ? 200 : x);
        };
        const std::string path = Make(std::string("p16.") + c.driver, desc);
        ExpectDrawn(path, [beyond](int x, int y) {
            if (beyond && x == y) {
                return InksFromLight(0, 0, 0);
            }
            return InksFromLight(x * 16 + 15, x, 99);
        });
    }
}

// A GIF's first frame is drawn on its logical screen at its offset; the
// rest of the screen is the background index.
TEST_F(FormatFidelityTest, GifFramesLieOnTheirScreen) {
    const std::string path = dir.File("offset.gif");
    fixtures::WriteBytes(path, handmade::GifOnScreen(31, 23, 3, {{4, 7, 17, 9}, {0, 0, 31, 23}}));
    const auto entry = [](int i) {
        return InksFromLight(i * 60 % 256, 255 - i * 60 % 256, i * 20 % 256);
    };
    ExpectDrawn(
        path,
        [&entry](int x, int y) {
            const bool inFrame = x >= 4 && x < 4 + 17 && y >= 7 && y < 7 + 9;
            return entry(inFrame ? (x - 4) % 4 : 3);
        },
        31, 23);
}

// A GIF with an empty comment (an extension whose first sub-block ends it)
// draws its first frame; giflib's whole-file reader stumbles on it.
TEST_F(FormatFidelityTest, GifsWithEmptyExtensionsDraw) {
    const std::string path = dir.File("empty-comment.gif");
    fixtures::WriteBytes(path, handmade::GifWithComment(9, 5, 3, 0));
    CImageFile image;
    ASSERT_EQ(image.OpenFile(path.c_str()), 1);
    QVRSFileFacts facts{};
    ASSERT_EQ(image.GetFileFacts(&facts), 1);
    EXPECT_STREQ(facts.format, "GIF");
    EXPECT_EQ(facts.pages, 3);
    ExpectDrawn(
        path, [](int x, int) { return InksFromLight(x % 4 * 60, 255 - x % 4 * 60, x % 4 * 20); }, 9,
        5);
}

// Stray bytes after a GIF's frame (no block begins with them): viewers
// show the frames before them; giflib's whole-file reader gives up. The
// first frame is drawn, and the frames before the bytes are its pages.
TEST_F(FormatFidelityTest, GifsWithStrayBytesAfterAFrameDraw) {
    std::string gif = handmade::Gif(9, 5, 2);
    ASSERT_EQ(gif.back(), ';');
    gif.insert(gif.size() - 1, std::string("\0\0\x05\x01\x02\x03", 6));
    const std::string path = dir.File("stray.gif");
    fixtures::WriteBytes(path, gif);
    CImageFile image;
    ASSERT_EQ(image.OpenFile(path.c_str()), 1);
    QVRSFileFacts facts{};
    ASSERT_EQ(image.GetFileFacts(&facts), 1);
    EXPECT_EQ(facts.pages, 2);
    ExpectDrawn(
        path, [](int x, int) { return InksFromLight(x % 4 * 60, 255 - x % 4 * 60, x % 4 * 20); }, 9,
        5);
    // The frame before the bytes is whole: its page is drawn too (its
    // pixels (x + 1) % 4, opaque, over the screen).
    readimage::DrawOptions options;
    options.page = 2;
    CImageFile second;
    ASSERT_EQ(second.OpenFile(path.c_str(), options), 1) << second.GetLastReasonDetail();
    ExpectNativeDrawing(
        path, 9, 5,
        [](int x, int) {
            const int i = (x + 1) % 4;
            return InksFromLight(i * 60, 255 - i * 60, i * 20);
        },
        options);
}

// A GIF with no colour table at all, global or its frame's: each index is
// its own grey level, as Pillow draws it (the format leaves the colours to
// the decoder; GDAL refuses the file).
TEST_F(FormatFidelityTest, GifsWithoutAnyColourTableDrawTheirIndicesAsGrey) {
    std::string gif = handmade::Gif(9, 5, 1);
    const auto flags = static_cast<unsigned char>(gif[10]);
    ASSERT_NE(flags & 0x80, 0u);
    gif.erase(13, 3 * (2u << (flags & 7)));  // the global table
    gif[10] = static_cast<char>(flags & 0x70);
    const std::string path = dir.File("no-table.gif");
    fixtures::WriteBytes(path, gif);
    ExpectDrawn(
        path, [](int x, int) { return Grey(x % 4); }, 9, 5);
}

// Stored pixels for the BMP kinds: an index, a packed value, 0xRRGGBB.
std::uint32_t BmpIndex(int x, int y) {
    return static_cast<std::uint32_t>(x * 3 + y);
}
std::uint32_t BmpWord(int x, int y) {
    return static_cast<std::uint32_t>(x * 40503u + y * 9973u) * 2654435761u;
}

// A masked channel of a stored pixel, as the format scales it: the nearest
// of 256 levels.
int Channel(std::uint32_t pixel, std::uint32_t mask) {
    int shift = 0;
    while (((mask >> shift) & 1) == 0) {
        ++shift;
    }
    const double max = static_cast<double>(mask >> shift);
    return static_cast<int>(std::lround(((pixel & mask) >> shift) * 255.0 / max));
}

// An animated WebP draws its first frame (GDAL 3.6 decodes none): here the
// lossless still the animation is made of, pixel for pixel.
TEST_F(FormatFidelityTest, AnimatedWebpsDrawTheirFirstFrame) {
    ImageDesc still;
    still.driver = "WEBP";
    still.width = kW;
    still.height = kH;
    still.options = {"LOSSLESS=YES"};
    const std::string bytes = fixtures::ReadBytes(Make("still.webp", still));
    const std::string path = dir.File("animated.webp");
    fixtures::WriteBytes(path, handmade::AnimatedWebp(bytes, kW, kH));
    CImageFile image;
    ASSERT_EQ(image.OpenFile(path.c_str()), 1);
    ExpectDrawn(path, [](int x, int y) {
        return InksFromLight(fixtures::Pattern(1, x, y), fixtures::Pattern(2, x, y),
                             fixtures::Pattern(3, x, y));
    });
}

// Every kind of PNM, plain and binary, 8 and 16 bits, and PAM of every
// tuple type, draws the samples written here: grey, light or inks, scaled
// from their maxval to bytes, a bitmap's 1 black, opacity left out.
TEST_F(FormatFidelityTest, EveryKindOfPnmDraws) {
    constexpr int kPw = 11;  // a bitmap row is not a whole number of bytes
    constexpr int kPh = 3;
    // Channel c of (x, y), at most `maxval`.
    const auto sample = [](int c, int x, int y, int maxval) {
        return (x * 37 + y * 101 + c * 53) % (maxval + 1);
    };
    const auto scaled = [](int v, int maxval) {
        return static_cast<int>((v * 510L + maxval) / (2L * maxval));
    };
    struct Case {
        const char* name;
        std::string header;
        int channels;  // stored
        int maxval;
        bool plain;
        const char* shown;  // grey, bitmap, rgb, cmyk
    };
    const auto pam = [](int depth, int maxval, const char* tuple) {
        std::string h = "P7\nWIDTH 11\nHEIGHT 3\n# a comment\nDEPTH " + std::to_string(depth) +
                        "\nMAXVAL " + std::to_string(maxval) + "\n";
        return h + (*tuple != '\0' ? std::string("TUPLTYPE ") + tuple + "\n" : "") + "ENDHDR\n";
    };
    const Case cases[] = {
        {"plain.pbm", "P1\n# bits\n11 3\n", 1, 1, true, "bitmap"},
        {"binary.pbm", "P4 11 3\n", 1, 1, false, "bitmap"},
        {"plain.pgm", "P2\n11 3\n1000\n", 1, 1000, true, "grey"},
        {"binary.pgm", "P5 11 3 255\n", 1, 255, false, "grey"},
        {"wide.pgm", "P5\n11 3\n65535\n", 1, 65535, false, "grey"},
        {"plain.ppm", "P3 11 3 255\n", 3, 255, true, "rgb"},
        {"binary.ppm", "P6 11 3 255\n", 3, 255, false, "rgb"},
        {"wide.ppm", "P6 11 3 4095\n", 3, 4095, false, "rgb"},
        {"grey.pam", pam(1, 255, "GRAYSCALE"), 1, 255, false, "grey"},
        {"grey-alpha.pam", pam(2, 65535, "GRAYSCALE_ALPHA"), 2, 65535, false, "grey"},
        {"bw.pam", pam(1, 1, "BLACKANDWHITE"), 1, 1, false, "grey"},
        {"rgb.pam", pam(3, 255, "RGB"), 3, 255, false, "rgb"},
        {"rgb-alpha.pam", pam(4, 255, "RGB_ALPHA"), 4, 255, false, "rgb"},
        {"untyped.pam", pam(3, 255, ""), 3, 255, false, "rgb"},
        {"cmyk.pam", pam(4, 255, "CMYK"), 4, 255, false, "cmyk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.header;
        const bool bitmap = std::string(c.shown) == "bitmap";
        for (int y = 0; y < kPh; ++y) {
            std::uint8_t bits = 0;
            for (int x = 0; x < kPw; ++x) {
                for (int ch = 0; ch < c.channels; ++ch) {
                    const int v = sample(ch, x, y, c.maxval);
                    if (c.plain) {
                        // Bitmap digits run together; numbers end with a space.
                        bytes += std::to_string(v) + (bitmap ? "" : (x % 4 == 3 ? "\n" : " "));
                    } else if (bitmap) {
                        bits = static_cast<std::uint8_t>(bits | (v << (7 - x % 8)));
                        if (x % 8 == 7 || x == kPw - 1) {
                            bytes.push_back(static_cast<char>(bits));
                            bits = 0;
                        }
                    } else if (c.maxval > 255) {
                        bytes.push_back(static_cast<char>(v >> 8));
                        bytes.push_back(static_cast<char>(v & 0xFF));
                    } else {
                        bytes.push_back(static_cast<char>(v));
                    }
                }
            }
        }
        const std::string path = dir.File(c.name);
        fixtures::WriteBytes(path, bytes);
        const std::string shown = c.shown;
        const int maxval = c.maxval;
        ExpectDrawn(
            path,
            [&](int x, int y) {
                const auto s = [&](int ch) { return scaled(sample(ch, x, y, maxval), maxval); };
                if (shown == "bitmap") {
                    return Grey(sample(0, x, y, 1) != 0 ? 0 : 255);
                }
                if (shown == "grey") {
                    return Grey(s(0));
                }
                if (shown == "cmyk") {
                    return LightFromInks(
                        static_cast<std::uint8_t>(s(0)), static_cast<std::uint8_t>(s(1)),
                        static_cast<std::uint8_t>(s(2)), static_cast<std::uint8_t>(s(3)));
                }
                return InksFromLight(s(0), s(1), s(2));
            },
            kPw, kPh);
    }
}

// Every common kind of BMP draws as its stored pixels say, whatever
// header, depth, masks or row order, pixel for pixel.
TEST_F(FormatFidelityTest, EveryCommonBmpDraws) {
    struct Case {
        const char* name;
        handmade::BmpKind kind;
    };
    const auto kind = [](unsigned header, unsigned bits, std::uint32_t r = 0, std::uint32_t g = 0,
                         std::uint32_t b = 0, bool topDown = false) {
        handmade::BmpKind s;
        s.w = 13;
        s.h = 5;
        s.header = header;
        s.bits = bits;
        s.masks[0] = r;
        s.masks[1] = g;
        s.masks[2] = b;
        s.topDown = topDown;
        return s;
    };
    const Case cases[] = {
        {"v3-1bit.bmp", kind(40, 1)},
        {"v3-2bit.bmp", kind(40, 2)},
        {"v3-4bit.bmp", kind(40, 4)},
        {"v3-8bit.bmp", kind(40, 8)},
        {"os2-8bit.bmp", kind(12, 8)},
        {"os2-24bit.bmp", kind(12, 24)},
        {"v3-24bit-top-down.bmp", kind(40, 24, 0, 0, 0, true)},
        {"v4-24bit.bmp", kind(108, 24)},
        {"v5-32bit.bmp", kind(124, 32)},
        {"v3-16bit-555.bmp", kind(40, 16)},
        {"v3-16bit-565.bmp", kind(40, 16, 0xF800, 0x07E0, 0x001F)},
        {"v4-16bit-444.bmp", kind(108, 16, 0x0F00, 0x00F0, 0x000F)},
        {"v5-32bit-masks.bmp", kind(124, 32, 0x00FF0000, 0x0000FF00, 0x000000FF)},
        {"v5-32bit-10-10-10.bmp", kind(124, 32, 0x000003FF, 0x000FFC00, 0x3FF00000, true)},
    };
    for (const auto& c : cases) {
        const handmade::BmpKind s = c.kind;
        const bool indexed = s.bits <= 8;
        const std::string path = dir.File(c.name);
        fixtures::WriteBytes(path, handmade::BmpOf(s, indexed        ? BmpIndex
                                                      : s.bits == 24 ? BmpIndex
                                                                     : BmpWord));
        ExpectDrawn(
            path,
            [s, indexed](int x, int y) {
                if (indexed) {
                    unsigned rgb[3];
                    handmade::BmpEntry(BmpIndex(x, y) % (1u << s.bits), rgb);
                    return InksFromLight(static_cast<int>(rgb[0]), static_cast<int>(rgb[1]),
                                         static_cast<int>(rgb[2]));
                }
                const std::uint32_t v = s.bits == 24 ? BmpIndex(x, y) : BmpWord(x, y);
                if (s.bits == 24) {
                    return InksFromLight(static_cast<int>((v >> 16) & 0xFF),
                                         static_cast<int>((v >> 8) & 0xFF),
                                         static_cast<int>(v & 0xFF));
                }
                const bool plain = s.masks[0] == 0;
                const std::uint32_t r = plain ? (s.bits == 16 ? 0x7C00 : 0xFF0000) : s.masks[0];
                const std::uint32_t g = plain ? (s.bits == 16 ? 0x03E0 : 0xFF00) : s.masks[1];
                const std::uint32_t b = plain ? (s.bits == 16 ? 0x001F : 0xFF) : s.masks[2];
                const std::uint32_t pixel = s.bits == 16 ? v & 0xFFFF : v;
                return InksFromLight(Channel(pixel, r), Channel(pixel, g), Channel(pixel, b));
            },
            13, 5);
    }
}

TEST_F(FormatFidelityTest, MultiImageFilesDrawTheirFirstImage) {
    ImageDesc first;
    const std::string path = Make("pages.tif", first);
    ImageDesc second;
    second.sample = [](int, int, int) { return std::uint8_t{7}; };
    second.options = {"APPEND_SUBDATASET=YES"};
    ASSERT_TRUE(fixtures::Write(path, [&] {
        ImageDesc s = second;
        s.width = kW;
        s.height = kH;
        return s;
    }()));
    const auto rgb = [](int x, int y) {
        return InksFromLight(fixtures::Pattern(1, x, y), fixtures::Pattern(2, x, y),
                             fixtures::Pattern(3, x, y));
    };
    ExpectDrawn(path, rgb);

    // GIF holds at most 256 colours: GDAL's own reading of the first frame
    // (its band 1) is the reference, and that frame is the varied one.
    const std::string gif = Magick("two-frames.gif");
    const fixtures::Pixels pixels = fixtures::Read(gif);
    ASSERT_EQ(pixels.samples.size(), 2u);
    const auto& indices = pixels.samples[0];
    EXPECT_NE(std::count(indices.begin(), indices.end(), indices[0]),
              static_cast<std::ptrdiff_t>(indices.size()));
    ExpectDrawn(gif, [&pixels](int x, int y) {
        const auto& e = pixels.palette.at(pixels.samples[0][y * kW + x]);
        return InksFromLight(int{e.r}, int{e.g}, int{e.b});
    });
}

TEST_F(FormatFidelityTest, OrientationTagsAreDrawnAsStored) {
    // ImageMagick's TIFF of the pattern, tagged BottomRight (3).
    ExpectDrawn(Magick("orient-3.tif"), [](int x, int y) {
        return InksFromLight(fixtures::Pattern(1, x, y), fixtures::Pattern(2, x, y),
                             fixtures::Pattern(3, x, y));
    });
}

// Asked to, the library shows each of the eight orientations, of a TIFF's
// tag and of a JPEG's Exif, as ImageMagick's own -auto-orient does.
TEST_F(FormatFidelityTest, OrientationTagsAreAppliedAsImageMagickShowsThem) {
    const std::string plainJpeg = fixtures::ReadBytes(Magick("oriented.jpg"));
    readimage::DrawOptions options;
    options.applyOrientation = 1;
    for (const std::string kind : {"tif", "jpg"}) {
        for (int tag = 1; tag <= 8; ++tag) {
            const std::string name = "orient-" + std::to_string(tag);
            SCOPED_TRACE(name + "." + kind);
            std::string file = Magick(name + ".tif");
            if (kind == "jpg") {
                // An Exif segment holding the tag alone, after the JPEG's SOI.
                const char exif[] =
                    "\xFF\xE1\x00\x22"
                    "Exif\0\0"
                    "II*\0\x08\0\0\0"
                    "\x01\0"
                    "\x12\x01\x03\0\x01\0\0\0";
                const std::string segment = std::string(exif, sizeof exif - 1) +
                                            static_cast<char>(tag) + std::string(7, '\0');
                file = dir.File(name + ".jpg");
                fixtures::WriteBytes(file, plainJpeg.substr(0, 2) + segment + plainJpeg.substr(2));
            }
            const fixtures::Pixels want = fixtures::Read(Magick(name + "-" + kind + "-shown.png"));
            CImageFile image;
            ASSERT_EQ(image.OpenFile(file.c_str()), 1);
            QVRSFileFacts facts{};
            ASSERT_EQ(image.GetFileFacts(&facts), 1);
            EXPECT_EQ(facts.orientation, tag == 1 ? 0 : tag);
            GridDevice grid(want.width, want.height);
            ASSERT_EQ(image.DispImg(file.c_str(), &grid, 1, 1, 0, 0, 1, options), 1);
            EXPECT_EQ(image.GetDispWidth(), want.width);
            EXPECT_EQ(image.GetDispHeight(), want.height);
            EXPECT_EQ(grid.outside, 0);
            for (int y = 0; y < want.height; ++y) {
                for (int x = 0; x < want.width; ++x) {
                    ASSERT_TRUE(SameColour(grid.At(x, y), RecordFromGdal(want, x, y)))
                        << x << "," << y;
                }
            }
        }
    }
}

// Each page of a TIFF keeps its own orientation tag, and is drawn as
// ImageMagick shows that page: three pages, of two sizes, tagged apart, in
// a classic TIFF and in a BigTIFF.
TEST_F(FormatFidelityTest, EachPageIsTurnedAsItsOwnTagSays) {
    // The first page, a gradient large enough that its directory, written
    // after its pixels, lies past the first 64 KiB of the file, turned too:
    // its directory is read from where it lies, a BigTIFF's as its later
    // ones are.
    const int tags[] = {6, 0, 3};
    readimage::DrawOptions options;
    options.applyOrientation = 1;
    for (const char* name : {"pages.tif", "pages64.tif"}) {
        SCOPED_TRACE(name);
        const std::string file = Magick(name);
        for (int page = 1; page <= 3; ++page) {
            SCOPED_TRACE(page);
            const std::string shown = Magick("pages-" + std::to_string(page) + "-shown.png");
            const fixtures::Pixels want = fixtures::Read(shown);
            options.page = page;
            CImageFile image;
            ASSERT_EQ(image.OpenFile(file.c_str(), options), 1) << image.GetLastReasonDetail();
            QVRSFileFacts facts{};
            ASSERT_EQ(image.GetFileFacts(&facts), 1);
            EXPECT_EQ(facts.pages, 3);
            EXPECT_EQ(facts.orientation, tags[page - 1]);
            GridDevice grid(want.width, want.height);
            ASSERT_EQ(image.DrawOpened(&grid, 1, 1, 0, 0, 1, options), 1);
            EXPECT_EQ(image.GetDispWidth(), want.width);
            EXPECT_EQ(image.GetDispHeight(), want.height);
            for (int y = 0; y < want.height; ++y) {
                for (int x = 0; x < want.width; ++x) {
                    ASSERT_TRUE(SameColour(grid.At(x, y), RecordFromGdal(want, x, y)))
                        << x << "," << y;
                }
            }
        }
    }
}

// An alpha band or channel composed over the background as asked, from
// the samples the generator stored: 8-bit PNG (its colours read by this
// library, its opacity through GDAL), 16-bit PNG (the opacity scaled to
// bytes as the colours are) and a TIFF of block rows.
TEST_F(FormatFidelityTest, OpacityIsComposedOverTheBackground) {
    readimage::DrawOptions options;
    options.transparency = readimage::Transparency::Composed;
    options.background = 0xFF8000;
    const int under[3] = {255, 128, 0};
    // A TIFF of 4 bits a sample: its opacity scaled to bytes as its colours
    // are (it was taken as 0 to 15 of 255).
    for (const char* name : {"rgba.png", "rgba16.png", "rgba.tif", "rgba4.tif"}) {
        const bool four = std::string(name) == "rgba4.tif";
        const int levels = four ? 15 : 255;
        // Band b's stored value, and it as a byte.
        const auto stored = [&](int b, int x, int y) {
            return (b == 4 ? (x * 41 + y * 97) : fixtures::Pattern(b, x, y)) % (levels + 1);
        };
        const auto byte = [&](int b, int x, int y) { return stored(b, x, y) * 255 / levels; };
        ImageDesc desc;
        desc.driver = std::string(name).find(".png") != std::string::npos ? "PNG" : "GTiff";
        desc.width = kW;
        desc.height = kH;
        desc.bands = 4;
        desc.interpretation = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand, GCI_AlphaBand};
        const bool wide = std::string(name) == "rgba16.png";
        desc.sample = [&](int b, int x, int y) {
            return static_cast<std::uint8_t>(stored(b, x, y));
        };
        if (wide) {
            desc.type = GDT_UInt16;
            desc.wide = [&](int b, int x, int y) {
                return static_cast<std::uint16_t>(257 * desc.sample(b, x, y));
            };
        }
        if (desc.driver == "GTiff") {
            desc.options = {"ALPHA=YES", "BLOCKYSIZE=4"};
        }
        if (four) {
            desc.options.push_back("NBITS=4");
        }
        const std::string path = Make(name, desc);
        ExpectNativeDrawing(
            path, kW, kH,
            [&](int x, int y) {
                int v[3];
                for (int k = 0; k < 3; ++k) {
                    const double a = byte(4, x, y);
                    v[k] = static_cast<int>(
                        std::lround((byte(k + 1, x, y) * a + under[k] * (255 - a)) / 255.0));
                }
                return InksFromLight(v[0], v[1], v[2]);
            },
            options);
    }
}

// A GIF's transparent index and a palette PNG's tRNS, as ImageMagick
// writes them: the background where it is clear, the colours elsewhere.
// A TIFF's associated opacity (ExtraSamples 1, GDAL's ALPHA=PREMULTIPLIED):
// its colours are stored multiplied by it, and are divided by it again
// before they are composed, as viewers show them. The generator's straight
// colours and opacities are chosen so that the stored products are exact.
TEST_F(FormatFidelityTest, PremultipliedOpacityIsDividedOutBeforeItIsComposed) {
    readimage::DrawOptions options;
    options.transparency = readimage::Transparency::Composed;
    options.background = 0x3080FF;
    const int under[3] = {0x30, 0x80, 0xFF};
    const int opacities[5] = {0, 17, 51, 85, 255};
    const auto alphaOf = [&](int x, int y) { return opacities[(x + 2 * y) % 5]; };
    const auto colourOf = [](int b, int x, int y) { return fixtures::Pattern(b, x, y) % 18 * 15; };
    for (const int colours : {3, 1}) {
        SCOPED_TRACE(colours == 3 ? "RGB" : "grey");
        ImageDesc desc;
        desc.driver = "GTiff";
        desc.width = kW;
        desc.height = kH;
        desc.bands = colours + 1;
        desc.interpretation = colours == 3
                                  ? std::vector<GDALColorInterp>{GCI_RedBand, GCI_GreenBand,
                                                                 GCI_BlueBand, GCI_AlphaBand}
                                  : std::vector<GDALColorInterp>{GCI_GrayIndex, GCI_AlphaBand};
        desc.palette.clear();
        desc.sample = [&](int b, int x, int y) {
            const int a = alphaOf(x, y);
            return static_cast<std::uint8_t>(b == colours + 1 ? a : colourOf(b, x, y) * a / 255);
        };
        desc.options = {"ALPHA=PREMULTIPLIED", "BLOCKYSIZE=4"};
        const std::string path =
            Make(colours == 3 ? "premultiplied.tif" : "grey-premultiplied.tif", desc);
        ExpectNativeDrawing(
            path, kW, kH,
            [&](int x, int y) {
                int v[3];
                const double a = alphaOf(x, y);
                for (int k = 0; k < 3; ++k) {
                    const int c = colourOf(colours == 3 ? k + 1 : 1, x, y);
                    v[k] = static_cast<int>(std::lround((c * a + under[k] * (255 - a)) / 255.0));
                }
                return InksFromLight(v[0], v[1], v[2]);
            },
            options);
    }
}

TEST_F(FormatFidelityTest, AClearPaletteEntryShowsTheBackground) {
    readimage::DrawOptions options;
    options.transparency = readimage::Transparency::Composed;
    options.background = 0x00FF00;
    // Red made clear around a blue pixel, by ImageMagick.
    for (const char* name : {"clear.gif", "clear.png8"}) {
        const std::string file = Magick(name);
        ExpectNativeDrawing(
            file, 6, 4,
            [](int x, int y) {
                return x == 1 && y == 1 ? InksFromLight(0, 0, 255) : InksFromLight(0, 255, 0);
            },
            options);
    }
}

// Each frame of an animated GIF is drawn as ImageMagick's -coalesce shows
// it: frames of their own sizes and places, every disposal (none, to the
// background, to the previous), a transparent index; composed here over
// the same background as ImageMagick flattens onto.
TEST_F(FormatFidelityTest, EachGifFrameIsDrawnAsViewersComposeIt) {
    // Four frames, each disposed otherwise, and each as ImageMagick composes
    // it over grey.
    const std::string gif = Magick("frames.gif");
    readimage::DrawOptions options;
    options.transparency = readimage::Transparency::Composed;
    options.background = 0x808080;
    for (int page = 1; page <= 4; ++page) {
        SCOPED_TRACE(page);
        const std::string shown = Magick("frames-" + std::to_string(page) + "-shown.png");
        const fixtures::Pixels want = fixtures::Read(shown);
        options.page = page;
        CImageFile image;
        ASSERT_EQ(image.OpenFile(gif.c_str(), options), 1) << image.GetLastReasonDetail();
        QVRSFileFacts facts{};
        ASSERT_EQ(image.GetFileFacts(&facts), 1);
        EXPECT_EQ(facts.pages, 4);
        ExpectNativeDrawing(
            gif, 8, 6, [&](int x, int y) { return RecordFromGdal(want, x, y); }, options);
    }
    options.page = 5;
    CImageFile image;
    EXPECT_EQ(image.OpenFile(gif.c_str(), options), 0);
    EXPECT_EQ(image.GetLastReason(), readimage::Reason::NoSuchPage);
}

// A lossy colour JPEG 2000 (the 9/7 wavelet and the colour transform in
// floating point) decodes to the samples Debian's OpenJPEG gives: stored
// here as a hash a band, so that a build whose compiler takes liberties
// with that arithmetic (OpenJPEG's own CMake adds -ffast-math to Release
// builds, which drew about one pixel in 100,000 a level off) fails here.
// The file is large enough for such a pixel to fall in it.
TEST_F(FormatFidelityTest, LossyColourJpeg2000DecodesAsDebiansOpenJpegDoes) {
    const std::string path = std::string(READIMAGE_TEST_DATA_DIR) + "/lossy-rgb-1000x750.jp2";
    const std::uint64_t stored[3] = {12298732188678996053u, 3282829045885592313u,
                                     16632439490314326601u};
    void* ds = rsmOpen(path.c_str(), QVRS_ReadOnly, nullptr);
    ASSERT_NE(ds, nullptr);
    ASSERT_EQ(rsmGetRasterCount(ds), 3);
    std::vector<std::uint8_t> band(1000 * 750);
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(rsmRasterIO(rsmGetRasterBand(ds, b + 1), QVRS_Read, 0, 0, 1000, 750, band.data(),
                              1000, 750, QVRS_Byte, 0, 0),
                  1);
        std::uint64_t hash = 14695981039346656037u;  // FNV-1a
        for (const std::uint8_t v : band) {
            hash = (hash ^ v) * 1099511628211u;
        }
        EXPECT_EQ(hash, stored[b]) << "band " << b + 1;
    }
    rsmClose(ds);
}

// A JPEG cut short or missing its last scans is drawn as libjpeg decodes it
// (djpeg, a program of its own, gives what viewers show): a progressive
// file's coarse picture, the rows before a cut and the decoder's fill after
// it. DispImg still answers 0 with Reason::Damaged, every row from the
// damage on counted failed and drawn as decoded.
TEST_F(FormatFidelityTest, DamagedJpegsDrawWhatTheirDecoderMakesOfThem) {
    if (!HaveDjpeg()) {
        GTEST_SKIP() << "djpeg (libjpeg-turbo-progs) is not installed";
    }
    constexpr int kWidth = 160;
    constexpr int kHeight = 240;
    samples::JpegCoding progressive;
    progressive.progressive = true;
    samples::JpegCoding marked;
    marked.restartRows = 1;
    struct Case {
        const char* name;
        samples::JpegCoding coding;
        double kept;  // of its bytes
        bool everyRow;
    };
    const Case cases[] = {
        {"progressive, its last scans missing", progressive, 0.35, true},
        {"baseline, cut short", samples::JpegCoding(), 0.6, false},
        {"restart-marked, cut short", marked, 0.6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        samples::ImageDesc desc = fixtures::Describe("JPEG", 3, kWidth, kHeight);
        desc.sample = [](int band, int x, int y) {
            return static_cast<std::uint8_t>((x * (band + 2) + y * (5 - band) + (x * y) % 17) &
                                             0xFF);
        };
        const std::string whole = dir.File("whole.jpg");
        ASSERT_TRUE(samples::WriteJpeg(whole, desc, c.coding));
        const std::string bytes = fixtures::ReadBytes(whole);
        const std::string path = dir.File("cut.jpg");
        fixtures::WriteBytes(
            path,
            bytes.substr(0, static_cast<std::size_t>(static_cast<double>(bytes.size()) * c.kept)));
        const Decoded decoded = Djpeg(path, 1, dir.File("cut.ppm"));
        ASSERT_EQ(decoded.channels, 3);
        ASSERT_EQ(decoded.width, kWidth);

        GridDevice grid(kWidth, kHeight);
        CImageFile image;
        EXPECT_EQ(image.DispImg(path.c_str(), &grid, 1, 1, 0, 0, 1), 0);
        EXPECT_EQ(image.GetLastReason(), readimage::Reason::Damaged);
        EXPECT_GT(image.GetFailedRows(), 0);
        EXPECT_EQ(image.GetFailedRows() == kHeight, c.everyRow) << image.GetFailedRows();
        EXPECT_EQ(image.GetDecodedFailedRows(), image.GetFailedRows());
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const std::uint8_t* p =
                    &decoded.samples[(static_cast<std::size_t>(y) * kWidth + x) * 3];
                if (!SameColour(grid.At(x, y), InksFromLight(p[0], p[1], p[2])) && ++wrong <= 3) {
                    ADD_FAILURE() << "pixel " << x << "," << y;
                }
            }
        }
    }
}

}  // namespace
