// CImageFile's life: construction, sharing of the open dataset, OpenFile and
// CloseFile.
#include "readimage/ImageFile.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "DatasetShare.h"
#include "KnownOptions.h"
#include "Profiles.h"
#include "Reasons.h"
#include "qvRsImgIOMinDep.h"
#include "readimage/Acceptance.h"

namespace {

// The raster library reports the band count as int; the image keeps its low
// 16 bits as a signed value.
std::int16_t LowSigned16(int value) {
    // A count from 0 to 32767 passes unchanged, while 40000 becomes 40000 - 65536 = -25536.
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
      datasetHolders(nullptr),
      lastReason(readimage::Reason::None),
      failedRows(0),
      decodedFailedRows(0),
      lastDetail() {}

CImageFile::~CImageFile() {
    ReleaseDataset();
}

// The copy shares the open dataset and its holder count instead of opening the file again. The
// count is a plain long, so copies made on several threads at once need outside locking.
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
      failedRows(other.failedRows),
      decodedFailedRows(other.decodedFailedRows) {
    std::memcpy(lastDetail, other.lastDetail, sizeof lastDetail);
    if (datasetHolders != nullptr) {
        ++*datasetHolders;
    }
}

CImageFile& CImageFile::operator=(const CImageFile& other) {
    // Without this test, ReleaseDataset would null the pointers of this same object and the
    // assignments below would copy those nulls back.
    if (this == &other) {
        return *this;
    }
    // Take the new share before letting go of the old one: both may be the
    // same dataset.
    if (other.datasetHolders != nullptr) {
        ++*other.datasetHolders;
    }
    // Must come before the assignments: it hands over the old dataset with its old count, then
    // nulls the members, which would wipe values already copied.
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
    decodedFailedRows = other.decodedFailedRows;
    std::memcpy(lastDetail, other.lastDetail, sizeof lastDetail);
    return *this;
}

// Gives up this image's share and may be called repeatedly, since a null dataset ends it at once.
// Sizes, type, band count and last reason stay as they were.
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
    return Open(fileName, false);
}

int CImageFile::OpenFile(const char* fileName, const readimage::DrawOptions& options) {
    return Open(fileName, false, options);
}

// Returns 1 for an accepted file, otherwise 0 with the cause stored by SetReason. A file refused
// by RefusalOf or for a missing colour table stays open, so the getters can still describe it
// until CloseFile, another open, assignment or destruction.
int CImageFile::Open(const char* fileName, bool utf8, const readimage::DrawOptions& given) {
    rsmRegister();
    if (fileName == nullptr) {
        SetReason(readimage::Reason::ArgumentRefused, "no file name");
        return 0;
    }
    // A null name has left the earlier image open; from here on that image is gone, even if the
    // new open fails.
    ReleaseDataset();
    const readimage::DrawOptions options = readimage::KnownOptions(given);
    // The raster library is asked for a budget or a page only where the
    // host set one.
    QVRSOpenOptions limits{};
    limits.size = sizeof limits;
    limits.decodeBudget = options.decodingBudget;
    limits.page = options.page;
    // Budget 0 with page 1 gives a null pointer; page 3 alone gives the address of limits, which
    // lives until Open returns.
    void* const asked = options.decodingBudget > 0 || options.page > 1 ? &limits : nullptr;
#if defined(_WIN32)
    void* opened = utf8 ? rsmOpenUtf8(fileName, QVRS_ReadOnly, asked)
                        : rsmOpen(fileName, QVRS_ReadOnly, asked);
#else
    (void)utf8;  // names are bytes, UTF-8 or not, as the system takes them
    void* opened = rsmOpen(fileName, QVRS_ReadOnly, asked);
#endif
    if (opened == nullptr) {
        SetReason(readimage::FromRasterReason(rsmGetLastReason()), rsmGetLastReasonDetail());
        return 0;
    }
    // The share count exists from the open on, so copies never allocate.
    auto* holders = new (std::nothrow) long(1);
    // The members are not set yet, so ReleaseDataset would find nothing to release and the handle
    // must be closed directly.
    if (holders == nullptr) {
        rsmClose(opened);
        SetReason(readimage::Reason::NoMemory);
        return 0;
    }
    dataset = opened;
    datasetHolders = holders;

    rowCount = rsmGetRasterYSize(dataset);
    colCount = rsmGetRasterXSize(dataset);
    dataType = rsmGetDatasetType(dataset);
    bandCount = LowSigned16(rsmGetRasterCount(dataset));

    const readimage::Reason refusal = readimage::RefusalOf(rowCount, colCount, bandCount, dataType);
    char detail[64] = "";
    if (refusal == readimage::Reason::BandCount) {
        std::snprintf(detail, sizeof detail, "%d %s", bandCount, bandCount == 1 ? "band" : "bands");
    } else if (refusal == readimage::Reason::SampleType) {
        std::snprintf(detail, sizeof detail, "%s samples", readimage::SampleTypeName(dataType));
    } else if (refusal == readimage::Reason::NoPixels) {
        std::snprintf(detail, sizeof detail, "%d x %d pixels", colCount, rowCount);
    }
    // Called for None too, which clears the reason and detail left by an earlier open.
    SetReason(refusal, detail);
    if (refusal != readimage::Reason::None) {
        return 0;
    }
    // A limit of zero or less means no limit, and an image exactly at the limit passes. Widening
    // comes before the multiplication because 50000 x 50000 is 2500000000, beyond a 32-bit int.
    if (options.maxPixels > 0 &&
        static_cast<std::int64_t>(colCount) * rowCount > options.maxPixels) {
        char larger[96];
        std::snprintf(larger, sizeof larger, "%d x %d pixels; at most %lld are accepted", colCount,
                      rowCount, static_cast<long long>(options.maxPixels));
        SetReason(readimage::Reason::TooManyPixels, larger);
        // Closed, its size kept: nothing can draw what the host refused.
        ReleaseDataset();
        return 0;
    }
    // A palette image the drawing could not colour is refused now, not
    // once the drawing has started: an accepted file is a drawable one.
    if (readimage::LayoutOf(bandCount) == readimage::PixelLayout::Palette &&
        rsmGetDatasetColorTable(dataset) == nullptr) {
        SetReason(readimage::Reason::NoColourTable);
        return 0;
    }
    return 1;
}

// A null detail is stored as empty text, and one longer than lastDetail is cut to fit with its
// terminator kept.
void CImageFile::SetReason(readimage::Reason reason, const char* detail) {
    lastReason = reason;
    std::snprintf(lastDetail, sizeof lastDetail, "%s", detail != nullptr ? detail : "");
}

int CImageFile::GetSampleBits() const {
    return dataset != nullptr ? rsmGetSampleBits(dataset) : 0;
}

int CImageFile::GetFileFacts(QVRSFileFacts* facts) const {
    return dataset != nullptr ? rsmGetFileFacts(dataset, facts) : 0;
}

// Returns 1 whenever a dataset is open and info is given, even for a file without a profile. The
// data pointer is the raster library's own, not a copy; for a profile too large to read it is null
// while the byte count still holds the size.
int CImageFile::GetProfileInfo(readimage::ProfileInfo* info) const {
    if (dataset == nullptr || info == nullptr) {
        return 0;
    }
    *info = readimage::ProfileInfo();
    // SamplesOf reads the table only for a palette layout, so other images can pass null.
    void* const table = bandCount == 1 ? rsmGetDatasetColorTable(dataset) : nullptr;
    const readimage::ImageProfile profile =
        readimage::ProfileOf(dataset, readimage::LayoutOf(bandCount), table);
    info->use = profile.use;
    std::snprintf(info->why, sizeof info->why, "%s", profile.why.c_str());
    std::size_t size = 0;
    const unsigned char* bytes = rsmGetColourProfile(dataset, &size);
    info->bytes = static_cast<std::uint32_t>(size);
    info->data = bytes;
    readimage::colour::ProfileFacts facts;
    // Without profile bytes that can be described, description and space keep the defaults set
    // above.
    if (bytes != nullptr && readimage::colour::DescribeProfile(bytes, size, &facts)) {
        std::snprintf(info->description, sizeof info->description, "%s", facts.description.c_str());
        std::snprintf(info->space, sizeof info->space, "%s", facts.space.c_str());
    }
    return 1;
}

// A null size yields null; with no dataset open, the result is null and size is set to 0.
const unsigned char* CImageFile::GetExif(std::uint32_t* size) const {
    if (size == nullptr) {
        return nullptr;
    }
    std::size_t bytes = 0;
    const unsigned char* exif = dataset != nullptr ? rsmGetExif(dataset, &bytes) : nullptr;
    *size = static_cast<std::uint32_t>(bytes);  // 64 KiB at most
    return exif;
}

int CImageFile::CloseFile() {
    ReleaseDataset();
    return 1;
}

const char* CImageFile::ReasonText(readimage::Reason reason) {
    return readimage::EntryOf(reason).text;
}

// A null list from the raster library becomes an empty string, so callers need no null test.
const char* CImageFile::Formats() {
    const char* formats = rsmGetFormats();
    return formats != nullptr ? formats : "";
}

const QVRSFormatInfo* CImageFile::FormatInfo(int index) {
    return rsmGetFormatInfo(index);
}

const char* CImageFile::Version() {
    return READIMAGE_VERSION_STRING;
}
