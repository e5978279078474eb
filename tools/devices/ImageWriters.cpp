/*
 * Encodes finished pixel rows as a JPEG, a WebP or a one-image PDF page in a named file. The JPEG
 * and PDF writers open the file first and stream into it; the PDF writer fills its image object
 * with the same JPEG compressor, or with a zlib one, at the current file position. The WebP writer
 * encodes wholly in memory and opens the file only once it has bytes to write. All three end in
 * Close, which folds a failed write, a stream error and a failed close into one result.
 */
#include "ImageWriters.h"

#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "Files.h"

namespace devices {
namespace {

// `manager` must stay the first member: libjpeg hands back only a pointer to it, and LeaveJpeg
// casts that pointer to the whole struct to reach `jump`.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires that this handler not return, and its default ends the process. The jump lands
// in CompressJpeg's setjmp branch, which returns false.
extern "C" void LeaveJpeg(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegFailure*>(cinfo->err)->jump, 1);
}

// Drops the text that libjpeg's default would print to stderr; callers report through their
// `error` string.
extern "C" void QuietJpeg(j_common_ptr) {}

// Compresses RGB rows into `file` at its current position. Nothing with a
// destructor lives here: libjpeg's failures leave by longjmp.
bool CompressJpeg(std::FILE* file, const PixelRows& rgb, int quality,
                  const OutputMetadata& metadata) {
    jpeg_compress_struct cinfo;
    JpegFailure failure;
    // Fills the manager with defaults, so the two handlers must be replaced after it.
    cinfo.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = LeaveJpeg;
    failure.manager.output_message = QuietJpeg;
    // Armed before jpeg_create_compress, since that call can already fail through error_exit.
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(rgb.width);
    cinfo.image_height = static_cast<JDIMENSION>(rgb.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set before; quality and coding options
    // come after, or this call would reset them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Huffman tables fitted to the picture: a few per cent smaller, for
    // one more pass over what is held already.
    cinfo.optimize_coding = TRUE;
    // Markers may go in only between this call and the first scanline, so Exif and the profile are
    // written next.
    jpeg_start_compress(&cinfo, TRUE);
    // Exif first, as readers look for it (an APP1 segment holds 64 KiB).
    constexpr std::size_t kMostExif = 65533 - 2 - 6;
    // The limit is 65525 bytes; a larger Exif block is left out and the picture is still written.
    if (metadata.exif != nullptr && metadata.exifBytes <= kMostExif) {
        std::vector<JOCTET> app1(6 + metadata.exifBytes);
        std::memcpy(app1.data(), "Exif\0\0", 6);
        std::memcpy(app1.data() + 6, metadata.exif, metadata.exifBytes);
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1.data(),
                          static_cast<unsigned int>(app1.size()));
    }
    // sRGB is what a JPEG without a profile is taken to be.
    if (metadata.profile != nullptr && !metadata.srgb) {
        // libjpeg splits the profile over as many APP2 segments as it needs.
        jpeg_write_icc_profile(&cinfo, metadata.profile,
                               static_cast<unsigned int>(metadata.profileBytes));
    }
    // jpeg_write_scanlines advances next_scanline itself, which is what ends this loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.first + cinfo.next_scanline * rgb.stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // With fitted Huffman tables the coded data is written here, so a full disk may first show up
    // in this call and leave by the jump.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// Deflates the rows into `file` as one zlib stream, each row led by PNG's
// Sub filter (the difference from the pixel to the left), which PDF's
// predictor 15 undoes: a tenth smaller on noisy photos, far more on flat
// areas, for one subtraction a byte.
bool CompressFlate(std::FILE* file, const PixelRows& pixels) {
    // Zeroed so that zlib sees null allocators and uses its own.
    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) {
        return false;
    }
    std::vector<unsigned char> out(1 << 16);
    const std::size_t rowBytes = static_cast<std::size_t>(pixels.width) * pixels.channels;
    std::vector<unsigned char> filtered(1 + rowBytes);
    filtered[0] = 1;  // Sub
    bool ok = true;
    for (int y = 0; ok && y < pixels.height; ++y) {
        const std::uint8_t* row = pixels.first + y * pixels.stride;
        for (std::size_t i = 0; i < rowBytes; ++i) {
            // The difference wraps modulo 256: 10 after 250 gives -240, stored as 16, and the
            // reader's 250 + 16 wraps back to 10. The first pixel has no left neighbour and
            // subtracts 0.
            filtered[1 + i] = static_cast<unsigned char>(
                row[i] -
                (i >= static_cast<std::size_t>(pixels.channels) ? row[i - pixels.channels] : 0));
        }
        z.next_in = filtered.data();
        z.avail_in = static_cast<uInt>(filtered.size());
        // Only the last row asks zlib to end the stream; earlier rows may stay buffered inside it.
        const int flush = y + 1 == pixels.height ? Z_FINISH : Z_NO_FLUSH;
        int result = Z_OK;
        // A full output buffer may mean more is waiting, so deflate is called again; on the last
        // row it repeats until Z_STREAM_END.
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            result = deflate(&z, flush);
            const std::size_t n = out.size() - z.avail_out;
            // Only Z_STREAM_ERROR counts as failure: Z_BUF_ERROR just says there was nothing left
            // to do, as after output that filled the buffer exactly.
            ok = result != Z_STREAM_ERROR && std::fwrite(out.data(), 1, n, file) == n;
        } while (ok && (z.avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END)));
    }
    deflateEnd(&z);
    return ok;
}

// Closes `file`, which must have had no failed write either.
bool Close(std::FILE* file, bool written) {
    // ferror must be read before fclose invalidates the stream. fclose stands left of && so that
    // it runs even after a failed write, and its own result counts because it flushes the last
    // buffered bytes.
    written = std::ferror(file) == 0 && written;
    return std::fclose(file) == 0 && written;
}

}  // namespace

bool WriteJpeg(const std::string& path, const PixelRows& rgb, int quality,
               const OutputMetadata& metadata, std::string* error) {
    std::FILE* file = OpenFile(path, "wb");
    // On failure, whatever had been written stays at `path`.
    if (file == nullptr || !Close(file, CompressJpeg(file, rgb, quality, metadata))) {
        *error = "could not write the JPEG";
        return false;
    }
    return true;
}

bool WriteWebp(const std::string& path, const PixelRows& rgb, int quality,
               const OutputMetadata& metadata, std::string* error) {
    std::uint8_t* encoded = nullptr;
    const auto stride = static_cast<int>(rgb.stride);
    // libwebp returns size 0 when encoding fails; the check below relies on that.
    std::size_t size =
        quality == 0 ? WebPEncodeLosslessRGB(rgb.first, rgb.width, rgb.height, stride, &encoded)
                     : WebPEncodeRGB(rgb.first, rgb.width, rgb.height, stride,
                                     static_cast<float>(quality), &encoded);
    // A profile goes in an ICCP chunk and Exif in an EXIF chunk, through
    // libwebp's mux; sRGB is what a WebP without a profile is taken to be.
    const bool withProfile = metadata.profile != nullptr && !metadata.srgb;
    if (size != 0 && (withProfile || metadata.exif != nullptr)) {
        WebPData image{encoded, size};
        WebPData profile{metadata.profile, metadata.profileBytes};
        WebPData exif{metadata.exif, metadata.exifBytes};
        WebPData assembled{nullptr, 0};
        WebPMux* mux = WebPMuxNew();
        // The 0 arguments make the mux refer to these buffers without copying them, so `encoded`
        // may be freed only after assembly.
        const bool muxed =
            mux != nullptr && WebPMuxSetImage(mux, &image, 0) == WEBP_MUX_OK &&
            (!withProfile || WebPMuxSetChunk(mux, "ICCP", &profile, 0) == WEBP_MUX_OK) &&
            (metadata.exif == nullptr || WebPMuxSetChunk(mux, "EXIF", &exif, 0) == WEBP_MUX_OK) &&
            WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
        WebPMuxDelete(mux);
        WebPFree(encoded);
        // The assembled file takes the place of the bare image and is freed by the same WebPFree.
        // A failed mux leaves null and 0, which the size check below turns into the error.
        encoded = muxed ? const_cast<std::uint8_t*>(assembled.bytes) : nullptr;
        size = muxed ? assembled.size : 0;
    }
    if (size == 0) {
        WebPFree(encoded);
        *error = "could not encode the WebP";
        return false;
    }
    std::FILE* file = OpenFile(path, "wb");
    const bool written =
        file != nullptr && Close(file, std::fwrite(encoded, 1, size, file) == size);
    WebPFree(encoded);
    if (!written) {
        *error = "could not write the WebP";
    }
    return written;
}

bool WritePdfImage(const std::string& path, const PixelRows& pixels, const PdfPlacement& where,
                   int quality, std::string* error) {
    std::FILE* file = OpenFile(path, "wb");
    if (file == nullptr) {
        *error = "could not write the PDF";
        return false;
    }
    // Objects 1 to 6; the image's length (6) follows its stream, once known.
    long offsets[7] = {};
    // Must be called just before an object is printed, as the xref table needs the byte position
    // of its first character.
    const auto object = [&](int n) { offsets[n] = std::ftell(file); };
    bool ok = std::fputs("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", file) >= 0;
    object(1);
    std::fprintf(file, "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    object(2);
    std::fprintf(file, "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
    object(3);
    std::fprintf(file,
                 "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d]"
                 " /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>\nendobj\n",
                 where.pageWidth, where.pageHeight);
    char contents[96];
    // An image fills the unit square, so the matrix scales it to its pixel size and moves it: 200
    // x 100 at (10, 20) gives "200 0 0 100 10 20 cm".
    const int length = std::snprintf(contents, sizeof contents, "q %d 0 0 %d %d %d cm /Im0 Do Q\n",
                                     pixels.width, pixels.height, where.x, where.y);
    object(4);
    std::fprintf(file, "4 0 obj\n<< /Length %d >>\nstream\n%s\nendstream\nendobj\n", length,
                 contents);
    // CMYK goes through Flate even when a quality is given.
    const bool dct = quality != 0 && pixels.channels == 3;
    object(5);
    char decoding[96] = "";
    if (!dct) {
        std::snprintf(decoding, sizeof decoding,
                      " /DecodeParms << /Predictor 15 /Colors %d /Columns %d >>", pixels.channels,
                      pixels.width);
    }
    std::fprintf(file,
                 "5 0 obj\n<< /Type /XObject /Subtype /Image /Width %d /Height %d"
                 " /ColorSpace /%s /BitsPerComponent 8 /Filter /%s%s /Length 6 0 R >>\nstream\n",
                 pixels.width, pixels.height, pixels.channels == 4 ? "DeviceCMYK" : "DeviceRGB",
                 dct ? "DCTDecode" : "FlateDecode", decoding);
    const long start = std::ftell(file);
    ok = (dct ? CompressJpeg(file, pixels, quality, OutputMetadata())
              : CompressFlate(file, pixels)) &&
         ok;
    const long streamLength = std::ftell(file) - start;
    std::fprintf(file, "\nendstream\nendobj\n");
    object(6);
    std::fprintf(file, "6 0 obj\n%ld\nendobj\n", streamLength);
    const long xref = std::ftell(file);
    std::fprintf(file, "xref\n0 7\n0000000000 65535 f \n");
    for (int n = 1; n <= 6; ++n) {
        // Each xref entry must be exactly 20 bytes, hence the space before the newline.
        std::fprintf(file, "%010ld 00000 n \n", offsets[n]);
    }
    std::fprintf(file, "trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n%ld\n%%%%EOF\n", xref);
    // ftell gives -1 on failure, which would spoil the offsets; failed fprintf calls are caught by
    // Close through ferror.
    if (!Close(file, ok && start >= 0 && xref >= 0)) {
        *error = "could not write the PDF";
        return false;
    }
    return true;
}

}  // namespace devices
