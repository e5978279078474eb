#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "CountingAllocator.h"
#include "FakeRaster.h"
#include "RecordingDevice.h"
#include "colour/DeviceColour.h"
#include "readimage/ImageFile.h"

namespace {

using fake::Call;
using Calls = std::vector<Call>;
using readimage::colour::InksFromLight;
using readimage::colour::LightFromInks;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Band 1 carries the column and band 2 the row, so every drawn colour says
// which source sample it came from.
fake::Image Located(int width, int height, int bands = 3) {
    fake::Image image;
    image.width = width;
    image.height = height;
    image.rasterCount = bands;
    image.sample = [](int band, int x, int y) {
        return static_cast<std::uint8_t>(band == 1 ? x : band == 2 ? y : 7);
    };
    return image;
}

class DrawTest : public ::testing::Test {
  protected:
    void SetUp() override { fake::Reset(); }
    void TearDown() override {
        counting::Stop();
        EXPECT_EQ(fake::BadCloses(), 0);
        fake::Reset();
    }

    // Draws "img" through DispImg and answers its result.
    int Show(const fake::Image& image, double boxWidth, double boxHeight, double originX = 0,
             double originY = 0, short native = 0) {
        fake::AddFile("img", image);
        return file.DispImg("img", &device, boxWidth, boxHeight, originX, originY, native);
    }

    std::vector<int> Columns(std::size_t row, std::size_t perRow) const {
        std::vector<int> columns;
        for (std::size_t j = 0; j < perRow; ++j) {
            columns.push_back(device.pixels.at(row * perRow + j).color.red);
        }
        return columns;
    }

    CImageFile file;
    RecordingDevice device;
};

struct SampleCase {
    const char* name;
    int width, height;
    double boxWidth, boxHeight, originX;
    double dispWidth, dispHeight;
    std::vector<int> columns;  // source column of each output column
    std::vector<int> rows;     // source row of each output row
};

// Every output row reads its source row anew, one read per band, and
// every output pixel comes from the nearest sample, rounded half up.
TEST_F(DrawTest, NearestSamplesRoundHalfUpAndClampAtTheLast) {
    const SampleCase cases[] = {
        // Equal ratios: colScale = rowScale = 0.5; j = 5 and i = 3 clamp.
        {"3 x 2 up to 6 x 4", 3, 2, 6, 4, 0, 6, 4, {0, 1, 1, 2, 2, 2}, {0, 1, 1, 1}},
        // Width 4.5 draws 5 columns, the last ending at originX + 5.
        {"9 x 2 into 4.5 x 1", 9, 2, 4.5, 1, 2, 4.5, 1, {0, 2, 4, 6, 8}, {0}},
        // The width limits: colScale 7/3 gives trunc(2.83) and trunc(5.17).
        {"7 x 1 into 3 x 10", 7, 1, 3, 10, 0, 3, 3.0 / 7.0, {0, 2, 5}, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        device.pixels.clear();
        ASSERT_EQ(Show(Located(c.width, c.height), c.boxWidth, c.boxHeight, c.originX), 1);
        EXPECT_EQ(file.GetDispWidth(), c.dispWidth);
        EXPECT_DOUBLE_EQ(file.GetDispHeight(), c.dispHeight);
        const std::size_t perRow = c.columns.size();
        ASSERT_EQ(device.pixels.size(), perRow * c.rows.size());
        EXPECT_EQ(device.faults, 0);
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(Columns(i, perRow), c.columns) << "row " << i;
            EXPECT_EQ(device.pixels[i * perRow].color.green, c.rows[i]) << "row " << i;
        }
        EXPECT_EQ(device.pixels.back().segment.x2, c.originX + static_cast<double>(perRow));
        EXPECT_EQ(fake::CountCalls("rsmRasterIO"), static_cast<int>(3 * c.rows.size()));
    }
}

TEST_F(DrawTest, RowsRunDownFromTheTopOfTheArea) {
    ASSERT_EQ(Show(Located(1, 4), 1, 4, 0, 10), 1);
    std::vector<double> ys;
    for (const auto& p : device.pixels) {
        EXPECT_EQ(p.segment.y1, p.segment.y2);
        ys.push_back(p.segment.y1);
    }
    EXPECT_EQ(ys, (std::vector<double>{14, 13, 12, 11}));
}

TEST_F(DrawTest, NativeSizeCallSequence) {
    fake::Image image = Located(3, 2);
    ASSERT_EQ(Show(image, 1, 1, 10, 20, 1), 1);
    EXPECT_EQ(file.GetDispWidth(), 3);
    EXPECT_EQ(file.GetDispHeight(), 2);
    Calls expected = {{"rsmRegister"},       {"rsmOpen", {0, 0, 1}, "img"}, {"rsmGetRasterYSize"},
                      {"rsmGetRasterXSize"}, {"rsmGetDatasetType"},         {"rsmGetRasterCount"}};
    for (long long row = 0; row < 2; ++row) {
        for (long long band = 1; band <= 3; ++band) {
            expected.push_back({"rsmGetRasterBand", {band}});
            // band, read, window 0 row 3 x 1, buffer 3 x 1 of bytes, packed
            expected.push_back({"rsmRasterIO", {band, 0, 0, row, 3, 1, 3, 1, 1, 0, 0}});
        }
    }
    expected.push_back({"rsmClose"});
    EXPECT_EQ(fake::Calls(), expected);

    const Segment segments[] = {{10, 22, 11, 22}, {11, 22, 12, 22}, {12, 22, 13, 22},
                                {10, 21, 11, 21}, {11, 21, 12, 21}, {12, 21, 13, 21}};
    ASSERT_EQ(device.pixels.size(), 6u);
    EXPECT_EQ(device.faults, 0);
    for (std::size_t k = 0; k < 6; ++k) {
        const auto& s = device.pixels[k].segment;
        EXPECT_EQ(s.x1, segments[k].x1);
        EXPECT_EQ(s.y1, segments[k].y1);
        EXPECT_EQ(s.x2, segments[k].x2);
        EXPECT_EQ(s.y2, segments[k].y2);
        const int x = static_cast<int>(k % 3), y = static_cast<int>(k / 3);
        EXPECT_TRUE(SameColour(device.pixels[k].color,
                               InksFromLight(static_cast<std::uint8_t>(x),
                                             static_cast<std::uint8_t>(y), std::uint8_t{7})));
    }
}

TEST_F(DrawTest, CoordinatesAreFormedInDouble) {
    ASSERT_EQ(Show(Located(4, 2), 1, 1, 0.1, 0.3, 1), 1);
    ASSERT_EQ(device.pixels.size(), 8u);
    for (std::size_t k = 0; k < 8; ++k) {
        const double x1 = 0.1 + static_cast<double>(k % 4);
        const double y = (0.3 + 2.0) - static_cast<double>(k / 4);
        EXPECT_EQ(device.pixels[k].segment.x1, x1);
        EXPECT_EQ(device.pixels[k].segment.x2, x1 + 1);
        EXPECT_EQ(device.pixels[k].segment.y1, y);
    }
}

struct FitCase {
    int width, height;
    double boxWidth, boxHeight;
    double dispWidth, dispHeight;
};

TEST_F(DrawTest, FitKeepsTheAspectOnBothBranchesAndOnEquality) {
    const FitCase cases[] = {
        {200, 100, 100, 100, 100, 50},  // width limits
        {100, 200, 100, 100, 50, 100},  // height limits
        {100, 100, 50, 50, 50, 50},     // equal: width recomputed from s
        {3, 3, 0.3, 0.3, 3 * (0.3 / 3), 0.3}, {7, 3, 1000, 1000, 1000, 3 * (1000.0 / 7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        fake::Reset();
        device.pixels.clear();
        ASSERT_EQ(Show(Located(c.width, c.height), c.boxWidth, c.boxHeight), 1);
        EXPECT_EQ(file.GetDispWidth(), c.dispWidth);
        EXPECT_EQ(file.GetDispHeight(), c.dispHeight);
        EXPECT_EQ(device.pixels.size(),
                  static_cast<std::size_t>(std::ceil(c.dispWidth) * std::ceil(c.dispHeight)));
        EXPECT_EQ(fake::OpenDatasets(), 0);
    }
}

TEST_F(DrawTest, NativeSizeIgnoresTheBoxButNotItsTests) {
    ASSERT_EQ(Show(Located(7, 3), 1, 1000, 0, 0, 1), 1);
    EXPECT_EQ(file.GetDispWidth(), 7);
    EXPECT_EQ(file.GetDispHeight(), 3);
    EXPECT_EQ(device.pixels.size(), 21u);
    EXPECT_EQ(Show(Located(7, 3), 0, 1000, 0, 0, 1), 0);
    // Any value other than 1 fits.
    ASSERT_EQ(Show(Located(7, 3), 14, 1000, 0, 0, 2), 1);
    EXPECT_EQ(file.GetDispWidth(), 14);
}

TEST_F(DrawTest, RefusedArgumentsTouchNoRasterCall) {
    fake::AddFile("img", Located(2, 2));
    struct Case {
        const char* name;
        const char* file;
        DeviceDriver* device;
        double w, h;
        double x = 0, y = 0;
    };
    const Case cases[] = {
        {"zero width", "img", &device, 0, 5},
        {"negative height", "img", &device, 5, -1},
        {"minus infinity", "img", &device, -kInf, 5},
        {"null file", nullptr, &device, 5, 5},
        {"null device", "img", nullptr, 5, 5},
        {"all wrong", nullptr, nullptr, 0, 0},
        // Every coordinate the device would be given is not a number.
        {"NaN origin", "img", &device, 5, 5, kNaN, 0},
        {"infinite origin", "img", &device, 5, 5, 0, -kInf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file.DispImg(c.file, c.device, c.w, c.h, c.x, c.y, 1), 0);
        EXPECT_EQ(file.GetLastReason(), readimage::Reason::ArgumentRefused);
        // The box is stored before any test.
        EXPECT_TRUE(file.GetDispWidth() == c.w);
        EXPECT_TRUE(file.GetDispHeight() == c.h);
    }
    EXPECT_TRUE(fake::Calls().empty());
    EXPECT_TRUE(device.pixels.empty());
}

TEST_F(DrawTest, RejectedImageStaysOpenAndDrawsNothing) {
    fake::Image image = Located(2, 2, 2);
    EXPECT_EQ(Show(image, 5, 5), 0);
    EXPECT_TRUE(device.pixels.empty());
    EXPECT_EQ(fake::OpenDatasets(), 1);
    file.CloseFile();
    EXPECT_EQ(fake::OpenDatasets(), 0);
}

struct SizeCase {
    const char* name;
    int width, height;
    double boxWidth, boxHeight;
    short native;
    int result;
    std::size_t pixels;
};

// Output sizes that cannot be drawn are refused with the file closed; the
// ones that can are drawn from samples inside the image.
TEST_F(DrawTest, ExtremeBoxesNeitherHangNorLeaveTheImage) {
    const SizeCase cases[] = {
        {"NaN height", 2, 2, 4, kNaN, 0, 0, 0},
        {"NaN width is absorbed by the fit", 2, 2, kNaN, 4, 0, 1, 16},
        {"infinite both", 2, 2, kInf, kInf, 0, 0, 0},
        {"infinite width is absorbed", 2, 2, kInf, 4, 0, 1, 16},
        {"2^31", 1, 1, 2147483648.0, 2147483648.0, 0, 0, 0},
        {"just above INT32_MAX", 1, 1, 2147483647.5, 2147483647.5, 0, 0, 0},
        {"denormal", 3, 3, 1e-320, 1e-320, 0, 1, 1},
        {"height underflows to zero", 1000, 1, 5e-324, 5e-324, 0, 1, 0},
        {"infinite box at native size", 2, 2, kInf, kNaN, 1, 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        device.pixels.clear();
        EXPECT_EQ(Show(Located(c.width, c.height), c.boxWidth, c.boxHeight, 0, 0, c.native),
                  c.result);
        EXPECT_EQ(device.pixels.size(), c.pixels);
        for (const auto& p : device.pixels) {
            EXPECT_LT(p.color.red, c.width);
            EXPECT_LT(p.color.green, c.height);
        }
        EXPECT_EQ(fake::OpenDatasets(), 0);
    }
}

TEST_F(DrawTest, PaletteReadsBandOneAndLooksUpEveryPixel) {
    fake::Image image = Located(3, 2, 1);
    image.table = {{10, 20, 30, 255}, {200, 100, 50, 255}, {0, 0, 255, 255}};
    image.sample = [](int, int x, int) { return static_cast<std::uint8_t>(x == 2 ? 9 : x); };
    ASSERT_EQ(Show(image, 6, 4), 1);
    ASSERT_EQ(device.pixels.size(), 24u);
    EXPECT_EQ(fake::CountCalls("rsmDatasetRasterIO"), 4);
    EXPECT_EQ(fake::CountCalls("rsmGetColorEntryAsRGB"), 24);
    EXPECT_EQ(fake::CountCalls("rsmRasterIO"), 0);
    // read, window 0 0 3 x 1, buffer 3 x 1 of bytes, band 1 alone, packed
    EXPECT_EQ(fake::Calls()[8],
              (Call{"rsmDatasetRasterIO", {0, 0, 0, 3, 1, 3, 1, 1, 1, 1, 0, 0, 3}}));
    EXPECT_TRUE(SameColour(device.pixels[0].color, InksFromLight(10, 20, 30)));
    EXPECT_TRUE(SameColour(device.pixels[1].color, InksFromLight(200, 100, 50)));
    // Index 9 lies outside the table: the lookup's zero entry is drawn.
    EXPECT_TRUE(SameColour(device.pixels[5].color, InksFromLight(0, 0, 0)));
}

TEST_F(DrawTest, DamagedTableComponentsFollowTheFormula) {
    fake::Image image = Located(3, 1, 1);
    image.table = {{-5, 300, 1000, 0}, {32767, -32768, 0, 0}, {256, 255, -1, 0}};
    ASSERT_EQ(Show(image, 1, 1, 0, 0, 1), 1);
    ASSERT_EQ(device.pixels.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        const auto& e = image.table[k];
        EXPECT_TRUE(SameColour(device.pixels[k].color,
                               readimage::colour::InksFromLightReference(e.c1, e.c2, e.c3)))
            << k;
    }
}

// Every open is matched by a close once the object is gone, on every path.
TEST_F(DrawTest, EveryPathClosesWhatItOpened) {
    struct Case {
        const char* name;
        int bands;
        bool table;
        double box;
        int failAllocation;
    };
    const Case cases[] = {
        {"drawn", 3, true, 4, -1},
        {"rejected", 2, true, 4, -1},
        {"no colour table", 1, false, 4, -1},
        {"refused size", 3, true, kInf, -1},
        {"no memory", 4, true, 4, 1},
        {"missing file", 0, true, 4, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        if (c.bands > 0) {
            fake::Image image = Located(3, 2, c.bands);
            image.hasTable = c.table;
            fake::AddFile("img", image);
        }
        {
            CImageFile file;
            counting::Start(c.failAllocation);
            file.DispImg("img", &device, c.box, c.box, 0, 0, 0);
            counting::Stop();
            CImageFile copy(file);
            copy.OpenFile("img");
        }
        EXPECT_EQ(fake::OpenDatasets(), 0);
        EXPECT_EQ(fake::BadCloses(), 0);
        EXPECT_EQ(counting::LiveBytes(), 0u);
    }
}

// Accepted means drawable: a palette image without its table is refused by
// OpenFile, and stays open as any refused image does.
TEST_F(DrawTest, PaletteWithoutTableIsRefusedAtOpenAndNeverDrawn) {
    fake::Image image = Located(3, 2, 1);
    image.hasTable = false;
    counting::Start();
    EXPECT_EQ(Show(image, 3, 2), 0);
    counting::Stop();
    EXPECT_EQ(file.GetLastReason(), readimage::Reason::NoColourTable);
    EXPECT_EQ(counting::Allocations(), 0);
    EXPECT_TRUE(device.pixels.empty());
    EXPECT_EQ(fake::CountCalls("rsmDatasetRasterIO"), 0);
    EXPECT_EQ(fake::OpenDatasets(), 1);
    EXPECT_EQ(file.OpenFile("img"), 0);
    EXPECT_EQ(file.GetLastReason(), readimage::Reason::NoColourTable);
    file.CloseFile();
    EXPECT_EQ(fake::OpenDatasets(), 0);
}

TEST_F(DrawTest, CmykReadsFourBandsAndDerivesLight) {
    fake::Image image = Located(2, 1, 4);
    image.sample = [](int band, int x, int) { return static_cast<std::uint8_t>(band * 40 + x); };
    ASSERT_EQ(Show(image, 1, 1, 0, 0, 1), 1);
    ASSERT_EQ(device.pixels.size(), 2u);
    EXPECT_EQ(fake::CountCalls("rsmGetRasterBand"), 4);
    EXPECT_TRUE(SameColour(device.pixels[1].color, LightFromInks(41, 81, 121, 161)));
}

// A row that cannot be read is still drawn, from zeros, and the drawing
// reports the damage: every pixel reaches the device, and the result is 0.
TEST_F(DrawTest, FailedReadsDrawZerosAndAreReported) {
    fake::Image image = Located(3, 2);
    image.failReads = true;
    counting::Start();  // fills new buffers with a non-zero pattern
    EXPECT_EQ(Show(image, 1, 1, 0, 0, 1), 0);
    counting::Stop();
    EXPECT_EQ(file.GetLastReason(), readimage::Reason::Damaged);
    EXPECT_EQ(file.GetFailedRows(), 2);
    EXPECT_EQ(file.GetDecodedFailedRows(), 0);
    ASSERT_EQ(device.pixels.size(), 6u);
    for (const auto& p : device.pixels) {
        EXPECT_TRUE(
            SameColour(p.color, InksFromLight(std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0})));
    }
    EXPECT_EQ(fake::OpenDatasets(), 0);

    // A source row drawn twice (upscaling) counts once; a clean file after
    // it answers 1 and no reason.
    device.pixels.clear();
    EXPECT_EQ(Show(image, 6, 4), 0);
    EXPECT_EQ(file.GetFailedRows(), 2);
    EXPECT_EQ(device.pixels.size(), 24u);
    EXPECT_EQ(Show(Located(3, 2), 6, 4), 1);
    EXPECT_EQ(file.GetLastReason(), readimage::Reason::None);
    EXPECT_EQ(file.GetFailedRows(), 0);
}

// Rows the raster library answers as damaged, their buffers holding what
// the decoder made of them, are drawn from those pixels and counted both as
// failed and as decoded; by area and turned as well.
TEST_F(DrawTest, DamagedReadsDrawWhatTheDecoderMadeOfThem) {
    fake::Image image = Located(3, 4);
    image.sample = [](int band, int x, int y) {
        return static_cast<std::uint8_t>(band * 50 + x * 7 + y * 3);
    };
    image.damagedFrom = 1;
    image.orientation = 6;
    struct Case {
        const char* name;
        readimage::Sampling sampling;
        int applyOrientation;
        double box;
        bool native;
    };
    const Case cases[] = {
        {"native", readimage::Sampling::Nearest, 0, 1, true},
        {"twice as large", readimage::Sampling::Nearest, 0, 8, false},
        {"by area", readimage::Sampling::Area, 0, 4, false},
        {"turned", readimage::Sampling::Nearest, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readimage::DrawOptions options;
        options.sampling = c.sampling;
        options.applyOrientation = c.applyOrientation;
        fake::AddFile("damaged", image);
        device.pixels.clear();
        EXPECT_EQ(file.DispImg("damaged", &device, c.box, c.box, 0, 0, c.native ? 1 : 0, options),
                  0);
        EXPECT_EQ(file.GetLastReason(), readimage::Reason::Damaged);
        EXPECT_EQ(file.GetFailedRows(), 3);
        EXPECT_EQ(file.GetDecodedFailedRows(), 3);
        EXPECT_STREQ(file.GetLastReasonDetail(),
                     "3 of 4 rows are damaged, drawn as the decoder made them out");
        if (c.native && c.applyOrientation == 0) {
            ASSERT_EQ(device.pixels.size(), 12u);
            for (std::size_t i = 0; i < 12; ++i) {
                const int x = static_cast<int>(i % 3);
                const int y = static_cast<int>(i / 3);
                EXPECT_TRUE(SameColour(device.pixels[i].color,
                                       InksFromLight(image.sample(1, x, y), image.sample(2, x, y),
                                                     image.sample(3, x, y))))
                    << x << "," << y;
            }
        }
    }
}

TEST_F(DrawTest, BufferThatCannotBeAllocatedDrawsNothingAndLeaksNothing) {
    // Each array the drawing makes fails in turn.
    counting::Start();
    ASSERT_EQ(Show(Located(3, 2), 1, 1, 0, 0, 1), 1);
    counting::Stop();
    const int arrays = counting::Allocations();
    ASSERT_GT(arrays, 0);
    for (int failing = 0; failing < arrays; ++failing) {
        SCOPED_TRACE(failing);
        fake::Reset();
        device.pixels.clear();
        counting::Start(failing);
        EXPECT_EQ(Show(Located(3, 2), 1, 1, 0, 0, 1), 0);
        counting::Stop();
        EXPECT_EQ(file.GetLastReason(), readimage::Reason::NoMemory);
        EXPECT_TRUE(device.pixels.empty());
        EXPECT_EQ(counting::LiveBytes(), 0u);
        EXPECT_EQ(fake::OpenDatasets(), 0);
    }
}

TEST_F(DrawTest, MemoryIsOneRowPerBandWhateverTheSizes) {
    struct Case {
        int width, height, bands;
        double boxWidth, boxHeight;
        short native;
    };
    const Case cases[] = {
        {40, 100000, 3, 1, 1, 1},    // tall, native
        {40, 100000, 4, 40, 10, 0},  // tall, downscaled
        {5, 3, 1, 5000, 3000, 0},    // small, upscaled a thousandfold
    };
    for (const auto& c : cases) {
        fake::Reset();
        fake::SetRecording(false);
        fake::Image image = Located(c.width, c.height, c.bands);
        image.table.assign(256, QVRSColorEntry{1, 2, 3, 4});
        fake::AddFile("img", image);
        ContractDevice counter;  // counts without keeping anything
        counting::Start();
        ASSERT_EQ(file.DispImg("img", &counter, c.boxWidth, c.boxHeight, 0, 0, c.native), 1);
        counting::Stop();
        EXPECT_EQ(counting::PeakBytes(), static_cast<std::size_t>(c.width) * c.bands);
        EXPECT_EQ(counting::LiveBytes(), 0u);
        EXPECT_EQ(counter.faults, 0);
        EXPECT_EQ(counter.segments, static_cast<long>(std::ceil(file.GetDispWidth())) *
                                        static_cast<long>(std::ceil(file.GetDispHeight())));
    }
}

// A region is drawn as the image would be if it were the whole: its
// samples, placed and fitted alike; rows and columns outside it are not
// read.
TEST_F(DrawTest, ARegionIsDrawnAsIfItWereTheImage) {
    readimage::DrawOptions options;
    options.regionX = 3;
    options.regionY = 2;
    options.regionWidth = 6;
    options.regionHeight = 4;
    fake::AddFile("img", Located(13, 7));
    ASSERT_EQ(file.DispImg("img", &device, 1, 1, 10, 20, 1, options), 1);
    EXPECT_EQ(file.GetDispWidth(), 6);
    EXPECT_EQ(file.GetDispHeight(), 4);
    ASSERT_EQ(device.pixels.size(), 24u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Columns(i, 6), (std::vector<int>{3, 4, 5, 6, 7, 8})) << "row " << i;
        EXPECT_EQ(device.pixels[i * 6].color.green, 2 + static_cast<int>(i));
        EXPECT_EQ(device.pixels[i * 6].segment.x1, 10);
        EXPECT_EQ(device.pixels[i * 6].segment.y1, 24 - static_cast<double>(i));
    }
    std::vector<long long> rowsRead;
    for (const Call& c : fake::Calls()) {
        if (c.name == "rsmRasterIO") {
            EXPECT_EQ(c.args[2], 3);  // xOff
            EXPECT_EQ(c.args[4], 6);  // xSize
            rowsRead.push_back(c.args[3]);
        }
    }
    EXPECT_EQ(rowsRead, (std::vector<long long>{2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5}));

    // Fitted: a 6 x 4 region into 3 x 3 takes every other sample of it.
    device.pixels.clear();
    ASSERT_EQ(file.DispImg("img", &device, 3, 3, 0, 0, 0, options), 1);
    EXPECT_EQ(file.GetDispWidth(), 3);
    EXPECT_EQ(file.GetDispHeight(), 2);
    EXPECT_EQ(Columns(0, 3), (std::vector<int>{3, 5, 7}));
    EXPECT_EQ(device.pixels[3].color.green, 4);

    // Width or height 0 is the whole picture; one past an edge is refused.
    options.regionHeight = 0;
    device.pixels.clear();
    ASSERT_EQ(file.DispImg("img", &device, 1, 1, 0, 0, 1, options), 1);
    EXPECT_EQ(device.pixels.size(), 13u * 7u);
    const int outside[][4] = {{-1, 0, 2, 2}, {0, -1, 2, 2}, {12, 0, 2, 1},
                              {0, 6, 1, 2},  {0, 0, -2, 3}, {0, 0, 14, 7}};
    for (const auto& r : outside) {
        options.regionX = r[0];
        options.regionY = r[1];
        options.regionWidth = r[2];
        options.regionHeight = r[3];
        device.pixels.clear();
        EXPECT_EQ(file.DispImg("img", &device, 1, 1, 0, 0, 1, options), 0);
        EXPECT_EQ(file.GetLastReason(), readimage::Reason::ArgumentRefused);
        EXPECT_NE(std::string(file.GetLastReasonDetail()).find("not within the 13 x 7 picture"),
                  std::string::npos)
            << file.GetLastReasonDetail();
        EXPECT_TRUE(device.pixels.empty());
    }
}

// Drawn smaller by nearest sample, the rows to be read are told to the
// raster library first: exactly those the drawing then reads, in order, the
// region's offset included. Drawn at native size or larger, by area or
// turned, every row is read and nothing is told.
TEST_F(DrawTest, TheRowsDrawnSmallerAreAdvisedBeforeTheyAreRead) {
    struct Case {
        const char* name;
        double box;
        short native;
        int regionY;
        readimage::Sampling sampling;
        int orientation;
        bool advised;
    };
    const Case cases[] = {
        {"3x down", 10, 0, 0, readimage::Sampling::Nearest, 0, true},
        {"a region, 10x down", 3, 0, 5, readimage::Sampling::Nearest, 0, true},
        {"native", 1, 1, 0, readimage::Sampling::Nearest, 0, false},
        {"larger", 100, 0, 0, readimage::Sampling::Nearest, 0, false},
        {"by area", 10, 0, 0, readimage::Sampling::Area, 0, false},
        // Turned, the stored rows some output pixel shows, and only those,
        // are held (by nearest sample): a column of the drawing each for a
        // quarter turn, a row for a half turn.
        {"turned a quarter", 10, 0, 0, readimage::Sampling::Nearest, 6, true},
        {"turned half round", 10, 0, 5, readimage::Sampling::Nearest, 3, true},
        {"turned, by area", 10, 0, 0, readimage::Sampling::Area, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        fake::Image image = Located(30, 30, 3);
        image.orientation = c.orientation;
        fake::AddFile("img", image);
        readimage::DrawOptions options;
        options.regionY = c.regionY;
        options.regionWidth = 30;
        options.regionHeight = 30 - c.regionY;
        options.sampling = c.sampling;
        options.applyOrientation = c.orientation != 0 ? 1 : 0;
        ASSERT_EQ(file.DispImg("img", &device, c.box, c.box, 0, 0, c.native, options), 1);
        std::vector<long long> advised;
        std::vector<long long> read;
        bool readFirst = false;
        for (const Call& call : fake::Calls()) {
            if (call.name == "rsmAdviseRows") {
                EXPECT_TRUE(advised.empty()) << "told twice";
                EXPECT_FALSE(readFirst) << "told after a read";
                advised = call.args;
            } else if (call.name == "rsmRasterIO") {
                readFirst = true;
                if (read.empty() || read.back() != call.args[3]) {
                    read.push_back(call.args[3]);
                }
            }
        }
        ASSERT_FALSE(read.empty());
        if (c.advised) {
            EXPECT_EQ(advised, read);
        } else {
            EXPECT_TRUE(advised.empty());
        }
    }
}

// Progress every 16 output rows and after the last, rising to 1; answering
// 0 cancels: the drawing stops there, answers 0 with Cancelled, the file
// is closed and the object draws again.
TEST_F(DrawTest, ProgressIsToldAndMayCancel) {
    struct Heard {
        std::vector<double> fractions;
        std::size_t stopAt = 0;  // the call that answers 0; 0 for none
    } heard;
    readimage::DrawOptions options;
    options.progressUser = &heard;
    options.progress = [](double fraction, void* user) {
        auto* h = static_cast<Heard*>(user);
        h->fractions.push_back(fraction);
        return h->fractions.size() == h->stopAt ? 0 : 1;
    };
    fake::AddFile("img", Located(5, 40));
    ASSERT_EQ(file.DispImg("img", &device, 1, 1, 0, 0, 1, options), 1);
    EXPECT_EQ(heard.fractions, (std::vector<double>{0.4, 0.8, 1.0}));

    heard = Heard{{}, 2};
    device.pixels.clear();
    EXPECT_EQ(file.DispImg("img", &device, 1, 1, 0, 0, 1, options), 0);
    EXPECT_EQ(file.GetLastReason(), readimage::Reason::Cancelled);
    EXPECT_STREQ(CImageFile::ReasonText(readimage::Reason::Cancelled), "the drawing was cancelled");
    EXPECT_EQ(device.pixels.size(), 32u * 5u);
    EXPECT_FALSE(file.IsOpen());
    // Answering 0 at the end stops nothing: every row is drawn.
    heard = Heard{{}, 3};
    EXPECT_EQ(file.DispImg("img", &device, 1, 1, 0, 0, 1, options), 1);

    // A host built when the options ended before `progress` passes that
    // size: the fields it did not have keep their defaults.
    heard = Heard{{}, 1};
    options.size = offsetof(readimage::DrawOptions, progress);
    EXPECT_EQ(file.DispImg("img", &device, 1, 1, 0, 0, 1, options), 1);
    EXPECT_TRUE(heard.fractions.empty());
}

// By area, a tall picture drawn into a few rows reads thousands of source
// rows for each: the host hears of progress between them too, still rising,
// and can stop the drawing before its first output row.
TEST_F(DrawTest, ProgressIsToldBetweenTheSourceRowsOfAnOutputRow) {
    struct Heard {
        std::vector<double> fractions;
        std::vector<std::size_t> drawnBefore;  // pixels drawn at each call
        std::vector<DrawnPixel>* pixels;
        bool stop = false;
    } heard{{}, {}, &device.pixels};
    readimage::DrawOptions options;
    options.sampling = readimage::Sampling::Area;
    options.progressUser = &heard;
    options.progress = [](double fraction, void* user) {
        auto* h = static_cast<Heard*>(user);
        h->fractions.push_back(fraction);
        h->drawnBefore.push_back(h->pixels->size());
        return h->stop ? 0 : 1;
    };
    fake::AddFile("tall", Located(4, 6000));
    ASSERT_EQ(file.DispImg("tall", &device, 2, 2, 0, 0, 0, options), 1);
    ASSERT_GE(heard.fractions.size(), 4u);
    EXPECT_EQ(heard.drawnBefore.front(), 0u);
    for (std::size_t k = 0; k < heard.fractions.size(); ++k) {
        EXPECT_GT(heard.fractions[k], k == 0 ? 0.0 : heard.fractions[k - 1]) << k;
    }
    EXPECT_EQ(heard.fractions.back(), 1.0);

    heard = Heard{{}, {}, &device.pixels, true};
    device.pixels.clear();
    EXPECT_EQ(file.DispImg("tall", &device, 2, 2, 0, 0, 0, options), 0);
    EXPECT_EQ(file.GetLastReason(), readimage::Reason::Cancelled);
    EXPECT_EQ(heard.fractions.size(), 1u);
    EXPECT_TRUE(device.pixels.empty());
}

// The image OpenFile opened is drawn as DispImg draws its file, from the one
// open: no second open by name, and it stays open for the next drawing.
TEST_F(DrawTest, TheOpenedImageIsDrawnWithoutOpeningItAgain) {
    fake::AddFile("img", Located(6, 4));
    ASSERT_EQ(file.DispImg("img", &device, 3, 3, 1, 2, 0), 1);
    const std::vector<DrawnPixel> byName = device.pixels;
    device.pixels.clear();
    fake::Reset();
    fake::AddFile("img", Located(6, 4));
    ASSERT_EQ(file.OpenFile("img"), 1);
    for (int time = 0; time < 2; ++time) {
        device.pixels.clear();
        ASSERT_EQ(file.DrawOpened(&device, 3, 3, 1, 2, 0), 1);
        ASSERT_EQ(device.pixels.size(), byName.size());
        for (std::size_t i = 0; i < byName.size(); ++i) {
            EXPECT_TRUE(SameColour(device.pixels[i].color, byName[i].color)) << i;
            EXPECT_EQ(device.pixels[i].segment.x1, byName[i].segment.x1) << i;
            EXPECT_EQ(device.pixels[i].segment.y1, byName[i].segment.y1) << i;
        }
        EXPECT_TRUE(file.IsOpen());
    }
    EXPECT_EQ(fake::CountCalls("rsmOpen"), 1);
    EXPECT_EQ(file.GetDispWidth(), 3);

    // Nothing open, a refused image, no device: refused, nothing drawn.
    file.CloseFile();
    device.pixels.clear();
    EXPECT_EQ(file.DrawOpened(&device, 3, 3, 0, 0, 0), 0);
    EXPECT_EQ(file.GetLastReason(), readimage::Reason::ArgumentRefused);
    EXPECT_STREQ(file.GetLastReasonDetail(), "no image is open");
    fake::AddFile("two", Located(2, 2, 2));
    ASSERT_EQ(file.OpenFile("two"), 0);
    EXPECT_EQ(file.DrawOpened(&device, 3, 3, 0, 0, 0), 0);
    EXPECT_EQ(file.GetLastReason(), readimage::Reason::BandCount);
    ASSERT_EQ(file.OpenFile("img"), 1);
    EXPECT_EQ(file.DrawOpened(nullptr, 3, 3, 0, 0, 0), 0);
    EXPECT_EQ(file.GetLastReason(), readimage::Reason::ArgumentRefused);
    EXPECT_TRUE(device.pixels.empty());
}

// Every orientation tag, asked to be applied, on a 3 x 2 picture whose
// samples name their stored column and row: the pixels as shown, written
// out by hand from what each tag means (2 mirrors left to right, 3 turns
// half round, 4 mirrors top to bottom, 5 mirrors about the top-left
// diagonal, 6 is turned a quarter clockwise to be shown, 7 mirrors about
// the other diagonal, 8 is turned anticlockwise).
TEST_F(DrawTest, OrientationTagsAreAppliedWhenAsked) {
    using Shown = std::vector<std::vector<std::pair<int, int>>>;  // rows of (x, y) stored
    const std::pair<int, Shown> tags[] = {
        {1, {{{0, 0}, {1, 0}, {2, 0}}, {{0, 1}, {1, 1}, {2, 1}}}},
        {2, {{{2, 0}, {1, 0}, {0, 0}}, {{2, 1}, {1, 1}, {0, 1}}}},
        {3, {{{2, 1}, {1, 1}, {0, 1}}, {{2, 0}, {1, 0}, {0, 0}}}},
        {4, {{{0, 1}, {1, 1}, {2, 1}}, {{0, 0}, {1, 0}, {2, 0}}}},
        {5, {{{0, 0}, {0, 1}}, {{1, 0}, {1, 1}}, {{2, 0}, {2, 1}}}},
        {6, {{{0, 1}, {0, 0}}, {{1, 1}, {1, 0}}, {{2, 1}, {2, 0}}}},
        {7, {{{2, 1}, {2, 0}}, {{1, 1}, {1, 0}}, {{0, 1}, {0, 0}}}},
        {8, {{{2, 0}, {2, 1}}, {{1, 0}, {1, 1}}, {{0, 0}, {0, 1}}}},
    };
    readimage::DrawOptions options;
    options.applyOrientation = 1;
    for (const auto& tag : tags) {
        SCOPED_TRACE(tag.first);
        fake::Reset();
        fake::Image image = Located(3, 2);
        image.orientation = tag.first;
        fake::AddFile("img", image);
        device.pixels.clear();
        ASSERT_EQ(file.DispImg("img", &device, 1, 1, 0, 0, 1, options), 1);
        const Shown& want = tag.second;
        EXPECT_EQ(file.GetDispWidth(), want[0].size());
        EXPECT_EQ(file.GetDispHeight(), want.size());
        ASSERT_EQ(device.pixels.size(), want.size() * want[0].size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            for (std::size_t j = 0; j < want[i].size(); ++j) {
                const DeviceColor& c = device.pixels[i * want[i].size() + j].color;
                EXPECT_EQ(std::make_pair(int{c.red}, int{c.green}), want[i][j])
                    << "shown " << j << "," << i;
            }
        }
        // Each stored row read once, whatever the turn.
        EXPECT_EQ(fake::CountCalls("rsmRasterIO"), 3 * 2);
        // Not asked: as stored.
        device.pixels.clear();
        ASSERT_EQ(file.DispImg("img", &device, 1, 1, 0, 0, 1), 1);
        EXPECT_EQ(file.GetDispWidth(), 3);
        EXPECT_EQ(device.pixels[1].color.red, 1);
    }

    // A region is taken of the picture as shown: the top row of tag 6.
    fake::Reset();
    fake::Image turned = Located(3, 2);
    turned.orientation = 6;
    fake::AddFile("img", turned);
    ASSERT_EQ(file.OpenFile("img"), 1);
    EXPECT_EQ(file.GetShownOrientation(options), 6);
    EXPECT_EQ(file.GetShownOrientation(readimage::DrawOptions()), 1);  // not asked
    options.regionWidth = 2;
    options.regionHeight = 1;
    device.pixels.clear();
    ASSERT_EQ(file.DispImg("img", &device, 1, 1, 0, 0, 1, options), 1);
    ASSERT_EQ(device.pixels.size(), 2u);
    EXPECT_EQ(device.pixels[0].color.red, 0);
    EXPECT_EQ(device.pixels[0].color.green, 1);
    EXPECT_EQ(device.pixels[1].color.green, 0);
    // What the drawing takes, asked first: the picture as shown, the region.
    readimage::Picture picture{};
    ASSERT_EQ(file.OpenFile("img"), 1);
    EXPECT_EQ(file.GetPicture(options, &picture), 1);
    EXPECT_EQ(picture.orientation, 6);
    EXPECT_EQ(std::make_pair(picture.shownWidth, picture.shownHeight), std::make_pair(2, 3));
    EXPECT_EQ(std::make_pair(picture.regionWidth, picture.regionHeight), std::make_pair(2, 1));
    EXPECT_EQ(file.GetPicture(readimage::DrawOptions(), &picture), 1);  // not turned, whole
    EXPECT_EQ(std::make_pair(picture.regionWidth, picture.regionHeight), std::make_pair(3, 2));
    options.regionWidth = 3;  // as shown, the picture is 2 wide
    EXPECT_EQ(file.GetPicture(options, &picture), 0);
    EXPECT_EQ(std::make_pair(picture.shownWidth, picture.shownHeight), std::make_pair(2, 3));
    EXPECT_EQ(file.DispImg("img", &device, 1, 1, 0, 0, 1, options), 0);
    EXPECT_EQ(file.GetLastReason(), readimage::Reason::ArgumentRefused);

    // Beyond what a turn may hold (10000 x 9000 x 3 bytes): as stored, and
    // said so.
    fake::Reset();
    fake::Image large = Located(10000, 9000);
    large.orientation = 6;
    fake::AddFile("img", large);
    options.regionX = 0;
    options.regionY = 0;
    options.regionWidth = 1;
    options.regionHeight = 1;
    device.pixels.clear();
    ASSERT_EQ(file.OpenFile("img"), 1);
    EXPECT_EQ(file.GetShownOrientation(options), 1);
    ASSERT_EQ(file.DispImg("img", &device, 1, 1, 0, 0, 1, options), 1);
    ASSERT_EQ(device.pixels.size(), 1u);
    EXPECT_EQ(device.pixels[0].color.green, 0);  // stored row 0, not 8999
    EXPECT_NE(std::string(file.GetLastReasonDetail()).find("drawn as stored"), std::string::npos);
}

// Area sampling: each output pixel the mean of the source pixels it covers,
// each weighted by the part covered, computed here over every source pixel
// from the overlap of its square with the output pixel's (not from the
// drawing's spans); in light for RGB and palette, in inks for CMYK. At a
// whole factor that is the plain block mean.
TEST_F(DrawTest, AreaSamplingIsTheCoveredAreaMean) {
    const auto sample = [](int band, int x, int y) {
        return static_cast<std::uint8_t>((x * 73 + y * 151 + band * 29 + x * y * 7) % 256);
    };
    struct Case {
        const char* name;
        int width, height, bands;
        double boxWidth, boxHeight;
        short native;
    };
    const Case cases[] = {
        {"RGB, a whole factor", 12, 8, 3, 3, 2, 0},
        {"RGB, 2.5 each way", 10, 10, 3, 4, 4, 0},
        {"RGB, a fractional last row", 10, 7, 3, 4, 4, 0},
        {"inks, 3 across and 2.5 down", 9, 5, 4, 3, 3, 0},
        {"palette, 2.5", 5, 5, 1, 2, 2, 0},
        {"RGB, upscaled 2.5 times", 2, 2, 3, 5, 5, 0},
        {"RGB, native", 4, 3, 3, 1, 1, 1},
    };
    std::vector<QVRSColorEntry> table;
    for (short n = 0; n < 256; ++n) {
        table.push_back({n, static_cast<short>(255 - n), static_cast<short>(n * 3 % 256), 255});
    }
    readimage::DrawOptions options;
    options.sampling = readimage::Sampling::Area;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Reset();
        fake::Image image;
        image.width = c.width;
        image.height = c.height;
        image.rasterCount = c.bands;
        image.sample = sample;
        image.table = table;
        fake::AddFile("img", image);
        device.pixels.clear();
        ASSERT_EQ(file.DispImg("img", &device, c.boxWidth, c.boxHeight, 0, 0, c.native, options),
                  1);
        const int outWidth = static_cast<int>(std::ceil(file.GetDispWidth()));
        const int outHeight = static_cast<int>(std::ceil(file.GetDispHeight()));
        ASSERT_EQ(device.pixels.size(), static_cast<std::size_t>(outWidth * outHeight));
        const double sx = c.width / file.GetDispWidth();
        const double sy = c.height / file.GetDispHeight();
        // The part of source sample p's unit square within output cell q.
        const auto overlap = [](int p, int q, double scale, int count) {
            const double to = std::min({p + 1.0, (q + 1) * scale, double(count)});
            return std::max(0.0, to - std::max(double(p), q * scale));
        };
        const int channels = c.bands == 4 ? 4 : 3;
        for (int i = 0; i < outHeight; ++i) {
            for (int j = 0; j < outWidth; ++j) {
                double sums[4] = {};
                double area = 0;
                for (int y = 0; y < c.height; ++y) {
                    for (int x = 0; x < c.width; ++x) {
                        const double w = overlap(x, j, sx, c.width) * overlap(y, i, sy, c.height);
                        area += w;
                        for (int k = 0; k < channels; ++k) {
                            const int v = c.bands == 1 ? (k == 0   ? table[sample(1, x, y)].c1
                                                          : k == 1 ? table[sample(1, x, y)].c2
                                                                   : table[sample(1, x, y)].c3)
                                                       : sample(k + 1, x, y);
                            sums[k] += w * v;
                        }
                    }
                }
                int m[4];
                for (int k = 0; k < channels; ++k) {
                    m[k] = static_cast<int>(std::floor(sums[k] / area + 0.5));
                }
                const DeviceColor want = channels == 4 ? LightFromInks(m[0], m[1], m[2], m[3])
                                                       : InksFromLight(m[0], m[1], m[2]);
                const DeviceColor& got = device.pixels[i * outWidth + j].color;
                ASSERT_TRUE(SameColour(got, want))
                    << "output " << j << "," << i << ": light " << int{got.red} << " "
                    << int{got.green} << " " << int{got.blue} << ", want " << m[0] << " " << m[1]
                    << " " << m[2];
            }
        }
    }

    // At a whole factor each mean is the block's, in whole numbers; every
    // source row is read once.
    fake::Reset();
    fake::Image block = Located(4, 4);
    block.sample = [](int band, int x, int y) {
        return static_cast<std::uint8_t>(band == 1 ? x * 10 + y : band == 2 ? 255 : 0);
    };
    fake::AddFile("img", block);
    device.pixels.clear();
    ASSERT_EQ(file.DispImg("img", &device, 2, 2, 0, 0, 0, options), 1);
    ASSERT_EQ(device.pixels.size(), 4u);
    // Columns 0-1 rows 0-1: (0 + 1 + 10 + 11) / 4 = 5.5, rounded up.
    EXPECT_EQ(Columns(0, 2), (std::vector<int>{6, 26}));
    EXPECT_EQ(Columns(1, 2), (std::vector<int>{8, 28}));
    EXPECT_EQ(device.pixels[3].color.green, 255);
    EXPECT_EQ(fake::CountCalls("rsmRasterIO"), 4 * 3);
}

// Area sampling still holds a few rows: its memory does not grow with the
// picture's height.
TEST_F(DrawTest, AreaSamplingMemoryIsFlatInHeight) {
    readimage::DrawOptions options;
    options.sampling = readimage::Sampling::Area;
    std::size_t peaks[2] = {};
    const int heights[2] = {1000, 100000};
    for (int n = 0; n < 2; ++n) {
        fake::Reset();
        fake::SetRecording(false);
        fake::AddFile("img", Located(400, heights[n], 4));
        ContractDevice counter;
        counting::Start();
        ASSERT_EQ(file.DispImg("img", &counter, 100, heights[n] / 4.0, 0, 0, 0, options), 1);
        counting::Stop();
        peaks[n] = counting::PeakBytes();
        EXPECT_EQ(counting::LiveBytes(), 0u);
        EXPECT_EQ(counter.faults, 0);
    }
    EXPECT_EQ(peaks[0], peaks[1]);
    EXPECT_LT(peaks[0], 400u * 4u + 100u * 100u);
}

// A host's limits: a picture of more pixels than it accepts is refused and
// closed at open (its size kept), drawn by no later call; its decoding
// budget reaches the raster library's open, and holds a turn's picture.
TEST_F(DrawTest, TheHostsLimitsAreKept) {
    fake::Image image = Located(10, 10);
    image.heldBytes = 5000;
    image.orientation = 6;
    fake::AddFile("img", image);
    readimage::DrawOptions options;
    options.maxPixels = 99;
    EXPECT_EQ(file.DispImg("img", &device, 1, 1, 0, 0, 1, options), 0);
    EXPECT_EQ(file.GetLastReason(), readimage::Reason::TooManyPixels);
    EXPECT_STREQ(file.GetLastReasonDetail(), "10 x 10 pixels; at most 99 are accepted");
    EXPECT_TRUE(device.pixels.empty());
    EXPECT_EQ(file.OpenFile("img", options), 0);
    EXPECT_EQ(file.GetLastReason(), readimage::Reason::TooManyPixels);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetColCount(), 10);
    EXPECT_EQ(file.DrawOpened(&device, 1, 1, 0, 0, 1), 0);
    EXPECT_EQ(file.GetLastReason(), readimage::Reason::ArgumentRefused);
    EXPECT_TRUE(device.pixels.empty());
    options.maxPixels = 100;
    EXPECT_EQ(file.DispImg("img", &device, 1, 1, 0, 0, 1, options), 1);

    // The budget goes to the open only when set: no options, no change.
    fake::Reset();
    fake::AddFile("img", image);
    options = readimage::DrawOptions();
    options.decodingBudget = 4999;
    EXPECT_EQ(file.DispImg("img", &device, 1, 1, 0, 0, 1, options), 0);
    EXPECT_EQ(file.GetLastReason(), readimage::Reason::DecodeTooLarge);
    options.decodingBudget = 5000;
    EXPECT_EQ(file.DispImg("img", &device, 1, 1, 0, 0, 1, options), 1);
    EXPECT_EQ(file.DispImg("img", &device, 1, 1, 0, 0, 1), 1);
    std::vector<std::vector<long long>> opens;
    for (const Call& c : fake::Calls()) {
        if (c.name == "rsmOpen") {
            opens.push_back(c.args);
        }
    }
    EXPECT_EQ(opens, (std::vector<std::vector<long long>>{{0, 4999, 1}, {0, 5000, 1}, {0, 0, 1}}));

    // A turn holds 10 x 10 x 3 bytes: within 300 it is applied, within 299
    // the picture is drawn as stored, and said so.
    image.heldBytes = 0;
    fake::AddFile("img", image);
    options.applyOrientation = 1;
    options.decodingBudget = 300;
    ASSERT_EQ(file.OpenFile("img", options), 1);
    EXPECT_EQ(file.GetShownOrientation(options), 6);
    options.decodingBudget = 299;
    EXPECT_EQ(file.GetShownOrientation(options), 1);
    device.pixels.clear();
    ASSERT_EQ(file.DispImg("img", &device, 1, 1, 0, 0, 1, options), 1);
    EXPECT_EQ(device.pixels[1].color.red, 1);  // stored column 1, not shown
    EXPECT_NE(std::string(file.GetLastReasonDetail()).find("drawn as stored"), std::string::npos);
}

// The page asked goes to the raster library's open (only when it is not
// the first, so that a drawing without it opens as before); one past the
// last is the file's refusal.
TEST_F(DrawTest, ThePageAskedIsOpened) {
    fake::Image image = Located(4, 3);
    image.pages = 3;
    fake::AddFile("img", image);
    readimage::DrawOptions options;
    for (const int page : {0, 1, 3, 4}) {
        options.page = page;
        EXPECT_EQ(file.DispImg("img", &device, 1, 1, 0, 0, 1, options), page <= 3 ? 1 : 0);
    }
    EXPECT_EQ(file.GetLastReason(), readimage::Reason::NoSuchPage);
    EXPECT_STREQ(CImageFile::ReasonText(readimage::Reason::NoSuchPage),
                 "the file has no such page");
    options.page = 2;
    EXPECT_EQ(file.OpenFile("img", options), 1);
    std::vector<long long> pages;
    for (const Call& c : fake::Calls()) {
        if (c.name == "rsmOpen") {
            pages.push_back(c.args[2]);
        }
    }
    EXPECT_EQ(pages, (std::vector<long long>{1, 1, 3, 4, 2}));
}

// Opacity, when asked: each pixel composed over the background, computed
// here in floating point from its definition, inks over the background's
// inks for CMYK; or a clear pixel left undrawn. A palette's opacity is its
// entry's times the alpha band's.
TEST_F(DrawTest, TransparencyIsComposedOrSkippedWhenAsked) {
    const auto over = [](int v, int a, int b) {
        return static_cast<int>(std::lround((v * a + b * (255.0 - a)) / 255.0));
    };
    const auto opacity = [](int x, int y) {
        return static_cast<std::uint8_t>(x == 0 ? 0 : x == 1 ? 255 : (x * 61 + y * 17) % 256);
    };
    const int under[3] = {0x10, 0x80, 0xF0};
    struct Case {
        const char* name;
        int bands;
        bool alphaBand;
    };
    const Case cases[] = {{"RGB", 3, true},
                          {"inks", 4, true},
                          {"palette", 1, false},
                          {"palette, alpha band", 1, true}};
    std::vector<QVRSColorEntry> table;
    for (short n = 0; n < 256; ++n) {
        table.push_back({static_cast<short>(n * 7 % 256), static_cast<short>(255 - n),
                         static_cast<short>(n), static_cast<short>(n * 29 % 256)});
    }
    const auto sample = [](int band, int x, int y) {
        return static_cast<std::uint8_t>(band * 50 + x * 13 + y * 71);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Image image;
        image.width = 7;
        image.height = 3;
        image.rasterCount = c.bands;
        image.sample = sample;
        image.table = table;
        if (c.alphaBand) {
            image.alpha = opacity;
        }
        // Each pixel's channels (light, or inks) and opacity, as stored.
        const auto stored = [&](int x, int y, int v[4]) {
            if (c.bands == 1) {
                const QVRSColorEntry& e = table[sample(1, x, y)];
                v[0] = e.c1;
                v[1] = e.c2;
                v[2] = e.c3;
                return c.alphaBand ? static_cast<int>(std::lround(e.c4 * opacity(x, y) / 255.0))
                                   : int{e.c4};
            }
            for (int k = 0; k < c.bands; ++k) {
                v[k] = sample(k + 1, x, y);
            }
            return int{opacity(x, y)};
        };
        const DeviceColor inksUnder = InksFromLight(under[0], under[1], under[2]);
        const int underInks[4] = {inksUnder.cyan, inksUnder.magenta, inksUnder.yellow,
                                  inksUnder.black};
        for (const auto mode :
             {readimage::Transparency::Composed, readimage::Transparency::Skipped}) {
            fake::Reset();
            fake::AddFile("img", image);
            readimage::DrawOptions options;
            options.transparency = mode;
            options.background = 0x1080F0;
            device.pixels.clear();
            ASSERT_EQ(file.DispImg("img", &device, 1, 1, 0, 0, 1, options), 1);
            std::size_t n = 0;
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < 7; ++x) {
                    int v[4];
                    const int a = stored(x, y, v);
                    if (mode == readimage::Transparency::Skipped && a == 0) {
                        continue;  // no call: the next pixel drawn is the next one shown
                    }
                    ASSERT_LT(n, device.pixels.size());
                    const DrawnPixel& got = device.pixels[n++];
                    EXPECT_EQ(got.segment.x1, x);
                    EXPECT_EQ(got.segment.y1, 3 - y);
                    const bool composed = mode == readimage::Transparency::Composed;
                    for (int k = 0; k < (c.bands == 4 ? 4 : 3); ++k) {
                        v[k] =
                            composed ? over(v[k], a, c.bands == 4 ? underInks[k] : under[k]) : v[k];
                    }
                    const DeviceColor want = c.bands == 4 ? LightFromInks(v[0], v[1], v[2], v[3])
                                                          : InksFromLight(v[0], v[1], v[2]);
                    ASSERT_TRUE(SameColour(got.color, want)) << x << "," << y;
                }
            }
            EXPECT_EQ(n, device.pixels.size());
            EXPECT_EQ(fake::CountCalls("rsmGetAlphaBand"), 1);
        }
    }

    // With area sampling: clear pixels are left out of the means, and an
    // output pixel that covers only clear ones is not drawn.
    fake::Reset();
    fake::Image half = Located(4, 2);
    half.alpha = [](int x, int) { return static_cast<std::uint8_t>(x < 2 || x == 3 ? 0 : 9); };
    fake::AddFile("img", half);
    readimage::DrawOptions options;
    options.transparency = readimage::Transparency::Skipped;
    options.sampling = readimage::Sampling::Area;
    device.pixels.clear();
    ASSERT_EQ(file.DispImg("img", &device, 2, 1, 0, 0, 0, options), 1);
    ASSERT_EQ(device.pixels.size(), 1u);
    EXPECT_EQ(device.pixels[0].segment.x1, 1);
    EXPECT_EQ(device.pixels[0].color.red, 2);    // column 2 alone
    EXPECT_EQ(device.pixels[0].color.green, 1);  // of rows 0 and 1: 0.5 rounded up

    // Not asked: the opacity is not even looked for.
    device.pixels.clear();
    ASSERT_EQ(file.DispImg("img", &device, 1, 1, 0, 0, 1), 1);
    EXPECT_EQ(device.pixels.size(), 8u);
    EXPECT_EQ(fake::CountCalls("rsmGetAlphaBand"), 1);

    // Composed by area: each source pixel composed over the background
    // first (clear ones too, as the background), then the means of those.
    fake::Image graded = Located(4, 2);
    graded.sample = [](int band, int x, int y) {
        return static_cast<std::uint8_t>(40 * band + 30 * x + 50 * y);
    };
    graded.alpha = [](int x, int y) { return static_cast<std::uint8_t>(x * 80 + y * 15); };
    fake::AddFile("graded", graded);
    options.transparency = readimage::Transparency::Composed;
    options.background = 0x1080F0;
    const int background[3] = {0x10, 0x80, 0xF0};
    device.pixels.clear();
    ASSERT_EQ(file.DispImg("graded", &device, 2, 1, 0, 0, 0, options), 1);
    ASSERT_EQ(device.pixels.size(), 2u);
    for (int j = 0; j < 2; ++j) {
        int mean[3];
        for (int k = 0; k < 3; ++k) {
            int sum = 0;
            for (int y = 0; y < 2; ++y) {
                for (int x = 2 * j; x < 2 * j + 2; ++x) {
                    const int a = graded.alpha(x, y);
                    sum += (graded.sample(k + 1, x, y) * a + background[k] * (255 - a) + 127) / 255;
                }
            }
            mean[k] = static_cast<int>(std::floor(sum / 4.0 + 0.5));
        }
        EXPECT_TRUE(SameColour(device.pixels[static_cast<std::size_t>(j)].color,
                               InksFromLight(mean[0], mean[1], mean[2])))
            << "column " << j;
    }
}

}  // namespace
