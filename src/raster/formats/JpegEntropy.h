// The Huffman-coded data of a baseline JPEG without restart markers, read
// without decoding a pixel: where each row of MCUs begins, and the DC
// predictors it starts from, so that the rows can be decoded in bands on
// several cores as if markers had cut them.
//
// The data has no byte-aligned points to resume from, but Huffman codes
// fall into step: a decode started at any byte, taking it for the start
// of an MCU, soon begins its MCUs where the true decode does (Klein and
// Wiseman, 2003). Workers decode a stretch each so, from spread points;
// a stretch counts from the first MCU where the true decode of the
// stretch before, reaching the same bit, begins one too, which proves it
// (the code read from a bit on depends on nothing but that bit and the
// place in the MCU). A stretch that never falls into step is decoded in
// sequence from where the proved decode stopped.
#ifndef QVRS_RASTER_FORMATS_JPEGENTROPY_H
#define QVRS_RASTER_FORMATS_JPEGENTROPY_H

#include <array>
#include <cstdint>
#include <vector>

#include "Input.h"

namespace qvrs {

struct JpegSegments;

// One Huffman table of the file, to decode with and to code DC values in.
struct HuffmanTable {
    static constexpr int kLookBits = 10;
    // By the next kLookBits bits: (code length << 8) | symbol, 0 where the
    // code is longer.
    std::array<std::uint16_t, 1 << kLookBits> look{};
    // For AC symbols, by the next kSkipBits bits where a code and its
    // extra bits fit in them: (bits << 8) | the coefficients it takes
    // (kEndOfBlock for the end of the block); 0 otherwise.
    static constexpr int kSkipBits = 12;
    static constexpr std::uint8_t kEndOfBlock = 0xFF;
    std::array<std::uint16_t, 1 << kSkipBits> skip{};
    std::array<std::int32_t, 18> maxCode{};  // by length; -1: none
    std::array<std::int32_t, 17> offset{};   // a code's value index, less the code
    std::vector<std::uint8_t> values;
    std::array<std::uint16_t, 16> dcCode{};   // a DC category's code,
    std::array<std::uint8_t, 16> dcLength{};  // and its length (0: none)
};

// How the one scan codes its MCUs.
struct JpegScanCoding {
    int components = 0;
    // Per component in scan order: blocks per MCU, and its tables.
    std::array<int, 4> blocks{};
    std::array<int, 4> dcOf{};
    std::array<int, 4> acOf{};
    // The file's tables, by their numbers.
    std::array<HuffmanTable, 4> dcTables;
    std::array<HuffmanTable, 4> acTables;
    // A file's own tables often lack codes for DC categories its image
    // never needed, but a band's first DC values, coded from 0, may need
    // them. A band's scan takes the DC tables given these codes too, each
    // longer than any of the table's (so that none of the file's codes
    // changes): `bandTables` (a DHT segment, or nothing) put before the
    // scan's header at `scanAt`.
    std::array<HuffmanTable, 4> bandDcTables;
    std::vector<std::uint8_t> bandTables;
    std::int64_t scanAt = 0;
    std::int64_t mcusPerRow = 0;
    std::int64_t mcuRows = 0;

    const HuffmanTable& Dc(int k) const { return dcTables[Index(dcOf[Index(k)])]; }
    const HuffmanTable& Ac(int k) const { return acTables[Index(acOf[Index(k)])]; }
    const HuffmanTable& BandDc(int k) const { return bandDcTables[Index(dcOf[Index(k)])]; }

  private:
    static std::size_t Index(int k) { return static_cast<std::size_t>(k); }
};

// The scan's coding, read into a fresh `out` from the headers
// FindJpegSegments walked; false where a table it uses is missing or
// malformed.
bool ReadJpegScanCoding(const Input& input, const JpegSegments& segments, JpegScanCoding* out);

// Where a row of MCUs begins: the bit (a file offset * 8, plus the bits
// of that byte already read), and each component's first DC value in it,
// as coded from a predictor of 0.
struct JpegRowStart {
    std::int64_t bit = 0;
    std::array<std::int32_t, 4> dc{};
};

struct JpegRowStarts {
    // Rows [0, rows.size()) each begin where said.
    std::vector<JpegRowStart> rows;
    // All rows were decoded without a fault, and their data ends at `end`
    // (the marker after it, * 8); otherwise the decode failed in the row
    // after the last one listed, or could not be followed further.
    bool whole = false;
    std::int64_t end = 0;
    // Stretches proved by meeting the decode before them, and those that
    // were not met within the overlap, decoded in sequence from it until
    // met (or to their end).
    int met = 0;
    int followed = 0;
};

// Finds the rows of a scan whose coded data begins at file byte
// `dataAt`, in up to `parts` stretches decoded through workers::Run (the
// caller reserves the helpers); false when there are too many MCUs to
// note.
bool FindJpegRowStarts(const Input& input, const JpegScanCoding& coding, std::int64_t dataAt,
                       int parts, JpegRowStarts* out);

// For tests: the bytes a worker decodes past its stretch instead (-1: the
// usual).
void SetJpegOverlapForTesting(std::int64_t bytes);

// Whether a band can begin at `start`: each first DC value has a code in
// its component's table.
bool CanBeginBand(const JpegScanCoding& coding, const JpegRowStart& start);

// Appends to `stream` a band's headers: the file's up to its first coded
// byte, the band's DC tables put in.
bool JpegBandHeader(const Input& input, const JpegScanCoding& coding, std::int64_t headerBytes,
                    std::vector<std::uint8_t>* stream);

// Appends to `stream` the coded data of the MCUs from `start` up to bit
// `end`, as a scan of their own: byte-aligned, the first MCU's DC values
// coded from a predictor of 0, bytes of 0xFF stuffed, and an end marker.
bool CodeJpegBand(const Input& input, const JpegScanCoding& coding, const JpegRowStart& start,
                  std::int64_t end, std::vector<std::uint8_t>* stream);

}  // namespace qvrs

#endif
