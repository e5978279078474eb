/* The minimal host of examples/host in C, through the C interface: draws an
 * image file as text, one character per device unit, darker characters for
 * less light. Its output is the C++ host's, character for character. */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <readimage/ReadImage.h>

enum { kWidth = 72, kHeight = 24 };

typedef struct TextDevice {
    char rows[kHeight][kWidth + 1];
    char shade;
} TextDevice;

static int SetColor(void* user, const riColor* color) {
    TextDevice* d = (TextDevice*)user;
    /* Light to one of ten shades: '@' is darkest. */
    const int light = (color->red * 3 + color->green * 6 + color->blue) / 10;
    d->shade = " .:-=+*#%@"[9 - light * 10 / 256];
    return 1;
}

static int DrawLine(void* user, double x1, double y1, double x2, double y2) {
    TextDevice* d = (TextDevice*)user;
    const long column = lround(x1);
    const long row = kHeight - lround(y1);
    (void)x2;
    (void)y2;
    if (column >= 0 && column < kWidth && row >= 0 && row < kHeight) {
        d->rows[row][column] = d->shade;
    }
    return 1;
}

int main(int argc, char** argv) {
    static TextDevice text;
    riDevice device;
    riImage* image;
    int row;
    if (argc != 2) {
        fprintf(stderr, "usage: c-host IMAGE\n");
        return 2;
    }
    for (row = 0; row < kHeight; ++row) {
        memset(text.rows[row], ' ', kWidth);
        text.rows[row][kWidth] = '\0';
    }
    device.user = &text;
    device.setColor = SetColor;
    device.drawLine = DrawLine;
    image = riCreate();
    if (image == NULL) {
        fprintf(stderr, "c-host: out of memory\n");
        return 1;
    }
    /* Characters are taller than wide, so the picture comes out stretched. */
    if (riDispImg(image, argv[1], &device, kWidth, kHeight, 0, 0, 0) != 1) {
        fprintf(stderr, "c-host: %s: %s\n", argv[1], riReasonText(riGetLastReason(image)));
        riDestroy(image);
        return 1;
    }
    for (row = 0; row < kHeight; ++row) {
        printf("%s\n", text.rows[row]);
    }
    printf("drew %s (%d x %d pixels) at %.1f x %.1f units\n", argv[1], riGetColCount(image),
           riGetRowCount(image), riGetDispWidth(image), riGetDispHeight(image));
    riDestroy(image);
    return 0;
}
