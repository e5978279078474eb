// CImageFile: draws one raster image file onto a host's DeviceDriver.
#ifndef READIMAGE_IMAGEFILE_H
#define READIMAGE_IMAGEFILE_H

#include <cstdint>

#include "qvRsTypes.h"
#include "readimage/DeviceDriver.h"
#include "readimage/Export.h"

// Accepts 8-bit images of one band (palette), three (RGB) or four (CMYK).
// Operations answer 1 for success and 0 for failure; none throws or prints.
// Only the public operations are exported, member by member.
class CImageFile {
  public:
    READIMAGE_API CImageFile();
    READIMAGE_API ~CImageFile();
    // Copies share the open dataset; whichever holder lets go of it last
    // closes it.
    READIMAGE_API CImageFile(const CImageFile& other);
    READIMAGE_API CImageFile& operator=(const CImageFile& other);

    // Opens `fileName` (closing any dataset held before) and answers whether
    // the image can be drawn. A refused image stays open until CloseFile, the
    // next OpenFile or destruction, so that its properties can be read.
    READIMAGE_API int OpenFile(const char* fileName);
    // Lets go of the dataset, if any. Always 1.
    READIMAGE_API int CloseFile();
    // Opens `fileName`, draws it with its lower-left corner at (originX,
    // originY), fitted into boxWidth x boxHeight with its aspect kept, or at
    // one device unit per pixel when nativeSize is 1, and closes it again.
    READIMAGE_API int DispImg(const char* fileName, DeviceDriver* device, double boxWidth,
                              double boxHeight, double originX, double originY, short nativeSize);

    // What the last OpenFile read, and the output size of the last DispImg.
    std::int32_t GetRowCount() const { return rowCount; }
    std::int32_t GetColCount() const { return colCount; }
    QVRSDataType GetDataType() const { return dataType; }
    std::int16_t GetBandCount() const { return bandCount; }
    double GetDispWidth() const { return dispWidth; }
    double GetDispHeight() const { return dispHeight; }
    bool IsOpen() const { return dataset != nullptr; }

  private:
    int DrawImgData(DeviceDriver* device, double originX, double originY);
    void ReleaseDataset();

    void* colorTable;
    void* dataset;
    std::int32_t rowCount;
    std::int32_t colCount;
    QVRSDataType dataType;
    std::int16_t bandCount;
    double dispHeight;
    double dispWidth;
    // Number of CImageFile objects holding `dataset`; null when none is open.
    long* datasetHolders;
};

#endif
