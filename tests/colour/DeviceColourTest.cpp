/*
 * Checks the conversions between light (red, green, blue) and inks (black, cyan, magenta, yellow)
 * in two steps: hand-worked values pin the formula, then sweeps hold the fast form to the
 * reference form. Light outside the byte range has its expected inks worked out by a separate
 * evaluation here. A result is a whole DeviceColor, so the inks and the light stored beside them
 * are compared together. Worked cases compare text from Show, which makes a failure readable; the
 * sweeps compare with SameColour and build text only for a failure.
 */
#include "colour/DeviceColour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>

#include "SameColour.h"

namespace {

using readimage::colour::InksFromLight;
using readimage::colour::InksFromLightReference;
using readimage::colour::LightFromInks;
using readimage::colour::LightFromInksReference;

// The int conversions matter: a stream prints an 8-bit value as a character, not as a number.
std::string Show(const DeviceColor& c) {
    std::ostringstream out;
    out << "K" << int{c.black} << " C" << int{c.cyan} << " M" << int{c.magenta} << " Y"
        << int{c.yellow} << " R" << int{c.red} << " G" << int{c.green} << " B" << int{c.blue};
    return out.str();
}

// Takes black first, then cyan, magenta, yellow and the light. The casts let the tables use plain
// ints, which a braced initialiser would refuse to narrow.
DeviceColor Record(int k, int c, int m, int y, int r, int g, int b) {
    return DeviceColor{static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(c),
                       static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(y),
                       static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                       static_cast<std::uint8_t>(b)};
}

struct LightCase {
    int r, g, b;
    DeviceColor expected;
};

// Worked values, including the truncation losses (100% gives 254, not 255),
// the black branch with its d = 1 guard, blue kept out of black, and the
// clamps on every ink.
const LightCase kLightCases[] = {
    {255, 255, 255, Record(0, 0, 0, 0, 255, 255, 255)},
    {0, 0, 0, Record(254, 0, 0, 0, 0, 0, 0)},
    {255, 0, 0, Record(0, 0, 254, 254, 255, 0, 0)},
    {0, 255, 0, Record(0, 254, 0, 254, 0, 255, 0)},
    {0, 0, 255, Record(254, 0, 0, 0, 0, 0, 255)},
    {255, 255, 0, Record(0, 0, 0, 254, 255, 255, 0)},
    {128, 128, 128, Record(127, 0, 0, 0, 128, 128, 128)},
    {127, 127, 127, Record(128, 0, 0, 0, 127, 127, 127)},
    {0, 1, 0, Record(254, 254, 0, 254, 0, 1, 0)},
    {30, 20, 10, Record(224, 0, 84, 169, 30, 20, 10)},
    {200, 100, 50, Record(55, 0, 127, 191, 200, 100, 50)},
    {50, 100, 200, Record(155, 127, 0, 0, 50, 100, 200)},
    {100, 100, 255, Record(155, 0, 0, 0, 100, 100, 255)},
    {232, 232, 232, Record(22, 0, 0, 0, 232, 232, 232)},  // m = 23 loses a unit
};

TEST(InksFromLight, WorkedValuesInBothForms) {
    for (const auto& c : kLightCases) {
        SCOPED_TRACE(std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b));
        EXPECT_EQ(Show(InksFromLightReference(c.r, c.g, c.b)), Show(c.expected));
        EXPECT_EQ(Show(InksFromLight(static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g),
                                     static_cast<std::uint8_t>(c.b))),
                  Show(c.expected));
        // Plain ints must give the same answer as bytes; palette components arrive this way in the
        // out-of-range test below.
        EXPECT_EQ(Show(InksFromLight(c.r, c.g, c.b)), Show(c.expected));
    }
}

struct InkCase {
    int c, m, y, k;
    DeviceColor expected;
};

// Black comes last in the input but first in Record. Each light value is 255 less its ink and
// black, and not below 0: cyan 100 with black 100 leaves red 55, while cyan 200 with black 100
// leaves none.
const InkCase kInkCases[] = {
    {0, 0, 0, 0, Record(0, 0, 0, 0, 255, 255, 255)},
    {1, 2, 3, 4, Record(4, 1, 2, 3, 250, 249, 248)},
    {255, 0, 0, 0, Record(0, 255, 0, 0, 0, 255, 255)},
    {100, 50, 0, 100, Record(100, 100, 50, 0, 55, 105, 155)},
    {200, 10, 0, 100, Record(100, 200, 10, 0, 0, 145, 155)},  // sum 300 is no light
    {255, 255, 255, 255, Record(255, 255, 255, 255, 0, 0, 0)},
    {155, 154, 156, 100, Record(100, 155, 154, 156, 0, 1, 0)},  // exactly 255 is no light
};

TEST(LightFromInks, WorkedValuesInBothForms) {
    for (const auto& c : kInkCases) {
        SCOPED_TRACE(std::to_string(c.c) + "," + std::to_string(c.m) + "," + std::to_string(c.y) +
                     "," + std::to_string(c.k));
        const auto C = static_cast<std::uint8_t>(c.c), M = static_cast<std::uint8_t>(c.m),
                   Y = static_cast<std::uint8_t>(c.y), K = static_cast<std::uint8_t>(c.k);
        EXPECT_EQ(Show(LightFromInksReference(C, M, Y, K)), Show(c.expected));
        EXPECT_EQ(Show(LightFromInks(C, M, Y, K)), Show(c.expected));
    }
}

// The tables must reproduce the formula for every light value, and no ink
// derived from light may reach 255.
TEST(InksFromLight, TablesEqualTheFormulaForEveryRgbValue) {
    int mismatches = 0;
    int maxInk = 0;
    for (int r = 0; r < 256; ++r) {
        for (int g = 0; g < 256; ++g) {
            for (int b = 0; b < 256; ++b) {
                const DeviceColor fast =
                    InksFromLight(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                  static_cast<std::uint8_t>(b));
                const DeviceColor slow = InksFromLightReference(r, g, b);
                // The count goes up only on a difference and runs to the end, but just the first
                // five are printed, so a broken table cannot flood the log with up to 16,777,216
                // lines.
                if (!SameColour(fast, slow) && ++mismatches <= 5) {
                    ADD_FAILURE() << r << "," << g << "," << b << ": " << Show(fast) << " vs "
                                  << Show(slow);
                }
                maxInk = std::max(
                    {maxInk, int{slow.black}, int{slow.cyan}, int{slow.magenta}, int{slow.yellow}});
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Equality also demands that 254 is reached, as black does for light 0,0,0. The maximum is
    // taken from the formula alone, which is enough once there are no mismatches.
    EXPECT_EQ(maxInk, 254);
}

// One ink value serves as cyan, magenta and yellow at once, so 65,536 pairs put every ink and
// black combination through all three light values without trying every mixture of inks.
TEST(LightFromInks, FastFormEqualsTheFormulaForEveryInkAndBlack) {
    for (int ink = 0; ink < 256; ++ink) {
        for (int k = 0; k < 256; ++k) {
            const auto i = static_cast<std::uint8_t>(ink), K = static_cast<std::uint8_t>(k);
            ASSERT_TRUE(SameColour(LightFromInks(i, i, i, K), LightFromInksReference(i, i, i, K)))
                << ink << "," << k;
        }
    }
}

// An independent step-by-step evaluation, for inputs the tables don't cover.
DeviceColor Oracle(int R, int G, int B) {
    // Goes through a wide integer because converting an out-of-range double straight to a byte is
    // undefined. The mask then keeps the low eight bits, so 256 becomes 0 and -1 becomes 255.
    const auto byte = [](double v) {
        const double t = std::trunc(v);
        const long long whole = static_cast<long long>(t);
        return static_cast<std::uint8_t>(whole & 0xFF);
    };
    // Black comes from the larger of red and green. For 30,20,10 m is 225, k about 88.24 and d
    // about 11.76; magenta is then (92.16 - 88.24) / 11.76, a third, which lands just under 85 and
    // truncates to 84.
    const int m = std::min(255 - R, 255 - G);
    const double k = m / 2.55;
    double d = 100 - k;
    // Happens when the larger of red and green is 0. Without it cyan for 0,0,0 would be 0 / 0, a
    // NaN that passes the clamp below.
    if (d == 0) {
        d = 1;
    }
    const auto ink = [&](int v) {
        double p = (100 - v / 2.55) - k;
        p = p / d;
        p = p * 100;
        return p < 0 ? 0.0 : p;
    };
    return DeviceColor{byte(k * 2.55),
                       byte(ink(R) * 2.55),
                       byte(ink(G) * 2.55),
                       byte(ink(B) * 2.55),
                       static_cast<std::uint8_t>(R & 0xFF),
                       static_cast<std::uint8_t>(G & 0xFF),
                       static_cast<std::uint8_t>(B & 0xFF)};
}

// Damaged colour tables carry any signed 16-bit value.
TEST(InksFromLight, OutOfRangePaletteComponentsFollowTheFormula) {
    // Every triple of these is tried, 1,728 in all, mixing values below, inside and above the byte
    // range. The light is kept by its low eight bits: 300 is stored as 44.
    const int values[] = {-32768, -30000, -256, -255, -1, 0, 128, 255, 256, 300, 1000, 32767};
    for (int r : values) {
        for (int g : values) {
            for (int b : values) {
                const DeviceColor expected = Oracle(r, g, b);
                ASSERT_TRUE(SameColour(InksFromLight(r, g, b), expected))
                    << r << "," << g << "," << b << ": " << Show(InksFromLight(r, g, b)) << " vs "
                    << Show(expected);
            }
        }
    }
}

}  // namespace
