/*
 * Keeps one compile-time table that ties each reason to its text and to the raster library's code,
 * and answers lookups in both directions from it. EntryOf indexes the table directly by the
 * reason's value, while FromRasterReason searches it by raster code. The direct indexing is sound
 * only while the rows follow the enumeration, so static assertions stop the build when table and
 * enumerations drift apart.
 */
#include "Reasons.h"

#include <cstddef>

#include "qvRsImgIOMinDep.h"

namespace readimage {
namespace {

// In the enumeration's order; the checks below hold it to that. Texts are
// for the people who see them: plain words, what went wrong, not how.
constexpr ReasonEntry kReasons[] = {
    {Reason::None, QVRS_NoReason, "no failure"},
    {Reason::ArgumentRefused, QVRS_BadArgument,
     "nothing to draw with: no file name, no device, an empty box or a region outside the "
     "picture"},
    {Reason::NotFound, QVRS_NotFound, "the file does not exist"},
    {Reason::NotReadable, QVRS_NotReadable, "the file cannot be read"},
    {Reason::NotAFile, QVRS_NotAFile, "not an ordinary file on this computer"},
    {Reason::FormatNotAllowed, QVRS_FormatNotAllowed, "a kind of file ReadImage does not open"},
    {Reason::NotAnImage, QVRS_NotAnImage, "not an image file"},
    {Reason::DamagedHeader, QVRS_ReadFailed, "the file is damaged and cannot be opened"},
    {Reason::NoPixels, -1, "the image is empty"},
    {Reason::BandCount, -1, "only palette, grey, RGB and CMYK images are drawn"},
    {Reason::SampleType, -1, "the image's samples are of a kind that is not drawn"},
    {Reason::RowTooLarge, QVRS_RowTooLarge, "the image is too wide to draw"},
    {Reason::BlockTooLarge, QVRS_BlockTooLarge, "the image is stored in pieces too large to read"},
    {Reason::DecodeTooLarge, QVRS_DecodeTooLarge, "the image needs too much memory to open"},
    {Reason::Implausible, QVRS_Implausible,
     "the file is damaged: it claims more image than it holds"},
    {Reason::UnconvertibleTable, QVRS_UnconvertibleTable, "the image's colours cannot be shown"},
    {Reason::NoColourTable, -1, "a one-channel image without colours or greys: nothing to draw"},
    {Reason::OutputTooLarge, -1, "the drawing would be too large"},
    {Reason::Damaged, QVRS_ReadDamaged, "the file is damaged: parts of the image are missing"},
    {Reason::NoMemory, QVRS_NoMemory, "not enough memory"},
    {Reason::Unknown, -1, "the file could not be opened"},
    {Reason::Unsupported, QVRS_Unsupported, "a kind of image ReadImage cannot draw yet"},
    {Reason::Interrupted, -1, "the drawing was interrupted"},
    {Reason::Cancelled, -1, "the drawing was cancelled"},
    {Reason::TooManyPixels, -1, "the image is larger than this program accepts"},
    {Reason::NoSuchPage, QVRS_NoSuchPage, "the file has no such page"},
};

constexpr std::size_t kCount = sizeof kReasons / sizeof kReasons[0];

constexpr bool InOrder() {
    for (std::size_t i = 0; i < kCount; ++i) {
        if (static_cast<std::size_t>(kReasons[i].reason) != i) {
            return false;
        }
    }
    return true;
}

// Each raster reason stands for exactly one of ours.
constexpr bool EveryRasterReasonOnce() {
    // The bounds fix what is checked: a raster reason numbered after QVRS_ReadDamaged is covered
    // only once the upper bound moves to it.
    for (int raster = QVRS_NoReason; raster <= QVRS_ReadDamaged; ++raster) {
        int found = 0;
        for (const ReasonEntry& e : kReasons) {
            found += e.raster == raster ? 1 : 0;
        }
        // Zero means a raster reason has no row; two or more would leave FromRasterReason
        // returning whichever row comes first.
        if (found != 1) {
            return false;
        }
    }
    return true;
}

static_assert(InOrder(), "the table follows the enumeration");
// InOrder cannot notice rows missing from the end, as it looks only at rows that exist. The last
// enumerator closes that gap: NoSuchPage is 25 and the table has 26 rows. A reason appended after
// it must take its place here.
static_assert(static_cast<std::size_t>(Reason::NoSuchPage) + 1 == kCount,
              "every reason has its entry");
static_assert(EveryRasterReasonOnce(), "every raster reason maps to one reason");

}  // namespace

const ReasonEntry& EntryOf(Reason reason) {
    // A negative value wraps to a huge index, so the single comparison below catches values off
    // either end.
    const auto i = static_cast<std::size_t>(reason);
    return i < kCount ? kReasons[i] : kReasons[static_cast<std::size_t>(Reason::Unknown)];
}

Reason FromRasterReason(int rasterReason) {
    for (const ReasonEntry& e : kReasons) {
        // QVRS_NoReason is kept from matching the first row, so a failure reported without a
        // reason comes out as Unknown, not as "no failure".
        if (e.raster == rasterReason && rasterReason != QVRS_NoReason) {
            return e.reason;
        }
    }
    return Reason::Unknown;
}

}  // namespace readimage
