// The C interface against the C++ class: a host written in C (CHost.c)
// draws each case and must make the same calls of the raster library and
// receive the same pixels, result, reason and sizes as CImageFile does.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CHost.h"
#include "FakeRaster.h"
#include "MadeProfiles.h"
#include "RecordingDevice.h"
#include "readimage/ImageFile.h"
#include "readimage/ReadImage.h"

namespace {

// Each sample depends on band, column and row, so a swapped band or a shifted pixel changes the
// values: one column to the right adds 7, one row down adds 3. Sums above 255 wrap in the cast to
// eight bits. Only a one-band image gets a colour table.
fake::Image Varied(int width, int height, int bands, int orientation = 0) {
    fake::Image image;
    image.orientation = orientation;
    image.width = width;
    image.height = height;
    image.rasterCount = bands;
    image.sample = [](int band, int x, int y) {
        return static_cast<std::uint8_t>(band * 50 + x * 7 + y * 3);
    };
    if (bands == 1) {
        for (int i = 0; i < 256; ++i) {
            // The three components run differently, so that exchanging two of them shows: entry
            // 100 is 100, 155, 50. The last component is 255 throughout.
            image.table.push_back(QVRSColorEntry{static_cast<short>(i), static_cast<short>(255 - i),
                                                 static_cast<short>(i / 2), 255});
        }
    }
    return image;
}

// The image is 5 x 4 with three bands. Tests below count on those 20 pixels and on the number of
// pages when they ask for a page past the end.
fake::Image Paged(int pages) {
    fake::Image image = Varied(5, 4, 3);
    image.pages = pages;
    return image;
}

fake::Image Clear(int bands) {
    fake::Image image = Varied(9, 7, bands);
    // Alpha is 0 wherever the column or the row is a multiple of 3, and 99 elsewhere. In the 9 x 7
    // image that leaves 6 x 4 = 24 pixels with alpha 99 and 39 with 0.
    image.alpha = [](int x, int y) { return static_cast<std::uint8_t>(x * y % 3 == 0 ? 0 : 99); };
    // For one band Varied has already filled 256 entries. Without the clear, the new ones would be
    // appended behind them and the indices 0 to 255 would still find the old colours.
    image.table.clear();
    for (short n = 0; n < 256; ++n) {
        // Even entries have alpha 0 and odd ones 200, so a palette image has both clear and partly
        // opaque colours.
        image.table.push_back({n, n, n, static_cast<short>(n % 2 == 0 ? 0 : 200)});
    }
    return image;
}

// One drawing to be made three times: by the class, and by the C host with each of its two ways of
// passing options. The cases are written as positional initialisers, so the order of the members
// here is part of the table.
struct Case {
    const char* name;
    fake::Image image;
    const char* path;  // what is drawn: "img" is the image, anything else missing
    double boxWidth, boxHeight, originX, originY;
    int native;
    // COptions, each field 0 unless given.
    struct Asked {
        // The order is that of COptions: region, stopAt, orientation, area, maxPixels,
        // decodingBudget, page, transparency, background. A case such as {{}, 0, 0, 0, 0, 0, 0, 1,
        // 0x204060} reaches transparency and background only by writing the zeros before them.
        int region[4] = {};
        int stopAt = 0;
        int orientation = 0;
        int area = 0;
        long long maxPixels = 0;
        long long decodingBudget = 0;
        int page = 0;
        int transparency = 0;
        unsigned background = 0;
    } options;
};

class CInterfaceTest : public ::testing::Test {
  protected:
    // The files and the recorded calls of the fake library are shared by all tests, so each starts
    // and ends with none.
    void SetUp() override { fake::Reset(); }
    void TearDown() override { fake::Reset(); }
};

TEST_F(CInterfaceTest, ACHostGetsWhatTheClassGets) {
    fake::Image damaged = Varied(4, 3, 3);
    // Two kinds of damage: here reads fail, while `decoded` below has its damage marked from 1 on.
    // They are separate cases because failed rows and decoded failed rows are counted apart.
    damaged.failReads = true;
    fake::Image decoded = Varied(4, 3, 3);
    decoded.damagedFrom = 1;
    // Several cases sit just beyond a limit. The region outside starts at column 2 and is 8 wide,
    // reaching 10 in an image of 9. The pixel limit of 62 is one less than 9 x 7 = 63, and the
    // budget of 188 is one less than 9 x 7 x 3 = 189.
    const Case cases[] = {
        {"RGB fitted", Varied(5, 3, 3), "img", 10, 4, 2.5, -1, 0, {}},
        {"palette native", Varied(4, 4, 1), "img", 1, 1, 0, 0, 1, {}},
        {"inks fitted, fractional", Varied(3, 5, 4), "img", 7.5, 7.5, 0, 0, 0, {}},
        {"damaged", damaged, "img", 4, 3, 0, 0, 0, {}},
        {"damaged, drawn as decoded", decoded, "img", 4, 3, 0, 0, 0, {}},
        {"two bands: refused", Varied(2, 2, 2), "img", 4, 4, 0, 0, 0, {}},
        {"missing", Varied(2, 2, 3), "other", 4, 4, 0, 0, 0, {}},
        {"no box", Varied(2, 2, 3), "img", 0, 4, 0, 0, 0, {}},
        {"a region, fitted", Varied(9, 7, 3), "img", 5, 5, 1, 1, 0, {{2, 1, 6, 4}, 0, 0, 0}},
        {"a region outside", Varied(9, 7, 3), "img", 5, 5, 1, 1, 0, {{2, 1, 8, 4}, 0, 0, 0}},
        {"cancelled at the second call", Varied(3, 40, 4), "img", 1, 1, 0, 0, 1, {{}, 2, 0, 0}},
        {"turned, a region", Varied(7, 5, 3, 6), "img", 3, 3, 0, 0, 0, {{1, 2, 4, 3}, 0, 1, 0}},
        {"mirrored, palette", Varied(7, 5, 1, 2), "img", 1, 1, 0, 0, 1, {{}, 0, 1, 0}},
        {"area, palette", Varied(9, 7, 1), "img", 4, 4, 0, 0, 0, {{}, 0, 0, 1}},
        {"area, inks, turned", Varied(9, 7, 4, 5), "img", 4, 4, 0, 0, 0, {{}, 0, 1, 1}},
        {"over the host's pixels", Varied(9, 7, 3), "img", 4, 4, 0, 0, 0, {{}, 0, 0, 0, 62}},
        {"page 2 of 2", Paged(2), "img", 4, 4, 0, 0, 0, {{}, 0, 0, 0, 0, 0, 2}},
        {"page 3 of 2", Paged(2), "img", 4, 4, 0, 0, 0, {{}, 0, 0, 0, 0, 0, 3}},
        {"composed, palette", Clear(1), "img", 4, 4, 0, 0, 0, {{}, 0, 0, 0, 0, 0, 0, 1, 0x204060}},
        {"clear skipped, area", Clear(3), "img", 4, 4, 0, 0, 0, {{}, 0, 0, 1, 0, 0, 0, 2}},
        {"turned beyond the budget",
         Varied(9, 7, 3, 6),
         "img",
         4,
         4,
         0,
         0,
         0,
         {{}, 0, 1, 0, 0, 188}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call list has to hold this case alone, since it is compared as a whole.
        fake::Reset();
        fake::AddFile("img", c.image);
        // The image is let go of before the calls are taken, as the C host
        // does: a refused file stays open until then.
        auto file = std::make_unique<CImageFile>();
        RecordingDevice device;
        readimage::DrawOptions options;
        options.regionX = c.options.region[0];
        options.regionY = c.options.region[1];
        options.regionWidth = c.options.region[2];
        options.regionHeight = c.options.region[3];
        options.applyOrientation = c.options.orientation;
        options.sampling =
            c.options.area != 0 ? readimage::Sampling::Area : readimage::Sampling::Nearest;
        options.maxPixels = c.options.maxPixels;
        options.decodingBudget = c.options.decodingBudget;
        options.page = c.options.page;
        // The C interface passes transparency as a plain number, so the cast works only while the
        // enumerators keep the same values as in C.
        options.transparency = static_cast<readimage::Transparency>(c.options.transparency);
        options.background = c.options.background;
        // The same case now in the form the C host takes. Its region is copied element by element
        // because an array cannot initialise another array.
        const COptions asked{
            {c.options.region[0], c.options.region[1], c.options.region[2], c.options.region[3]},
            c.options.stopAt,
            c.options.orientation,
            c.options.area,
            c.options.maxPixels,
            c.options.decodingBudget,
            c.options.page,
            c.options.transparency,
            c.options.background};
        // The counter is declared outside the branch because the options keep its address until
        // DispImg has returned.
        int callsLeft = 0;
        if (c.options.stopAt != 0) {
            callsLeft = c.options.stopAt;
            options.progressUser = &callsLeft;
            options.progress = [](double, void* user) -> int {
                // This counts as Progress in CHost.c does, so both sides are stopped at the same
                // call.
                return --*static_cast<int*>(user) != 0 ? 1 : 0;
            };
        }
        const int classResult = file->DispImg(c.path, &device, c.boxWidth, c.boxHeight, c.originX,
                                              c.originY, static_cast<short>(c.native), options);
        // The answers are put in the C host's own result type for comparison, and read while the
        // object still exists; the next statement destroys it.
        const CResult classSaw{static_cast<int>(file->GetLastReason()),
                               file->GetFailedRows(),
                               file->GetDecodedFailedRows(),
                               file->GetDispWidth(),
                               file->GetDispHeight(),
                               file->IsOpen() ? 1 : 0};
        file.reset();

        // The list is copied, because the resets in the loop below empty the fake's own.
        const std::vector<fake::Call> classCalls = fake::Calls();
        // Both ways of passing options are held against the same class calls, which also shows
        // them equal to each other.
        for (const int viaSetters : {0, 1}) {
            SCOPED_TRACE(viaSetters ? "the riSet functions" : "riDrawOptions");
            // The file must be added again after each reset, or the host would find nothing to
            // open.
            fake::Reset();
            fake::AddFile("img", c.image);
            CRecording recording;
            CResult result;
            const int cResult = CHostDraw(c.path, c.boxWidth, c.boxHeight, c.originX, c.originY,
                                          c.native, &asked, viaSetters, &recording, &result);
            // Comparing the calls as well as the pixels catches a difference that leaves the
            // picture unchanged, such as an extra read or a file opened twice.
            EXPECT_EQ(fake::Calls(), classCalls);
            EXPECT_EQ(cResult, classResult);
            EXPECT_EQ(result.reason, classSaw.reason);
            EXPECT_EQ(result.failedRows, classSaw.failedRows);
            EXPECT_EQ(result.decodedFailedRows, classSaw.decodedFailedRows);
            EXPECT_EQ(result.dispWidth, classSaw.dispWidth);
            EXPECT_EQ(result.dispHeight, classSaw.dispHeight);
            EXPECT_EQ(result.open, classSaw.open);
            // A failed allocation in the host would otherwise look like a library that drew too
            // few pixels.
            EXPECT_EQ(recording.lost, 0);
            // One colour must be set for each pixel drawn; a repeated or skipped SetColor shows
            // here even when the pixels match.
            EXPECT_EQ(recording.colorsSet, static_cast<int>(device.pixels.size()));
            // The sizes are asserted, not just expected, because the loop indexes both lists by
            // the same number.
            ASSERT_EQ(recording.count, device.pixels.size());
            for (std::size_t i = 0; i < recording.count; ++i) {
                const CPixel& p = recording.pixels[i];
                const DrawnPixel& q = device.pixels[i];
                // The colours come from two separately declared interfaces and are compared byte
                // for byte. The coordinates below are compared without a tolerance, as both sides
                // should have done the same arithmetic.
                ASSERT_EQ(std::memcmp(&p.color, &q.color, sizeof p.color), 0) << "pixel " << i;
                ASSERT_EQ(p.x1, q.segment.x1) << "pixel " << i;
                ASSERT_EQ(p.y1, q.segment.y1) << "pixel " << i;
                ASSERT_EQ(p.x2, q.segment.x2) << "pixel " << i;
                ASSERT_EQ(p.y2, q.segment.y2) << "pixel " << i;
            }
            CHostFree(&recording);
        }
    }
}

// riDrawOptions hold for their call alone; a host of an older header keeps
// the defaults of the fields it lacks; what the library cannot read is
// refused, not guessed.
TEST_F(CInterfaceTest, OptionsHoldForTheirCallAndAreCheckedBySize) {
    fake::AddFile("img", Paged(2));
    riImage* image = riCreate();
    ASSERT_NE(image, nullptr);
    riDrawOptions third;
    riDrawOptionsInit(&third);
    EXPECT_EQ(third.size, sizeof third);
    // One past the last page of this two-page file, so that the option has a visible effect: the
    // open fails exactly when the field is read.
    third.page = 3;
    EXPECT_EQ(riOpenFileEx(image, "img", &third), 0);
    EXPECT_EQ(riGetLastReason(image), static_cast<int>(readimage::Reason::NoSuchPage));
    EXPECT_EQ(riOpenFileEx(image, "img", nullptr), 1);  // the defaults: the first page
    EXPECT_EQ(riOpenFile(image, "img"), 1);             // nor were they kept for it
    // Built before `page` was: the page asked is not read.
    riDrawOptions older = third;
    // The size now ends just before `page`, which still holds 3. Were the field read, the open
    // would fail with NoSuchPage as above; success shows the default was taken.
    older.size = static_cast<unsigned>(offsetof(riDrawOptions, page));
    EXPECT_EQ(riOpenFileEx(image, "img", &older), 1);
    // The host's limits hold for the open too.
    fake::Image held = Varied(6, 4, 3);
    // The image is said to hold 1 << 20 bytes, so that a budget can be set below that while the
    // pixel count stays small.
    held.heldBytes = 1 << 20;
    fake::AddFile("held", held);
    riDrawOptions limited;
    riDrawOptionsInit(&limited);
    // The image has 6 x 4 = 24 pixels. A limit of 23 refuses it and 24 accepts it, so the limit
    // itself is still allowed.
    limited.maxPixels = 23;
    EXPECT_EQ(riOpenFileEx(image, "held", &limited), 0);
    EXPECT_EQ(riGetLastReason(image), static_cast<int>(readimage::Reason::TooManyPixels));
    limited.maxPixels = 24;
    EXPECT_EQ(riOpenFileEx(image, "held", &limited), 1);
    // Half of the bytes held. The pixel limit is still the 24 that has just passed, so only the
    // budget can be the reason for this refusal.
    limited.decodingBudget = 1 << 19;
    EXPECT_EQ(riOpenFileEx(image, "held", &limited), 0);
    EXPECT_EQ(riGetLastReason(image), static_cast<int>(readimage::Reason::DecodeTooLarge));
    // Without options the same file opens again: neither limit has stayed with the image.
    EXPECT_EQ(riOpenFileEx(image, "held", nullptr), 1);

    // Lambdas without captures convert to the plain function pointers a riDevice holds. This
    // device accepts everything and keeps nothing.
    const riDevice counting{nullptr, [](void*, const riColor*) { return 1; },
                            [](void*, double, double, double, double) { return 1; }};
    struct Refusal {
        const char* what;
        riDrawOptions options;
    };
    // The braces zero every field, `size` included, as a host that forgot riDrawOptionsInit might.
    // Page 2 exists, so the missing size is the only thing to refuse.
    riDrawOptions unset{};
    unset.page = 2;
    // Starting from `older`, the full size is restored and the page set to one that exists, which
    // leaves sampling 3 as the single wrong field.
    riDrawOptions sampling = older;
    sampling.size = sizeof sampling;
    sampling.page = 1;
    sampling.sampling = 3;
    riDrawOptions transparency = sampling;
    // Sampling goes back to an accepted value for the same reason: only the transparency may cause
    // this refusal.
    transparency.sampling = 1;
    transparency.transparency = -1;
    for (const Refusal& r : {Refusal{"size not set", unset}, Refusal{"sampling 3", sampling},
                             Refusal{"transparency -1", transparency}}) {
        SCOPED_TRACE(r.what);
        // Each bad set of options goes through all three functions that take one, since each could
        // check them or forget to.
        EXPECT_EQ(riOpenFileEx(image, "img", &r.options), 0);
        EXPECT_EQ(riGetLastReason(image), static_cast<int>(readimage::Reason::ArgumentRefused));
        EXPECT_EQ(riDispImgEx(image, "img", &counting, 4, 4, 0, 0, 0, &r.options), 0);
        EXPECT_EQ(riDrawOpenedEx(image, &counting, 4, 4, 0, 0, 0, &r.options), 0);
        EXPECT_EQ(riGetLastReason(image), static_cast<int>(readimage::Reason::ArgumentRefused));
    }
    riDestroy(image);
    // After this many refused and repeated opens, destroying the image must leave no dataset
    // behind.
    EXPECT_EQ(fake::OpenDatasets(), 0);
}

// A C host learns of the profile and draws with it as the class does.
TEST_F(CInterfaceTest, AProfileIsSeenAndAppliedAsTheClassDoes) {
    fake::Image tagged = Varied(6, 3, 3);
    tagged.profile = madeprofiles::RgbProfile(madeprofiles::kDisplayP3);
    fake::AddFile("img", tagged);
    riImage* image = riCreate();
    riProfileInfo c{};
    // The structure is valid here, so the 0 can only come from there being no open file.
    EXPECT_EQ(riGetProfileInfo(image, &c), 0);  // nothing open
    ASSERT_EQ(riOpenFile(image, "img"), 1);
    ASSERT_EQ(riGetProfileInfo(image, &c), 1);
    CImageFile file;
    ASSERT_EQ(file.OpenFile("img"), 1);
    readimage::ProfileInfo cpp;
    ASSERT_EQ(file.GetProfileInfo(&cpp), 1);
    // The class is asked as well as the constant: the first check fixes the meaning of the number,
    // the second that both interfaces agree on it.
    EXPECT_EQ(c.use, static_cast<int>(readimage::ProfileUse::Applied));
    EXPECT_EQ(c.use, static_cast<int>(cpp.use));
    // The size reported is that of the profile given to the fake, unchanged by the reading of it.
    EXPECT_EQ(c.bytes, tagged.profile.size());
    EXPECT_STREQ(c.space, "RGB");
    EXPECT_STREQ(c.description, cpp.description);

    std::vector<riColor> drawn;
    // Each SetColor appends its colour to `drawn`, and the line function only answers 1, so the
    // vector holds the colours in drawing order.
    const riDevice recording{&drawn,
                             [](void* user, const riColor* colour) {
                                 static_cast<std::vector<riColor>*>(user)->push_back(*colour);
                                 return 1;
                             },
                             [](void*, double, double, double, double) { return 1; }};
    riDrawOptions options;
    riDrawOptionsInit(&options);
    // A host that does not ask for the profile must get the raw colours, so the default is checked
    // before it is changed.
    EXPECT_EQ(options.applyProfile, 0);
    options.applyProfile = 1;
    ASSERT_EQ(riDrawOpenedEx(image, &recording, 6, 3, 0, 0, 1, &options), 1);
    RecordingDevice device;
    readimage::DrawOptions applied;
    applied.applyProfile = 1;
    ASSERT_EQ(file.DrawOpened(&device, 6, 3, 0, 0, 1, applied), 1);
    // Asserted before the loop, which uses one index for both lists.
    ASSERT_EQ(drawn.size(), device.pixels.size());
    for (std::size_t p = 0; p < drawn.size(); ++p) {
        EXPECT_EQ(std::memcmp(&drawn[p], &device.pixels[p].color, sizeof drawn[p]), 0) << p;
    }
    riDestroy(image);
}

// What a careless or hostile C host may pass or do: each answered as the
// header says, nothing drawn outside the image, nothing left open.
TEST_F(CInterfaceTest, ExtremeArgumentsAndCallsBackIntoTheImageAreAnswered) {
    fake::AddFile("img", Paged(2));  // 5 x 4
    riImage* image = riCreate();
    ASSERT_NE(image, nullptr);
    // The state the device callbacks share. `image` lets a callback call back into the library,
    // and `calledBack` starts at -1 to tell a callback that never ran from one whose calls all
    // answered 0.
    struct Host {
        riImage* image;
        long lines = 0;
        int calledBack = -1;
    } host{image};
    const riDevice counting{&host, [](void*, const riColor*) { return 1; },
                            [](void* user, double, double, double, double) {
                                ++static_cast<Host*>(user)->lines;
                                return 1;
                            }};

    // The second region is too wide without overflowing an int, as 0 + INT_MAX still fits; the
    // third, at column 1, would overflow if the sum were taken in int. The others try both
    // extremes for position and size.
    const int regions[][4] = {{INT_MAX, INT_MAX, INT_MAX, INT_MAX},
                              {0, 0, INT_MAX, 1},
                              {1, 0, INT_MAX, 1},
                              {INT_MIN, INT_MIN, 1, 1},
                              {0, 0, INT_MIN, INT_MIN}};
    for (const auto& r : regions) {
        SCOPED_TRACE(testing::Message() << r[0] << "," << r[1] << " " << r[2] << " x " << r[3]);
        riSetRegion(image, r[0], r[1], r[2], r[3]);
        EXPECT_EQ(riDispImg(image, "img", &counting, 10, 10, 0, 0, 1), 0);
        EXPECT_EQ(riGetLastReason(image), static_cast<int>(readimage::Reason::ArgumentRefused));
    }
    // The count runs over all five regions, so not one of them drew even a single line.
    EXPECT_EQ(host.lines, 0);
    // Settings stay with the image. The last bad region has to be taken back, or it would be
    // refused before the page is looked at.
    riSetRegion(image, 0, 0, 0, 0);
    riSetPage(image, INT_MAX);
    EXPECT_EQ(riDispImg(image, "img", &counting, 10, 10, 0, 0, 1), 0);
    EXPECT_EQ(riGetLastReason(image), static_cast<int>(readimage::Reason::NoSuchPage));
    riSetPage(image, 1);
    // The largest limits must simply allow everything; a calculation that overflowed with them
    // would refuse this drawing.
    riSetLimits(image, LLONG_MAX, LLONG_MAX);
    EXPECT_EQ(riDispImg(image, "img", &counting, 10, 10, 0, 0, 1), 1);
    // A limit of one pixel against the image's 20.
    riSetLimits(image, 1, 0);
    EXPECT_EQ(riDispImg(image, "img", &counting, 10, 10, 0, 0, 1), 0);
    EXPECT_EQ(riGetLastReason(image), static_cast<int>(readimage::Reason::TooManyPixels));
    // The limits are put back to 0 so that the not-a-number origin is all that is left to refuse.
    riSetLimits(image, 0, 0);
    EXPECT_EQ(riDispImg(image, "img", &counting, 10, 10, NAN, 0, 1), 0);
    EXPECT_EQ(riGetLastReason(image), static_cast<int>(readimage::Reason::ArgumentRefused));
    // Options of a newer header: the fields this one knows are read.
    riDrawOptions newer;
    riDrawOptionsInit(&newer);
    newer.size = 0xFFFFFFFFu;
    // Page 3 is used as evidence again: NoSuchPage shows that the field was read although the size
    // is far larger than the structure.
    newer.page = 3;
    EXPECT_EQ(riOpenFileEx(image, "img", &newer), 0);
    EXPECT_EQ(riGetLastReason(image), static_cast<int>(readimage::Reason::NoSuchPage));

    // A file is opened first, so that the answers below are due to the null pointers and not to a
    // closed image.
    ASSERT_EQ(riOpenFile(image, "img"), 1);
    EXPECT_EQ(riGetFileFacts(image, nullptr), 0);
    EXPECT_EQ(riGetProfileInfo(image, nullptr), 0);
    EXPECT_EQ(riGetExif(image, nullptr), nullptr);
    // Values on both sides of the valid range, including the two where adding or subtracting 1
    // would overflow.
    for (int index : {-1, INT_MIN, INT_MAX}) {
        EXPECT_EQ(riFormatInfo(index), nullptr) << index;
    }
    for (int reason : {INT_MIN, INT_MAX}) {
        EXPECT_STREQ(riReasonText(reason), CImageFile::ReasonText(readimage::Reason::Unknown));
    }

    // A device that draws, closes and opens the same image mid-drawing: the
    // drawing finishes on the image it started with, every pixel drawn.
    const riDevice callingBack{
        &host, [](void*, const riColor*) { return 1; },
        [](void* user, double, double, double, double) {
            Host& h = *static_cast<Host*>(user);
            // The test is for equality, so it is true once in a drawing of 20 lines and the nested
            // calls are not repeated.
            if (++h.lines == 5) {
                // The nested drawing gets a device of its own. With `callingBack` it would add to
                // `lines` and spoil the count checked below.
                const riDevice quiet{nullptr, [](void*, const riColor*) { return 1; },
                                     [](void*, double, double, double, double) { return 1; }};
                // Each of the three calls answers 1 on success, so a sum of 3 means that all of
                // them worked.
                h.calledBack = riDispImg(h.image, "img", &quiet, 2, 2, 0, 0, 0) +
                               riCloseFile(h.image) + riOpenFile(h.image, "img");
            }
            return 1;
        }};
    // Both ways to draw are tried, because one opens its own file while the other uses the file
    // the callback closes.
    for (bool opened : {false, true}) {
        SCOPED_TRACE(opened ? "riDrawOpened" : "riDispImg");
        host.lines = 0;
        host.calledBack = -1;
        ASSERT_EQ(riOpenFile(image, "img"), 1);  // riDispImg closed it
        EXPECT_EQ(opened ? riDrawOpened(image, &callingBack, 10, 10, 0, 0, 1)
                         : riDispImg(image, "img", &callingBack, 10, 10, 0, 0, 1),
                  1);
        // All 5 x 4 lines arrive although the image was drawn, closed and reopened at the fifth.
        EXPECT_EQ(host.lines, 5 * 4);
        EXPECT_EQ(host.calledBack, 3);
    }

    // A progress function that changes the image's settings: the drawing
    // keeps those it started with, the next one takes them.
    riSetProgress(
        image,
        [](double, void* user) {
            riImage* i = static_cast<riImage*>(user);
            riSetRegion(i, 1, 1, 1, 1);
            riSetPage(i, 2);
            riSetProgress(i, nullptr, nullptr);
            return 1;
        },
        image);
    host.lines = 0;
    EXPECT_EQ(riDispImg(image, "img", &counting, 10, 10, 0, 0, 1), 1);
    // The first drawing still covers the whole page, though its region was set to 1 x 1 while it
    // ran.
    EXPECT_EQ(host.lines, 5 * 4);
    host.lines = 0;
    EXPECT_EQ(riDispImg(image, "img", &counting, 10, 10, 0, 0, 1), 1);
    // The second takes the new region of 1 x 1 and so draws one line.
    EXPECT_EQ(host.lines, 1);
    // The search runs backwards to find the latest open, which belongs to the second drawing. The
    // assertion after it guards the use of the iterator when there is none.
    const auto opens = std::find_if(fake::Calls().rbegin(), fake::Calls().rend(),
                                    [](const fake::Call& c) { return c.name == "rsmOpen"; });
    ASSERT_NE(opens, fake::Calls().rend());
    EXPECT_EQ(opens->args.back(), 2);  // the page
    riDestroy(image);
    EXPECT_EQ(fake::OpenDatasets(), 0);
}

// What C cannot see of C++: a null image, a device missing a function, and
// a C++ callback that throws, which ends the drawing without crossing the
// interface.
TEST_F(CInterfaceTest, NullsAndThrowingCallbacksAreAnswered) {
    fake::AddFile("img", Varied(3, 3, 3));
    // These calls have no image in which to keep a reason, so they can only answer with a failure
    // or a neutral value.
    EXPECT_EQ(riOpenFile(nullptr, "img"), 0);
    EXPECT_EQ(riDispImg(nullptr, "img", nullptr, 4, 4, 0, 0, 0), 0);
    EXPECT_EQ(riGetLastReason(nullptr), 0);
    EXPECT_STREQ(riGetLastReasonDetail(nullptr), "");
    riDestroy(nullptr);

    riImage* image = riCreate();
    ASSERT_NE(image, nullptr);
    // Only the line function is given. The device must be refused before drawing starts, as the
    // missing function would otherwise be called through a null pointer.
    riDevice halfDevice{nullptr, nullptr, [](void*, double, double, double, double) { return 1; }};
    EXPECT_EQ(riDispImg(image, "img", &halfDevice, 4, 4, 0, 0, 0), 0);
    EXPECT_EQ(riGetLastReason(image), static_cast<int>(readimage::Reason::ArgumentRefused));
    EXPECT_STREQ(riGetLastReasonDetail(image), "no device");

    // The return type has to be written out: a body that only throws would be deduced as void and
    // would not convert to the function pointer.
    riDevice throwing{nullptr, [](void*, const riColor*) -> int { throw std::runtime_error("x"); },
                      [](void*, double, double, double, double) { return 1; }};
    EXPECT_EQ(riDispImg(image, "img", &throwing, 4, 4, 0, 0, 0), 0);
    EXPECT_EQ(riGetLastReason(image), static_cast<int>(readimage::Reason::Interrupted));
    // The exception ended the drawing halfway, and the file that riDispImg had opened must be
    // closed all the same.
    EXPECT_EQ(fake::OpenDatasets(), 0);

    ASSERT_EQ(riOpenFile(image, "img"), 1);
    EXPECT_EQ(riIsOpen(image), 1);
    EXPECT_EQ(riGetColCount(image), 3);
    EXPECT_EQ(riGetBandCount(image), 3);
    EXPECT_EQ(riGetDataType(image), QVRS_Byte);
    // The opened image drawn without a second open; it stays open.
    int segments = 0;
    const riDevice counting{&segments, [](void*, const riColor*) { return 1; },
                            [](void* user, double, double, double, double) {
                                // The count is above 0 after every increment, so the answer is
                                // always 1 and the drawing goes on.
                                return ++*static_cast<int*>(user) > 0 ? 1 : 0;
                            }};
    EXPECT_EQ(riDrawOpened(image, &counting, 1, 1, 0, 0, 1), 1);
    // Drawn natively, the 3 x 3 image gives one segment for each pixel, 9 in all.
    EXPECT_EQ(segments, riGetColCount(image) * riGetRowCount(image));
    EXPECT_EQ(riDrawOpened(image, &throwing, 1, 1, 0, 0, 1), 0);
    EXPECT_EQ(riGetLastReason(image), static_cast<int>(readimage::Reason::Interrupted));
    // In contrast to riDispImg, which closes what it opened, an interrupted riDrawOpened leaves
    // the caller's file open.
    EXPECT_EQ(riIsOpen(image), 1);
    // The count also shows that the device without a colour function was refused before any file
    // was opened, and that neither riDrawOpened opened one.
    EXPECT_EQ(fake::CountCalls("rsmOpen"), 2);  // the riDispImg above, and riOpenFile
    EXPECT_EQ(riCloseFile(image), 1);
    EXPECT_EQ(riIsOpen(image), 0);
    riDestroy(image);

    EXPECT_STREQ(riReasonText(static_cast<int>(readimage::Reason::NotFound)),
                 CImageFile::ReasonText(readimage::Reason::NotFound));
    // A number that is no reason gets the text of Unknown, not a null pointer.
    EXPECT_STREQ(riReasonText(-1), CImageFile::ReasonText(readimage::Reason::Unknown));
    // The version the library answers is compared with the one in the header this test was
    // compiled with.
    EXPECT_STREQ(riVersion(), READIMAGE_VERSION_STRING);
}

}  // namespace
