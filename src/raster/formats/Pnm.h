// PNM of every kind, read here (GDAL's driver reads binary grey and colour
// only): plain and binary bitmaps (P1, P4), greymaps (P2, P5) and pixmaps
// (P3, P6), and PAM (P7). Rows of the binary kinds are read from the file
// one at a time; plain rows are read in sequence from the top.
#ifndef QVRS_RASTER_FORMATS_PNM_H
#define QVRS_RASTER_FORMATS_PNM_H

#include <cstdint>
#include <string>

#include "Bytes.h"
#include "Claim.h"
#include "Input.h"
#include "Presentation.h"
#include "qvRsImgIOMinDep.h"

namespace qvrs {

struct PnmHeader {
    int kind = 0;  // the digit after 'P'
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t depth = 1;   // channels a pixel
    std::int64_t maxval = 1;  // 1 for a bitmap
    bool alpha = false;       // PAM's last channel is opacity
    bool inks = false;        // PAM's CMYK
    std::int64_t dataAt = 0;  // the first byte of the raster
    bool plain() const { return kind <= 3; }
};

// False when `r` is not a PNM header this library reads.
bool ReadPnmHeader(const ByteReader& r, PnmHeader* header);

// Binary rows must lie in the file; a plain sample takes at least a byte.
Claim PnmClaim(const PnmHeader& header, std::int64_t fileBytes);

// Presents the file as one grey band, three of light or four of inks,
// samples scaled to bytes, an alpha channel left out.
QVRSReason OpenPnm(const PnmHeader& header, const std::shared_ptr<const Input>& input,
                   Presentation* presented, std::string* detail);

}  // namespace qvrs

#endif
