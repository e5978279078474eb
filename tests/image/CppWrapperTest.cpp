// The header-only C++ face over the C interface: the class's drawing, call
// for call, and a device's exception held across the library and thrown
// again once it has returned.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "FakeRaster.h"
#include "RecordingDevice.h"
#include "readimage/ImageFile.h"
#include "readimage/ReadImageCpp.h"

namespace {

// Unlike an image made for one case only, this one has a colour table and alpha whatever its
// number of bands, so that the same maker serves the palette, region and transparency cases.
fake::Image Varied(int width, int height, int bands) {
    fake::Image image;
    image.width = width;
    image.height = height;
    image.rasterCount = bands;
    image.sample = [](int band, int x, int y) {
        return static_cast<std::uint8_t>(band * 40 + x * 11 + y * 5);
    };
    for (short i = 0; i < 256; ++i) {
        // The components differ in each entry, for example 90, 165, 30 at index 90, so a mixed-up
        // order is seen.
        image.table.push_back({i, static_cast<short>(255 - i), static_cast<short>(i / 3), 255});
    }
    // Alpha runs through 0, 120 and 240 along each row and column, which gives clear and partly
    // opaque pixels side by side.
    image.alpha = [](int x, int y) { return static_cast<std::uint8_t>((x + y) % 3 * 120); };
    return image;
}

// Keeps what the wrapper hands on, as RecordingDevice keeps the class's.
class Recorder : public readimage::c::Device {
  public:
    int SetColor(const riColor* color) override {
        // The C colour is copied as bytes into the class's colour type, so that both recordings
        // can be compared with SameColour. This relies on the two having the same layout.
        std::memcpy(&current, color, sizeof current);
        // Counted before the throw, so the call that throws is included: with throwAt 5 the count
        // ends at 5 while four pixels have been kept.
        ++colours;
        if (colours == throwAt) {
            throw std::runtime_error("the host's device failed");
        }
        return 1;
    }
    int DrawLine(double x1, double y1, double x2, double y2) override {
        pixels.push_back(DrawnPixel{current, Segment{x1, y1, x2, y2}});
        return 1;
    }

    DeviceColor current{};
    std::vector<DrawnPixel> pixels;
    long colours = 0;
    long throwAt = 0;  // the SetColor that throws; 0 for none
};

class CppWrapperTest : public ::testing::Test {
  protected:
    void SetUp() override { fake::Reset(); }
    void TearDown() override { fake::Reset(); }
};

TEST_F(CppWrapperTest, DrawsAsTheClassDraws) {
    struct Case {
        const char* name;
        int bands;
        double boxWidth, boxHeight;
        short native;
        readimage::DrawOptions options;
    };
    // The region covers columns 2 to 6 and rows 1 to 4 of the 9 x 7 image, away from its edges, so
    // an offset lost on the way through the wrapper changes the pixels.
    readimage::DrawOptions region;
    region.regionX = 2;
    region.regionY = 1;
    region.regionWidth = 5;
    region.regionHeight = 4;
    region.sampling = readimage::Sampling::Area;
    readimage::DrawOptions clear;
    clear.transparency = readimage::Transparency::Skipped;
    readimage::DrawOptions composed;
    composed.transparency = readimage::Transparency::Composed;
    composed.background = 0x336699;
    const Case cases[] = {
        {"RGB fitted", 3, 5, 4, 0, readimage::DrawOptions()},
        {"palette native", 1, 1, 1, 1, readimage::DrawOptions()},
        {"a region by area", 4, 3, 3, 0, region},
        {"clear skipped", 3, 1, 1, 1, clear},
        {"composed", 1, 6, 6, 0, composed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        fake::AddFile("img", Varied(9, 7, c.bands));
        RecordingDevice classDevice;
        CImageFile file;
        const int classResult =
            file.DispImg("img", &classDevice, c.boxWidth, c.boxHeight, 1, 2, c.native, c.options);
        // Copied before the reset that follows. `file` itself stays alive, as its width and reason
        // are compared further down.
        const std::vector<fake::Call> classCalls = fake::Calls();

        fake::Reset();
        fake::AddFile("img", Varied(9, 7, c.bands));
        readimage::c::Image image;
        // The conversion to bool tells whether the wrapper holds an image at all; nothing after
        // this makes sense without one.
        ASSERT_TRUE(image);
        Recorder device;
        EXPECT_EQ(image.DispImg("img", &device, c.boxWidth, c.boxHeight, 1, 2, c.native, c.options),
                  classResult);
        EXPECT_EQ(fake::Calls(), classCalls);
        EXPECT_EQ(image.GetDispWidth(), file.GetDispWidth());
        EXPECT_EQ(image.GetLastReason(), file.GetLastReason());
        // Equal sizes are required before the loop reads both lists at the same index.
        ASSERT_EQ(device.pixels.size(), classDevice.pixels.size());
        for (std::size_t i = 0; i < device.pixels.size(); ++i) {
            ASSERT_TRUE(SameColour(device.pixels[i].color, classDevice.pixels[i].color)) << i;
            ASSERT_EQ(device.pixels[i].segment.x1, classDevice.pixels[i].segment.x1) << i;
            ASSERT_EQ(device.pixels[i].segment.y1, classDevice.pixels[i].segment.y1) << i;
        }
    }
}

// Options hold for their call alone: a drawing's page does not stay behind
// for the next OpenFile, which takes options of its own.
TEST_F(CppWrapperTest, OptionsAreTheCallsAlone) {
    fake::Image paged = Varied(9, 7, 3);
    paged.pages = 2;
    fake::AddFile("img", paged);
    readimage::c::Image image;
    ASSERT_TRUE(image);
    Recorder device;
    readimage::DrawOptions third;
    third.page = 3;
    EXPECT_EQ(image.DispImg("img", &device, 4, 4, 0, 0, 0, third), 0);
    EXPECT_EQ(image.GetLastReason(), readimage::Reason::NoSuchPage);
    // Had page 3 stayed with the image, this open would fail with NoSuchPage as the drawing did.
    EXPECT_EQ(image.OpenFile("img"), 1);
    EXPECT_EQ(image.OpenFile("img", third), 0);
    EXPECT_EQ(image.GetLastReason(), readimage::Reason::NoSuchPage);
    readimage::DrawOptions second;
    second.page = 2;
    EXPECT_EQ(image.OpenFile("img", second), 1);
    // A successful open after a refused one leaves the image usable: the page opened with `second`
    // is drawn without options.
    EXPECT_EQ(image.DrawOpened(&device, 4, 4, 0, 0, 0), 1);
}

TEST_F(CppWrapperTest, ADevicesExceptionIsThrownOnceTheLibraryHasReturned) {
    fake::AddFile("img", Varied(3, 40, 3));
    readimage::c::Image image;
    Recorder device;
    device.throwAt = 5;
    try {
        image.DispImg("img", &device, 1, 1, 0, 0, 1);
        // Reached only when DispImg returns normally. Without it the test would pass even if the
        // exception were lost.
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the host's device failed");
    }
    // Cancelled at the first progress point after it: 16 rows of 3.
    EXPECT_EQ(device.colours, 5);
    EXPECT_EQ(image.GetLastReason(), readimage::Reason::Cancelled);
    EXPECT_FALSE(image.IsOpen());
    EXPECT_EQ(fake::CountCalls("rsmRasterIO"), 16 * 3);
    // The image draws again, the host's own progress heard.
    device.throwAt = 0;
    // The four pixels kept before the exception are removed, so that the size below is that of the
    // new drawing: 3 x 40 = 120.
    device.pixels.clear();
    readimage::DrawOptions options;
    int calls = 0;
    options.progressUser = &calls;
    // The wrapper uses the progress point to stop after an exception, so this checks that a
    // function given by the host is still called. It answers 1 each time and never cancels.
    options.progress = [](double, void* user) { return ++*static_cast<int*>(user) > 0 ? 1 : 0; };
    EXPECT_EQ(image.DispImg("img", &device, 1, 1, 0, 0, 1, options), 1);
    EXPECT_EQ(device.pixels.size(), 120u);
    EXPECT_EQ(calls, 3);
}

}  // namespace
