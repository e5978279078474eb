/* qvRsImgIOMinDep's types: what a caller's own declarations need of the
 * raster access interface, without its functions. */
#ifndef QVRSTYPES_H
#define QVRSTYPES_H

/* Sample type codes. Only QVRS_Byte (unsigned 8-bit) is drawn; every other
 * type has a distinct code so that callers can tell them apart. */
typedef enum QVRSDataType {
    QVRS_Unknown = 0,
    QVRS_Byte = 1,
    QVRS_UInt16 = 2,
    QVRS_Int16 = 3,
    QVRS_UInt32 = 4,
    QVRS_Int32 = 5,
    QVRS_Float32 = 6,
    QVRS_Float64 = 7,
    QVRS_CInt16 = 8,
    QVRS_CInt32 = 9,
    QVRS_CFloat32 = 10,
    QVRS_CFloat64 = 11,
    QVRS_UInt64 = 12,
    QVRS_Int64 = 13,
    QVRS_Int8 = 14
} QVRSDataType;

typedef enum QVRSRWFlag {
    QVRS_Read = 0, /* into the caller's buffer */
    QVRS_Write = 1 /* refused: the library never writes */
} QVRSRWFlag;

typedef enum QVRSAccess {
    QVRS_ReadOnly = 0, /* the only mode */
    QVRS_Update = 1    /* refused */
} QVRSAccess;

/* One colour-table entry as red, green, blue and a fourth component that the
 * display never reads (alpha). */
typedef struct QVRSColorEntry {
    short c1;
    short c2;
    short c3;
    short c4;
} QVRSColorEntry;

/* What a file holds beyond what is presented, for a host that explains a
 * drawing (rsmGetFileFacts). */
typedef struct QVRSFileFacts {
    char format[16];   /* the format's short name: "PNG", "GTiff", "BMP", ... */
    int bands;         /* the file's own band count */
    QVRSDataType type; /* the file's own sample type */
    int pages;         /* images in the file: TIFF pages, GIF, WebP and JPEG XL frames,
                          HEIF top-level images */
    int alphaLeftOut;  /* 1 when an alpha band is not drawn */
    int extrasLeftOut; /* other samples not drawn (a declared RGB's extras) */
    int orientation;   /* its orientation tag (2 to 8), the pixels given as stored:
                          the drawing applies it when asked; 0 for none or 1 */
} QVRSFileFacts;

/* One format rsmOpen opens. */
typedef struct QVRSFormatInfo {
    const char* id;         /* as rsmGetFormats lists it and QVRSFileFacts names it */
    const char* name;       /* the name users know: "TIFF", "JPEG 2000" */
    const char* extensions; /* its usual file name extensions, without dots,
                               separated by spaces: "tif tiff" */
    const char* gdalDriver; /* the GDAL driver that reads it, "" for none */
} QVRSFormatInfo;

#endif
