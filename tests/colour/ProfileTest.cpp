// Conversions by embedded profiles, against sRGB worked in doubles from the
// numbers the test profiles were made of.
#include "colour/Profile.h"

#include <gtest/gtest.h>
#include <algorithm>

#include <cstdlib>
#include <string>
#include <vector>

#include "MadeProfiles.h"

namespace {

using readimage::colour::ProfileTransform;
using readimage::colour::Samples;

// A null answer has two meanings, told apart by `why`: empty where there is nothing to convert,
// words where the profile cannot be used.
std::shared_ptr<const ProfileTransform> For(const std::vector<std::uint8_t>& profile,
                                            Samples samples, std::string* why) {
    return ProfileTransform::For(profile.data(), profile.size(), samples, why);
}

// The levels every channel of a test takes.
const int kLevels[] = {0, 1, 17, 64, 128, 191, 230, 255};

// Compares the transform with the same conversion worked out independently from each space's
// numbers, for spaces both wider than sRGB and sharing its primaries.
TEST(ProfileTest, MatrixProfilesConvertAsTheirPrimariesWhiteAndCurvesSay) {
    const struct {
        const char* name;
        const madeprofiles::RgbSpace& space;
    } cases[] = {{"Adobe RGB", madeprofiles::kAdobeRgb},
                 {"Display P3", madeprofiles::kDisplayP3},
                 {"ProPhoto (D50)", madeprofiles::kProPhoto},
                 {"sRGB's primaries, gamma 2.2", madeprofiles::kSrgbPrimariesGamma22}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        const auto transform = For(madeprofiles::RgbProfile(c.space), Samples::Rgb, &why);
        ASSERT_NE(transform, nullptr) << why;
        // Every combination of the levels, as planes of one row.
        std::vector<std::uint8_t> in;
        for (int r : kLevels) {
            for (int g : kLevels) {
                for (int b : kLevels) {
                    in.insert(in.end(), {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)});
                }
            }
        }
        // Eight levels on three channels give 8 x 8 x 8 = 512 pixels.
        const std::size_t n = in.size() / 3;
        std::vector<std::uint8_t> planes(3 * n), out(3 * n);
        // Convert takes planes, so pixel p's channel k moves from p * 3 + k to k * n + p: green of
        // pixel 2 goes from 7 to 514.
        for (std::size_t p = 0; p < n; ++p) {
            for (int k = 0; k < 3; ++k) {
                planes[k * n + p] = in[p * 3 + k];
            }
        }
        // The planes lie end to end without padding, so the same n serves for all three lengths.
        transform->Convert(planes.data(), n, out.data(), n, n);
        // Only the largest error is kept, so a wrong conversion fails once for its space and not
        // for up to 1536 samples.
        int worst = 0;
        for (std::size_t p = 0; p < n; ++p) {
            const auto want =
                madeprofiles::SrgbOfRgb(c.space, in[p * 3], in[p * 3 + 1], in[p * 3 + 2]);
            for (int k = 0; k < 3; ++k) {
                worst = std::max(worst, std::abs(out[k * n + p] - want[k]));
            }
        }
        EXPECT_LE(worst, 1);
    }
}

TEST(ProfileTest, GreyAndCmykProfilesConvertToSrgb) {
    std::string why;
    const auto grey = For(madeprofiles::GreyProfile(1.8), Samples::Grey, &why);
    ASSERT_NE(grey, nullptr) << why;
    std::uint8_t ramp[256], light[3 * 256];
    for (int v = 0; v < 256; ++v) {
        ramp[v] = static_cast<std::uint8_t>(v);
    }
    grey->Convert(ramp, 256, light, 256, 256);
    // Steps of 5 reach both ends, as 255 is 51 x 5, so black and white are among the 52 greys
    // checked.
    for (int v = 0; v < 256; v += 5) {
        // A neutral: its linear light v^1.8 on each channel.
        const auto want = madeprofiles::SrgbOfRgb(
            madeprofiles::RgbSpace{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.3290}, 1.8},
            v, v, v);
        // One grey plane goes in and three come out, so each output channel is checked against the
        // neutral.
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(light[k * 256 + v], want[k], 1) << v;
        }
    }

    const auto cmyk = For(madeprofiles::CmykProfile(), Samples::Cmyk, &why);
    ASSERT_NE(cmyk, nullptr) << why;
    std::vector<std::uint8_t> inks[4];
    // Gives 4 x 3 x 3 x 3 = 108 pixels, with bare paper and all inks full among them. The ink
    // levels differ from ink to ink, so swapped planes would show.
    for (int c : {0, 64, 191, 255}) {
        for (int m : {0, 128, 255}) {
            for (int y : {0, 100, 255}) {
                for (int k : {0, 80, 255}) {
                    const int v[4] = {c, m, y, k};
                    for (int i = 0; i < 4; ++i) {
                        inks[i].push_back(static_cast<std::uint8_t>(v[i]));
                    }
                }
            }
        }
    }
    const std::size_t n = inks[0].size();
    std::vector<std::uint8_t> planes, out(3 * n);
    for (const auto& ink : inks) {
        // The planes go in the order cyan, magenta, yellow, black, which is also the order the
        // expected value is worked in.
        planes.insert(planes.end(), ink.begin(), ink.end());
    }
    cmyk->Convert(planes.data(), n, out.data(), n, n);
    int worst = 0;
    for (std::size_t p = 0; p < n; ++p) {
        // CmykLab takes inks as fractions from 0 to 1, so 191 becomes about 0.749. The expected
        // colour passes through Lab, unlike the RGB cases.
        const auto want = madeprofiles::SrgbOfLab(madeprofiles::CmykLab(
            inks[0][p] / 255.0, inks[1][p] / 255.0, inks[2][p] / 255.0, inks[3][p] / 255.0));
        for (int k = 0; k < 3; ++k) {
            worst = std::max(worst, std::abs(out[k * n + p] - want[k]));
        }
    }
    EXPECT_LE(worst, 2);
}

TEST(ProfileTest, SrgbItselfConvertsNothingAndIsBuiltOnce) {
    // Starts with text so that the empty string found below proves the call cleared it.
    std::string why = "unset";
    EXPECT_EQ(For(madeprofiles::SrgbProfile(), Samples::Rgb, &why), nullptr);
    EXPECT_EQ(why, "");
    // Linear grey does not follow sRGB's curve, so it does need a transform: a neutral profile
    // alone is not taken for sRGB.
    EXPECT_EQ(For(madeprofiles::GreyProfile(1.0), Samples::Grey, &why) == nullptr, false);

    // A profile met again is the same conversion.
    const std::vector<std::uint8_t> adobe = madeprofiles::RgbProfile(madeprofiles::kAdobeRgb);
    const auto first = For(adobe, Samples::Rgb, &why);
    ASSERT_NE(first, nullptr);
    // The copy has equal bytes at another address, so getting the same pointer shows that profiles
    // are matched by content. `first` keeps the transform alive meanwhile.
    EXPECT_EQ(For(std::vector<std::uint8_t>(adobe), Samples::Rgb, &why), first);
}

TEST(ProfileTest, ProfilesThatCannotApplyAreIgnoredWithWhy) {
    std::vector<std::uint8_t> cut = madeprofiles::RgbProfile(madeprofiles::kAdobeRgb);
    cut.resize(cut.size() / 2);
    // The CMYK profile's table listing a grid of 253 x 253 x 254 x 5 nodes
    // (487 MiB), its values not there: Little CMS would allocate the grid
    // before it found them missing.
    std::vector<std::uint8_t> vast = madeprofiles::CmykProfile();
    const auto table = std::search(vast.begin(), vast.end(), "mAB ", "mAB " + 4) - vast.begin();
    // Also stops the test if the table was not found: the position is then the end of the profile,
    // and the bytes read next would lie beyond it.
    ASSERT_LT(static_cast<std::size_t>(table) + 28, vast.size());
    // The table's grid is found through an offset counted from the table's own start, high byte
    // first: bytes 1 and 44 would mean 256 + 44 = 300.
    const std::size_t grid =
        static_cast<std::size_t>(table) + (std::size_t{vast[table + 26]} << 8 | vast[table + 27]);
    ASSERT_LT(grid + 4, vast.size());
    const std::uint8_t nodes[4] = {253, 253, 254, 5};
    // Only the four counts change, one per ink. The profile keeps its length, so the listed grid
    // is far larger than the bytes that follow it.
    std::copy(nodes, nodes + 4, vast.begin() + static_cast<std::ptrdiff_t>(grid));
    const struct {
        const char* name;
        std::vector<std::uint8_t> profile;
        Samples samples;
        const char* said;
    } cases[] = {
        {"not a profile", std::vector<std::uint8_t>(300, 0x41), Samples::Rgb, "cannot be read"},
        {"cut short", cut, Samples::Rgb, "cannot"},
        {"RGB on CMYK", madeprofiles::RgbProfile(madeprofiles::kAdobeRgb), Samples::Cmyk,
         "for RGB colours, the image's are CMYK"},
        {"grey on RGB", madeprofiles::GreyProfile(2.2), Samples::Rgb,
         "for GRAY colours, the image's are RGB"},
        {"CMYK on grey", madeprofiles::CmykProfile(), Samples::Grey, "for CMYK colours"},
        // Minutes of Little CMS's work each, were they converted.
        {"60,000 matrix steps", madeprofiles::SteppedRgbProfile(60000), Samples::Rgb,
         "too many steps"},
        {"4 grids of 15 inputs", madeprofiles::SteppedRgbProfile(4, true), Samples::Rgb,
         "too many steps"},
        {"a grid of 487 MiB listed", vast, Samples::Cmyk, "lists a table too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        EXPECT_EQ(For(c.profile, c.samples, &why), nullptr);
        // Looks for a fragment and not the full message, so each case pins the cause of the
        // refusal and leaves the rest of the wording free.
        EXPECT_NE(why.find(c.said), std::string::npos) << why;
    }
    // A real table's few steps convert, as one of them alone does.
    std::string why;
    // The other side of the step limit: a profile with eight steps must still be accepted.
    const auto few = For(madeprofiles::SteppedRgbProfile(8), Samples::Rgb, &why);
    ASSERT_NE(few, nullptr) << why;
    const auto one = For(madeprofiles::SteppedRgbProfile(1), Samples::Rgb, &why);
    ASSERT_NE(one, nullptr) << why;
    const std::uint8_t in[6] = {10, 200, 30, 255, 128, 0};
    std::uint8_t viaFew[6], viaOne[6];
    few->ConvertInterleaved(in, viaFew, 2);
    one->ConvertInterleaved(in, viaOne, 2);
    // Compared exactly, without the one-level tolerance used elsewhere, as both results come from
    // the same library and should not drift with the number of steps.
    EXPECT_TRUE(std::equal(viaFew, viaFew + 6, viaOne));
}

TEST(ProfileTest, AProfileDescribesItself) {
    readimage::colour::ProfileFacts facts;
    const std::vector<std::uint8_t> cmyk = madeprofiles::CmykProfile();
    ASSERT_TRUE(readimage::colour::DescribeProfile(cmyk.data(), cmyk.size(), &facts));
    EXPECT_EQ(facts.space, "CMYK");
    const std::vector<std::uint8_t> srgb = madeprofiles::SrgbProfile();
    ASSERT_TRUE(readimage::colour::DescribeProfile(srgb.data(), srgb.size(), &facts));
    EXPECT_EQ(facts.space, "RGB");
    // The description is free text, so only the name within it is required.
    EXPECT_NE(facts.description.find("sRGB"), std::string::npos) << facts.description;
    // At 200 bytes this is longer than an ICC header's 128, so it is refused for what it holds and
    // not merely for being short.
    const std::vector<std::uint8_t> junk(200, 7);
    EXPECT_FALSE(readimage::colour::DescribeProfile(junk.data(), junk.size(), &facts));
}

}  // namespace
