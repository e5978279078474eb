// qvRsImgIOMinDep over GDAL's C API: the C functions only. Each checks its
// handles and arguments and hands the work to the file that owns it.
#include <cpl_conv.h>
#include <gdal.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "BandRead.h"
#include "BlockCache.h"
#include "ColourProfile.h"
#include "ColourTables.h"
#include "DataTypes.h"
#include "Dataset.h"
#include "GdalScope.h"
#include "Input.h"
#include "Limits.h"
#include "PathPolicy.h"
#include "Present.h"
#include "Reason.h"
#include "Registry.h"
#include "qvRsImgIOMinDep.h"

using qvrs::Band;
using qvrs::Dataset;
using qvrs::GdalCallScope;

namespace {

// Every way into GDAL's drivers passes through here: rsmRegister for a host that wants the cost
// early, rsmOpenUtf8 for one that never asks. Threads arriving together wait until the first has
// finished, so none opens a file with half the drivers registered.
void RegisterOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        GdalCallScope scope;
        GDALAllRegister();
        qvrs::LimitBlockCache();
    });
}

// Record why the calling thread's call failed, and answer its failure.
std::nullptr_t Failed(QVRSReason reason, const std::string& detail = std::string()) {
    // The null it answers is a std::nullptr_t, so a function handing out a handle can return this
    // call directly and no failure path forgets to leave its reason.
    qvrs::SetLastReason(reason, detail);
    return nullptr;
}
// The counterpart of Failed for functions answering 1 or 0. A damaged read comes through here too,
// so 0 does not by itself mean that the buffer holds no picture.
int ReadRefused(QVRSReason reason, const std::string& detail = std::string()) {
    qvrs::SetLastReason(reason, detail);
    return 0;
}

// What a read of a window gave.
enum class Outcome {
    Read,
    // Damaged data, the window holding what the decoder made of it.
    Damaged,
    // No pixels to keep: both callers clear the buffer after this, where Damaged leaves it as the
    // decoder filled it.
    Failed,
};

// Runs `read` (a window of `dataset` into the caller's buffer) quietly, on
// the calling thread where the dataset needs it, unless the window lies
// where the file is already known to fail; notes a failure. A file whose
// decoder warns of damage it goes past is read on from there, each window
// answered as damaged.
template <typename ReadFn>
Outcome Read(Dataset& dataset, int band, int xOff, int yOff, int xSize, int ySize,
             std::string* detail, ReadFn read) {
    const bool pastDamage = dataset.failures.KnownToFail(band, xOff, yOff, xSize, ySize);
    // A window known to fail is tried again only where the decoder can go past the damage.
    // Otherwise it is refused before GDAL is called, so asking for the same bad rows repeatedly
    // costs nothing.
    if (pastDamage && !dataset.failures.DecodesPastDamage(yOff, ySize)) {
        *detail = dataset.failures.Sequential()
                      ? "an earlier row of this file could not be read, and it is read in sequence"
                      : "a block of these rows could not be read";
        return Outcome::Failed;
    }
    // Stays in place to the end of the function, as the decoder's message and the type of its last
    // error are still asked for after the read.
    qvrs::GdalQuietScope scope;
    // Held in an optional so that the restriction to one thread, when needed, lasts beyond the if
    // and covers the read itself.
    std::optional<qvrs::OneDecodingThread> oneThread;
    if (dataset.decodesOnCaller) {
        oneThread.emplace();
    }
    bool done = false;
    // An exception counts as a failed read: done stays false and the failure is noted below. It
    // must not travel on, since the callers are C functions.
    try {
        done = read();
    } catch (...) {
    }
    if (!done) {
        *detail = qvrs::GdalSaid(dataset.facts.format);
        // Two notes are kept: the window for this band, which KnownToFail is asked about, and the
        // row where decoding gave up, since this failure yielded no pixels at all. A later read of
        // the place can then be refused at the top.
        dataset.failures.NoteFailure(band, xOff, yOff, xSize, ySize);
        dataset.failures.NoteUndecodable(yOff);
        return Outcome::Failed;
    }
    // The read succeeded, so a warning is the only sign that pixels were made up. It counts only
    // for datasets marked as warning of damage; for others it does not change the answer.
    const bool warned = dataset.warnsOfDamage && CPLGetLastErrorType() == CE_Warning;
    // A window over damage met earlier is answered as damaged even if the decoder is silent this
    // time. Without pastDamage here, a second read of the same bad rows could pass as good.
    if (!pastDamage && !warned) {
        return Outcome::Read;
    }
    // Only a fresh warning is noted; a silent read past old damage is already covered by the
    // earlier note.
    if (warned) {
        dataset.failures.NoteFailure(band, xOff, yOff, xSize, ySize);
    }
    *detail = "the data here is damaged: these are the pixels its decoder made of it" +
              (warned ? " (" + qvrs::GdalSaid(dataset.facts.format) + ")" : std::string());
    return Outcome::Damaged;
}

}  // namespace

extern "C" {

QVRS_API void rsmRegister(void) {
    RegisterOnce();
}

QVRS_API const char* rsmGetFormats(void) {
    return qvrs::Formats();
}

QVRS_API const QVRSFormatInfo* rsmGetFormatInfo(int index) {
    return qvrs::FormatInfo(index);
}

// No function here clears the reason when it succeeds, and simple getters answer null or 0 without
// setting one. It tells something only straight after an open, a read or advice that was refused.
QVRS_API int rsmGetLastReason(void) {
    return qvrs::LastReason();
}

QVRS_API const char* rsmGetLastReasonDetail(void) {
    return qvrs::LastReasonDetail();
}

// Differs from rsmOpenUtf8 only in the encoding of the name. A null path is passed on unconverted,
// so that the refusal is worded in one place.
QVRS_API void* rsmOpen(const char* path, QVRSAccess access, void* options) {
    // From here on the path is UTF-8, as GDAL takes it.
    std::string utf8;
    if (path != nullptr) {
        if (!qvrs::FromHostPath(path, &utf8)) {
            return Failed(QVRS_NotFound, "the name is not text in the system's encoding");
        }
        // Points into utf8, which is declared outside this block so that the text outlives it and
        // lasts through the open.
        path = utf8.c_str();
    }
    return rsmOpenUtf8(path, access, options);
}

// The checks run from cheap to costly: arguments, name, a look at the bytes, the size they claim,
// and only then GDAL. A file refused early has never reached a GDAL driver.
QVRS_API void* rsmOpenUtf8(const char* path, QVRSAccess access, void* options) {
    if (access != QVRS_ReadOnly) {
        return Failed(QVRS_BadArgument, "only read-only access is offered");
    }
    const auto* asked = static_cast<const QVRSOpenOptions*>(options);
    const std::int64_t budget = qvrs::BudgetOf(asked);
    const int page = qvrs::PageOf(asked);
    if (!qvrs::IsLocalFilePath(path)) {
        return Failed(QVRS_NotAFile, path == nullptr || *path == '\0'
                                         ? "no file name"
                                         : "a name that reaches beyond local files");
    }
    // Filled by Input::Open when it gives no input; the same detail string then serves each later
    // refusal.
    QVRSReason why = QVRS_NoReason;
    std::string detail;
    std::shared_ptr<qvrs::Input> input;
    qvrs::Look look;
    try {
        input = qvrs::Input::Open(path, &why, &detail);
        if (!input) {
            return Failed(why, detail);
        }
        // Looked at once: the claim is judged from this look, and OpenPresented picks how to open
        // the file from the same one.
        look = qvrs::LookAt(*input);
    } catch (const std::bad_alloc&) {
        return Failed(QVRS_NoMemory);
    }
    // QVRS_NoReason is zero, so the branch is taken only for a real refusal. What the file says of
    // itself is weighed against its size and the caller's budget before a decoder allocates
    // anything for it.
    if (const QVRSReason refused = qvrs::CheckClaim(look.claim, input->size(), budget, &detail)) {
        return Failed(refused, detail);
    }
    // Comes before this function's own GdalCallScope, as registering opens one of its own.
    RegisterOnce();
    // Asked before the scope below, which sets it for itself.
    const char* threads = CPLGetConfigOption("GDAL_NUM_THREADS", nullptr);
    // Being set and the count are kept apart. "4" gives 4 threads, "0" or text that is no number
    // gives atoi's 0, raised to 1, and ALL_CPUS gives 0 for all cores, yet still counts as the
    // host having chosen.
    const bool hostThreads = threads != nullptr;
    // The host's thread count for decoding; 0 for all cores (unset, or
    // ALL_CPUS).
    const int hostThreadCount =
        hostThreads && !EQUAL(threads, "ALL_CPUS") ? std::max(1, std::atoi(threads)) : 0;
    // Declared outside the try so that it outlives the dataset: on a refusal or an exception the
    // half-opened dataset is destroyed while the scope still holds.
    GdalCallScope scope;
    try {
        auto dataset = std::make_unique<Dataset>(std::move(input));
        // Set before the open, so that the count is there for whatever OpenPresented sets up.
        dataset->decodeThreads = hostThreadCount;
        if (const QVRSReason refused = qvrs::OpenPresented(look, page, *dataset, &detail)) {
            return Failed(refused, detail);
        }
        // Opening may itself have decided that decoding stays on the calling thread; the or keeps
        // that and adds the case where the host set a thread count.
        dataset->decodesOnCaller = dataset->decodesOnCaller || hostThreads;
        // A second check against the budget, now on the dataset as really opened; CheckClaim had
        // only the file's own word to go by.
        if (const QVRSReason refused = qvrs::FitsInMemory(*dataset, budget, &detail)) {
            return Failed(refused, detail);
        }
        // Done last, after every refusal, because the share of the block cache is given back in
        // rsmClose, which a refused dataset never reaches.
        qvrs::HoldBlockRows(*dataset);
        // From here the caller owns the dataset, and only rsmClose frees it.
        return dataset.release();
    } catch (const std::bad_alloc&) {
        return Failed(QVRS_NoMemory);
    } catch (...) {
        return Failed(QVRS_ReadFailed);
    }
}

// Ends the life of everything handed out from the dataset: bands, opacity, colour table, profile
// and Exif all point into it. Null is accepted and does nothing.
QVRS_API void rsmClose(void* handle) {
    auto* dataset = static_cast<Dataset*>(handle);
    if (dataset == nullptr) {
        return;
    }
    GdalCallScope scope;
    // The share goes back once the dataset's own blocks have left the
    // cache, so that shrinking it evicts nobody else's.
    const std::int64_t share = dataset->cacheShare;
    delete dataset;
    qvrs::ReleaseBlockRows(share);
}

// The result is a dataset of its own with its own handle, to be closed with rsmClose like any
// other. It is built on the input of `full`, so the file is not looked up again by name.
QVRS_API void* rsmOpenReduced(void* handle, int factor) {
    const auto* full = static_cast<const Dataset*>(handle);
    if (full == nullptr || (factor != 2 && factor != 4 && factor != 8)) {
        return Failed(QVRS_BadArgument, full == nullptr ? "no dataset" : "a factor not 2, 4 or 8");
    }
    std::string detail;
    GdalCallScope scope;
    try {
        auto reduced = std::make_unique<Dataset>(full->input.input());
        if (const QVRSReason refused = qvrs::PresentReduced(*full, factor, *reduced, &detail)) {
            return Failed(refused, detail);
        }
        return reduced.release();
    } catch (const std::bad_alloc&) {
        return Failed(QVRS_NoMemory);
    } catch (...) {
        return Failed(QVRS_ReadFailed);
    }
}

// A null handle answers 0 here and in the next getters, QVRS_Unknown for the type, and records no
// reason.
QVRS_API int rsmGetRasterXSize(void* handle) {
    return handle == nullptr ? 0 : static_cast<Dataset*>(handle)->width;
}

QVRS_API int rsmGetRasterYSize(void* handle) {
    return handle == nullptr ? 0 : static_cast<Dataset*>(handle)->height;
}

// The opacity is held apart from these bands and is not counted; it is reached through
// rsmGetAlphaBand.
QVRS_API int rsmGetRasterCount(void* handle) {
    return handle == nullptr ? 0 : static_cast<int>(static_cast<Dataset*>(handle)->bands.size());
}

QVRS_API QVRSDataType rsmGetDatasetType(void* handle) {
    return handle == nullptr ? QVRS_Unknown : static_cast<Dataset*>(handle)->type;
}

QVRS_API int rsmGetSampleBits(void* handle) {
    return handle == nullptr ? 0 : static_cast<Dataset*>(handle)->sampleBits;
}

QVRS_API int rsmGetFileFacts(void* handle, QVRSFileFacts* facts) {
    if (handle == nullptr || facts == nullptr) {
        return 0;
    }
    *facts = static_cast<Dataset*>(handle)->facts;
    return 1;
}

// Size tells two nulls apart: null with 0 is no profile, while null with, say, 5000000 is a
// profile of that many bytes that was refused. The bytes stay the dataset's, so a caller needing
// them after rsmClose must copy them.
QVRS_API const unsigned char* rsmGetColourProfile(void* handle, size_t* size) {
    if (size == nullptr) {
        return nullptr;
    }
    const auto* dataset = static_cast<const Dataset*>(handle);
    *size = 0;
    if (dataset == nullptr) {
        return nullptr;
    }
    const qvrs::ColourProfile& profile = dataset->profile;
    if (profile.bytes.empty()) {
        *size = static_cast<size_t>(profile.refusedBytes);
        return nullptr;
    }
    *size = profile.bytes.size();
    return profile.bytes.data();
}

QVRS_API const unsigned char* rsmGetExif(void* handle, size_t* size) {
    if (size == nullptr) {
        return nullptr;
    }
    const auto* dataset = static_cast<const Dataset*>(handle);
    *size = dataset != nullptr ? dataset->exif.size() : 0;
    // A size other than 0 proves that there is a dataset, so this needs no null check of its own.
    return *size != 0 ? dataset->exif.data() : nullptr;
}

QVRS_API void* rsmGetDatasetColorTable(void* handle) {
    auto* dataset = static_cast<Dataset*>(handle);
    if (dataset == nullptr) {
        return nullptr;
    }
    // Loaded on first request, so a caller that never asks does not pay for it.
    if (!dataset->tableLoaded) {
        GdalCallScope scope;
        try {
            dataset->hasTable = qvrs::LoadColourTable(*dataset, dataset->loadedTable);
        } catch (...) {
            // Loading may have stopped partway; the entries are dropped so that no half-filled
            // table is ever handed out.
            dataset->loadedTable.entries.clear();
            dataset->hasTable = false;
        }
        // Set after a failure as well: the table is tried once, and later calls repeat the same
        // answer.
        dataset->tableLoaded = true;
    }
    return dataset->hasTable ? &dataset->loadedTable : nullptr;
}

// The handle is a table from rsmGetDatasetColorTable, not a dataset. An index outside it still
// fills the entry, with zeros, so the caller never reads an unset colour.
QVRS_API int rsmGetColorEntryAsRGB(void* handle, int index, QVRSColorEntry* entry) {
    if (entry == nullptr) {
        return 0;
    }
    const auto* table = static_cast<const qvrs::ColourTable*>(handle);
    // The sign is tested before the cast, which would turn -1 into a huge index. With 256 entries,
    // 255 is the last accepted.
    if (table == nullptr || index < 0 || static_cast<std::size_t>(index) >= table->entries.size()) {
        *entry = QVRSColorEntry{0, 0, 0, 0};
        return 0;
    }
    *entry = table->entries[static_cast<std::size_t>(index)];
    return 1;
}

// Bands count from 1, so band 3 is bands[2]. The pointer goes into the vector, which must not grow
// or shrink while the dataset is open; rsmRasterIO also recovers the number from it, as 2 + 1.
QVRS_API void* rsmGetRasterBand(void* handle, int band) {
    auto* dataset = static_cast<Dataset*>(handle);
    if (dataset == nullptr || band < 1 || static_cast<std::size_t>(band) > dataset->bands.size()) {
        return nullptr;
    }
    return &dataset->bands[static_cast<std::size_t>(band) - 1];
}

// Opacity may come from a GDAL band or from pixels held by the library; either is enough. The
// handle is read with rsmRasterIO like any band.
QVRS_API void* rsmGetAlphaBand(void* handle) {
    auto* dataset = static_cast<Dataset*>(handle);
    return dataset != nullptr && (dataset->alpha.gdalBand != nullptr || dataset->alpha.pixels)
               ? &dataset->alpha
               : nullptr;
}

QVRS_API int rsmRasterIO(void* handle, QVRSRWFlag rw, int xOff, int yOff, int xSize, int ySize,
                         void* buffer, int bufXSize, int bufYSize, QVRSDataType bufType,
                         int pixelSpace, int lineSpace) {
    if (rw != QVRS_Read || buffer == nullptr) {
        return ReadRefused(QVRS_BadArgument, "only reads into a buffer are offered");
    }
    const int sampleBytes = qvrs::SampleBytes(bufType);
    auto* band = static_cast<Band*>(handle);
    // A null band or a type of no known sample size skips every read below and ends as
    // QVRS_BadArgument.
    const bool valid = band != nullptr && sampleBytes > 0;
    std::string detail;
    // The band a failure is remembered for; none for the opacity.
    const int number = valid && band != &band->owner->alpha
                           ? static_cast<int>(band - band->owner->bands.data()) + 1
                           : -1;
    // A row the library's own reader holds already calls nothing of GDAL's,
    // so it goes without the scope that keeps GDAL quiet (a few allocations
    // a call: a tenth of reading an uncompressed file).
    if (valid && qvrs::ReadHeldAlready(*band, xOff, yOff, xSize, ySize, buffer, bufXSize, bufYSize,
                                       qvrs::ToGdalType(bufType), pixelSpace)) {
        return 1;
    }
    const Outcome got =
        valid ? Read(*band->owner, number, xOff, yOff, xSize, ySize, &detail,
                     [&] {
                         return qvrs::ReadBand(*band, xOff, yOff, xSize, ySize, buffer, bufXSize,
                                               bufYSize, qvrs::ToGdalType(bufType), pixelSpace,
                                               lineSpace);
                     })
              : Outcome::Failed;
    // Damaged answers 0 but leaves its pixels in the buffer. A caller that wants them must ask
    // rsmGetLastReason for QVRS_ReadDamaged before throwing the buffer away.
    if (got != Outcome::Failed) {
        return got == Outcome::Read ? 1 : ReadRefused(QVRS_ReadDamaged, detail);
    }
    // Clears just the samples this read would have written, following the caller's spacing, so
    // that bytes between them are left alone and no partly read pixels remain.
    qvrs::ZeroFootprint(buffer, bufXSize, bufYSize, 1, sampleBytes, pixelSpace, lineSpace, 0);
    return valid ? ReadRefused(QVRS_ReadFailed, detail)
                 : ReadRefused(QVRS_BadArgument, "no band, or a sample type not offered");
}

// Rows must rise strictly and lie within the image: 4, 9, 12 is taken, 4, 9, 9 is refused. A count
// of 0 is valid, though `rows` must still not be null.
QVRS_API int rsmAdviseRows(void* handle, const int* rows, int count) {
    auto* dataset = static_cast<Dataset*>(handle);
    if (dataset == nullptr || rows == nullptr || count < 0) {
        return ReadRefused(QVRS_BadArgument, "no dataset or no rows");
    }
    // The whole list is checked before any of it is passed on, so refused advice changes nothing.
    for (int i = 0; i < count; ++i) {
        if (rows[i] < 0 || rows[i] >= dataset->height || (i > 0 && rows[i] <= rows[i - 1])) {
            return ReadRefused(QVRS_BadArgument, "rows out of order or outside the image");
        }
    }
    // Only datasets holding rows themselves can use the advice; for others it is accepted and has
    // no effect, so callers need not ask which kind they have.
    if (dataset->heldRows) {
        try {
            dataset->heldRows->Advise(rows, static_cast<std::size_t>(count));
        } catch (const std::bad_alloc&) {
            return ReadRefused(QVRS_NoMemory, "");
        }
    }
    return 1;
}

QVRS_API int rsmDatasetRasterIO(void* handle, QVRSRWFlag rw, int xOff, int yOff, int xSize,
                                int ySize, void* buffer, int bufXSize, int bufYSize,
                                QVRSDataType bufType, int bandCount, int* bandList, int pixelSpace,
                                int lineSpace, int bandSpace) {
    if (rw != QVRS_Read || buffer == nullptr) {
        return ReadRefused(QVRS_BadArgument, "only reads into a buffer are offered");
    }
    const int sampleBytes = qvrs::SampleBytes(bufType);
    auto* dataset = static_cast<Dataset*>(handle);
    const bool valid = dataset != nullptr && sampleBytes > 0 && bandCount > 0;
    std::string detail;
    // Which band a failure is remembered for: 0 for all of them, -1 for
    // a choice of several, which is not remembered.
    const bool all = valid && bandList == nullptr &&
                     static_cast<std::size_t>(bandCount) == dataset->bands.size();
    // With three bands, no list and a count of 3 gives 0; a list of just band 2 gives 2; bands 1
    // and 3 give -1, and so does no list with a count of 1.
    const int memo = all ? 0 : bandList != nullptr && bandCount == 1 ? bandList[0] : -1;
    // One band held already, as above.
    const int only = bandCount == 1 ? (bandList != nullptr ? bandList[0] : 1) : 0;
    // `only` is 0 for several bands, which rules the shortcut out. The number may come from the
    // caller's list, so it is checked against the bands before it becomes an index.
    if (valid && only >= 1 && static_cast<std::size_t>(only) <= dataset->bands.size() &&
        qvrs::ReadHeldAlready(dataset->bands[static_cast<std::size_t>(only) - 1], xOff, yOff, xSize,
                              ySize, buffer, bufXSize, bufYSize, qvrs::ToGdalType(bufType),
                              pixelSpace)) {
        return 1;
    }
    const Outcome got = valid ? Read(*dataset, memo, xOff, yOff, xSize, ySize, &detail,
                                     [&] {
                                         return qvrs::ReadBands(
                                             *dataset, xOff, yOff, xSize, ySize, buffer, bufXSize,
                                             bufYSize, qvrs::ToGdalType(bufType), bandCount,
                                             bandList, pixelSpace, lineSpace, bandSpace);
                                     })
                              : Outcome::Failed;
    if (got != Outcome::Failed) {
        return got == Outcome::Read ? 1 : ReadRefused(QVRS_ReadDamaged, detail);
    }
    // The same clearing as in rsmRasterIO, repeated for bandCount bands set bandSpace apart.
    qvrs::ZeroFootprint(buffer, bufXSize, bufYSize, bandCount, sampleBytes, pixelSpace, lineSpace,
                        bandSpace);
    return valid
               ? ReadRefused(QVRS_ReadFailed, detail)
               : ReadRefused(QVRS_BadArgument, "no dataset, no band, or a sample type not offered");
}

}  // extern "C"
