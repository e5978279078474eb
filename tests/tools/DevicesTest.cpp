// The host-side devices, fed by the library from real files.
#include <cpl_string.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <webp/mux.h>

#include <cstdlib>
#include <string>

#include "CanvasDevice.h"
#include "CountingDevice.h"
#include "FileTest.h"
#include "Fixtures.h"
#include "MadeProfiles.h"
#if defined(READIMAGE_HAVE_PDF_STROKES)
#include "PdfDevice.h"
#endif
#include "PngRowDevice.h"
#include "PngWriter.h"
#include "readimage/ImageFile.h"

namespace {

using devices::Area;
using devices::CanvasDevice;
using devices::ColourForm;
using devices::PngRowDevice;
using fixtures::ImageDesc;

// Each image made through here is 13 by 7, 91 pixels. The tests below write those figures out in
// areas, loops and expected counts, so a change of size here has to be made there too.
ImageDesc Desc(const char* driver, int bands, std::vector<std::string> options = {}) {
    return fixtures::Describe(driver, bands, 13, 7, std::move(options));
}

// Light values the canvas must hold for pixel (x, y) of `source`.
std::uint8_t Light(const fixtures::Pixels& source, int x, int y, int channel) {
    // Samples lie row by row in one plane per band; widening y first keeps the product out of int.
    const std::size_t at = static_cast<std::size_t>(y) * source.width + x;
    const auto& s = source.samples;
    // One plane holds palette indices, so the channel picks a component of the entry. Sources need
    // one, three or four planes, since whatever is neither one nor three is read as inks, with
    // black in plane 3.
    if (s.size() == 1) {
        const auto& e = source.palette.at(s[0][at]);
        return static_cast<std::uint8_t>(channel == 0 ? e.r : channel == 1 ? e.g : e.b);
    }
    if (s.size() == 3) {
        return s[channel][at];
    }
    // An ink of 100 under a black of 50 leaves 255 - 100 - 50 = 105; an ink of 200 under a black
    // of 100 gives -45, which is held at 0.
    const int light = 255 - s[channel][at] - s[3][at];  // inks to light
    return static_cast<std::uint8_t>(light > 0 ? light : 0);
}

class DevicesTest : public FileTest {};

// Both light devices: the canvas, and the one that streams rows.
TEST_F(DevicesTest, LightDevicesAtNativeSizeGiveBackThePixels) {
    struct Case {
        const char* name;
        ImageDesc desc;
        const char* prefix;
    };
    // The GTIFF_RAW: prefix makes GDAL hand over the four ink planes as stored. Without it the
    // CMYK file would come back converted to RGBA, and Light would take alpha for black.
    const Case cases[] = {{"p.png", Desc("PNG", 1), ""},
                          {"p.gif", Desc("GIF", 1), ""},
                          {"p.tif", Desc("GTiff", 1), ""},
                          {"rgb.png", Desc("PNG", 3), ""},
                          {"rgb.tif", Desc("GTiff", 3), ""},
                          {"cmyk.tif", Desc("GTiff", 4, {"PHOTOMETRIC=CMYK"}), "GTIFF_RAW:"}};
    for (const auto& c : cases) {
        const std::string path = Make(c.name, c.desc);
        const fixtures::Pixels source = fixtures::Read(path, c.prefix);
        for (const bool streamed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (streamed ? " streamed" : " canvas"));
            // Both passes write to the same name, so the second replaces the first one's file;
            // each is read back and compared before the next pass starts.
            const std::string out = dir.File(std::string(c.name) + ".out.png");
            std::string error;
            CImageFile image;
            if (streamed) {
                // The same rectangle as Area::Above(0, 0, 13, 7) below: y grows upwards, and this
                // form gives the top edge, 7, rather than the bottom one.
                PngRowDevice rows(Area{0, 7, 13, 7}, out);
                ASSERT_EQ(image.DispImg(path.c_str(), &rows, 1, 1, 0, 0, 1), 1);
                EXPECT_EQ(rows.clipped(), 0);
                // Finish has to come before the file is read back: it completes the PNG and
                // reports what went wrong on the way.
                ASSERT_TRUE(rows.Finish(&error)) << error;
            } else {
                CanvasDevice canvas(Area::Above(0, 0, 13, 7), ColourForm::Light);
                ASSERT_EQ(image.DispImg(path.c_str(), &canvas, 1, 1, 0, 0, 1), 1);
                EXPECT_EQ(canvas.clipped(), 0);
                ASSERT_TRUE(canvas.Write(out, {}, &error)) << error;
            }
            const fixtures::Pixels written = fixtures::Read(out);
            // These stop the test before the loops, which index by 13 and 7 and would otherwise
            // run past the planes of a smaller image. Three planes are due even from palette and
            // CMYK sources.
            ASSERT_EQ(written.width, 13);
            ASSERT_EQ(written.height, 7);
            ASSERT_EQ(written.samples.size(), 3u);
            for (int y = 0; y < 7; ++y) {
                for (int x = 0; x < 13; ++x) {
                    for (int ch = 0; ch < 3; ++ch) {
                        ASSERT_EQ(written.samples[ch][y * 13 + x], Light(source, x, y, ch))
                            << x << "," << y << "," << ch;
                    }
                }
            }
        }
    }
}

// The PNG writer against libpng's decode (through GDAL): noise that fills
// several IDAT chunks, a ramp, one pixel wide; a PNG ended early is an
// error, not a short file.
TEST_F(DevicesTest, PngStreamWritesWhatLibpngReadsBack) {
    struct Case {
        int width;
        int height;
        bool noise;
    };
    for (const Case& c : {Case{400, 300, true}, Case{257, 3, false}, Case{1, 9, true}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(c.width) * c.height * 3);
        // A fixed seed gives the same noise on each run, and the unsigned arithmetic wraps by
        // definition. The top byte is taken because the low bits of such a generator repeat after
        // short periods.
        std::uint32_t state = 12345;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            state = state * 1103515245u + 12345u;
            // In the ramp pixel p holds p % 256 and the two values after it. Pixel 255 gives 255,
            // 0 and 1, as the cast wraps, and pixel 256, the last in a row of 257, starts from 0
            // again.
            pixels[i] = c.noise ? static_cast<std::uint8_t>(state >> 24)
                                : static_cast<std::uint8_t>(i / 3 % 256 + i % 3);
        }
        // The two settings may differ in the bytes of the file, but must decode to the same
        // pixels.
        for (const bool small : {false, true}) {
            SCOPED_TRACE(small ? "small" : "fast");
            const std::string out = dir.File("stream.png");
            std::string error;
            ASSERT_TRUE(devices::WritePng(out, pixels.data(), c.width, c.height,
                                          static_cast<std::size_t>(c.width) * 3, small,
                                          devices::OutputMetadata(), &error))
                << error;
            const fixtures::Pixels read = fixtures::Read(out);
            ASSERT_EQ(read.width, c.width);
            ASSERT_EQ(read.height, c.height);
            ASSERT_EQ(read.samples.size(), 3u);
            for (std::size_t p = 0; p < pixels.size() / 3; ++p) {
                for (int ch = 0; ch < 3; ++ch) {
                    ASSERT_EQ(read.samples[ch][p], pixels[p * 3 + ch]) << "pixel " << p;
                }
            }
        }
    }
    for (const bool small : {false, true}) {
        devices::PngStream early;
        ASSERT_TRUE(early.Open(dir.File("early.png"), 4, 4, small));
        // One row of 4 pixels at 3 bytes each. With one of the four promised rows written, Finish
        // must answer false and fill in the message.
        const std::uint8_t row[12] = {};
        ASSERT_TRUE(early.WriteRow(row));
        std::string error;
        EXPECT_FALSE(early.Finish(&error));
        EXPECT_EQ(error, "could not write the PNG");
    }
}

TEST_F(DevicesTest, StreamedRowsKeepPaperAndRefuseGoingBack) {
    const DeviceColor red{0, 0, 254, 254, 255, 0, 0};
    {
        // Rows 0 and 2 of 4 drawn in part; the rest stays paper.
        const std::string out = dir.File("gaps.png");
        // The top edge is 4, so a line at y falls in row 4 - y: y = 4 is row 0 and y = 2 is row 2.
        // Row 1 has to be filled in between the two drawn rows, and row 3 by Finish, after the
        // last line.
        PngRowDevice rows(Area{0, 4, 3, 4}, out);
        rows.SetColor(&red);
        rows.DrawLine(1, 4, 2, 4);   // row 0, column 1
        rows.DrawLine(2, 2, 3, 2);   // row 2, column 2
        // A line outside the area is counted and dropped; it does not make Finish fail, unlike the
        // step back to an earlier row in the next block.
        rows.DrawLine(9, 2, 10, 2);  // outside
        std::string error;
        ASSERT_TRUE(rows.Finish(&error)) << error;
        EXPECT_EQ(rows.clipped(), 1);
        const fixtures::Pixels written = fixtures::Read(out);
        ASSERT_EQ(written.height, 4);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 3; ++x) {
                const bool drawn = (y == 0 && x == 1) || (y == 2 && x == 2);
                // Channel 1 tells the two apart: the red drawn has 0 there and paper has 255.
                EXPECT_EQ(written.samples[1][y * 3 + x], drawn ? 0 : 255) << x << "," << y;
            }
        }
    }
    {
        const std::string out = dir.File("back.png");
        PngRowDevice rows(Area{0, 4, 3, 4}, out);
        rows.SetColor(&red);
        rows.DrawLine(0, 2, 1, 2);                // row 2
        // Rows go out in order, so once row 2 is begun row 0 can't be changed. The call answers 0,
        // and the refusal is remembered: Finish fails as well and gives the reason.
        EXPECT_EQ(rows.DrawLine(0, 4, 1, 4), 0);  // row 0, already written
        std::string error;
        EXPECT_FALSE(rows.Finish(&error));
        EXPECT_NE(error.find("row by row"), std::string::npos) << error;
    }
}

TEST_F(DevicesTest, InkCanvasWritesTheInksBackAsCmykTiff) {
    const std::string path = Make("cmyk.tif", Desc("GTiff", 4, {"PHOTOMETRIC=CMYK"}));
    CanvasDevice canvas(Area::Above(0, 0, 13, 7), ColourForm::Inks);
    CImageFile image;
    ASSERT_EQ(image.DispImg(path.c_str(), &canvas, 1, 1, 0, 0, 1), 1);
    std::string error;
    const std::string out = dir.File("out.tif");
    ASSERT_TRUE(canvas.Write(out, {devices::FileKind::Tiff}, &error)) << error;
    // Both sides are read with the raw prefix, so stored inks are compared with stored inks, and
    // no conversion to light can hide a difference.
    EXPECT_EQ(fixtures::Read(out, "GTIFF_RAW:").samples,
              fixtures::Read(path, "GTIFF_RAW:").samples);
}

// The profile another reader finds in a file, or "" for none: libwebp's
// mux for a WebP, else GDAL's (PNG's iCCP, JPEG's APP2 segments, TIFF's
// tag).
std::string ProfileReadBack(const std::string& path) {
    // The length test comes first because size() - 5 is unsigned and would wrap round for a
    // shorter path.
    if (path.size() > 5 && path.compare(path.size() - 5, 5, ".webp") == 0) {
        const std::string bytes = fixtures::ReadBytes(path);
        const WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
        // With 0 as its second argument the mux does not copy the data but points into `bytes`,
        // which therefore has to outlive it.
        WebPMux* mux = WebPMuxCreate(&data, 0);
        WebPData chunk{nullptr, 0};
        // A file the mux can't parse gets a text of its own, so that it can't pass for one without
        // a profile. A missing ICCP chunk leaves the string empty.
        std::string profile = mux == nullptr ? "(not read)" : "";
        if (mux != nullptr && WebPMuxGetChunk(mux, "ICCP", &chunk) == WEBP_MUX_OK) {
            // The chunk points at memory that goes with the mux, so the profile is copied out
            // before WebPMuxDelete.
            profile.assign(reinterpret_cast<const char*>(chunk.bytes), chunk.size);
        }
        WebPMuxDelete(mux);
        return profile;
    }
    return fixtures::GdalProfile(path);
}

// Whether a PNG holds a chunk of `type` before its image data.
bool PngHasChunk(const std::string& path, const char* type) {
    const std::string png = fixtures::ReadBytes(path);
    // The first chunk follows the 8-byte signature, and the loop condition keeps the length and
    // type within the file.
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::size_t length = (static_cast<unsigned char>(png[at]) << 24) |
                                   (static_cast<unsigned char>(png[at + 1]) << 16) |
                                   (static_cast<unsigned char>(png[at + 2]) << 8) |
                                   static_cast<unsigned char>(png[at + 3]);
        if (png.compare(at + 4, 4, type) == 0) {
            return true;
        }
        if (png.compare(at + 4, 4, "IDAT") == 0) {
            return false;
        }
        // A chunk is 4 bytes of length, 4 of type, the data and 4 of checksum; the length counts
        // the data alone. An IHDR at 8 holds 13 bytes, so the next chunk starts at 8 + 12 + 13 =
        // 33.
        at += 12 + length;
    }
    return false;
}

// Every writer embeds the profile it is given, and says sRGB where asked:
// a PNG by its sRGB chunk, the others by holding no profile.
TEST_F(DevicesTest, OutputsSayWhatTheirColoursAre) {
    const std::vector<std::uint8_t> adobe = madeprofiles::RgbProfile(madeprofiles::kAdobeRgb);
    const std::string profile(adobe.begin(), adobe.end());
    CanvasDevice canvas(Area::Above(0, 0, 13, 7), ColourForm::Light);
    CImageFile image;
    ASSERT_EQ(image.DispImg(Make("rgb.png", Desc("PNG", 3)).c_str(), &canvas, 1, 1, 0, 0, 1), 1);
    const struct {
        const char* name;
        devices::FileKind kind;
        int quality;
        bool smallPng;
    } kinds[] = {{"fast.png", devices::FileKind::Png, 0, false},
                 {"small.png", devices::FileKind::Png, 0, true},
                 {"out.jpg", devices::FileKind::Jpeg, 90, false},
                 {"lossless.webp", devices::FileKind::Webp, 0, false},
                 {"lossy.webp", devices::FileKind::Webp, 80, false},
                 {"out.tif", devices::FileKind::Tiff, 0, false}};
    // The canvas is drawn once and written twelve times, six kinds with and without sRGB, so Write
    // must leave the drawing as it was.
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        for (const bool srgb : {false, true}) {
            devices::WriteSettings settings;
            settings.kind = k.kind;
            settings.quality = k.quality;
            settings.smallPng = k.smallPng;
            settings.metadata.srgb = srgb;
            // The profile is passed even when sRGB is asked for: the flag must win, and the
            // profile must not reach the file. The settings hold a bare pointer, so `adobe` has to
            // stay alive through Write.
            settings.metadata.profile = adobe.data();
            settings.metadata.profileBytes = adobe.size();
            const std::string out = dir.File(std::string(srgb ? "srgb-" : "kept-") + k.name);
            std::string error;
            ASSERT_TRUE(canvas.Write(out, settings, &error)) << error;
            // Comparing inside EXPECT_TRUE keeps a failure from printing the profile's binary
            // bytes.
            EXPECT_TRUE(ProfileReadBack(out) == (srgb ? "" : profile)) << srgb;
            if (k.kind == devices::FileKind::Png) {
                // A PNG must carry exactly one of the two chunks, never both.
                EXPECT_EQ(PngHasChunk(out, "sRGB"), srgb);
                EXPECT_EQ(PngHasChunk(out, "iCCP"), !srgb);
            }
        }
    }
    // The PNG streamed row by row too.
    const std::string streamed = dir.File("streamed.png");
    {
        devices::OutputMetadata colour;
        colour.profile = adobe.data();
        colour.profileBytes = adobe.size();
        // The colour is given when the device is made, not at the end as with the canvas, because
        // a PNG's profile chunk has to stand before the image data.
        PngRowDevice rows(Area::Above(0, 0, 13, 7), streamed, false, colour);
        ASSERT_EQ(image.DispImg(dir.File("rgb.png").c_str(), &rows, 1, 1, 0, 0, 1), 1);
        std::string error;
        ASSERT_TRUE(rows.Finish(&error)) << error;
    }
    EXPECT_TRUE(ProfileReadBack(streamed) == profile);
}

TEST_F(DevicesTest, CanvasClipsWhatFallsOutside) {
    CanvasDevice canvas(Area::Above(0, 0, 2, 2), ColourForm::Light);
    const DeviceColor red{0, 0, 254, 254, 255, 0, 0};
    canvas.SetColor(&red);
    // Of the seven, {0, 2} lands on pixel (0, 0) and {1, 1} on pixel (1, 1). The others fall left,
    // right, above, below and far beyond what an int can hold, so the bounds must be checked
    // before any conversion to int. That leaves 5 clipped.
    const double starts[][2] = {{-1, 2}, {0, 2}, {1, 1}, {2, 2}, {0, 3}, {0, -5}, {1e300, 1}};
    for (const auto& s : starts) {
        canvas.DrawLine(s[0], s[1], s[0] + 1, s[1]);
    }
    EXPECT_EQ(canvas.clipped(), 5);
    EXPECT_EQ(canvas.At(0, 0, 0), 255);
    EXPECT_EQ(canvas.At(0, 0, 1), 0);
    EXPECT_EQ(canvas.At(1, 1, 1), 0);
    EXPECT_EQ(canvas.At(1, 0, 1), 255);  // untouched paper
}

TEST_F(DevicesTest, CountingDeviceSumsUpADrawing) {
    const std::string path = Make("rgb.png", Desc("PNG", 3));
    devices::CountingDevice first;
    devices::CountingDevice again;
    CImageFile image;
    ASSERT_EQ(image.DispImg(path.c_str(), &first, 1, 1, 10, 20, 1), 1);
    ASSERT_EQ(image.DispImg(path.c_str(), &again, 1, 1, 10, 20, 1), 1);
    // 13 x 7 = 91: one colour and one line for each pixel. In x the lines run from 10 to 10 + 13 =
    // 23. Each lies at its row's top edge, so with the base at 20 y goes from 21 to 27.
    EXPECT_EQ(first.colors, 91u);
    EXPECT_EQ(first.segments, 91u);
    EXPECT_EQ(first.minX, 10);
    EXPECT_EQ(first.maxX, 23);
    EXPECT_EQ(first.minY, 21);
    EXPECT_EQ(first.maxY, 27);
    EXPECT_EQ(first.Report(), again.Report());

    ImageDesc changed = Desc("PNG", 3);
    changed.sample = [](int band, int x, int y) {
        // One sample of one pixel changes, which must show in the checksum while the number of
        // lines stays the same. This relies on Pattern not giving 0 at that place.
        return x == 5 && y == 3 && band == 2 ? std::uint8_t{0} : fixtures::Pattern(band, x, y);
    };
    devices::CountingDevice other;
    const std::string otherPath = Make("rgb2.png", changed);
    ASSERT_EQ(image.DispImg(otherPath.c_str(), &other, 1, 1, 10, 20, 1), 1);
    EXPECT_NE(other.checksum, first.checksum);
    EXPECT_EQ(other.segments, first.segments);
}

#if defined(READIMAGE_HAVE_PDF_STROKES)
TEST_F(DevicesTest, PdfRendersToTheCanvasPixels) {
    // The shell's `command -v` fails when the tool is missing, and the test is then skipped rather
    // than failed.
    if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "pdftoppm is not installed";
    }
    // Colours far apart, in runs of varying length, so that the renderer's
    // own conversion of inks cannot merge two of them.
    ImageDesc desc = Desc("PNG", 3);
    desc.sample = [](int band, int x, int y) {
        // Samples are 0, 127 or 254, and only three colours arise, as the bands are always one
        // step apart. Runs last 1 + y % 3 pixels: in row 2, band 0 holds 254 for x = 0 to 2, then
        // 0 for x = 3 to 5.
        return static_cast<std::uint8_t>(((x / (1 + y % 3) + y + band) % 3) * 127);
    };
    const std::string path = Make("rgb.png", desc);
    const Area area = Area::Above(0, 0, 26, 14);
    devices::PdfDevice pdf(area, ColourForm::Inks);
    CanvasDevice canvas(area, ColourForm::Inks);  // the form the PDF carries
    CImageFile image;
    ASSERT_EQ(image.DispImg(path.c_str(), &pdf, 26, 14, 0, 0, 0), 1);
    ASSERT_EQ(image.DispImg(path.c_str(), &canvas, 26, 14, 0, 0, 0), 1);
    std::string error;
    const std::string out = dir.File("out.pdf");
    ASSERT_TRUE(pdf.Write(out, &error)) << error;
    // One stroke for each cell would make 26 x 14 = 364.
    EXPECT_LT(pdf.strokes(), 26 * 14);  // equal neighbours merged

    // Four pixels a unit; sample the centre of each unit cell.
    const std::string png = dir.File("render");
    // A PDF unit is 1/72 inch, so 288 dots an inch give 288 / 72 = 4 pixels. With -singlefile the
    // tool adds just ".png" to the name, without a page number.
    ASSERT_EQ(std::system(("pdftoppm -r 288 -png -singlefile " + out + " " + png).c_str()), 0);
    const fixtures::Pixels rendered = fixtures::Read(png + ".png");
    ASSERT_EQ(rendered.width, 26 * 4);
    ASSERT_EQ(rendered.height, 14 * 4);
    // The conversion of inks to screen colours is the renderer's; the cells
    // must match the canvas's inks in which are equal to which.
    auto renderedAt = [&](int x, int y) {
        // Cell (1, 0) is sampled at column 6, row 2, away from the edges where the renderer may
        // blend neighbours.
        const std::size_t at = static_cast<std::size_t>(y * 4 + 2) * rendered.width + x * 4 + 2;
        return (rendered.samples[0][at] << 16) | (rendered.samples[1][at] << 8) |
               rendered.samples[2][at];
    };
    auto canvasAt = [&](int x, int y) {
        // Four inks packed into one number; the first is widened to unsigned because a value of
        // 128 or more shifted by 24 doesn't fit an int.
        return (static_cast<std::uint32_t>(canvas.At(x, y, 0)) << 24) | (canvas.At(x, y, 1) << 16) |
               (canvas.At(x, y, 2) << 8) | canvas.At(x, y, 3);
    };
    for (int y = 0; y < 14; ++y) {
        for (int x = 0; x < 26; ++x) {
            for (int y2 = 0; y2 < 14; ++y2) {
                for (int x2 = 0; x2 < 26; ++x2) {
                    // Each pair of cells is compared both ways: equal inks must render alike and
                    // different inks differently. A stroke out of place or wrongly merged breaks
                    // some pair, whatever colours the renderer chose.
                    ASSERT_EQ(renderedAt(x, y) == renderedAt(x2, y2),
                              canvasAt(x, y) == canvasAt(x2, y2))
                        << x << "," << y << " vs " << x2 << "," << y2 << std::hex << " "
                        << renderedAt(x, y) << " " << canvasAt(x, y) << " " << canvasAt(x2, y2);
                }
            }
        }
    }
}

#endif

}  // namespace
