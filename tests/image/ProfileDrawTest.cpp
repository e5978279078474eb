// Drawings with the file's colour profile applied: the light converted,
// the inks derived from it or kept, and profiles that cannot apply ignored.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "FakeRaster.h"
#include "MadeProfiles.h"
#include "RecordingDevice.h"
#include "colour/DeviceColour.h"
#include "readimage/ImageFile.h"

namespace {

using readimage::colour::InksFromLightReference;

readimage::DrawOptions Applied(readimage::Sampling sampling = readimage::Sampling::Nearest) {
    readimage::DrawOptions options;
    options.applyProfile = 1;
    options.sampling = sampling;
    return options;
}

// Each stored sample a level of its own: band b at column x is
// 40 * x + 60 * b mod 256 (row y adds 9 * y).
std::uint8_t Level(int band, int x, int y) {
    return static_cast<std::uint8_t>((40 * x + 60 * band + 9 * y) % 256);
}

class ProfileDrawTest : public ::testing::Test {
  protected:
    void SetUp() override { fake::Reset(); }
    void TearDown() override { fake::Reset(); }

    int Draw(const fake::Image& image, double boxWidth, double boxHeight, short native,
             const readimage::DrawOptions& options) {
        device.pixels.clear();
        fake::AddFile("img", image);
        return file.DispImg("img", &device, boxWidth, boxHeight, 0, 0, native, options);
    }

    CImageFile file;
    RecordingDevice device;
};

fake::Image Rgb(int width, int height, std::vector<std::uint8_t> profile) {
    fake::Image image;
    image.width = width;
    image.height = height;
    image.rasterCount = 3;
    image.sample = Level;
    image.profile = std::move(profile);
    return image;
}

// The light as the profile's numbers convert it; the inks by the rule,
// from that light. Drawn one unit a pixel and shrunk by nearest sample
// (only the columns drawn are converted), as stored, and turned.
TEST_F(ProfileDrawTest, RgbLightIsConvertedAndTheInksFollowIt) {
    const fake::Image image = Rgb(9, 4, madeprofiles::RgbProfile(madeprofiles::kAdobeRgb));
    struct Case {
        const char* name;
        double boxWidth, boxHeight;
        short native;
        int orientation;
    };
    const Case cases[] = {{"native", 1, 1, 1, 0}, {"shrunk", 3, 2, 0, 0}, {"turned", 2, 3, 0, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Image drawn = image;
        drawn.orientation = c.orientation;
        readimage::DrawOptions options = Applied();
        options.applyOrientation = c.orientation != 0 ? 1 : 0;
        ASSERT_EQ(Draw(drawn, c.boxWidth, c.boxHeight, c.native, options), 1);
        EXPECT_STREQ(file.GetLastReasonDetail(), "");
        ASSERT_FALSE(device.pixels.empty());
        // Which stored pixel each output pixel shows, from the same drawing
        // with its colours as stored.
        RecordingDevice stored;
        options.applyProfile = 0;
        ASSERT_EQ(file.DispImg("img", &stored, c.boxWidth, c.boxHeight, 0, 0, c.native, options),
                  1);
        ASSERT_EQ(stored.pixels.size(), device.pixels.size());
        for (std::size_t p = 0; p < device.pixels.size(); ++p) {
            const DeviceColor& was = stored.pixels[p].color;
            const DeviceColor& is = device.pixels[p].color;
            const auto want =
                madeprofiles::SrgbOfRgb(madeprofiles::kAdobeRgb, was.red, was.green, was.blue);
            EXPECT_LE(std::abs(is.red - want[0]), 1) << p;
            EXPECT_LE(std::abs(is.green - want[1]), 1) << p;
            EXPECT_LE(std::abs(is.blue - want[2]), 1) << p;
            const DeviceColor inks = InksFromLightReference(is.red, is.green, is.blue);
            EXPECT_EQ(std::vector<int>({is.cyan, is.magenta, is.yellow, is.black}),
                      std::vector<int>({inks.cyan, inks.magenta, inks.yellow, inks.black}));
        }
    }
}

// CMYK keeps its inks as stored; only the light is the profile's, by
// nearest sample and by area (the light averaged with the inks).
TEST_F(ProfileDrawTest, CmykKeepsItsInksAndTakesItsLightFromTheProfile) {
    fake::Image image = Rgb(4, 2, madeprofiles::CmykProfile());
    image.rasterCount = 4;
    ASSERT_EQ(Draw(image, 1, 1, 1, Applied()), 1);
    ASSERT_EQ(device.pixels.size(), 8u);
    for (std::size_t p = 0; p < device.pixels.size(); ++p) {
        const int x = static_cast<int>(p % 4), y = static_cast<int>(p / 4);
        const DeviceColor& is = device.pixels[p].color;
        EXPECT_EQ(
            std::vector<int>({is.cyan, is.magenta, is.yellow, is.black}),
            std::vector<int>({Level(1, x, y), Level(2, x, y), Level(3, x, y), Level(4, x, y)}))
            << p;
        const auto want = madeprofiles::SrgbOfLab(
            madeprofiles::CmykLab(Level(1, x, y) / 255.0, Level(2, x, y) / 255.0,
                                  Level(3, x, y) / 255.0, Level(4, x, y) / 255.0));
        EXPECT_LE(std::abs(is.red - want[0]), 2) << p;
        EXPECT_LE(std::abs(is.green - want[1]), 2) << p;
        EXPECT_LE(std::abs(is.blue - want[2]), 2) << p;
    }
    const std::vector<DeviceColor> native = [&] {
        std::vector<DeviceColor> colours;
        for (const auto& pixel : device.pixels) {
            colours.push_back(pixel.color);
        }
        return colours;
    }();

    // 4 x 2 into 2 x 1 by area: each output pixel the mean of a 2 x 2 block,
    // inks and light alike.
    ASSERT_EQ(Draw(image, 2, 1, 0, Applied(readimage::Sampling::Area)), 1);
    ASSERT_EQ(device.pixels.size(), 2u);
    for (int j = 0; j < 2; ++j) {
        const DeviceColor& is = device.pixels[static_cast<std::size_t>(j)].color;
        const auto mean = [&](std::uint8_t DeviceColor::*channel) {
            int sum = 0;
            for (int p : {2 * j, 2 * j + 1, 4 + 2 * j, 5 + 2 * j}) {
                sum += native[static_cast<std::size_t>(p)].*channel;
            }
            return (sum + 2) / 4;
        };
        EXPECT_EQ(is.cyan, mean(&DeviceColor::cyan));
        EXPECT_EQ(is.black, mean(&DeviceColor::black));
        EXPECT_EQ(is.red, mean(&DeviceColor::red));
        EXPECT_EQ(is.blue, mean(&DeviceColor::blue));
    }
}

// A palette's table is converted once: a colour table by an RGB profile,
// a grey one by a grey profile.
TEST_F(ProfileDrawTest, PaletteTablesAreConverted) {
    for (const bool grey : {false, true}) {
        SCOPED_TRACE(grey ? "grey" : "colours");
        fake::Image image;
        image.width = 4;
        image.height = 1;
        image.rasterCount = 1;
        image.sample = [](int, int x, int) { return static_cast<std::uint8_t>(x * 60); };
        for (int n = 0; n < 256; ++n) {
            const short v = static_cast<short>(n);
            image.table.push_back(grey ? QVRSColorEntry{v, v, v, 255}
                                       : QVRSColorEntry{v, static_cast<short>(255 - n),
                                                        static_cast<short>(n / 2), 255});
        }
        image.profile = grey ? madeprofiles::GreyProfile(1.8)
                             : madeprofiles::RgbProfile(madeprofiles::kProPhoto);
        ASSERT_EQ(Draw(image, 1, 1, 1, Applied()), 1);
        ASSERT_EQ(device.pixels.size(), 4u);
        for (int x = 0; x < 4; ++x) {
            const QVRSColorEntry& e = image.table[static_cast<std::size_t>(x * 60)];
            const madeprofiles::RgbSpace greyAsSrgbPrimaries{
                {0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.3290}, 1.8};
            const auto want = madeprofiles::SrgbOfRgb(
                grey ? greyAsSrgbPrimaries : madeprofiles::kProPhoto, e.c1, e.c2, e.c3);
            const DeviceColor& is = device.pixels[static_cast<std::size_t>(x)].color;
            EXPECT_LE(std::abs(is.red - want[0]), 1) << x;
            EXPECT_LE(std::abs(is.green - want[1]), 1) << x;
            EXPECT_LE(std::abs(is.blue - want[2]), 1) << x;
            EXPECT_EQ(is.black, InksFromLightReference(is.red, is.green, is.blue).black);
        }
    }
}

// Without the option, with a profile equivalent to sRGB, and with one that
// cannot apply, the stored colours are drawn byte for byte; only the last
// says why.
TEST_F(ProfileDrawTest, StoredColoursWhereAProfileChangesNothingOrCannotApply) {
    const fake::Image plain = Rgb(5, 3, {});
    ASSERT_EQ(Draw(plain, 1, 1, 1, readimage::DrawOptions()), 1);
    const std::vector<DrawnPixel> stored = device.pixels;
    std::vector<std::uint8_t> cut = madeprofiles::RgbProfile(madeprofiles::kAdobeRgb);
    cut.resize(200);
    const struct {
        const char* name;
        std::vector<std::uint8_t> profile;
        bool apply;
        const char* detail;
    } cases[] = {
        {"not asked", madeprofiles::RgbProfile(madeprofiles::kAdobeRgb), false, ""},
        {"sRGB", madeprofiles::SrgbProfile(), true, ""},
        {"asked, none", {}, true, ""},
        {"grey on RGB", madeprofiles::GreyProfile(2.2), true,
         "drawn in its stored colours: its colour profile is for GRAY colours, the image's are "
         "RGB"},
        {"cut", cut, true, "drawn in its stored colours: its colour profile cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        readimage::DrawOptions options;
        options.applyProfile = c.apply ? 1 : 0;
        ASSERT_EQ(Draw(Rgb(5, 3, c.profile), 1, 1, 1, options), 1);
        EXPECT_EQ(file.GetLastReason(), readimage::Reason::None);
        EXPECT_EQ(std::string(file.GetLastReasonDetail()).rfind(c.detail, 0), 0u)
            << file.GetLastReasonDetail();
        ASSERT_EQ(device.pixels.size(), stored.size());
        for (std::size_t p = 0; p < stored.size(); ++p) {
            EXPECT_EQ(std::memcmp(&device.pixels[p].color, &stored[p].color, sizeof(DeviceColor)),
                      0)
                << p;
        }
    }
}

}  // namespace
