/*
 * Answers the raster library's C interface from images held in memory, so that callers can be
 * tested without files or decoders. A test describes an image with AddFile, rsmOpen copies it into
 * a dataset, and the size, table, band and read functions then answer from that copy. Both pixel
 * reads end in Fill, which scales, lays out and fails as the image asks. Files, datasets, the call
 * log and the last reason share one process-wide state, so a test needs Reset to be free of what
 * an earlier one left.
 */
#include "FakeRaster.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

namespace fake {
namespace {

// An opened image. It has its own copy, so a later AddFile for the same path does not change it.
struct Dataset {
    Image image;
    // Only the addresses matter, not the values: element k stands for band k + 1.
    int bandHandles[64] = {};  // addresses serve as band handles
    bool closed = false;
};

struct State {
    std::map<std::string, Image> files;
    // Held by pointer because the addresses are the handles given out; they must not move when the
    // vector grows.
    std::vector<std::unique_ptr<Dataset>> datasets;
    std::vector<Call> calls;
    bool recordLookups = true;
    bool recording = true;
    int open = 0;
    int closed = 0;
    int badCloses = 0;
    int lastReason = QVRS_NoReason;
    // What a failed path lookup copies into `lastReason`; kept apart so that other failures do not
    // overwrite the test's choice.
    int openReason = QVRS_NotFound;
};

State& S() {
    static State state;
    return state;
}

// Callers record before they check their arguments, so refused calls appear in the log too.
void Record(std::string name, std::vector<long long> args = {}, std::string path = "") {
    if (S().recording) {
        S().calls.push_back(Call{std::move(name), std::move(args), std::move(path)});
    }
}

// Compares addresses and never dereferences the handle, so null or an unknown pointer simply finds
// nothing. Closed datasets are still found; rsmClose looks at the flag itself.
Dataset* Find(void* handle) {
    for (auto& d : S().datasets) {
        if (d.get() == handle) {
            return d.get();
        }
    }
    return nullptr;
}

// A band handle points into its dataset's bandHandles array.
// The opacity's handle is the last of a dataset's band handles.
constexpr int kAlphaBand = 64;

Dataset* OwnerOfBand(void* band, int* number) {
    for (auto& d : S().datasets) {
        auto* first = d->bandHandles;
        auto* p = static_cast<int*>(band);
        // The position gives the band number: the address of bandHandles[2] is band 3. `number` is
        // left alone when no dataset matches.
        if (p >= first && p < first + 64) {
            *number = static_cast<int>(p - first) + 1;
            return d.get();
        }
    }
    return nullptr;
}

// A window of the listed bands (numbered from 1) as the interface reads
// it: bytes, nearest sample, the spacings given (0: packed).
bool Fill(const Image& image, int xOff, int yOff, int xSize, int ySize, void* buffer, int bufXSize,
          int bufYSize, QVRSDataType type, int bandCount, const int* bandList, long long pixelSpace,
          long long lineSpace, long long bandSpace) {
    // The window must lie wholly inside the image; nothing is clipped. A refusal here leaves both
    // the buffer and the last reason as they were.
    if (buffer == nullptr || type != QVRS_Byte || bufXSize < 1 || bufYSize < 1 || xSize < 1 ||
        ySize < 1 || xOff < 0 || yOff < 0 || xOff + xSize > image.width ||
        yOff + ySize > image.height) {
        return false;
    }
    // All bands are checked before the first is written, so a bad list cannot leave a half-filled
    // buffer. Without a list the bands are 1 to bandCount; the opacity's number is accepted beyond
    // the raster count when the image has an opacity.
    for (int k = 0; k < bandCount; ++k) {
        const int band = bandList != nullptr ? bandList[k] : k + 1;
        if ((band < 1 || band > image.rasterCount) && !(band == kAlphaBand && image.alpha)) {
            return false;
        }
    }
    if (image.failReads) {
        S().lastReason = QVRS_ReadFailed;
        return false;  // like a raster library that leaves the buffer as it was
    }
    const long long pixel = pixelSpace != 0 ? pixelSpace : 1;
    const long long line = lineSpace != 0 ? lineSpace : pixel * bufXSize;
    const long long plane = bandSpace != 0 ? bandSpace : line * bufYSize;
    auto* out = static_cast<std::uint8_t*>(buffer);
    for (int k = 0; k < bandCount; ++k) {
        const int band = bandList != nullptr ? bandList[k] : k + 1;
        for (int j = 0; j < bufYSize; ++j) {
            for (int i = 0; i < bufXSize; ++i) {
                // Rounds down to the nearest sample: a window 10 wide read into 4 columns takes
                // columns 0, 2, 5 and 7. Reading 2 into 4 repeats them as 0, 0, 1, 1. The 1LL
                // keeps the product from overflowing an int.
                const int x = xOff + static_cast<int>(1LL * i * xSize / bufXSize);
                const int y = yOff + static_cast<int>(1LL * j * ySize / bufYSize);
                out[k * plane + j * line + i * pixel] =
                    band == kAlphaBand ? image.alpha(x, y) : image.sample(band, x, y);
            }
        }
    }
    // Tested after the fill, so the caller gets samples together with the failure. With
    // damagedFrom 5, rows 0 to 4 succeed, while a window of rows 4 and 5 fails.
    if (image.damagedFrom >= 0 && yOff + ySize > image.damagedFrom) {
        S().lastReason = QVRS_ReadDamaged;
        return false;
    }
    return true;
}

}  // namespace

void AddFile(const std::string& path, Image image) {
    S().files[path] = std::move(image);
}

// Destroys the datasets, so handles and pointers obtained earlier end here. The values repeat the
// initialisers of State; a field added there needs a line here as well.
void Reset() {
    S().files.clear();
    S().datasets.clear();
    S().calls.clear();
    S().recordLookups = true;
    S().recording = true;
    S().open = 0;
    S().closed = 0;
    S().badCloses = 0;
    S().lastReason = QVRS_NoReason;
    S().openReason = QVRS_NotFound;
}

// Applies only to paths that were never added; a refused access, budget or page sets its own
// reason.
void SetOpenReason(int reason) {
    S().openReason = reason;
}

// The live log, not a snapshot: later calls extend it and Reset empties it.
const std::vector<Call>& Calls() {
    return S().calls;
}

// Counts what was recorded, so calls made while recording was off are missing.
int CountCalls(const std::string& name) {
    return static_cast<int>(std::count_if(S().calls.begin(), S().calls.end(),
                                          [&](const Call& c) { return c.name == name; }));
}

int BadCloses() {
    return S().badCloses;
}

void RecordColourLookups(bool record) {
    S().recordLookups = record;
}
void SetRecording(bool record) {
    S().recording = record;
}
int OpenDatasets() {
    return S().open;
}
int ClosedDatasets() {
    return S().closed;
}

}  // namespace fake

using fake::Dataset;
using fake::Find;
using fake::Record;
using fake::S;

extern "C" {

void rsmRegister(void) {
    Record("rsmRegister");
}

const char* rsmGetFormats(void) {
    return "fake";
}

// Null past index 0 ends a walk over the formats.
const QVRSFormatInfo* rsmGetFormatInfo(int index) {
    static const QVRSFormatInfo fake = {"fake", "Fake", "fake", ""};
    return index == 0 ? &fake : nullptr;
}

// A success does not clear the reason; it stays until the next failure that sets one, or Reset.
int rsmGetLastReason(void) {
    return S().lastReason;
}

const char* rsmGetLastReasonDetail(void) {
    return "";
}

void* rsmOpen(const char* path, QVRSAccess access, void* options) {
    const auto* asked = static_cast<const QVRSOpenOptions*>(options);
    // Without options there is no budget and the page is 1; page numbers below 1 also become 1.
    const long long budget = asked != nullptr ? asked->decodeBudget : 0;
    const int page = asked != nullptr && asked->page > 1 ? asked->page : 1;
    Record("rsmOpen", {access, budget, page}, path ? path : "(null)");
    if (access != QVRS_ReadOnly) {
        S().lastReason = QVRS_BadArgument;
        return nullptr;
    }
    auto it = S().files.find(path ? path : "");
    if (it == S().files.end()) {
        S().lastReason = S().openReason;
        return nullptr;
    }
    // A budget of 0 sets no limit, and an image holding exactly the budget still opens: with 1000
    // asked, 1000 passes and 1001 is refused.
    if (budget > 0 && it->second.heldBytes > budget) {
        S().lastReason = QVRS_DecodeTooLarge;
        return nullptr;
    }
    if (page > it->second.pages) {
        S().lastReason = QVRS_NoSuchPage;
        return nullptr;
    }
    S().datasets.push_back(std::make_unique<Dataset>());
    S().datasets.back()->image = it->second;
    ++S().open;
    return S().datasets.back().get();
}

// The fake takes every name as bytes: the UTF-8 open is the same call.
void* rsmOpenUtf8(const char* path, QVRSAccess access, void* options) {
    // Goes into the log as "rsmOpen", so a test cannot tell the two opens apart there.
    return rsmOpen(path, access, options);
}

// No picture here is decoded shrunk: fast sampling draws by area.
void* rsmOpenReduced(void* handle, int factor) {
    Record("rsmOpenReduced", {factor});
    (void)handle;
    return nullptr;
}

// Marks the dataset closed but keeps it until Reset, so that a second close is recognised and
// counted as bad, like the close of an unknown handle.
void rsmClose(void* handle) {
    Record("rsmClose");
    Dataset* d = Find(handle);
    if (d != nullptr && !d->closed) {
        d->closed = true;
        --S().open;
        ++S().closed;
    } else {
        ++S().badCloses;
    }
}

int rsmGetRasterXSize(void* handle) {
    Record("rsmGetRasterXSize");
    Dataset* d = Find(handle);
    return d ? d->image.width : 0;
}

int rsmGetRasterYSize(void* handle) {
    Record("rsmGetRasterYSize");
    Dataset* d = Find(handle);
    return d ? d->image.height : 0;
}

int rsmGetRasterCount(void* handle) {
    Record("rsmGetRasterCount");
    Dataset* d = Find(handle);
    return d ? d->image.rasterCount : 0;
}

QVRSDataType rsmGetDatasetType(void* handle) {
    Record("rsmGetDatasetType");
    Dataset* d = Find(handle);
    return d ? d->image.type : QVRS_Unknown;
}

// Leaves no entry in the log, like the profile, Exif and facts queries below, so expected call
// lists must not name them.
int rsmGetSampleBits(void* handle) {
    Dataset* d = Find(handle);
    return d ? d->image.sampleBits : 0;
}

// `size` may be null. The bytes belong to the dataset and stay valid until Reset; an empty profile
// gives null and size 0.
const unsigned char* rsmGetColourProfile(void* handle, size_t* size) {
    Dataset* d = Find(handle);
    if (size != nullptr) {
        *size = d != nullptr ? d->image.profile.size() : 0;
    }
    return d != nullptr && !d->image.profile.empty() ? d->image.profile.data() : nullptr;
}

const unsigned char* rsmGetExif(void* handle, size_t* size) {
    Dataset* d = Find(handle);
    if (size != nullptr) {
        *size = d != nullptr ? d->image.exif.size() : 0;
    }
    return d != nullptr && !d->image.exif.empty() ? d->image.exif.data() : nullptr;
}

int rsmGetFileFacts(void* handle, QVRSFileFacts* facts) {
    Dataset* d = Find(handle);
    if (d == nullptr || facts == nullptr) {
        return 0;
    }
    *facts = QVRSFileFacts{"fake", d->image.rasterCount, d->image.type, d->image.pages, 0,
                           0,      d->image.orientation};
    return 1;
}

// The handle is the address of the image's vector of entries, which rsmGetColorEntryAsRGB casts
// back. An image with hasTable set but no entries gives a table in which every lookup fails.
void* rsmGetDatasetColorTable(void* handle) {
    Record("rsmGetDatasetColorTable");
    Dataset* d = Find(handle);
    return d && d->image.hasTable ? &d->image.table : nullptr;
}

int rsmGetColorEntryAsRGB(void* table, int index, QVRSColorEntry* entry) {
    // Record tests `recording` itself; testing it here first avoids building a string and a vector
    // for each pixel.
    if (S().recordLookups && S().recording) {
        Record("rsmGetColorEntryAsRGB", {index});
    }
    if (entry == nullptr) {
        return 0;
    }
    const auto* entries = static_cast<const std::vector<QVRSColorEntry>*>(table);
    // A failed lookup still writes the entry, as zeros, so the caller never sees a stale colour.
    if (entries == nullptr || index < 0 || static_cast<std::size_t>(index) >= entries->size()) {
        *entry = QVRSColorEntry{0, 0, 0, 0};
        return 0;
    }
    *entry = (*entries)[static_cast<std::size_t>(index)];
    return 1;
}

void* rsmGetRasterBand(void* handle, int band) {
    Record("rsmGetRasterBand", {band});
    Dataset* d = Find(handle);
    // 64 is the length of bandHandles; a higher band has no address to serve as its handle.
    if (d == nullptr || d->image.nullBands || band < 1 || band > d->image.rasterCount ||
        band > 64) {
        return nullptr;
    }
    return &d->bandHandles[band - 1];
}

void* rsmGetAlphaBand(void* handle) {
    Record("rsmGetAlphaBand");
    Dataset* d = Find(handle);
    // OwnerOfBand turns this last address back into number 64, which sends Fill to the opacity
    // function.
    return d != nullptr && d->image.alpha ? &d->bandHandles[fake::kAlphaBand - 1] : nullptr;
}

int rsmRasterIO(void* band, QVRSRWFlag rw, int xOff, int yOff, int xSize, int ySize, void* buffer,
                int bufXSize, int bufYSize, QVRSDataType bufType, int pixelSpace, int lineSpace) {
    // Stays 0 for an unknown band and is logged that way.
    int number = 0;
    Dataset* d = band ? fake::OwnerOfBand(band, &number) : nullptr;
    Record("rsmRasterIO", {number, rw, xOff, yOff, xSize, ySize, bufXSize, bufYSize, bufType,
                           pixelSpace, lineSpace});
    if (d == nullptr || rw != QVRS_Read) {
        return 0;
    }
    return fake::Fill(d->image, xOff, yOff, xSize, ySize, buffer, bufXSize, bufYSize, bufType, 1,
                      &number, pixelSpace, lineSpace, 0)
               ? 1
               : 0;
}

int rsmDatasetRasterIO(void* handle, QVRSRWFlag rw, int xOff, int yOff, int xSize, int ySize,
                       void* buffer, int bufXSize, int bufYSize, QVRSDataType bufType,
                       int bandCount, int* bandList, int pixelSpace, int lineSpace, int bandSpace) {
    // Only the first band of the list is logged, or -1 without a list, so lists that differ later
    // look the same.
    Record("rsmDatasetRasterIO",
           {rw, xOff, yOff, xSize, ySize, bufXSize, bufYSize, bufType, bandCount,
            bandList ? bandList[0] : -1, pixelSpace, lineSpace, bandSpace});
    Dataset* d = Find(handle);
    if (d == nullptr || rw != QVRS_Read || bandCount < 1) {
        return 0;
    }
    return fake::Fill(d->image, xOff, yOff, xSize, ySize, buffer, bufXSize, bufYSize, bufType,
                      bandCount, bandList, pixelSpace, lineSpace, bandSpace)
               ? 1
               : 0;
}

// The advice changes no later read; its rows are only logged, and null rows give an entry without
// arguments.
int rsmAdviseRows(void* handle, const int* rows, int count) {
    std::vector<long long> args;
    for (int i = 0; rows != nullptr && i < count; ++i) {
        args.push_back(rows[i]);
    }
    Record("rsmAdviseRows", std::move(args));
    return Find(handle) != nullptr ? 1 : 0;
}

}  // extern "C"
