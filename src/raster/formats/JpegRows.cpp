#include "JpegRows.h"

#include <gdal.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <utility>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "Bytes.h"
#include "LibjpegFailure.h"
#include "Presentation.h"
#include "Workers.h"

namespace qvrs {
namespace {

std::atomic<std::int64_t> heldBytesForTesting{0};

// Decodes the JPEG `stream`'s first rows, row y into to[y], or skipped
// where to[y] is null (libjpeg then leaves out what it can of the work:
// the colour conversion, and whole rows of MCUs but for the entropy
// decoding). Nothing here may need a destructor: a failure leaves by
// longjmp.
bool DecodeStream(const std::vector<std::uint8_t>& stream, int scale, int width, int components,
                  const std::vector<std::uint8_t*>& to) {
    jpeg_decompress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    LibjpegFailure failure;
    failure.Install(reinterpret_cast<j_common_ptr>(&cinfo));
    if (setjmp(failure.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    cinfo.scale_denom = static_cast<unsigned>(scale);
    jpeg_start_decompress(&cinfo);
    const auto rows = static_cast<JDIMENSION>(to.size());
    if (static_cast<int>(cinfo.output_width) != width || cinfo.output_components != components ||
        cinfo.output_height < rows) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // The last row kept: the rows below it were decoded only as context.
    JDIMENSION end = rows;
    while (end > 0 && to[end - 1] == nullptr) {
        --end;
    }
    JDIMENSION y = 0;
    while (y < end) {
        JSAMPROW row = to[y];
        if (row != nullptr) {
            if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
                jpeg_destroy_decompress(&cinfo);
                return false;
            }
            ++y;
            continue;
        }
        // A run skipped in one call, between two reads: libjpeg-turbo 2.1
        // gives wrong rows after two skips in a row where an MCU is one
        // block high (4:2:2, 4:4:4 and 4:1:1, tried).
        JDIMENSION skip = 0;
        while (y + skip < end && to[y + skip] == nullptr) {
            ++skip;
        }
        if (jpeg_skip_scanlines(&cinfo, skip) != skip) {
            jpeg_destroy_decompress(&cinfo);
            return false;
        }
        y += skip;
    }
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

std::unique_ptr<JpegRows> JpegRows::For(const Presentation& presented,
                                        const std::shared_ptr<const Input>& input, int threads) {
    if (!presented.gdal || presented.bands.empty() ||
        !EQUAL(GDALGetDriverShortName(GDALGetDatasetDriver(presented.gdal.get())), "JPEG")) {
        return nullptr;
    }
    JpegSegments segments;
    if (!FindJpegSegments(ByteReader(*input), &segments) || segments.width != presented.width ||
        segments.height != presented.height ||
        static_cast<int>(presented.bands.size()) != segments.components) {
        return nullptr;
    }
    // Bytes as stored, or every band of four a JPEG's inks (libjpeg's CMYK,
    // inverted here alike).
    const bool inks = segments.components == 4 && presented.bands[0].invertedInks;
    for (std::size_t i = 0; i < presented.bands.size(); ++i) {
        const Band& band = presented.bands[i];
        if ((inks ? !band.invertedInks : band.pixels != nullptr) ||
            GDALGetRasterDataType(band.gdalBand) != GDT_Byte ||
            GDALGetBandNumber(band.gdalBand) != static_cast<int>(i) + 1) {
            return nullptr;
        }
    }
    std::unique_ptr<JpegRows> rows = Cut(input, std::move(segments), threads, 1);
    if (rows) {
        rows->invertsInks_ = inks;
    }
    return rows;
}

std::unique_ptr<JpegRows> JpegRows::Shrunk(const std::shared_ptr<const Input>& input, int threads,
                                           int factor) {
    JpegSegments segments;
    if (!FindJpegSegments(ByteReader(*input), &segments)) {
        return nullptr;
    }
    return Cut(input, std::move(segments), threads, factor);
}

std::unique_ptr<JpegRows> JpegRows::Cut(const std::shared_ptr<const Input>& input,
                                        JpegSegments segments, int threads, int scale) {
    auto rows = std::make_unique<JpegRows>(input, std::move(segments), threads, scale);
    if (!rows->segments_.marked) {
        // Cut later, at rows of MCUs.
        return rows->segments_.mcuRows >= 2 && 2 * rows->rowsPerMcu_ <= rows->MostRows()
                   ? std::move(rows)
                   : nullptr;
    }
    // Worth it only when the image parts in two at least, two parts held at
    // once.
    int tallest = 0;
    for (int c = 0; c < rows->Cuts(); ++c) {
        tallest = std::max(tallest, rows->RowOf(c + 1) - rows->RowOf(c));
    }
    if (rows->Cuts() < 2 || 2 * tallest > rows->MostRows()) {
        return nullptr;
    }
    return rows;
}

JpegRows::JpegRows(std::shared_ptr<const Input> input, JpegSegments segments, int threads,
                   int scale)
    : input_(std::move(input)),
      segments_(std::move(segments)),
      endMcuRow_(segments_.mcuRows),
      maxThreads_(threads),
      scale_(scale),
      width_((segments_.width + scale - 1) / scale),
      height_((segments_.height + scale - 1) / scale),
      rowsPerMcu_(segments_.mcuHeight / scale),
      rowBytes_(static_cast<std::size_t>(width_) * segments_.components) {}

void JpegRows::SetHeldBytesForTesting(std::int64_t bytes) {
    heldBytesForTesting = bytes;
}

int JpegRows::MostRows() const {
    // Two waves: the one drawn and the one decoded meanwhile.
    const std::int64_t held =
        (heldBytesForTesting > 0 ? heldBytesForTesting.load() : kMaxBytes) / 2;
    return static_cast<int>(
        std::min<std::int64_t>(height_, held / static_cast<std::int64_t>(rowBytes_)));
}

int JpegRows::RowOf(int c) const {
    const int mcuRow = c >= Cuts() ? endMcuRow_ : segments_.cutMcuRow[static_cast<std::size_t>(c)];
    return std::min(height_, mcuRow * rowsPerMcu_);
}

int JpegRows::StoredRowOf(int c) const {
    const int mcuRow = c >= Cuts() ? endMcuRow_ : segments_.cutMcuRow[static_cast<std::size_t>(c)];
    return std::min(segments_.height, mcuRow * segments_.mcuHeight);
}

void JpegRows::FindRows() {
    found_ = true;
    // Finding them is a pass over the coded data: worth it only shared.
    // Its coding is read only then, as a batch drawing a file on each
    // core finds no helper.
    const int helpers = workers::Reserve(Limit() - 1);
    JpegRowStarts starts;
    bool found = false;
    try {
        if (helpers > 0) {
            coding_ = std::make_unique<JpegScanCoding>();
            found =
                ReadJpegScanCoding(*input_, segments_, coding_.get()) &&
                FindJpegRowStarts(*input_, *coding_, segments_.headerBytes, helpers + 1, &starts);
        }
    } catch (...) {
        // Out of memory for the notes: GDAL decodes the rows, then.
    }
    workers::Unreserve(helpers);
    if (!found) {
        failedFrom_ = 0;
        endMcuRow_ = 0;
        return;
    }
    // Rows up to the last begun are whole; the rest fail, and with them the
    // row above where upsampling reads across.
    const int listed = static_cast<int>(starts.rows.size());
    endMcuRow_ = starts.whole ? segments_.mcuRows : std::max(0, listed - 1);
    endBit_ = starts.whole
                  ? starts.end
                  : (listed > 0 ? starts.rows[static_cast<std::size_t>(endMcuRow_)].bit : 0);
    if (!starts.whole) {
        failedFrom_ = std::max(0, (endMcuRow_ - (segments_.verticalContext ? 1 : 0)) * rowsPerMcu_);
    }
    for (int row = 0; row < endMcuRow_; ++row) {
        const JpegRowStart& start = starts.rows[static_cast<std::size_t>(row)];
        if (CanBeginBand(*coding_, start)) {
            segments_.cutMcuRow.push_back(row);
            cutStart_.push_back(start);
        }
    }
}

bool JpegRows::Decode(int c0, int c1, std::uint8_t* to) const {
    if (Stored(RowOf(c0)) == Stored(RowOf(c1))) {
        return true;  // none of its rows will be read
    }
    const JpegSegments& s = segments_;
    const int first = s.verticalContext ? std::max(0, c0 - 1) : c0;
    const int last = s.verticalContext ? std::min(Cuts(), c1 + 1) : c1;
    const int height = StoredRowOf(last) - StoredRowOf(first);
    std::vector<std::uint8_t> stream;
    if (!s.marked) {
        if (!JpegBandHeader(*input_, *coding_, s.headerBytes, &stream) ||
            !CodeJpegBand(*input_, *coding_, cutStart_[static_cast<std::size_t>(first)],
                          last < Cuts() ? cutStart_[static_cast<std::size_t>(last)].bit : endBit_,
                          &stream)) {
            return false;
        }
    } else if (!Restarted(first, last, &stream)) {
        return false;
    }
    stream[static_cast<std::size_t>(s.frameAt) + 5] = static_cast<std::uint8_t>(height >> 8);
    stream[static_cast<std::size_t>(s.frameAt) + 6] = static_cast<std::uint8_t>(height & 0xFF);
    // The context rows above are dropped, as are the rows the caller said
    // it will not read.
    std::vector<std::uint8_t*> rows(static_cast<std::size_t>(RowOf(c1) - RowOf(first)), nullptr);
    for (int y = RowOf(c0); y < RowOf(c1); ++y) {
        if (Wanted(y)) {
            rows[static_cast<std::size_t>(y - RowOf(first))] =
                to + static_cast<std::size_t>(Stored(y) - Stored(RowOf(c0))) * rowBytes_;
        }
    }
    return DecodeStream(stream, scale_, width_, s.components, rows);
}

bool JpegRows::Restarted(int first, int last, std::vector<std::uint8_t>* out) const {
    const JpegSegments& s = segments_;
    const int segment0 = s.cutSegment[static_cast<std::size_t>(first)];
    const int segment1 = last >= Cuts() ? static_cast<int>(s.start.size())
                                        : s.cutSegment[static_cast<std::size_t>(last)];
    // The file's headers, then its segments with their restart markers
    // numbered from the band's first.
    std::int64_t bytes = s.headerBytes + 2;
    for (int g = segment0; g < segment1; ++g) {
        bytes += s.end[static_cast<std::size_t>(g)] - s.start[static_cast<std::size_t>(g)] + 2;
    }
    std::vector<std::uint8_t>& stream = *out;
    stream.resize(static_cast<std::size_t>(bytes));
    if (!input_->ReadExactly(0, stream.data(), static_cast<std::size_t>(s.headerBytes))) {
        return false;
    }
    std::size_t at = static_cast<std::size_t>(s.headerBytes);
    for (int g = segment0; g < segment1; ++g) {
        const std::int64_t from = s.start[static_cast<std::size_t>(g)];
        const std::size_t n = static_cast<std::size_t>(s.end[static_cast<std::size_t>(g)] - from);
        if (!input_->ReadExactly(from, &stream[at], n)) {
            return false;
        }
        at += n;
        stream[at++] = 0xFF;
        stream[at++] = g + 1 < segment1 ? static_cast<std::uint8_t>(0xD0 + ((g - segment0) & 7))
                                        : static_cast<std::uint8_t>(0xD9);
    }
    return true;
}

JpegRows::~JpegRows() {
    EndAhead();
}

int JpegRows::CutOf(int y) const {
    const std::vector<int>& cutRow = segments_.cutMcuRow;
    return static_cast<int>(std::upper_bound(cutRow.begin(), cutRow.end(), y / rowsPerMcu_) -
                            cutRow.begin()) -
           1;
}

void JpegRows::Plan(int c, int parts, Wave* wave) const {
    // As many rows as a wave holds, split evenly, each part whole cuts;
    // counted in rows held, the rows the caller will read.
    const int most = MostRows();
    const int first = Stored(RowOf(c));
    const int rows = std::min(most, Stored(height_) - first);
    wave->bounds.assign(1, c);
    for (int p = 0; p < parts && wave->bounds.back() < Cuts(); ++p) {
        const int want = first + static_cast<int>(std::int64_t{rows} * (p + 1) / parts);
        int next = wave->bounds.back() + 1;
        while (next < Cuts() && Stored(RowOf(next + 1)) <= want) {
            ++next;
        }
        if (p > 0 && Stored(RowOf(next)) - first > most) {
            break;
        }
        wave->bounds.push_back(next);
    }
    wave->top = RowOf(c);
    wave->bottom = wave->top;
    const std::size_t bytes =
        static_cast<std::size_t>(Stored(RowOf(wave->bounds.back())) - first) * rowBytes_;
    if (bytes > wave->capacity) {
        wave->rows.reset(new std::uint8_t[bytes]);
        wave->capacity = bytes;
    }
    wave->decoded.assign(wave->bounds.size() - 1, 0);
}

void JpegRows::DecodePart(Wave& wave, int p) const {
    const int c0 = wave.bounds[static_cast<std::size_t>(p)];
    wave.decoded[static_cast<std::size_t>(p)] =
        Decode(c0, wave.bounds[static_cast<std::size_t>(p) + 1],
               wave.rows.get() +
                   static_cast<std::size_t>(Stored(RowOf(c0)) - Stored(wave.top)) * rowBytes_);
}

void JpegRows::Settle(Wave& wave) {
    const int good = static_cast<int>(std::find(wave.decoded.begin(), wave.decoded.end(), 0) -
                                      wave.decoded.begin());
    // Rows from a damaged one on are not served, though decoded.
    wave.bottom = std::min(RowOf(wave.bounds[static_cast<std::size_t>(good)]), failedFrom_);
    if (good < static_cast<int>(wave.decoded.size())) {
        failedFrom_ = std::min(failedFrom_, wave.bottom);
    }
}

int JpegRows::Limit() const {
    return maxThreads_ > 0 ? maxThreads_ : workers::Cores();
}

void JpegRows::StartAhead() {
    const int c = held_.bounds.back();
    if (held_.bottom != RowOf(c) || c >= Cuts() || held_.bottom >= failedFrom_) {
        return;  // the end, or damage: nothing after it is read here
    }
    // The caller draws the rows held meanwhile, then decodes the part no
    // helper has taken, if any is left, while it waits.
    aheadReserved_ = workers::Reserve(std::max(0, std::min(Limit() - 1, Cuts() - c)));
    if (aheadReserved_ == 0) {
        workers::Unreserve(0);
        return;
    }
    Plan(c, aheadReserved_ + 1, &ahead_);
    pending_ = std::make_unique<workers::Started>(static_cast<int>(ahead_.decoded.size()),
                                                  [this](int p) { DecodePart(ahead_, p); });
}

void JpegRows::EndAhead() {
    if (pending_) {
        pending_->Wait();
        pending_.reset();
        workers::Unreserve(aheadReserved_);
    }
}

bool JpegRows::Load(int y) {
    if (pending_) {
        const bool ahead = y >= ahead_.top && y < RowOf(ahead_.bounds.back());
        EndAhead();
        if (ahead) {
            std::swap(held_, ahead_);
            Settle(held_);
            StartAhead();
            return y < held_.bottom;
        }
    }
    if (!segments_.marked && !found_) {
        FindRows();
        if (y >= failedFrom_) {
            return false;
        }
    }
    const int c = CutOf(y);
    const int reserved = workers::Reserve(std::max(0, std::min(Limit(), Cuts() - c) - 1));
    Plan(c, reserved + 1, &held_);
    workers::Run(static_cast<int>(held_.decoded.size()), [this](int p) { DecodePart(held_, p); });
    workers::Unreserve(reserved);
    Settle(held_);
    StartAhead();
    return y < held_.bottom;
}

void JpegRows::DropHeld() {
    EndAhead();
    held_.bottom = held_.top;
}

void JpegRows::Advise(const int* rows, std::size_t count) {
    std::vector<int> before(static_cast<std::size_t>(height_) + 1, 0);
    std::size_t next = 0;
    for (int y = 0; y < height_; ++y) {
        while (next < count && rows[next] < y) {
            ++next;
        }
        const bool wanted = next < count && rows[next] == y;
        before[static_cast<std::size_t>(y) + 1] = before[static_cast<std::size_t>(y)] + wanted;
    }
    DropHeld();  // laid out for the rows advised before
    before_.swap(before);
}

const std::uint8_t* JpegRows::Row(int y) {
    if (y < 0 || y >= height_) {
        return nullptr;
    }
    if (!Wanted(y)) {
        // Not a row the caller said it would read: every row is held
        // from now on.
        DropHeld();
        before_.clear();
    }
    if (!Holds(y) && (y >= failedFrom_ || !Load(y))) {
        return nullptr;
    }
    return held_.rows.get() + static_cast<std::size_t>(Stored(y) - Stored(held_.top)) * rowBytes_;
}

bool JpegRows::Read(int band, int xOff, int y, int xSize, std::uint8_t* out, int pixelSpace) {
    const std::uint8_t* held = Row(y);
    if (held == nullptr) {
        return false;
    }
    const std::size_t components = static_cast<std::size_t>(segments_.components);
    const std::uint8_t* row = held + static_cast<std::size_t>(xOff) * components + band;
    const std::uint8_t flip = invertsInks_ ? 0xFF : 0;
    for (int x = 0; x < xSize; ++x) {
        out[static_cast<std::size_t>(x) * pixelSpace] =
            static_cast<std::uint8_t>(row[static_cast<std::size_t>(x) * components] ^ flip);
    }
    return true;
}

}  // namespace qvrs
