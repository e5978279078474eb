// CImageFile's life: construction, sharing of the open dataset, OpenFile and
// CloseFile.
#include "readimage/ImageFile.h"

#include <new>

#include "qvRsImgIOMinDep.h"
#include "readimage/Acceptance.h"

namespace {

// The raster library reports the band count as int; the image keeps its low
// 16 bits as a signed value.
std::int16_t LowSigned16(int value) {
    const int low = value & 0xFFFF;
    return static_cast<std::int16_t>(low >= 0x8000 ? low - 0x10000 : low);
}

}  // namespace

CImageFile::CImageFile()
    : colorTable(nullptr),
      dataset(nullptr),
      rowCount(0),
      colCount(0),
      dataType(QVRS_Unknown),
      bandCount(0),
      dispHeight(0.0),
      dispWidth(0.0),
      datasetHolders(nullptr) {}

CImageFile::~CImageFile() {
    ReleaseDataset();
}

CImageFile::CImageFile(const CImageFile& other)
    : colorTable(other.colorTable),
      dataset(other.dataset),
      rowCount(other.rowCount),
      colCount(other.colCount),
      dataType(other.dataType),
      bandCount(other.bandCount),
      dispHeight(other.dispHeight),
      dispWidth(other.dispWidth),
      datasetHolders(other.datasetHolders) {
    if (datasetHolders != nullptr) {
        ++*datasetHolders;
    }
}

CImageFile& CImageFile::operator=(const CImageFile& other) {
    if (this == &other) {
        return *this;
    }
    // Take the new share before letting go of the old one: both may be the
    // same dataset.
    if (other.datasetHolders != nullptr) {
        ++*other.datasetHolders;
    }
    ReleaseDataset();
    colorTable = other.colorTable;
    dataset = other.dataset;
    rowCount = other.rowCount;
    colCount = other.colCount;
    dataType = other.dataType;
    bandCount = other.bandCount;
    dispHeight = other.dispHeight;
    dispWidth = other.dispWidth;
    datasetHolders = other.datasetHolders;
    return *this;
}

void CImageFile::ReleaseDataset() {
    if (dataset == nullptr) {
        return;
    }
    if (--*datasetHolders == 0) {
        rsmClose(dataset);
        delete datasetHolders;
    }
    dataset = nullptr;
    datasetHolders = nullptr;
    // The table belongs to the dataset: it dies with it.
    colorTable = nullptr;
}

int CImageFile::OpenFile(const char* fileName) {
    rsmRegister();
    if (fileName == nullptr) {
        return 0;
    }
    ReleaseDataset();
    void* opened = rsmOpen(fileName, QVRS_ReadOnly, nullptr);
    if (opened == nullptr) {
        return 0;
    }
    // The share count exists from the open on, so copies never allocate.
    auto* holders = new (std::nothrow) long(1);
    if (holders == nullptr) {
        rsmClose(opened);
        return 0;
    }
    dataset = opened;
    datasetHolders = holders;

    rowCount = rsmGetRasterYSize(dataset);
    colCount = rsmGetRasterXSize(dataset);
    dataType = rsmGetDatasetType(dataset);
    bandCount = LowSigned16(rsmGetRasterCount(dataset));

    return readimage::RefusalOf(rowCount, colCount, bandCount, dataType) == readimage::Refusal::None
               ? 1
               : 0;
}

int CImageFile::CloseFile() {
    ReleaseDataset();
    return 1;
}
