// CImageFile: draws one raster image file onto a host's DeviceDriver.
//
// Images: 8-bit unsigned samples in one band with a colour table (palette;
// greyscale files come with a grey table), three bands (red, green, blue)
// or four (cyan, magenta, yellow, black). Acceptance.h states the rule.
//
// Results: operations answer 1 for success and 0 for failure, and
// GetLastReason() says why the last OpenFile or DispImg answered 0. The
// library throws nothing of its own, prints nothing and writes no file.
//
// Threads: an object, with its copies, is used by one thread at a time;
// separate objects may open and draw on separate threads at once.
//
// Fixed limits, refused with their own reasons: a row of all bands over
// 64 MiB, a strip or tile of all bands over 256 MiB, a header claiming more
// than its file can hold, and output sizes that are not a number, infinite
// or over 2^31 - 1 device units on a side.
#ifndef READIMAGE_IMAGEFILE_H
#define READIMAGE_IMAGEFILE_H

#include <cstddef>
#include <cstdint>

#include "qvRsTypes.h"
#include "readimage/DeviceDriver.h"
#include "readimage/DrawOptions.h"
#include "readimage/Export.h"
#include "readimage/Placement.h"
#include "readimage/ProfileInfo.h"
#include "readimage/Reason.h"
#include "readimage/Version.h"

// Only the public operations are exported, member by member.
class CImageFile {
  public:
    READIMAGE_API CImageFile();
    READIMAGE_API ~CImageFile();
    // Copies share the open dataset; whichever holder lets go of it last
    // closes it.
    READIMAGE_API CImageFile(const CImageFile& other);
    READIMAGE_API CImageFile& operator=(const CImageFile& other);

    // Opens `fileName`, a local regular file (closing any dataset held
    // before), and answers whether the image can be drawn. A refused image
    // stays open until CloseFile, the next OpenFile or destruction, so that
    // its properties can be read. A null name answers 0 and changes nothing
    // else.
    READIMAGE_API int OpenFile(const char* fileName);
    // The same within the host's limits of `options` (maxPixels,
    // decodingBudget: DrawOptions.h), of its page; its other fields are for
    // drawing.
    READIMAGE_API int OpenFile(const char* fileName, const readimage::DrawOptions& options);
    // Lets go of the dataset, if any. Always 1.
    READIMAGE_API int CloseFile();

    // Opens `fileName`, draws it onto `device` and closes it again.
    //
    // Size: with nativeSize == 1 one device unit per pixel (the box must
    // still have both sides above 0); any other value fits the image into
    // boxWidth x boxHeight with its aspect kept, the limiting side taking
    // the box's size. GetDispWidth() and GetDispHeight() give the result.
    //
    // Placement, in the device's units with y upward: output row i (0, 1,
    // ... while i < height) lies at y = originY + height - i, so rows run
    // from the top of the area down; output column j is the segment from
    // (originX + j, y) to (originX + j + 1, y). A fractional size rounds
    // up: ceil(width) columns and ceil(height) rows, the last row at
    // originY + height - ceil(height) + 1 (originY + 1 for a whole height).
    // An origin that is not a finite number is refused (ArgumentRefused).
    // Each output pixel takes the nearest source sample, trunc(position *
    // scale + 0.5) clamped to the image, and reaches the device as one
    // SetColor followed by one DrawLine.
    //
    // Answers 1 when every row was read and drawn. 0 when an argument was
    // refused, the file was not accepted, the output size cannot be drawn,
    // nothing could be drawn (no colour table, no memory), or rows could
    // not be read: then the device has still received every call, the
    // failed rows drawn as zeros or, where the decoder went on past the
    // damage, as it made them out (Reason::Damaged, GetFailedRows(),
    // GetDecodedFailedRows()).
    //
    // The device's results are not examined, so a drawing cannot be
    // cancelled through them (a progress function can: DrawOptions.h).
    // An exception from the device reaches the
    // caller; the file is closed, nothing leaks and the object can be used
    // again. A device may call back into this object, CloseFile and OpenFile
    // included: the drawing finishes on the image it started with.
    READIMAGE_API int DispImg(const char* fileName, DeviceDriver* device, double boxWidth,
                              double boxHeight, double originX, double originY, short nativeSize);
    // The same, with `options` (DrawOptions.h): a region of the picture
    // drawn in place of the whole, as if it were the image (placed, fitted
    // and sampled as above; GetDispWidth() and GetDispHeight() its size),
    // and progress that may cancel, answered 0 with Reason::Cancelled and
    // the file closed. Default options draw as the call above.
    READIMAGE_API int DispImg(const char* fileName, DeviceDriver* device, double boxWidth,
                              double boxHeight, double originX, double originY, short nativeSize,
                              const readimage::DrawOptions& options);

    // Draws the image OpenFile opened and accepted, as DispImg draws a file,
    // without opening it again by name; it stays open. Answers 0 with
    // ArgumentRefused when nothing is open, and with the refusal's reason
    // when the open image was refused.
    READIMAGE_API int DrawOpened(DeviceDriver* device, double boxWidth, double boxHeight,
                                 double originX, double originY, short nativeSize,
                                 const readimage::DrawOptions& options = readimage::DrawOptions());

    // The orientation tag a drawing of the open image with `options` applies:
    // 1 (none) when not asked, when the file has none, or when the picture
    // is beyond what a turn may hold; 5 to 8 swap the drawn width and height.
    READIMAGE_API int GetShownOrientation(const readimage::DrawOptions& options) const;
    // The picture a drawing of the open image with `options` takes, as the
    // drawing works it out, so that a host can size a canvas first: 1 with
    // `picture` filled; 0 when the region asked is not within the picture
    // as shown (the drawing is then refused with ArgumentRefused), its
    // shown size still filled. A `picture` of 0 x 0 when nothing is open.
    READIMAGE_API int GetPicture(const readimage::DrawOptions& options,
                                 readimage::Picture* picture) const;

#if defined(_WIN32)
    // OpenFile and DispImg for a name as Windows spells it, in UTF-16:
    // any name, whatever the ANSI code page. One that is not valid UTF-16
    // is refused (Reason::NotFound).
    READIMAGE_API int OpenFileW(const wchar_t* fileName);
    READIMAGE_API int OpenFileW(const wchar_t* fileName, const readimage::DrawOptions& options);
    READIMAGE_API int DispImgW(const wchar_t* fileName, DeviceDriver* device, double boxWidth,
                               double boxHeight, double originX, double originY, short nativeSize);
#endif

    // What the last OpenFile read (kept from the one before when the file
    // could not be opened at all), and the output size of the last DispImg:
    // the box as given until the file was accepted, then the size drawn.
    std::int32_t GetRowCount() const {
        return rowCount;
    }
    std::int32_t GetColCount() const {
        return colCount;
    }
    QVRSDataType GetDataType() const {
        return dataType;
    }
    std::int16_t GetBandCount() const {
        return bandCount;
    }
    double GetDispWidth() const {
        return dispWidth;
    }
    double GetDispHeight() const {
        return dispHeight;
    }
    bool IsOpen() const {
        return dataset != nullptr;
    }
    // Bits per sample as the open file stores them: 8 for most, 1 to 7 for
    // low depths, 9 to 16 for files drawn from samples scaled to bytes
    // (round(v * 255 / (2^bits - 1))); 0 when nothing is open.
    READIMAGE_API int GetSampleBits() const;
    // What the open file holds beyond what is drawn: its format, its own
    // bands and sample type, pages, samples left out, an orientation tag
    // (applied only when DrawOptions ask). 0 when nothing is open.
    READIMAGE_API int GetFileFacts(QVRSFileFacts* facts) const;
    // The colour profile the open image embeds and whether a drawing that
    // applies it converts its colours; 0 when nothing is open.
    READIMAGE_API int GetProfileInfo(readimage::ProfileInfo* info) const;
    // The Exif block the open image's file carries (a JPEG's, PNG's, WebP's,
    // HEIF's), its TIFF structure, valid while the image stays open, and
    // *size its bytes; null and 0 for none or when nothing is open. Its
    // orientation tag is the file's, whether or not a drawing applies it.
    READIMAGE_API const unsigned char* GetExif(std::uint32_t* size) const;

    // Why the last OpenFile or DispImg answered 0; Reason::None after a 1.
    // A DispImg that its device ended by throwing leaves
    // Reason::Interrupted.
    readimage::Reason GetLastReason() const {
        return lastReason;
    }
    // More about that reason in plain words where the library knows it
    // ("2 bands", "16-bit signed samples", "the PNG reader said: ..."); an
    // empty string when there is nothing to add. Never null.
    const char* GetLastReasonDetail() const {
        return lastDetail;
    }
    // Source rows the last DispImg could not read (a row read for several
    // output rows counts once).
    std::int32_t GetFailedRows() const {
        return failedRows;
    }
    // Of those, the rows drawn as the decoder made out their damaged data
    // (a cut progressive JPEG's coarse picture, the decoder's fill past a
    // cut, as viewers show them) rather than as zeros.
    std::int32_t GetDecodedFailedRows() const {
        return decodedFailedRows;
    }
    // A short English phrase for `reason`, fit to show a user, such as
    // "the file does not exist".
    READIMAGE_API static const char* ReasonText(readimage::Reason reason);
    // The formats the raster library opens, short names separated by spaces
    // ("GTiff PNG JPEG ..."); empty when it does not say.
    READIMAGE_API static const char* Formats();
    // Format `index` (from 0) of those, in their order: the names users
    // know and the usual extensions; null past the last.
    READIMAGE_API static const QVRSFormatInfo* FormatInfo(int index);
    // The library's version, "MAJOR.MINOR.PATCH"; READIMAGE_VERSION_STRING
    // is the version of these headers.
    READIMAGE_API static const char* Version();

  private:
    // The C interface (readimage/ReadImage.h), whose paths are UTF-8.
    friend struct CImageFileAccess;
    // OpenFile and DispImg for a name in UTF-8 (`utf8`) or in the system's
    // encoding, within the limits of `options`.
    int Open(const char* fileName, bool utf8,
             const readimage::DrawOptions& options = readimage::DrawOptions());
    int Display(const char* fileName, bool utf8, DeviceDriver* device, double boxWidth,
                double boxHeight, double originX, double originY, short nativeSize,
                const readimage::DrawOptions& options = readimage::DrawOptions());
    // The drawing of an open, accepted image, once the arguments are checked.
    int Draw(DeviceDriver* device, double boxWidth, double boxHeight, double originX,
             double originY, short nativeSize, readimage::DrawOptions options);
    // `source` is the dataset drawn (`dataset`, or the picture its decoder
    // shrank, the region then in its pixels); `orientation` is the tag
    // applied (1 for none), the region as shown; `note` (of `noteBytes`) is
    // given why a profile asked for is not applied, or left empty.
    int DrawImgData(DeviceDriver* device, void* source, double originX, double originY,
                    const readimage::DrawOptions& options, int orientation, char* note,
                    std::size_t noteBytes);
    void ReleaseDataset();
    // Records why the call fails (or Reason::None), and the detail.
    void SetReason(readimage::Reason reason, const char* detail = "");

    void* colorTable;
    void* dataset;
    std::int32_t rowCount;
    std::int32_t colCount;
    QVRSDataType dataType;
    std::int16_t bandCount;
    double dispHeight;
    double dispWidth;
    // Number of holders of `dataset` (objects and drawings in progress);
    // null when none is open.
    long* datasetHolders;
    readimage::Reason lastReason;
    std::int32_t failedRows;
    std::int32_t decodedFailedRows;
    // A fixed buffer: recording a failure never fails for memory.
    char lastDetail[256];
};

#endif
