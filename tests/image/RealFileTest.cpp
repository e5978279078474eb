// The display module over the GDAL-backed raster library, on files the test
// writes itself; what the device receives is checked against what GDAL reads
// from the same file directly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FileTest.h"
#include "Fixtures.h"
#include "GridDevice.h"
#include "RecordingDevice.h"
#include "colour/DeviceColour.h"
#include "readimage/ImageFile.h"

namespace {

using fixtures::ImageDesc;
using readimage::colour::InksFromLight;

// Neither side is a multiple of 16, so the tiled TIFF below has partial tiles at its right and
// bottom edges: 39 = 2 x 16 + 7 and 41 = 2 x 16 + 9.
ImageDesc Desc(const char* driver, int bands, std::vector<std::string> options = {}) {
    return fixtures::Describe(driver, bands, 39, 41,
                              std::move(options));  // odd sizes catch mix-ups
}

struct LayoutCase {
    const char* file;
    ImageDesc desc;
    short bands;
    const char* readPrefix;  // how GDAL itself reaches the stored samples
};

class RealFileTest : public FileTest {};

TEST_F(RealFileTest, EveryLayoutDrawsItsOwnPixelsAtNativeSize) {
    const LayoutCase cases[] = {
        {"palette.png", Desc("PNG", 1), 1, ""},
        {"palette.gif", Desc("GIF", 1), 1, ""},
        {"palette.tif", Desc("GTiff", 1), 1, ""},
        {"rgb.png", Desc("PNG", 3), 3, ""},
        {"rgb.tif",
         Desc("GTiff", 3, {"COMPRESS=DEFLATE", "TILED=YES", "BLOCKXSIZE=16", "BLOCKYSIZE=16"}), 3,
         ""},
        {"rgb.jpg", Desc("JPEG", 3), 3, ""},
        {"cmyk.tif", Desc("GTiff", 4, {"PHOTOMETRIC=CMYK"}), 4, "GTIFF_RAW:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = Make(c.file, c.desc);
        // GDAL presents a CMYK TIFF as RGBA by default; the GTIFF_RAW: prefix makes the reference
        // hold the four stored ink samples instead.
        const fixtures::Pixels source = fixtures::Read(path, c.readPrefix);
        ASSERT_EQ(source.samples.size(), static_cast<std::size_t>(c.bands));

        CImageFile image;
        // Opened separately just to check the band count. The drawing below starts from the path,
        // not from this object.
        ASSERT_EQ(image.OpenFile(path.c_str()), 1);
        EXPECT_EQ(image.GetBandCount(), c.bands);
        image.CloseFile();

        ExpectNativeDrawing(path, 39, 41,
                            [&source](int x, int y) { return RecordFromGdal(source, x, y); });
    }
}

TEST_F(RealFileTest, FitIntoABoxMatchesAnIndependentNearestSample) {
    const std::string path = Make("rgb.png", Desc("PNG", 3));
    const fixtures::Pixels source = fixtures::Read(path);
    RecordingDevice device;
    CImageFile image;
    // 39 x 41 into 17 x 100: the width limits, output 17 x 17.87...
    ASSERT_EQ(image.DispImg(path.c_str(), &device, 17, 100, 5, 7, 0), 1);
    // The scales are 17 / 39 = 0.436 and 100 / 41 = 2.439, and the smaller one applies to both
    // sides. The height stays fractional, 17.87, and the partial last row is still drawn, which
    // makes 18 rows.
    const double height = 17.0 / 39.0 * 41.0;
    EXPECT_DOUBLE_EQ(image.GetDispHeight(), height);
    ASSERT_EQ(device.pixels.size(), 17u * 18u);
    for (int i = 0; i < 18; ++i) {
        for (int j = 0; j < 17; ++j) {
            // Nearest sample by rounding the centre-free position half up.
            const int r = std::min(40, static_cast<int>(i * (41.0 / height) + 0.5));
            // The column step is 39 / 17 = 2.294. For j = 1 the sum is 2.79, cut to column 2; for
            // j = 2 it is 5.09, so column 5. The last, j = 16, gives 37.2, so the bound of 38 is
            // not reached at this size.
            const int c = std::min(38, static_cast<int>(j * (39.0 / 17.0) + 0.5));
            // Pixels are recorded in drawing order: the top row first, left to right, 17 to a row.
            const auto& p = device.pixels[static_cast<std::size_t>(i) * 17 + j];
            ASSERT_TRUE(SameColour(p.color, RecordFromGdal(source, c, r))) << i << "," << j;
            EXPECT_EQ(p.segment.x1, 5.0 + j);
            // Device y grows upwards, so row 0 lies at 7 + 17.87 = 24.87 and row 17 at 7.87. The
            // comparison is exact, so a formula that rounds differently can fail here.
            EXPECT_EQ(p.segment.y1, 7.0 + height - i);
        }
    }
}

TEST_F(RealFileTest, RefusesWhatCannotBeDrawn) {
    ImageDesc two = Desc("JP2OpenJPEG", 2, {"CODEC=J2K", "REVERSIBLE=YES"});
    ImageDesc five = Desc("GTiff", 5);
    ImageDesc wide = Desc("GTiff", 3);
    // Three bands would be accepted, which leaves the sample type as the ground for refusal.
    wide.type = GDT_Int16;
    const std::string paths[] = {Make("two.j2k", two), Make("five.tif", five),
                                 Make("i16.tif", wide)};
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        CImageFile image;
        EXPECT_EQ(image.OpenFile(path.c_str()), 0);
        EXPECT_TRUE(image.IsOpen());  // kept for inspection
        RecordingDevice device;
        // DispImg has to refuse by its return value and also before anything reaches the device.
        EXPECT_EQ(image.DispImg(path.c_str(), &device, 10, 10, 0, 0, 0), 0);
        EXPECT_TRUE(device.pixels.empty());
    }

    const std::string good = Make("rgb.png", Desc("PNG", 3));
    const std::string bytes = fixtures::ReadBytes(good);
    fixtures::WriteBytes(dir.File("text.png"), "not an image at all\n");
    // 24 bytes end right after the height: 8 of signature, 4 of length, 4 of chunk type, then 4
    // each of width and height. The bit depth and the checksum are cut off.
    fixtures::WriteBytes(dir.File("header.png"), bytes.substr(0, 24));
    fixtures::WriteBytes(dir.File("empty.tif"), "");
    for (const char* name : {"missing.png", "text.png", "header.png", "empty.tif"}) {
        SCOPED_TRACE(name);
        CImageFile image;
        // These fail in the raster library itself, so unlike the files above there is no dataset
        // to keep.
        EXPECT_EQ(image.OpenFile(dir.File(name).c_str()), 0);
        EXPECT_FALSE(image.IsOpen());
    }
}

TEST_F(RealFileTest, TruncatedDataDrawsRealPixelsOrZeros) {
    // Strips of one row, so rows before the cut survive it.
    const std::string good = Make("rgb.tif", Desc("GTiff", 3, {"BLOCKYSIZE=1"}));
    const fixtures::Pixels source = fixtures::Read(good);
    const std::string bytes = fixtures::ReadBytes(good);
    const std::string cut = dir.File("cut.tif");
    fixtures::WriteBytes(cut, bytes.substr(0, bytes.size() / 2));

    GridDevice grid(39, 41);
    CImageFile image;
    // The last argument asks for native size, so the 1 x 1 box does not shrink the drawing and the
    // grid gets 39 x 41 pixels. Damage makes the result 0, although the drawing is carried
    // through.
    EXPECT_EQ(image.DispImg(cut.c_str(), &grid, 1, 1, 0, 0, 1), 0);
    EXPECT_EQ(image.GetLastReason(), readimage::Reason::Damaged);
    EXPECT_GT(image.GetFailedRows(), 0);
    EXPECT_LT(image.GetFailedRows(), 41);
    // Samples that could not be read count as zero light and go through the usual conversion, so
    // the expected record is black in inks, not a zeroed record.
    const DeviceColor zero = InksFromLight(std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0});
    int real = 0;
    for (int y = 0; y < 41; ++y) {
        for (int x = 0; x < 39; ++x) {
            const bool isReal = SameColour(grid.At(x, y), RecordFromGdal(source, x, y));
            real += isReal ? 1 : 0;
            EXPECT_TRUE(isReal || SameColour(grid.At(x, y), zero)) << x << "," << y;
        }
    }
    // Without this, a drawing made of zeros alone would satisfy the loop.
    EXPECT_GT(real, 0);
}

TEST_F(RealFileTest, DisplayingWritesNoFileAndPrintsNothing) {
    const std::string paths[] = {Make("p.gif", Desc("GIF", 1)),
                                 Make("c.tif", Desc("GTiff", 4, {"PHOTOMETRIC=CMYK"})),
                                 Make("r.jpg", Desc("JPEG", 3))};
    // Listed after the images are made, so what their writing left behind is not counted. GDAL can
    // store side files such as .aux.xml next to an image it reads, and one would show up here.
    const auto before = dir.List();
    fixtures::CapturedOutput output;
    for (const auto& path : paths) {
        CImageFile image;
        RecordingDevice device;
        EXPECT_EQ(image.DispImg(path.c_str(), &device, 20, 20, 0, 0, 0), 1);
        EXPECT_FALSE(device.pixels.empty());
        // A failing open is included because GDAL's default error handler prints to stderr.
        EXPECT_EQ(image.OpenFile(dir.File("missing.tif").c_str()), 0);
    }
    EXPECT_EQ(output.Finish(), "");
    EXPECT_EQ(dir.List(), before);
}

}  // namespace
