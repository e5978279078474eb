/*
 * Computes all seven bytes of a DeviceColor from either its light or its ink components. The
 * light-to-ink formula runs in percent and is used twice: at compile time to fill kInkTables, and
 * at run time for components outside 0..255, which the tables cannot index.
 */
#include "DeviceColour.h"

#include <cmath>

namespace readimage::colour {
namespace {

constexpr double kPercentPerByte = 2.55;

// Truncates toward zero and keeps the low 8 bits, for any double.
std::uint8_t LowByte(double value) {
    const double whole = std::trunc(value);
    if (whole >= 0.0 && whole < 256.0) {
        return static_cast<std::uint8_t>(whole);
    }
    if (!std::isfinite(whole)) {
        return 0;
    }
    // Wraps as integer narrowing would: 300 gives 44, and -3 gives -3 + 256 = 253.
    double low = std::fmod(whole, 256.0);  // exact
    if (low < 0.0) {
        low += 256.0;
    }
    return static_cast<std::uint8_t>(low);
}

constexpr double BlackPercent(int m) {
    return m / kPercentPerByte;
}

constexpr double InkPercent(int light, double blackPercent) {
    double rest = 100.0 - blackPercent;
    // At m = 255 black is 100 percent and nothing is left to divide by; the 1 avoids 0 / 0, and
    // light 0 then gives ink 0.
    if (rest == 0.0) {
        rest = 1.0;
    }
    const double percent = ((100.0 - light / kPercentPerByte) - blackPercent) / rest * 100.0;
    // Blue plays no part in m, so it can be lighter than black allows; its negative share becomes
    // 0.
    return percent < 0.0 ? 0.0 : percent;
}

// Table values lie in 0..255, so a plain conversion truncates.
constexpr std::uint8_t TableByte(double percent) {
    // Do not round or reorder: 100 * 2.55 falls just below 255 in double arithmetic, so m = 255
    // gives black 254.
    return static_cast<std::uint8_t>(static_cast<int>(percent * kPercentPerByte));
}

constexpr InkTables BuildInkTables() {
    InkTables tables{};
    for (int m = 0; m < 256; ++m) {
        const double k = BlackPercent(m);
        tables.black[m] = TableByte(k);
        for (int v = 0; v < 256; ++v) {
            tables.ink[m][v] = TableByte(InkPercent(v, k));
        }
    }
    return tables;
}

}  // namespace

constexpr InkTables kInkTables = BuildInkTables();

DeviceColor InksFromLightReference(int red, int green, int blue) {
    const int m = (255 - red) < (255 - green) ? (255 - red) : (255 - green);
    const double k = BlackPercent(m);
    return DeviceColor{LowByte(k * kPercentPerByte),
                       LowByte(InkPercent(red, k) * kPercentPerByte),
                       LowByte(InkPercent(green, k) * kPercentPerByte),
                       LowByte(InkPercent(blue, k) * kPercentPerByte),
                       static_cast<std::uint8_t>(red),
                       static_cast<std::uint8_t>(green),
                       static_cast<std::uint8_t>(blue)};
}

DeviceColor LightFromInksReference(std::uint8_t cyan, std::uint8_t magenta, std::uint8_t yellow,
                                   std::uint8_t black) {
    const auto light = [black](int ink) {
        return static_cast<std::uint8_t>(ink + black >= 255 ? 0 : 255 - ink - black);
    };
    return DeviceColor{black, cyan, magenta, yellow, light(cyan), light(magenta), light(yellow)};
}

}  // namespace readimage::colour
