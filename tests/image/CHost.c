/* A host written in C, compiled as C: it draws through the C interface onto
 * a device that keeps every call, for comparison with the C++ class. */
#include "CHost.h"

#include <stdlib.h>
#include <string.h>

/* The colour is only remembered here; DrawLine copies it into each pixel it keeps. The count is
   separate so that a test can see a colour set without a line drawn after it. */
static int SetColor(void* user, const riColor* color) {
    CRecording* r = (CRecording*)user;
    r->current = *color;
    ++r->colorsSet;
    return 1;
}

static int DrawLine(void* user, double x1, double y1, double x2, double y2) {
    CRecording* r = (CRecording*)user;
    /* Room doubles from 64, to 128, 256 and so on. The first call passes a null `pixels` to
       realloc, which then allocates as malloc does. */
    if (r->count == r->capacity) {
        size_t capacity = r->capacity == 0 ? 64 : 2 * r->capacity;
        /* The answer goes into `grown` first: when realloc fails the old block is still valid and
           `r->pixels` must keep pointing at it, or CHostFree could not free it. */
        CPixel* grown = (CPixel*)realloc(r->pixels, capacity * sizeof *grown);
        if (grown == NULL) {
            ++r->lost;
            return 0;
        }
        r->pixels = grown;
        r->capacity = capacity;
    }
    CPixel* p = &r->pixels[r->count++];
    p->color = r->current;
    p->x1 = x1;
    p->y1 = y1;
    p->x2 = x2;
    p->y2 = y2;
    return 1;
}

static int Progress(double fraction, void* user) {
    int* callsLeft = (int*)user;
    (void)fraction;
    /* With stopAt 2 the first call leaves 1 and answers 1, the second leaves 0 and answers 0. A
       counter that started at 0 would go to -1 and answer 1, so CHostDraw sets this function only
       for a stopAt other than 0. */
    return --*callsLeft != 0;
}

int CHostDraw(const char* path, double boxWidth, double boxHeight, double originX, double originY,
              int native, const COptions* options, int viaSetters, CRecording* recording,
              CResult* result) {
    riImage* image = riCreate();
    riDevice device;
    int drawn;
    int callsLeft = options->stopAt;
    /* Both are cleared before the image is checked, so a caller may read them and call CHostFree
       even when no image could be made. DrawLine also relies on the zero count and capacity. */
    memset(recording, 0, sizeof *recording);
    memset(result, 0, sizeof *result);
    if (image == NULL) {
        return 0;
    }
    device.user = recording;
    device.setColor = SetColor;
    device.drawLine = DrawLine;
    if (viaSetters) {
        riSetRegion(image, options->region[0], options->region[1], options->region[2],
                    options->region[3]);
        riSetOrientation(image, options->orientation);
        riSetSampling(image, options->area);
        riSetLimits(image, options->maxPixels, options->decodingBudget);
        riSetPage(image, options->page);
        riSetTransparency(image, options->transparency, options->background);
        if (options->stopAt != 0) {
            /* The address of a local is enough, since the image is destroyed before this function
               returns. */
            riSetProgress(image, Progress, &callsLeft);
        }
        drawn = riDispImg(image, path, &device, boxWidth, boxHeight, originX, originY, native);
    } else {
        riDrawOptions asked;
        /* This sets `size`, which the library checks, and the defaults of fields not assigned
           below, such as applyProfile. */
        riDrawOptionsInit(&asked);
        asked.regionX = options->region[0];
        asked.regionY = options->region[1];
        asked.regionWidth = options->region[2];
        asked.regionHeight = options->region[3];
        asked.applyOrientation = options->orientation;
        asked.sampling = options->area;
        asked.maxPixels = options->maxPixels;
        asked.decodingBudget = options->decodingBudget;
        asked.page = options->page;
        asked.transparency = options->transparency;
        asked.background = options->background;
        if (options->stopAt != 0) {
            asked.progress = Progress;
            asked.progressUser = &callsLeft;
        }
        drawn = riDispImgEx(image, path, &device, boxWidth, boxHeight, originX, originY, native,
                            &asked);
    }
    /* The answers are taken from the image, so they must be read before riDestroy. */
    result->reason = riGetLastReason(image);
    result->failedRows = riGetFailedRows(image);
    result->decodedFailedRows = riGetDecodedFailedRows(image);
    result->dispWidth = riGetDispWidth(image);
    result->dispHeight = riGetDispHeight(image);
    result->open = riIsOpen(image);
    riDestroy(image);
    return drawn;
}

void CHostFree(CRecording* recording) {
    free(recording->pixels);
    /* Clearing the pointer makes a second call harmless, as free accepts null. */
    memset(recording, 0, sizeof *recording);
}
