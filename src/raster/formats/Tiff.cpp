#include "Tiff.h"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Bytes.h"
#include "Format.h"
#include "GdalOpen.h"
#include "Jpeg.h"
#include "TiffBlockRows.h"
#include "TiffLab.h"
#include "TiffStrips.h"

namespace qvrs {

namespace {

// A SHORT tag of a classic TIFF's first directory, from its first `size`
// bytes; -1 when it is not there.
int FirstDirectoryShort(const std::uint8_t* t, std::size_t size, std::uint32_t tag) {
    if (size < 8 || !((t[0] == 'I' && t[1] == 'I') || (t[0] == 'M' && t[1] == 'M'))) {
        return -1;
    }
    const bool little = t[0] == 'I';
    const auto u = [&](std::size_t at, int n) { return little ? Le(t + at, n) : Be(t + at, n); };
    if (u(2, 2) != 42) {
        return -1;  // a BigTIFF's directory is laid out otherwise
    }
    const std::size_t ifd = u(4, 4);
    if (ifd + 2 > size) {
        return -1;
    }
    const std::uint32_t entries = u(ifd, 2);
    for (std::uint32_t e = 0; e < entries && ifd + 2 + (e + 1) * 12 <= size; ++e) {
        const std::size_t at = ifd + 2 + e * 12;
        if (u(at, 2) == tag) {
            return static_cast<int>(u(at + 8, 2));  // left-justified in its field
        }
    }
    return -1;
}

}  // namespace

int TiffOrientation(const std::uint8_t* t, std::size_t size) {
    const int v = FirstDirectoryShort(t, size, 274);
    return v >= 2 && v <= 8 ? v : 0;
}

namespace {

// A TIFF's numbers of 1 to 8 bytes in its byte order.
struct TiffOrder {
    bool little;
    std::uint64_t operator()(const std::uint8_t* p, int n) const { return Unsigned(p, n, little); }
};

// The `count` values of the SHORT, LONG or LONG8 directory entry `entry`,
// its count and its field `inlineBytes` wide (4 in a classic TIFF, 8 in a
// BigTIFF), the values in the field where they fit.
bool EntryValues(const Input& input, const TiffOrder& u, const std::uint8_t* entry, int inlineBytes,
                 std::size_t count, std::vector<std::uint64_t>* values) {
    const std::uint64_t type = u(entry + 2, 2);
    const int size = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
    if (size == 0 || u(entry + 4, inlineBytes) != count ||
        count > static_cast<std::uint64_t>(input.size()) / static_cast<std::uint64_t>(size)) {
        return false;  // another type, another number, or more than the file holds
    }
    const std::size_t total = count * static_cast<std::size_t>(size);
    std::vector<std::uint8_t> raw(total);
    const std::uint8_t* field = entry + 4 + inlineBytes;
    if (total <= static_cast<std::size_t>(inlineBytes)) {
        std::copy(field, field + total, raw.begin());
    } else {
        const std::uint64_t at = u(field, inlineBytes);
        if (at > static_cast<std::uint64_t>(input.size()) ||
            !input.ReadExactly(static_cast<std::int64_t>(at), raw.data(), total)) {
            return false;
        }
    }
    values->resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        (*values)[i] = u(raw.data() + i * static_cast<std::size_t>(size), size);
    }
    return true;
}

// The entries of page `page`'s directory (classic TIFF or BigTIFF), each
// `entryBytes` long, their counts and fields `field` bytes wide.
// The most bytes of samples a byte of a page's strips can give, for the
// compressions whose ratio is bounded (0 for others): a page claiming more
// than this many times its file's bytes is no cut file but a claim (a file
// cut short keeps its head). Uncompressed and PackBits (a run of 128 from
// two bytes) are given the same room; deflate the most it can give.
double MostSamplesPerFileByte(std::int64_t compression) {
    switch (compression) {
        case 1:
        case 32773:
            return 64;
        case 8:
        case 32946:
            return kMostInflatedPerByte;
        default:
            return 0;
    }
}

struct PageDirectory {
    TiffOrder u{true};
    int field = 4;
    std::size_t entryBytes = 12;
    std::vector<std::uint8_t> entries;

    // Reads page `page`'s directory (from 1) and, in `number`, its place
    // among all the file's directories (from 1, as GTIFF_DIR: names it).
    bool Read(const Input& input, int page, int* number = nullptr) {
        int pages = 0;
        bool found = false;
        Walk(input, [&](int n, bool isPage) {
            found = isPage && ++pages == page;
            if (found && number != nullptr) {
                *number = n;
            }
            return !found;
        });
        return found;
    }
    // The pages the file holds: its first directory, then every other that
    // is neither a reduced-resolution image nor a mask (NewSubfileType bits
    // 1 and 4), as GDAL counts them.
    int Pages(const Input& input) {
        int pages = 0;
        Walk(input, [&](int, bool isPage) {
            pages += isPage ? 1 : 0;
            return true;
        });
        return pages;
    }
    std::size_t Count() const { return entries.size() / entryBytes; }
    const std::uint8_t* Entry(std::size_t e) const { return entries.data() + e * entryBytes; }
    // The single integer value of `tag`, of any type libtiff takes for an
    // unsigned number (a signed one that is not negative among them); -1
    // without one.
    std::int64_t Single(std::uint32_t tag) const {
        for (std::size_t e = 0; e < Count(); ++e) {
            const std::uint8_t* entry = Entry(e);
            if (u(entry, 2) != tag || u(entry + 4, field == 8 ? 8 : 4) != 1) {
                continue;  // another tag, or not a single value
            }
            const std::uint64_t type = u(entry + 2, 2);
            const int bytes = type == 1 || type == 6     ? 1
                              : type == 3 || type == 8   ? 2
                              : type == 4 || type == 9   ? 4
                              : type == 16 || type == 17 ? 8
                                                         : 0;
            if (bytes == 0 || bytes > field) {
                return -1;
            }
            const std::uint64_t v = u(entry + 4 + field, bytes);
            const bool isSigned = type == 6 || type == 8 || type == 9 || type == 17;
            const bool negative = isSigned && bytes < 8 && (v >> (8 * bytes - 1)) != 0;
            return negative ||
                           v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                       ? -1
                       : static_cast<std::int64_t>(v);
        }
        return -1;
    }

  private:
    // The file's directories in order (classic TIFF or BigTIFF), each read
    // into this one: fn(number from 1, whether it is a page) answers whether
    // to go on. The chain ends at a directory met before (a loop) or at
    // one that cannot be read.
    template <typename Fn>
    void Walk(const Input& input, Fn fn) {
        std::uint8_t head[16];
        if (!input.ReadExactly(0, head, 8) ||
            !((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M'))) {
            return;
        }
        u = TiffOrder{head[0] == 'I'};
        const bool big = u(head + 2, 2) == 43;
        if ((!big && u(head + 2, 2) != 42) || (big && !input.ReadExactly(8, head + 8, 8))) {
            return;
        }
        // Classic: 2-byte entry counts, 12-byte entries, 4-byte fields;
        // BigTIFF: 8, 20 and 8.
        const int countBytes = big ? 8 : 2;
        field = big ? 8 : 4;
        entryBytes = big ? 20 : 12;
        std::uint64_t ifd = big ? u(head + 8, 8) : u(head + 4, 4);
        std::unordered_set<std::uint64_t> seen;
        for (int n = 1;; ++n) {
            std::uint8_t count[8];
            if (ifd < 8 || ifd > static_cast<std::uint64_t>(input.size()) ||
                !seen.insert(ifd).second ||
                !input.ReadExactly(static_cast<std::int64_t>(ifd), count, countBytes)) {
                return;
            }
            const std::uint64_t listed = u(count, countBytes);
            if (listed > 4096) {
                return;  // no writer lists that many tags
            }
            entries.resize(static_cast<std::size_t>(listed) * entryBytes + field);
            if (!input.ReadExactly(static_cast<std::int64_t>(ifd) + countBytes, entries.data(),
                                   entries.size())) {
                return;
            }
            const std::int64_t subfile = Single(254);
            if (!fn(n, n == 1 || subfile < 0 || (subfile & 5) == 0)) {
                return;
            }
            // The next directory's offset follows the entries.
            ifd = u(entries.data() + entries.size() - field, field);
        }
    }
};

}  // namespace

int TiffPageShort(const Input& input, int page, std::uint32_t tag) {
    PageDirectory dir;
    if (!dir.Read(input, page)) {
        return -1;
    }
    for (std::size_t e = 0; e < dir.Count(); ++e) {
        if (dir.u(dir.Entry(e), 2) == tag) {
            // A SHORT, left-justified in its field.
            return static_cast<int>(dir.u(dir.Entry(e) + 4 + dir.field, 2));
        }
    }
    return -1;
}

std::int64_t TiffPageNumber(const Input& input, int page, std::uint32_t tag) {
    PageDirectory dir;
    return dir.Read(input, page) ? dir.Single(tag) : -1;
}

std::int64_t TiffPageFirstValue(const Input& input, int page, std::uint32_t tag) {
    PageDirectory dir;
    if (!dir.Read(input, page)) {
        return -1;
    }
    for (std::size_t e = 0; e < dir.Count(); ++e) {
        const std::uint8_t* entry = dir.Entry(e);
        const std::uint64_t count = dir.u(entry + 4, dir.field);
        std::vector<std::uint64_t> values;
        if (dir.u(entry, 2) == tag && count >= 1 && count <= 64 &&
            EntryValues(input, dir.u, entry, dir.field, static_cast<std::size_t>(count), &values)) {
            return static_cast<std::int64_t>(values[0]);
        }
    }
    return -1;
}

bool TiffClaimsBeyondFile(const Input& input, int page) {
    const auto or1 = [](std::int64_t v) { return v < 0 ? 1 : v; };
    const double ratio = MostSamplesPerFileByte(or1(TiffPageNumber(input, page, 259)));
    if (ratio == 0) {
        return false;  // what it decodes to is the decoder's to find
    }
    const std::int64_t width = TiffPageNumber(input, page, 256);
    const std::int64_t height = TiffPageNumber(input, page, 257);
    if (width < 1 || height < 1) {
        return false;
    }
    // Bits listed a sample (several values: 8 taken for each).
    const std::int64_t bits = TiffPageNumber(input, page, 258);
    const std::int64_t samples = or1(TiffPageNumber(input, page, 277));
    const double bytes = static_cast<double>(width) * static_cast<double>(height) *
                         static_cast<double>(samples) * static_cast<double>(bits > 0 ? bits : 8) /
                         8;
    if (!(bytes > ratio * static_cast<double>(input.size()))) {
        return false;
    }
    // A sparse file (GDAL's SPARSE_OK) leaves strips out, their byte count
    // 0: it holds the rest, and claims nothing. Without byte counts libtiff
    // takes every strip for whole, so the file claims every byte; so it
    // does with counts listed past its end, or of a type it ignores. Tiles
    // are not looked at.
    PageDirectory dir;
    if (!dir.Read(input, page)) {
        return false;
    }
    // The strips the page is cut into (RowsPerStrip, by default the whole
    // height), each sample's apart when planar.
    const std::int64_t listedRows = dir.Single(278);
    const std::int64_t rows = listedRows >= 1 && listedRows < height ? listedRows : height;
    const std::uint64_t strips = static_cast<std::uint64_t>((height + rows - 1) / rows) *
                                 static_cast<std::uint64_t>(dir.Single(284) == 2 ? samples : 1);
    bool tiled = false;
    for (std::size_t e = 0; e < dir.Count(); ++e) {
        const std::uint8_t* entry = dir.Entry(e);
        const std::uint64_t listed = dir.u(entry + 4, dir.field);
        tiled = tiled || dir.u(entry, 2) == 322;
        if (dir.u(entry, 2) != 279) {
            continue;
        }
        if (listed > static_cast<std::uint64_t>(input.size()) / 2) {
            return true;  // not even as SHORTs could the file hold them
        }
        if (listed > (1u << 20)) {
            return false;
        }
        // libtiff takes the first of them, one a strip: any beyond are no
        // strip's.
        std::vector<std::uint64_t> counts;
        if (EntryValues(input, dir.u, entry, dir.field, static_cast<std::size_t>(listed),
                        &counts)) {
            const std::uint64_t used = std::min<std::uint64_t>(counts.size(), strips);
            return std::none_of(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(used),
                                [](std::uint64_t n) { return n == 0; });
        }
    }
    return !tiled;
}

std::int64_t TiffStripsListed(const Input& input, int page) {
    constexpr std::int64_t kAll = std::numeric_limits<std::int64_t>::max();
    PageDirectory dir;
    if (!dir.Read(input, page) || TiffPageShort(input, page, 284) == 2) {
        return kAll;
    }
    const auto size = static_cast<std::uint64_t>(input.size());
    std::int64_t listed = kAll;
    for (std::size_t e = 0; e < dir.Count(); ++e) {
        const std::uint8_t* entry = dir.Entry(e);
        const std::uint64_t tag = dir.u(entry, 2);
        if (tag == 322 || tag == 324) {
            return kAll;  // tiled
        }
        if (tag != 273 && tag != 279) {
            continue;
        }
        const std::uint64_t type = dir.u(entry + 2, 2);
        const std::uint64_t bytes = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
        const std::uint64_t count = dir.u(entry + 4, dir.field);
        if (bytes == 0 || count <= static_cast<std::uint64_t>(dir.field) / bytes) {
            continue;  // another type (libtiff's to refuse), or held in the entry
        }
        const std::uint64_t at = dir.u(entry + 4 + dir.field, dir.field);
        const std::uint64_t within = at >= size ? 0 : (size - at) / bytes;
        if (within < count) {
            listed = std::min(listed, static_cast<std::int64_t>(within));
        }
    }
    return listed;
}

ColourProfile TiffPageProfile(const Input& input, int page) {
    ColourProfile profile;
    PageDirectory dir;
    if (!dir.Read(input, page)) {
        return profile;
    }
    for (std::size_t e = 0; e < dir.Count(); ++e) {
        const std::uint8_t* entry = dir.Entry(e);
        const std::uint64_t type = dir.u(entry + 2, 2);
        // Tag 34675 (InterColorProfile), UNDEFINED or BYTE.
        if (dir.u(entry, 2) != 34675 || (type != 7 && type != 1)) {
            continue;
        }
        const std::uint64_t size = dir.u(entry + 4, dir.field);
        const std::uint8_t* field = entry + 4 + dir.field;
        if (size < 128 || !profile.Fits(size)) {
            return profile;  // no ICC profile is that short (its header is 128 bytes)
        }
        const std::uint64_t at = dir.u(field, dir.field);
        profile.bytes.resize(static_cast<std::size_t>(size));
        if (at > static_cast<std::uint64_t>(input.size()) ||
            !input.ReadExactly(static_cast<std::int64_t>(at), profile.bytes.data(),
                               profile.bytes.size())) {
            profile.bytes.clear();  // past the file's end: none
        }
        return profile;
    }
    return profile;
}

int TiffPageOrientation(const Input& input, int page) {
    const int v = TiffPageShort(input, page, 274);
    return v >= 2 && v <= 8 ? v : 0;
}

bool TiffPageStrips(const Input& input, int page, std::size_t count,
                    std::vector<std::uint64_t>* offsets, std::vector<std::uint64_t>* bytes) {
    PageDirectory dir;
    if (!dir.Read(input, page)) {
        return false;
    }
    std::vector<std::uint64_t> starts;
    std::vector<std::uint64_t> sizes;
    for (std::size_t e = 0; e < dir.Count(); ++e) {
        const std::uint64_t tag = dir.u(dir.Entry(e), 2);
        std::vector<std::uint64_t>* to = tag == 273 ? &starts : tag == 279 ? &sizes : nullptr;
        if (to != nullptr &&
            (!to->empty() || !EntryValues(input, dir.u, dir.Entry(e), dir.field, count, to))) {
            return false;  // listed twice, or not as asked
        }
    }
    if (starts.empty() || sizes.empty()) {
        return false;
    }
    *offsets = std::move(starts);
    *bytes = std::move(sizes);
    return true;
}

int TiffConvertedLab(int photometric, int bits, int samples) {
    return (photometric == 8 || photometric == 9) && bits == 8 && samples >= 3 ? photometric : 0;
}

const char* TiffUnsupportedColour(int photometric, int bits, int samples) {
    if (photometric == 10) {
        return "ITU Lab colour, which is not converted";
    }
    if ((photometric == 8 || photometric == 9) &&
        TiffConvertedLab(photometric, bits, samples) == 0) {
        return "CIELab colour other than 8-bit L, a and b, which is not converted";
    }
    return nullptr;
}

bool TiffOpensForInks(int photometric, int compression) {
    // Old-style and new-style JPEG keep the reopen: GDAL decides there.
    return photometric == 5 && compression != 6 && compression != 7;
}

GDALDatasetH OpenTiff(const char* name) {
    return OpenWith(name, "GTiff");
}

GDALDatasetH ReopenTiffForInks(GDALDatasetH opened, std::string* name) {
    if (!MetadataIs(opened, "SOURCE_COLOR_SPACE", "IMAGE_STRUCTURE", "CMYK")) {
        return opened;
    }
    GDALClose(opened);
    *name = "GTIFF_RAW:" + *name;
    return OpenTiff(name->c_str());
}

namespace {

const char* const kTiffDrivers[] = {"GTiff", nullptr};

// The first page of a Lab TIFF, opened raw for its numbers.
bool LabOpened(const Look& look, const GdalOpening& opening) {
    const TiffLook* tiff = look.StateAs<TiffLook>();
    return tiff != nullptr && tiff->lab != 0 && opening.name.rfind("GTIFF_RAW:", 0) == 0;
}

class Tiff final : public Format {
  public:
    Tiff() : Format("GTiff", "TIFF", "tif tiff", kTiffDrivers) {}

    bool Sniff(const ByteReader& r) const override {
        return r.StartsWith(0, "II*\0", 4) || r.StartsWith(0, "MM\0*", 4) ||
               r.StartsWith(0, "II+\0", 4) || r.StartsWith(0, "MM\0+", 4);
    }
    void Examine(const Input& input, const ByteReader&, Look& look) const override {
        // The first page's directory, classic or BigTIFF.
        const int photometric = TiffPageShort(input, 1, 262);
        // A value a sample: the first tells (1 where the tag is left out).
        const int bits =
            static_cast<int>(std::max<std::int64_t>(1, TiffPageFirstValue(input, 1, 258)));
        const int samples = std::max(1, TiffPageShort(input, 1, 277));
        look.orientation = TiffPageOrientation(input, 1);
        look.profile = TiffPageProfile(input, 1);
        look.claim.unsupported = TiffUnsupportedColour(photometric, bits, samples);
        look.claim.implausible = TiffClaimsBeyondFile(input, 1);
        look.state =
            TiffLook{TiffOpensForInks(photometric, TiffPageShort(input, 1, 259)),
                     TiffConvertedLab(photometric, bits, samples), PageDirectory().Pages(input)};
    }
    GDALDatasetH OpenWithGdal(const Look& look, int page, Publication& input,
                              GdalOpening& opening) const override {
        // A separated first page is opened for its inks at once, not opened
        // as converted RGB and then again.
        // So is Lab, for its numbers rather than libtiff's RGB of them.
        const TiffLook* tiff = look.StateAs<TiffLook>();
        if (tiff == nullptr || !(tiff->forInks || tiff->lab != 0) || page != 1) {
            return Format::OpenWithGdal(look, page, input, opening);
        }
        opening.state = *tiff;
        opening.name = "GTIFF_RAW:" + opening.name;
        return OpenTiff(opening.name.c_str());
    }
    // Counted here: GDAL lists every directory of the file to count them
    // (0.9 s for 100,000 pages, at every open).
    int Images(const Look& look, GDALDatasetH) const override {
        const TiffLook* tiff = look.StateAs<TiffLook>();
        return tiff != nullptr ? tiff->pages : 0;
    }
    // A later page is its directory opened alone: GTIFF_DIR numbers every
    // directory, reduced-resolution ones too.
    QVRSReason OpenLaterPage(const Input& input, int page, GdalOpening& opening,
                             std::string*) const override {
        int directory = page;
        PageDirectory().Read(input, page, &directory);
        GDALClose(opening.handle);
        opening.name = "GTIFF_DIR:" + std::to_string(directory) + ":" + opening.name;
        opening.handle = OpenTiff(opening.name.c_str());
        opening.orientation = TiffPageOrientation(input, page);
        opening.profile = TiffPageProfile(input, page);
        return QVRS_NoReason;
    }
    // Its JPEG compression is libjpeg's.
    bool Lacks(const std::string& said) const override {
        return Format::Lacks(said) || LibjpegLacks(said);
    }
    // A separated page of more samples than its four inks, read raw: GDAL
    // names its bands as if they were RGBA. The inks are the first four;
    // ExtraSamples (tag 338) says whether the fifth is opacity.
    bool ChooseBands(const Look& look, const Input& input, int page, const GdalOpening& opening,
                     std::vector<GDALRasterBandH>& bands, GDALRasterBandH* alpha,
                     QVRSFileFacts& facts) const override {
        if (LabOpened(look, opening) && bands.size() >= 3) {
            // L, a and b, then an extra sample: opacity where tag 338 says so.
            const int extra = TiffPageShort(input, page, 338);
            *alpha = bands.size() > 3 && (extra == 1 || extra == 2) ? bands[3] : nullptr;
            facts.extrasLeftOut += static_cast<int>(bands.size()) - 3 - (*alpha != nullptr ? 1 : 0);
            bands.resize(3);
            return true;
        }
        if (bands.size() <= 4 || opening.name.rfind("GTIFF_RAW:", 0) != 0 ||
            TiffPageShort(input, page, 262) != 5) {
            return false;
        }
        const int extra = TiffPageShort(input, page, 338);
        *alpha = extra == 1 || extra == 2 ? bands[4] : nullptr;
        facts.extrasLeftOut += static_cast<int>(bands.size()) - 4 - (*alpha != nullptr ? 1 : 0);
        bands.resize(4);
        return true;
    }
    void ReopenForInks(GdalOpening& opening) const override {
        opening.handle = ReopenTiffForInks(opening.handle, &opening.name);
    }
    // GDAL takes the first extra sample for opacity where ExtraSamples (tag
    // 338) says it is one; 1 is associated: the colours premultiplied.
    bool Premultiplied(const Look&, const Input& input, int page) const override {
        return TiffPageShort(input, page, 338) == 1;
    }
    // Strips the tables do not place: their rows fail at once, where GDAL
    // reads a strip a block (not one strip split into rows).
    void Finish(const Look&, const ReadContext& context, Presentation& presented) const override {
        const int page = context.page > 1 ? context.page : 1;
        const std::int64_t listed = TiffStripsListed(*context.input, page);
        if (listed == std::numeric_limits<std::int64_t>::max() || presented.blockHeight < 1) {
            return;
        }
        const std::int64_t perStrip = TiffPageNumber(*context.input, page, 278);
        if (perStrip == std::min<std::int64_t>(presented.blockHeight, presented.height) ||
            (perStrip >= presented.height && presented.blockHeight == presented.height)) {
            presented.blockRowsListed = listed;
        }
    }
    void PresentBands(const GdalOpening& opening, Presentation& presented) const override {
        // Lab read raw (the state OpenWithGdal left) becomes sRGB.
        const TiffLook* tiff = std::any_cast<TiffLook>(&opening.state);
        if (tiff == nullptr || tiff->lab == 0 || presented.bands.size() != 3) {
            return;
        }
        const GDALRasterBandH lab[3] = {presented.bands[0].gdalBand, presented.bands[1].gdalBand,
                                        presented.bands[2].gdalBand};
        std::unique_ptr<BandPixels> rgb[3];
        if (LabChannel::Make(lab, tiff->lab == 8, rgb)) {
            for (int c = 0; c < 3; ++c) {
                presented.bands[static_cast<std::size_t>(c)].pixels = std::move(rgb[c]);
            }
        }
    }
    std::unique_ptr<RowSource> HeldRows(const Look&, const GdalOpening& opening,
                                        const Presentation& presented,
                                        const ReadContext& context) const override {
        std::unique_ptr<RowSource> rows = PlainStrips::For(presented, context.input, context.page);
        if (!rows) {
            rows = BlockRows::For(presented, opening.name, context.threads);
        }
        return rows;
    }
};

}  // namespace

const Format& TiffFormat() {
    static const Tiff format;
    return format;
}

}  // namespace qvrs
