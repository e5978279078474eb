/* ReadImage's C interface: CImageFile and DeviceDriver (ImageFile.h) for
 * hosts in C, or built with a compiler other than the library's (MSVC on
 * Windows, whose C++ classes are laid out otherwise). No C++ type crosses
 * it; every result, placement and colour is DispImg's.
 *
 * Paths are UTF-8 on every system (on Windows whatever the ANSI code page).
 * Results are 1 for success and 0 for failure; riGetLastReason says why,
 * with the values of readimage::Reason (Reason.h). An image is used by one
 * thread at a time; separate images may open and draw on separate threads. */
#ifndef READIMAGE_READIMAGE_H
#define READIMAGE_READIMAGE_H

#include "qvRsTypes.h"
#include "readimage/Export.h"
#include "readimage/Version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One colour in both forms, as DeviceColor: inks, then light, 0..255. */
typedef struct riColor {
    unsigned char black, cyan, magenta, yellow;
    unsigned char red, green, blue;
} riColor;

/* The host's device: two functions and the pointer they are handed back.
 * Their results are not examined. They must return (no longjmp); should a
 * C++ callback throw, the drawing ends there, the file is closed and
 * riDispImg answers 0 with Interrupted. */
typedef struct riDevice {
    void* user;
    /* Makes `color` current; the record is the caller's, overwritten after. */
    int (*setColor)(void* user, const riColor* color);
    /* A segment from (x1, y1) to (x2, y2) in device units, y upward. */
    int (*drawLine)(void* user, double x1, double y1, double x2, double y2);
} riDevice;

typedef struct riImage riImage;

/* A new image with nothing open; null when out of memory. */
READIMAGE_API riImage* riCreate(void);
/* Lets go of the image and whatever it has open; null is ignored. */
READIMAGE_API void riDestroy(riImage* image);

/* CImageFile::OpenFile: opens `path` (closing what was open) and answers
 * whether it can be drawn; a refused image stays open for its properties. */
READIMAGE_API int riOpenFile(riImage* image, const char* path);
/* CImageFile::CloseFile. */
READIMAGE_API int riCloseFile(riImage* image);
/* CImageFile::DispImg: opens `path`, draws it onto `device` fitted into
 * boxWidth x boxHeight with its aspect kept (nativeSize 0) or one unit a
 * pixel (nativeSize 1), and closes it. A device with a null function is
 * refused (ArgumentRefused). */
READIMAGE_API int riDispImg(riImage* image, const char* path, const riDevice* device,
                            double boxWidth, double boxHeight, double originX, double originY,
                            int nativeSize);

/* CImageFile::DrawOpened: draws the image riOpenFile opened and accepted,
 * as riDispImg draws a file, without opening it again; it stays open. */
READIMAGE_API int riDrawOpened(riImage* image, const riDevice* device, double boxWidth,
                               double boxHeight, double originX, double originY, int nativeSize);

/* What a host may ask of one open or drawing beyond the box and the origin:
 * DrawOptions (DrawOptions.h) for C, field for field in the same layout.
 * Set it up with riDrawOptionsInit, which gives every field its default and
 * `size` this header's size; a host built against an older header passes a
 * smaller size, and the fields it does not have keep their defaults. */
typedef struct riDrawOptions {
    unsigned size;
    /* A rectangle of the picture in its pixels from its top-left corner,
     * drawn in place of the whole; width or height 0 for the whole. */
    int regionX, regionY, regionWidth, regionHeight;
    /* Called every few output rows with the fraction done (above 0, to 1 at
     * the end); answering 0 cancels the drawing (reason Cancelled). */
    int (*progress)(double fraction, void* user);
    void* progressUser;
    /* 1: the picture as its orientation tag says it is shown; 0: as stored. */
    int applyOrientation;
    /* 0: the nearest source pixel; 1: the covered-area mean; 2: that mean
     * of the picture its decoder shrinks where it can (Sampling::Fast). */
    int sampling;
    /* The host's limits: the largest picture in pixels, the most bytes a
     * decoder may hold at once; 0 for the library's own. */
    long long maxPixels;
    long long decodingBudget;
    /* The file's image, 1 for the first (0 too). */
    int page;
    /* 0: opacity not drawn; 1: composed over `background` (0xRRGGBB); 2:
     * clear pixels left out. */
    int transparency;
    unsigned background;
    /* 1: colours as the file's embedded ICC profile means them, converted
     * to sRGB; 0: the stored colours. */
    int applyProfile;
} riDrawOptions;

/* Every field its default, `size` sizeof(riDrawOptions); null is ignored. */
READIMAGE_API void riDrawOptionsInit(riDrawOptions* options);

/* riOpenFile, riDispImg and riDrawOpened with `options` for this call alone
 * (null: the defaults), whatever the riSet functions below have set. A
 * sampling or transparency of no known value is refused (ArgumentRefused),
 * as is a `size` too small to hold `size` itself. */
READIMAGE_API int riOpenFileEx(riImage* image, const char* path, const riDrawOptions* options);
READIMAGE_API int riDispImgEx(riImage* image, const char* path, const riDevice* device,
                              double boxWidth, double boxHeight, double originX, double originY,
                              int nativeSize, const riDrawOptions* options);
READIMAGE_API int riDrawOpenedEx(riImage* image, const riDevice* device, double boxWidth,
                                 double boxHeight, double originX, double originY, int nativeSize,
                                 const riDrawOptions* options);

/* DispImg's options (DrawOptions.h), kept by the image for its next
 * riDispImg and riDrawOpened calls. riSetRegion: a rectangle of the picture in its pixels
 * from its top-left corner, drawn in place of the whole; width or height 0
 * for the whole again. riSetProgress: called every few output rows (and by
 * area every 1024 source rows read for one) with the fraction done (above
 * 0, to 1 at the end); answering 0 cancels the
 * drawing (riDispImg answers 0, reason Cancelled); null for none. Both
 * answer 1, or 0 for a null image. */
READIMAGE_API int riSetRegion(riImage* image, int x, int y, int width, int height);
READIMAGE_API int riSetProgress(riImage* image, int (*progress)(double fraction, void* user),
                                void* user);
/* 1: draw the picture as its orientation tag says it is shown (turned or
 * mirrored, DrawOptions::applyOrientation); 0: as stored. */
READIMAGE_API int riSetOrientation(riImage* image, int apply);
/* 1: each output pixel the covered-area mean of the source pixels under it
 * (DrawOptions::sampling, Sampling::Area); 2: that mean of the picture its
 * decoder shrinks by 2, 4 or 8 where it can (Sampling::Fast); 0: the
 * nearest one. Another value than 0 or 2 is taken as 1. */
READIMAGE_API int riSetSampling(riImage* image, int sampling);
/* The host's limits (DrawOptions::maxPixels, decodingBudget), for the
 * image's next riOpenFile and riDispImg calls: the largest picture
 * accepted in pixels, and the most bytes a decoder may hold at once; 0 for
 * the library's own. */
READIMAGE_API int riSetLimits(riImage* image, long long maxPixels, long long decodingBudget);
/* The file's image to open and draw (DrawOptions::page), 1 for the first:
 * a TIFF's page, a GIF's, an animated WebP's or a JPEG XL's frame, a
 * HEIF's top-level image; past the last, NoSuchPage. */
READIMAGE_API int riSetPage(riImage* image, int page);
/* How opacity is drawn (DrawOptions::transparency): 0 not drawn, 1 composed
 * over `background` (0xRRGGBB), 2 clear pixels left out; 0 for another
 * value, which changes nothing. */
READIMAGE_API int riSetTransparency(riImage* image, int transparency, unsigned background);

/* CImageFile's properties; 0 (or "") for a null image. */
READIMAGE_API int riGetRowCount(const riImage* image);
READIMAGE_API int riGetColCount(const riImage* image);
READIMAGE_API QVRSDataType riGetDataType(const riImage* image);
READIMAGE_API int riGetBandCount(const riImage* image);
READIMAGE_API double riGetDispWidth(const riImage* image);
READIMAGE_API double riGetDispHeight(const riImage* image);
READIMAGE_API int riIsOpen(const riImage* image);
READIMAGE_API int riGetSampleBits(const riImage* image);
READIMAGE_API int riGetFileFacts(const riImage* image, QVRSFileFacts* facts);
/* A readimage::Reason value. */
READIMAGE_API int riGetLastReason(const riImage* image);
READIMAGE_API const char* riGetLastReasonDetail(const riImage* image);
READIMAGE_API int riGetFailedRows(const riImage* image);
READIMAGE_API int riGetDecodedFailedRows(const riImage* image);

/* CImageFile::GetProfileInfo: the colour profile the open image embeds.
 * `use`: 0 none (or sRGB said), 1 a drawing with applyProfile converts by
 * it, 2 it is equivalent to sRGB, 3 it cannot be applied (`why` says why);
 * `bytes` its size, `data` its bytes (null beyond the 4 MiB read).
 * 0 for a null image or info, or when nothing is open. */
typedef struct riProfileInfo {
    int use;
    unsigned bytes;
    const unsigned char* data; /* its bytes while the image is open, or null */
    char description[128];
    char space[8];
    char why[128];
} riProfileInfo;
READIMAGE_API int riGetProfileInfo(const riImage* image, riProfileInfo* info);
/* CImageFile::GetExif: the Exif block of the open image's file, its TIFF
 * structure, and *size its bytes; null and 0 for none. */
READIMAGE_API const unsigned char* riGetExif(const riImage* image, size_t* size);

/* CImageFile::ReasonText, Formats, FormatInfo and Version. */
READIMAGE_API const char* riReasonText(int reason);
READIMAGE_API const char* riFormats(void);
READIMAGE_API const QVRSFormatInfo* riFormatInfo(int index);
READIMAGE_API const char* riVersion(void);

#ifdef __cplusplus
}
#endif

#endif
