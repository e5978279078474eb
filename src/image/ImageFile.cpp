// CImageFile's life: construction, sharing of the open dataset, OpenFile and
// CloseFile.
#include "readimage/ImageFile.h"

#include <new>

#include "DatasetShare.h"
#include "qvRsImgIOMinDep.h"
#include "readimage/Acceptance.h"

namespace {

// The raster library reports the band count as int; the image keeps its low
// 16 bits as a signed value.
std::int16_t LowSigned16(int value) {
    const int low = value & 0xFFFF;
    return static_cast<std::int16_t>(low >= 0x8000 ? low - 0x10000 : low);
}

// The raster library's reason for a refused open; Unknown when it gives none
// (a raster library of the same interface need not).
readimage::Reason FromRasterReason(int reason) {
    using readimage::Reason;
    switch (reason) {
        case QVRS_NotFound:
            return Reason::NotFound;
        case QVRS_NotReadable:
            return Reason::NotReadable;
        case QVRS_NotAFile:
            return Reason::NotAFile;
        case QVRS_FormatNotAllowed:
            return Reason::FormatNotAllowed;
        case QVRS_NotAnImage:
            return Reason::NotAnImage;
        case QVRS_RowTooLarge:
            return Reason::RowTooLarge;
        case QVRS_BlockTooLarge:
            return Reason::BlockTooLarge;
        case QVRS_DecodeTooLarge:
            return Reason::DecodeTooLarge;
        case QVRS_Implausible:
            return Reason::Implausible;
        case QVRS_UnconvertibleTable:
            return Reason::UnconvertibleTable;
        case QVRS_ReadFailed:
            return Reason::DamagedHeader;
        case QVRS_NoMemory:
            return Reason::NoMemory;
        default:
            return Reason::Unknown;
    }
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
      datasetHolders(nullptr),
      lastReason(readimage::Reason::None),
      failedRows(0) {}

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
      datasetHolders(other.datasetHolders),
      lastReason(other.lastReason),
      failedRows(other.failedRows) {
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
    lastReason = other.lastReason;
    failedRows = other.failedRows;
    return *this;
}

void CImageFile::ReleaseDataset() {
    if (dataset == nullptr) {
        return;
    }
    readimage::ReleaseShare(dataset, datasetHolders);
    dataset = nullptr;
    datasetHolders = nullptr;
    // The table belongs to the dataset: it dies with it.
    colorTable = nullptr;
}

int CImageFile::OpenFile(const char* fileName) {
    rsmRegister();
    if (fileName == nullptr) {
        lastReason = readimage::Reason::ArgumentRefused;
        return 0;
    }
    ReleaseDataset();
    void* opened = rsmOpen(fileName, QVRS_ReadOnly, nullptr);
    if (opened == nullptr) {
        lastReason = FromRasterReason(rsmGetLastReason());
        return 0;
    }
    // The share count exists from the open on, so copies never allocate.
    auto* holders = new (std::nothrow) long(1);
    if (holders == nullptr) {
        rsmClose(opened);
        lastReason = readimage::Reason::NoMemory;
        return 0;
    }
    dataset = opened;
    datasetHolders = holders;

    rowCount = rsmGetRasterYSize(dataset);
    colCount = rsmGetRasterXSize(dataset);
    dataType = rsmGetDatasetType(dataset);
    bandCount = LowSigned16(rsmGetRasterCount(dataset));

    lastReason = readimage::RefusalOf(rowCount, colCount, bandCount, dataType);
    return lastReason == readimage::Reason::None ? 1 : 0;
}

int CImageFile::GetSampleBits() const {
    return dataset != nullptr ? rsmGetSampleBits(dataset) : 0;
}

int CImageFile::GetFileFacts(QVRSFileFacts* facts) const {
    return dataset != nullptr ? rsmGetFileFacts(dataset, facts) : 0;
}

int CImageFile::CloseFile() {
    ReleaseDataset();
    return 1;
}

const char* CImageFile::ReasonText(readimage::Reason reason) {
    using readimage::Reason;
    switch (reason) {
        case Reason::None:
            return "no failure";
        case Reason::ArgumentRefused:
            return "an argument was refused (a box side not above 0, no file name or no device)";
        case Reason::NotFound:
            return "no such file";
        case Reason::NotReadable:
            return "the file cannot be read";
        case Reason::NotAFile:
            return "not a local regular file";
        case Reason::FormatNotAllowed:
            return "a raster format this library does not open";
        case Reason::NotAnImage:
            return "not an image file of any known format";
        case Reason::DamagedHeader:
            return "damaged: its header cannot be read";
        case Reason::NoPixels:
            return "the image has no pixels";
        case Reason::BandCount:
            return "only 1 (palette), 3 (RGB) or 4 (CMYK) bands are drawn";
        case Reason::SampleType:
            return "only 8-bit unsigned samples are drawn";
        case Reason::RowTooLarge:
            return "a row larger than 64 MiB";
        case Reason::BlockTooLarge:
            return "a strip or tile larger than 256 MiB";
        case Reason::DecodeTooLarge:
            return "decoding it would hold more than 256 MiB at once";
        case Reason::Implausible:
            return "the header claims more pixels than the file's data can hold";
        case Reason::UnconvertibleTable:
            return "a colour table that cannot be converted to RGB";
        case Reason::NoColourTable:
            return "one band without a colour table: nothing to draw";
        case Reason::OutputTooLarge:
            return "the output size is not a number, infinite or over 2^31 - 1 units";
        case Reason::Damaged:
            return "damaged: some rows could not be read";
        case Reason::NoMemory:
            return "out of memory";
        case Reason::Unknown:
            break;
    }
    return "the file could not be opened";
}

const char* CImageFile::Formats() {
    const char* formats = rsmGetFormats();
    return formats != nullptr ? formats : "";
}

const char* CImageFile::Version() {
    return READIMAGE_VERSION_STRING;
}
