// What a file's own header says its decoder will hold, read before GDAL
// sees the file.
#ifndef QVRS_RASTER_CORE_CLAIM_H
#define QVRS_RASTER_CORE_CLAIM_H

namespace qvrs {

struct Claim {
    // Bytes the format's decoder holds at once, beyond a row: the whole
    // image of a WebP, an interlaced PNG or an RLE BMP, every frame of a
    // GIF, a JPEG 2000 tile as 32-bit samples, a progressive JPEG's
    // coefficients. 0 when it decodes row by row. A double: headers can
    // claim far beyond any integer.
    double heldBytes = 0;
    // The header claims more than the file can hold: uncompressed pixel
    // data beyond the end of the file, more than deflate's largest ratio,
    // more JPEG 2000 tiles than the file has room for tile headers.
    bool implausible = false;
    // The header's own structure runs past where the header says it ends,
    // a state some decoders assert on (OpenJPEG aborts the process when a
    // JPEG 2000 marker segment or tile-part runs past its codestream box).
    bool malformed = false;
    // A kind of image no reader here decodes, in plain words ("an animated
    // WebP"); null for none.
    const char* unsupported = nullptr;
};

// Deflate gives at most 1032 bytes for one; a little over it allows for a
// format's own structure (a PNG's chunks, a TIFF's directory).
constexpr double kMostInflatedPerByte = 1100;

// A canvas (a GIF's screen, a run-length BMP) far larger than what its file
// draws on it claims more than the file holds: beyond this size, at most
// this many times the drawn area.
constexpr double kAnyCanvasPixels = 4096.0 * 4096;
constexpr double kMostCanvasPerDrawn = 64;

inline bool CanvasFarBeyondDrawn(double canvasPixels, double drawnPixels) {
    return canvasPixels > kAnyCanvasPixels &&
           canvasPixels > kMostCanvasPerDrawn * (drawnPixels > 1 ? drawnPixels : 1);
}

}  // namespace qvrs

#endif
