// Placement: the output size for a box or native size, then one drawing.
#include "DrawLimits.h"
#include "readimage/ImageFile.h"

int CImageFile::DispImg(const char* fileName, DeviceDriver* device, double boxWidth,
                        double boxHeight, double originX, double originY, short nativeSize) {
    dispWidth = boxWidth;
    dispHeight = boxHeight;
    if (boxWidth <= 0.0 || boxHeight <= 0.0 || fileName == nullptr || device == nullptr ||
        OpenFile(fileName) == 0) {
        return 0;
    }

    if (nativeSize == 1) {
        dispWidth = colCount;
        dispHeight = rowCount;
    } else {
        const double s = boxHeight / rowCount;
        const double t = boxWidth / colCount;
        if (s > t) {
            dispHeight = t * rowCount;
        } else {
            dispWidth = colCount * s;
        }
    }

    // An infinite or not-a-number box survives the tests above; its output
    // size would loop without end or run the counters past their range.
    if (!readimage::IsDrawableExtent(dispWidth) || !readimage::IsDrawableExtent(dispHeight)) {
        CloseFile();
        return 0;
    }

    DrawImgData(device, originX, originY);
    CloseFile();
    return 1;
}
