// Why CImageFile answered 0: CImageFile::GetLastReason() gives one of these,
// CImageFile::ReasonText() names it in a short English phrase fit for a
// user, and CImageFile::GetLastReasonDetail() says more where it can. New
// reasons are added at the end, so that the values stay.
#ifndef READIMAGE_REASON_H
#define READIMAGE_REASON_H

namespace readimage {

enum class Reason {
    None = 0,            // the last call succeeded
    ArgumentRefused,     // a box side not above 0, an origin not finite, no file name, no
                         // device, a region outside
    NotFound,            // no such file
    NotReadable,         // the file exists but cannot be read
    NotAFile,            // not a local regular file: a directory, FIFO, device,
                         // virtual file system, driver prefix, URL or inline XML
    FormatNotAllowed,    // a raster format the library does not open
    NotAnImage,          // no raster format recognises the file
    DamagedHeader,       // a format the library opens, but its header cannot be read
    NoPixels,            // width or height below 1
    BandCount,           // not 1, 3 or 4 bands
    SampleType,          // samples other than 8-bit unsigned
    RowTooLarge,         // a row of all bands over 64 MiB
    BlockTooLarge,       // a strip or tile of all bands over 256 MiB
    DecodeTooLarge,      // its decoder would hold over 256 MiB at once
    Implausible,         // a header claiming more than the file's data can hold
    UnconvertibleTable,  // a colour table with no faithful RGB form (HLS)
    NoColourTable,       // one band that is neither palette nor grey: nothing to draw
    OutputTooLarge,      // an output size not a number, infinite or over 2^31 - 1 units
    Damaged,             // drawn, but GetFailedRows() rows could not be read
    NoMemory,            // a row buffer or the dataset's bookkeeping could not be allocated
    Unknown,             // the raster library refused the file without saying why
    Unsupported,         // a kind of image the library does not draw (lossless or 12-bit
                         // JPEG, HDR HEIF, a later image of a file without pages; the
                         // reason's detail says which)
    Interrupted,         // the device threw: the drawing did not finish
    Cancelled,           // the host's progress function answered 0
    TooManyPixels,       // more pixels than the host's DrawOptions::maxPixels
    NoSuchPage,          // DrawOptions::page past the file's last
};

}  // namespace readimage

#endif
