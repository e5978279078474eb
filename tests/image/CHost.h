/* The C host of CHost.c, callable from the C++ tests. */
#ifndef READIMAGE_TESTS_IMAGE_CHOST_H
#define READIMAGE_TESTS_IMAGE_CHOST_H

#include <stddef.h>

#include "readimage/ReadImage.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CPixel {
    riColor color;
    double x1, y1, x2, y2;
} CPixel;

typedef struct CRecording {
    CPixel* pixels;
    size_t count, capacity;
    riColor current;
    int colorsSet;
    int lost;
} CRecording;

typedef struct CResult {
    int reason;
    int failedRows;
    int decodedFailedRows;
    double dispWidth, dispHeight;
    int open;
} CResult;

/* What the host asks beyond the box: the region (x, y, width, height; all
 * 0 for the whole), the progress call that answers 0 (0 for none), the
 * orientation, the sampling, the limits, the page and the transparency. */
typedef struct COptions {
    int region[4];
    int stopAt;
    int orientation; /* 1: applied */
    int area;        /* 1: area sampling */
    long long maxPixels, decodingBudget;
    int page;
    int transparency;
    unsigned background;
} COptions;

/* Draws `path` with a new image, keeping every pixel; answers riDispImg's
 * result. The options are passed as a riDrawOptions to riDispImgEx
 * (`viaSetters` 0) or set one by one with the riSet functions for riDispImg
 * (1). Free the recording with CHostFree. */
int CHostDraw(const char* path, double boxWidth, double boxHeight, double originX, double originY,
              int native, const COptions* options, int viaSetters, CRecording* recording,
              CResult* result);
void CHostFree(CRecording* recording);

#ifdef __cplusplus
}
#endif

#endif
