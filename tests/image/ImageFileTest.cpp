/*
 * Runs CImageFile's opening, closing, copying and assignment against a fake raster library that
 * logs calls and counts open and closed datasets. A test registers an image under a path, drives
 * CImageFile with that path, then compares its result, getters and last reason with the fake's log
 * and counts. The fake's state is shared by the whole program, so the fixture resets it around
 * each test. ImageFile.h has to stay the first include: the macro check after it would otherwise
 * see what other headers define.
 */
#include "readimage/ImageFile.h"

// Hosts see the types CImageFile is declared with, not the raster functions.
#if defined(QVRS_API) || defined(QVRSIMGIOMINDEP_H)
#error "readimage/ImageFile.h exposes the raster access functions"
#endif

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "FakeRaster.h"

namespace {

using fake::Call;
using Calls = std::vector<Call>;

class ImageFileTest : public ::testing::Test {
  protected:
    void SetUp() override { fake::Reset(); }
    // A test's local CImageFile objects are destroyed before this runs, so closes made by their
    // destructors are counted too. The count has to be read before Reset.
    void TearDown() override {
        EXPECT_EQ(fake::BadCloses(), 0);
        fake::Reset();
    }

    // The sample type is left at the fake's default, which the first test reads back as QVRS_Byte.
    static fake::Image Rgb(int width = 4, int height = 3) {
        fake::Image image;
        image.width = width;
        image.height = height;
        image.rasterCount = 3;
        return image;
    }
};

TEST_F(ImageFileTest, OpenRegistersThenOpensThenQueriesInOrder) {
    fake::AddFile("a.tif", Rgb(4, 3));
    CImageFile image;
    EXPECT_EQ(image.OpenFile("a.tif"), 1);
    // The whole log is compared, so an extra, missing or reordered query fails, even height before
    // width. The getters are called only afterwards.
    EXPECT_EQ(fake::Calls(), (Calls{{"rsmRegister"},
                                    {"rsmOpen", {0, 0, 1}, "a.tif"},
                                    {"rsmGetRasterYSize"},
                                    {"rsmGetRasterXSize"},
                                    {"rsmGetDatasetType"},
                                    {"rsmGetRasterCount"}}));
    EXPECT_EQ(image.GetColCount(), 4);
    EXPECT_EQ(image.GetRowCount(), 3);
    EXPECT_EQ(image.GetBandCount(), 3);
    EXPECT_EQ(image.GetDataType(), QVRS_Byte);
}

// One row of the table: what the raster library reports, then what OpenFile, GetBandCount and
// GetLastReason must give. bandCount is short because the count is narrowed to 16 bits.
struct AcceptCase {
    const char* name;
    int width, height, rasterCount;
    QVRSDataType type;
    int expected;
    short bandCount;
    readimage::Reason reason;
};

// Only 8-bit images of 1, 3 or 4 bands with both sides at least 1 are drawn;
// the band count is the low 16 bits of the raster count, signed. A missing
// side is named before a band count, a band count before a sample type.
using R = readimage::Reason;
// Worked counts: 65539 - 65536 = 3 is accepted as rgb, while 32769 - 65536 = -32767 and 65535 -
// 65536 = -1 are refused.
const AcceptCase kAcceptCases[] = {
    {"palette", 1, 1, 1, QVRS_Byte, 1, 1, R::None},
    {"rgb", 7, 2, 3, QVRS_Byte, 1, 3, R::None},
    {"cmyk", 2, 7, 4, QVRS_Byte, 1, 4, R::None},
    {"no bands", 2, 2, 0, QVRS_Byte, 0, 0, R::BandCount},
    {"two bands", 2, 2, 2, QVRS_Byte, 0, 2, R::BandCount},
    {"five bands", 2, 2, 5, QVRS_Byte, 0, 5, R::BandCount},
    {"zero width", 0, 2, 3, QVRS_Byte, 0, 3, R::NoPixels},
    {"zero height", 2, 0, 3, QVRS_Byte, 0, 3, R::NoPixels},
    {"negative width", -1, 2, 3, QVRS_Byte, 0, 3, R::NoPixels},
    {"16-bit", 2, 2, 3, QVRS_UInt16, 0, 3, R::SampleType},
    {"unknown type", 2, 2, 1, QVRS_Unknown, 0, 1, R::SampleType},
    {"signed bytes", 2, 2, 1, QVRS_Int8, 0, 1, R::SampleType},
    {"65537 bands read as 1", 2, 2, 65537, QVRS_Byte, 1, 1, R::None},
    {"65539 bands read as 3", 2, 2, 65539, QVRS_Byte, 1, 3, R::None},
    {"65538 bands read as 2", 2, 2, 65538, QVRS_Byte, 0, 2, R::BandCount},
    {"32769 bands read as negative", 2, 2, 32769, QVRS_Byte, 0, -32767, R::BandCount},
    {"65535 bands read as -1", 2, 2, 65535, QVRS_Byte, 0, -1, R::BandCount},
};

TEST_F(ImageFileTest, AcceptsOnlyTheThreeLayoutsAndKeepsRejectedOpen) {
    for (const auto& c : kAcceptCases) {
        SCOPED_TRACE(c.name);
        // Each case reuses the path "x" and expects exactly one rsmClose, so the log and counts
        // must start afresh here; SetUp runs once for the whole loop.
        fake::Reset();
        fake::Image image = Rgb(c.width, c.height);
        image.rasterCount = c.rasterCount;
        image.type = c.type;
        fake::AddFile("x", image);
        CImageFile file;
        EXPECT_EQ(file.OpenFile("x"), c.expected);
        EXPECT_EQ(file.GetBandCount(), c.bandCount);
        EXPECT_EQ(file.GetLastReason(), c.reason);
        // Rejected or not, the dataset stays open for the caller to inspect.
        EXPECT_TRUE(file.IsOpen());
        EXPECT_EQ(fake::OpenDatasets(), 1);
        EXPECT_EQ(file.CloseFile(), 1);
        EXPECT_EQ(fake::OpenDatasets(), 0);
        EXPECT_EQ(fake::CountCalls("rsmClose"), 1);
    }
}

TEST_F(ImageFileTest, NullPathRegistersButLeavesAnOpenDatasetAlone) {
    fake::AddFile("a", Rgb());
    CImageFile file;
    ASSERT_EQ(file.OpenFile("a"), 1);
    // A null path returns after registering but before the held dataset is let go, hence two
    // registrations, no close and the old width of 4.
    EXPECT_EQ(file.OpenFile(nullptr), 0);
    EXPECT_EQ(fake::CountCalls("rsmRegister"), 2);
    EXPECT_EQ(fake::CountCalls("rsmClose"), 0);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.GetColCount(), 4);
}

TEST_F(ImageFileTest, FailedOpenLeavesTheObjectEmpty) {
    fake::AddFile("a", Rgb());
    CImageFile file;
    ASSERT_EQ(file.OpenFile("a"), 1);
    // Unlike a null path, a path that cannot be opened costs the object the dataset it held.
    EXPECT_EQ(file.OpenFile("missing"), 0);
    EXPECT_EQ(file.GetLastReason(), readimage::Reason::NotFound);
    // The first dataset was closed before the attempt.
    EXPECT_EQ(fake::ClosedDatasets(), 1);
    EXPECT_FALSE(file.IsOpen());
    // Closing the now empty object still answers 1 but adds no rsmClose; the single one counted is
    // that of "a".
    EXPECT_EQ(file.CloseFile(), 1);
    EXPECT_EQ(fake::CountCalls("rsmClose"), 1);

    // The raster library's reason is the object's; one that gives none
    // (or one this module does not know) still leaves a reason to print.
    const std::pair<int, readimage::Reason> reasons[] = {
        {QVRS_NotAFile, readimage::Reason::NotAFile},
        {QVRS_BlockTooLarge, readimage::Reason::BlockTooLarge},
        {QVRS_UnconvertibleTable, readimage::Reason::UnconvertibleTable},
        {QVRS_NoReason, readimage::Reason::Unknown},
        {999, readimage::Reason::Unknown},
    };
    for (const auto& [given, expected] : reasons) {
        fake::SetOpenReason(given);
        EXPECT_EQ(file.OpenFile("missing"), 0);
        EXPECT_EQ(file.GetLastReason(), expected) << given;
    }
    // The object still holds Unknown from the last failure, so None here shows that a successful
    // open clears the reason.
    EXPECT_EQ(file.OpenFile("a"), 1);
    EXPECT_EQ(file.GetLastReason(), readimage::Reason::None);
}

TEST_F(ImageFileTest, CloseOnAnEmptyObjectCallsNothing) {
    CImageFile file;
    EXPECT_EQ(file.CloseFile(), 1);
    EXPECT_EQ(file.CloseFile(), 1);
    // An empty log also means that neither construction nor closing registers the library.
    EXPECT_TRUE(fake::Calls().empty());
}

TEST_F(ImageFileTest, SecondOpenClosesTheFirstExactlyOnce) {
    fake::AddFile("a", Rgb());
    fake::AddFile("b", Rgb(9, 8));
    {
        // The inner scope ends the object's life before the final counts are read.
        CImageFile file;
        ASSERT_EQ(file.OpenFile("a"), 1);
        ASSERT_EQ(file.OpenFile("b"), 1);
        EXPECT_EQ(fake::ClosedDatasets(), 1);
        EXPECT_EQ(fake::OpenDatasets(), 1);
        EXPECT_EQ(file.GetColCount(), 9);
    }
    // The destructor closed the second.
    EXPECT_EQ(fake::ClosedDatasets(), 2);
    EXPECT_EQ(fake::CountCalls("rsmClose"), 2);
}

TEST_F(ImageFileTest, CopiesShareTheDatasetAndTheLastHolderClosesIt) {
    fake::AddFile("a", Rgb(4, 3));
    fake::AddFile("b", Rgb(6, 5));
    {
        CImageFile first;
        ASSERT_EQ(first.OpenFile("a"), 1);
        CImageFile second;
        ASSERT_EQ(second.OpenFile("b"), 1);

        // "b" had no other holder, so the assignment itself must close it, while "a" gains a
        // second holder.
        second = first;  // lets go of "b"
        EXPECT_EQ(fake::ClosedDatasets(), 1);
        EXPECT_EQ(second.GetColCount(), 4);
        EXPECT_TRUE(second.IsOpen());

        // Self-assignment must keep the number of holders right: a hold lost or gained here would
        // show below as "a" closed too early or not at all.
        second = second;  // harmless
        CImageFile third(second);
        // CloseFile answers 1 even when it only gives up a share and the dataset stays open for
        // others.
        EXPECT_EQ(first.CloseFile(), 1);
        EXPECT_EQ(second.CloseFile(), 1);
        EXPECT_EQ(fake::ClosedDatasets(), 1);  // third still holds "a"
        EXPECT_TRUE(third.IsOpen());
        EXPECT_EQ(third.GetRowCount(), 3);
    }
    // One close for "b" and one for "a", although three objects held "a" in turn.
    EXPECT_EQ(fake::ClosedDatasets(), 2);
    EXPECT_EQ(fake::CountCalls("rsmClose"), 2);
}

TEST_F(ImageFileTest, AssigningAnEmptyObjectReleasesTheHeldDataset) {
    fake::AddFile("a", Rgb());
    CImageFile held;
    ASSERT_EQ(held.OpenFile("a"), 1);
    CImageFile empty;
    // held is the only holder of "a", so taking over the empty state must close it at once, not
    // when held is destroyed.
    held = empty;
    EXPECT_FALSE(held.IsOpen());
    EXPECT_EQ(fake::ClosedDatasets(), 1);
    EXPECT_EQ(held.GetColCount(), 0);  // every field is copied
}

}  // namespace
