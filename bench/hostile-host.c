/* A careless or hostile C host, run by bench/hostile-table on each hostile
 * file: one image drawn again and again through the C interface with
 * extreme boxes, origins, regions, pages, limits and option sizes, by a
 * device and a progress function that call back into the image. It prints
 * nothing and exits 0 once every call has returned; the table measures its
 * time and memory, and whatever was printed. Usage: hostile-host FILE */
#include <limits.h>
#include <math.h>
#include <stdlib.h>

#include <readimage/ReadImage.h>

typedef struct Host {
    riImage* image;
    const char* path;
    long lines;
} Host;

static int SetColor(void* user, const riColor* color) {
    (void)user;
    (void)color;
    return 1;
}

static int DrawLine(void* user, double x1, double y1, double x2, double y2) {
    (void)x1;
    (void)y1;
    (void)x2;
    (void)y2;
    ++((Host*)user)->lines;
    return 1;
}

/* At its 1000th segment, draws the same image into a small box, closes it
 * and opens it again, mid-drawing. */
static int DrawLineCallingBack(void* user, double x1, double y1, double x2, double y2) {
    Host* host = (Host*)user;
    if (DrawLine(user, x1, y1, x2, y2) && host->lines == 1000) {
        Host inner = {host->image, host->path, 0};
        const riDevice device = {&inner, SetColor, DrawLine};
        riDispImg(host->image, host->path, &device, 3, 3, 0, 0, 0);
        riCloseFile(host->image);
        riOpenFile(host->image, host->path);
    }
    return 1;
}

/* Changes the image's settings mid-drawing, then cancels half way. */
static int Meddling(double fraction, void* user) {
    riImage* image = (riImage*)user;
    riSetPage(image, INT_MAX);
    riSetRegion(image, INT_MIN, 0, 1, 1);
    riSetSampling(image, 1);
    return fraction < 0.5;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    Host host = {riCreate(), argv[1], 0};
    const riDevice device = {&host, SetColor, DrawLine};
    const riDevice callingBack = {&host, SetColor, DrawLineCallingBack};
    const double boxes[][2] = {{NAN, 100},   {100, NAN},    {INFINITY, 100}, {1e308, 1e308},
                               {5e-324, 1},  {2147483648.0, 1}, {1, 1e300},  {-1, 100}};
    const int regions[][4] = {{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {0, 0, INT_MAX, 1},
                              {INT_MIN, INT_MIN, 1, 1}, {0, 0, 1, 1}, {1, 1, 0, 7}};
    const long long limits[][2] = {{-1, -1}, {1, 1}, {LLONG_MAX, LLONG_MAX}, {LLONG_MIN, 0}};
    const int pages[] = {INT_MIN, -1, 0, 2, INT_MAX};
    riDrawOptions options;
    size_t i;
    if (host.image == NULL) {
        return 1;
    }
    for (i = 0; i < sizeof boxes / sizeof boxes[0]; ++i) {
        riDispImg(host.image, host.path, &device, boxes[i][0], boxes[i][1], 0, 0, 0);
    }
    riDispImg(host.image, host.path, &device, 100, 100, NAN, INFINITY, 0);
    for (i = 0; i < sizeof regions / sizeof regions[0]; ++i) {
        riSetRegion(host.image, regions[i][0], regions[i][1], regions[i][2], regions[i][3]);
        riDispImg(host.image, host.path, &device, 100, 100, 0, 0, 1);
    }
    riSetRegion(host.image, 0, 0, 0, 0);
    for (i = 0; i < sizeof limits / sizeof limits[0]; ++i) {
        riSetLimits(host.image, limits[i][0], limits[i][1]);
        riDispImg(host.image, host.path, &device, 100, 100, 0, 0, 0);
    }
    riSetLimits(host.image, 0, 0);
    for (i = 0; i < sizeof pages / sizeof pages[0]; ++i) {
        riSetPage(host.image, pages[i]);
        riDispImg(host.image, host.path, &device, 100, 100, 0, 0, 0);
    }
    riSetPage(host.image, 1);
    riDispImg(host.image, host.path, &callingBack, 100, 100, 0, 0, 0);
    if (riOpenFile(host.image, host.path) == 1) {
        riDrawOpened(host.image, &callingBack, 100, 100, 0, 0, 0);
    }
    riSetProgress(host.image, Meddling, host.image);
    riSetSampling(host.image, 1);
    riDispImg(host.image, host.path, &device, 500, 500, 0, 0, 0);
    riSetProgress(host.image, NULL, NULL);
    riDrawOptionsInit(&options);
    options.size = 0xFFFFFFFFu;
    options.transparency = 1;
    options.background = 0xFFFFFFFFu;
    riDispImgEx(host.image, host.path, &device, 100, 100, 0, 0, 0, &options);
    options.size = 3;
    riDispImgEx(host.image, host.path, &device, 100, 100, 0, 0, 0, &options);
    riGetExif(host.image, NULL);
    riGetProfileInfo(host.image, NULL);
    riGetFileFacts(host.image, NULL);
    riDestroy(host.image);
    return 0;
}
