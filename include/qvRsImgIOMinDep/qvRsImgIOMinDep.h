/* qvRsImgIOMinDep: the raster access interface, as the display module calls it.
 *
 * Handles are untyped pointers owned by the library. A dataset comes from
 * rsmOpen and is released only by rsmClose; band and colour-table handles
 * belong to their dataset and are never released by the caller. Every
 * function accepts null handles and reports failure for them.
 *
 * Results of type int are 1 for success and 0 for failure unless a function
 * says otherwise. */
#ifndef QVRSIMGIOMINDEP_H
#define QVRSIMGIOMINDEP_H

#if defined(_WIN32)
#if defined(QVRS_BUILDING)
#define QVRS_API __declspec(dllexport)
#else
#define QVRS_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define QVRS_API __attribute__((visibility("default")))
#else
#define QVRS_API
#endif

#include <stddef.h>

#include "qvRsTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Why a call failed, as rsmGetLastReason answers it. */
typedef enum QVRSReason {
    QVRS_NoReason = 0,
    QVRS_NotFound = 1,           /* no such file */
    QVRS_NotReadable = 2,        /* the file exists but cannot be read */
    QVRS_NotAFile = 3,           /* not a local regular file (a directory, FIFO, device,
                                    virtual file system, connection string or URL) */
    QVRS_FormatNotAllowed = 4,   /* a raster format this library does not open */
    QVRS_NotAnImage = 5,         /* no raster format recognises the file */
    QVRS_RowTooLarge = 6,        /* a row of all bands over 64 MiB */
    QVRS_BlockTooLarge = 7,      /* a strip or tile of all bands over 256 MiB */
    QVRS_Implausible = 8,        /* a header claiming more than the file's data can hold */
    QVRS_UnconvertibleTable = 9, /* a colour table with no faithful RGB form (HLS) */
    QVRS_ReadFailed = 10,        /* the file's data could not be read or decoded */
    QVRS_BadArgument = 11,       /* a null handle or an argument the interface refuses */
    QVRS_NoMemory = 12,
    QVRS_DecodeTooLarge = 13, /* its decoder would hold over 256 MiB at once (a whole
                                 WebP, interlaced PNG or RLE BMP, every GIF frame, a
                                 JPEG 2000 tile, a progressive JPEG's coefficients) */
    QVRS_Unsupported = 14,    /* a kind of image no reader here decodes */
    QVRS_NoSuchPage = 15,     /* the page asked is past the file's last */
    QVRS_ReadDamaged = 16     /* a read that failed on damaged data, the buffer
                                 holding what the decoder made of it (a cut
                                 progressive JPEG's coarse picture, the decoder's
                                 fill past a cut) rather than zeros */
} QVRSReason;

/* The QVRSReason of the calling thread's last failed call; QVRS_NoReason
 * when none has failed. Successful calls leave it as it was. */
QVRS_API int rsmGetLastReason(void);

/* More about the calling thread's last failure where the library knows it,
 * in plain words: the claim that was too large, the decoder's own message.
 * An empty string when there is nothing to add; never null. Valid until the
 * thread's next failing call. */
QVRS_API const char* rsmGetLastReasonDetail(void);

/* Makes the file formats available; cheap and repeatable. */
QVRS_API void rsmRegister(void);

/* The formats rsmOpen opens, as their short names separated by spaces. */
QVRS_API const char* rsmGetFormats(void);

/* Format `index` (from 0) of those rsmGetFormats lists, in its order; null
 * past the last. The strings live as long as the library. */
QVRS_API const QVRSFormatInfo* rsmGetFormatInfo(int index);

/* What a caller may ask of one open; null for the defaults. */
typedef struct QVRSOpenOptions {
    /* sizeof(QVRSOpenOptions) as the caller was built; fields beyond it
     * keep their defaults. */
    unsigned size;
    /* Most bytes a decoder may hold at once beyond a row (a strip or tile
     * GDAL decodes whole included): a file whose header asks more is
     * refused (QVRS_DecodeTooLarge, QVRS_BlockTooLarge). 0, or more than
     * the library's own 256 MiB, is the library's. */
    long long decodeBudget;
    /* The image of the file to open, 1 for the first (0 too): a TIFF's
     * page, an animated GIF's or WebP's frame as shown on its screen (RGB,
     * its opacity through rsmGetAlphaBand). One past the last is refused
     * (QVRS_NoSuchPage); rsmGetFileFacts counts them. */
    int page;
} QVRSOpenOptions;

/* Opens a local raster file read-only. `options` is null or a
 * QVRSOpenOptions. Returns the dataset, or null when the path is refused or
 * the file can't be opened. The path is in the system's encoding: on
 * Windows the ANSI code page. */
QVRS_API void* rsmOpen(const char* path, QVRSAccess access, void* options);

/* rsmOpen for a path in UTF-8 on every system (on Windows any name, the
 * ANSI code page whatever it is). */
QVRS_API void* rsmOpenUtf8(const char* path, QVRSAccess access, void* options);
QVRS_API void rsmClose(void* dataset);

/* The open dataset's picture as its decoder gives it shrunk by `factor` (2,
 * 4 or 8) while decoding, for a drawing much smaller than the picture: a
 * JPEG's scaled IDCT, each pixel the decoder's estimate of the factor x
 * factor pixels it stands for (those of the last row and column fewer; a
 * CMYK file's inks as libjpeg shrinks its CMYK, inverted as the full
 * picture's are), ceil(width / factor) x ceil(height / factor) of them in
 * the same bands and type, with the same facts, profile and Exif. A dataset
 * of its own, read the same way and closed by rsmClose, before or after
 * `dataset`. Null (QVRS_Unsupported) where the reader cannot shrink (other
 * formats, samples of more than 8 bits), and for a null handle or another
 * factor (QVRS_BadArgument). */
QVRS_API void* rsmOpenReduced(void* dataset, int factor);

QVRS_API int rsmGetRasterXSize(void* dataset);
QVRS_API int rsmGetRasterYSize(void* dataset);
QVRS_API int rsmGetRasterCount(void* dataset);
/* The sample type shared by all bands as they are presented; QVRS_Unknown
 * when they differ. */
QVRS_API QVRSDataType rsmGetDatasetType(void* dataset);

/* Bits per sample as the file stores them (its declared depth: 1, 4, 12,
 * 16, ...), whatever type the samples are presented as: files of 9 to 16
 * bits, and RGB or CMYK files of fewer than 8, are presented as bytes,
 * v scaled to round(v * 255 / (2^bits - 1)). 0 for a null handle. */
QVRS_API int rsmGetSampleBits(void* dataset);

/* Fills `facts` with what the file holds beyond what is presented; 0 for a
 * null handle or a null `facts`. */
QVRS_API int rsmGetFileFacts(void* dataset, QVRSFileFacts* facts);

/* The ICC colour profile the image embeds (a PNG's iCCP, a JPEG's APP2
 * segments joined, TIFF tag 34675, a WebP's ICCP, a JP2 colour box, a GIF's
 * ICC application extension, a BMP v5's embedded one, a HEIF's colour box, a JPEG XL's colour
 * encoding), as the file holds it: its bytes, valid while the dataset is open, and *size their
 * count. Null with *size 0 when it has none (sRGB: a PNG's sRGB chunk, a JPEG XL encoded as sRGB)
 * or for a null handle; null with *size the size the file gives when that is beyond the 4 MiB kept.
 */
QVRS_API const unsigned char* rsmGetColourProfile(void* dataset, size_t* size);

/* The Exif block the image's file carries (a JPEG's APP1 segment, a PNG's
 * eXIf chunk, a WebP's EXIF chunk, a HEIF's or AVIF's Exif item), as its
 * TIFF structure (without JPEG's "Exif" prefix): its bytes, valid while the
 * dataset is open, and *size their count; null with *size 0 for none (a
 * TIFF's or JPEG XL's is not looked for, nor a later page's) or for a null
 * handle. 64 KiB at most is kept. */
QVRS_API const unsigned char* rsmGetExif(void* dataset, size_t* size);

/* The dataset's colour table, or null when it has none. */
QVRS_API void* rsmGetDatasetColorTable(void* dataset);
/* Fills `entry` with the RGB form of entry `index`. An index outside the
 * table fills it with zeros and returns 0. */
QVRS_API int rsmGetColorEntryAsRGB(void* table, int index, QVRSColorEntry* entry);

/* Band handle for band number `band`, counted from 1; null when out of range. */
QVRS_API void* rsmGetRasterBand(void* dataset, int band);

/* The opacity the presented bands leave out (an alpha band, a PNG's or
 * WebP's alpha channel), as a band to read with rsmRasterIO, 0 clear to
 * 255 opaque; null when the file has none or its reader does not give it
 * (a palette's transparency is in its table's fourth component). */
QVRS_API void* rsmGetAlphaBand(void* dataset);

/* Reads a window of one band into `buffer`. Spacings are in bytes; 0 means
 * packed. A failed read answers 0 and fills the buffer's footprint with
 * zeros, or, where the decoder went on past the damage (reason
 * QVRS_ReadDamaged), with the pixels it made of it. */
QVRS_API int rsmRasterIO(void* band, QVRSRWFlag rw, int xOff, int yOff, int xSize, int ySize,
                         void* buffer, int bufXSize, int bufYSize, QVRSDataType bufType,
                         int pixelSpace, int lineSpace);

/* Reads a window of the listed bands (numbered from 1) into `buffer`; a
 * failure as for rsmRasterIO. */
QVRS_API int rsmDatasetRasterIO(void* dataset, QVRSRWFlag rw, int xOff, int yOff, int xSize,
                                int ySize, void* buffer, int bufXSize, int bufYSize,
                                QVRSDataType bufType, int bandCount, int* bandList, int pixelSpace,
                                int lineSpace, int bandSpace);

/* Says which rows of the dataset the caller will read: `count` row numbers
 * (from 0) in increasing order. A reader that decodes rows in bands (a
 * baseline JPEG) then decodes and holds those rows alone, so
 * that a picture drawn smaller costs less; any other row can still be
 * read, after which every row is held again; other readers ignore the
 * list. 1 when taken; 0 for a null handle, a null list, or rows out of
 * order or outside the image. */
QVRS_API int rsmAdviseRows(void* dataset, const int* rows, int count);

#ifdef __cplusplus
}
#endif

#endif
