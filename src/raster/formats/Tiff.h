// TIFF: what the library reads of it itself (GDAL does not report the
// orientation tag, which the drawing does not apply but tells a host of),
// and how GDAL is asked for its inks. Its block rows are read by
// TiffBlockRows.h and TiffStrips.h.
#ifndef QVRS_RASTER_FORMATS_TIFF_H
#define QVRS_RASTER_FORMATS_TIFF_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gdal.h>

#include "ColourProfile.h"
#include "Input.h"

namespace qvrs {

// What the look found in a TIFF's first page: it holds inks, opened for
// them at once; or CIELab (8) or ICC Lab (9) of 8 bits a sample, read raw
// and converted (TiffLab.h).
struct TiffLook {
    bool forInks = false;
    int lab = 0;
    int pages = 0;  // counted from the directories (0: none could be read)
};

// Tag 274 of the first IFD of the classic TIFF structure in `t` (an Exif
// block): 2 to 8 when it asks for a turn or a flip; 0 for none, 1 (as
// stored), no such tag or not a classic TIFF.
int TiffOrientation(const std::uint8_t* t, std::size_t size);

// The same of page `page` (from 1) of a classic TIFF or a BigTIFF, read
// from `input`; 0 where the chain of directories does not reach it.
int TiffPageOrientation(const Input& input, int page);
// The colour profile (tag 34675) of page `page`, or none.
ColourProfile TiffPageProfile(const Input& input, int page);

// The first of the SHORT, LONG or LONG8 values of tag `tag` of page `page`
// (from 1), in its field or out of it; -1 where it is not there.
std::int64_t TiffPageFirstValue(const Input& input, int page, std::uint32_t tag);

// The SHORT tag `tag` of page `page` (from 1) of a classic TIFF or a
// BigTIFF; -1 where the page or the tag is not there.
int TiffPageShort(const Input& input, int page, std::uint32_t tag);

// Where the strips (or tiles) of page `page` (from 1) of a classic TIFF or
// a BigTIFF start and how many bytes each takes, as its directory lists
// them (StripOffsets and StripByteCounts, `count` of each): false, and
// nothing set, where the chain of directories does not reach the page, or
// either list is missing, holds another number of entries or is not in the
// file whole.
bool TiffPageStrips(const Input& input, int page, std::size_t count,
                    std::vector<std::uint64_t>* offsets, std::vector<std::uint64_t>* bytes);

// Tag `tag` of page `page` (from 1) of a classic TIFF or a BigTIFF as a
// number, where it is one SHORT, LONG or LONG8; -1 otherwise.
std::int64_t TiffPageNumber(const Input& input, int page, std::uint32_t tag);

// How many of page `page`'s strips, from the first, both its strip tables
// (StripOffsets, StripByteCounts) list within the file: libtiff cannot
// find the others. INT64_MAX where they all lie within it, or where the
// page is tiled or stores its samples a plane apart (not counted).
std::int64_t TiffStripsListed(const Input& input, int page);

// Whether page `page`'s samples, uncompressed, PackBits or deflate, take far
// more bytes than its file could give (its header's claim, not a cut file).
bool TiffClaimsBeyondFile(const Input& input, int page);

// What a TIFF's photometric interpretation (tag 262) of `bits` (tag 258)
// and `samples` (tag 277) says that is not drawn, in plain words (ITU Lab,
// and Lab other than 8-bit L, a and b, which are not converted); null for
// others.
const char* TiffUnsupportedColour(int photometric, int bits, int samples);
// CIELab (8) and ICC Lab (9) that are converted: 8 bits a sample, three or
// more; else 0.
int TiffConvertedLab(int photometric, int bits, int samples);

// Whether a TIFF of that photometric interpretation and compression (tag
// 259) is separated (inks) and compressed in a way GDAL reads itself, so
// that it is opened through GTIFF_RAW: at once rather than reopened.
bool TiffOpensForInks(int photometric, int compression);

// A TIFF opened by `name` with the GTiff driver alone, as a TIFF's
// presented dataset and its helper handles are; null if it is not opened.
GDALDatasetH OpenTiff(const char* name);

// GDAL delivers a separated (CMYK) TIFF as converted RGBA: reopened through
// GTIFF_RAW:, its bands are the inks. Answers the dataset to present
// (`opened` is closed when it is replaced) and sets `name` to what it was
// opened by.
GDALDatasetH ReopenTiffForInks(GDALDatasetH opened, std::string* name);

}  // namespace qvrs

#endif
