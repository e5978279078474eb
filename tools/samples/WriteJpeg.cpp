// JPEGs coded as cameras code them (restart markers, any subsampling),
// through libjpeg itself: GDAL's JPEG driver offers neither.
#include <cstdio>
#include <cstring>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include <csetjmp>

#include "WriteImage.h"

namespace samples {
namespace {

// `manager` must stay the first member: libjpeg hands back a pointer to it, which Fail casts to
// the whole Failure.
struct Failure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg requires that error_exit not return, so this jumps back to the setjmp in Compress.
[[noreturn]] void Fail(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<Failure*>(cinfo->err)->jump, 1);
}

void Silent(j_common_ptr) {}

// Everything that needs a destructor lives in the caller: a failure leaves
// by longjmp.
bool Compress(std::FILE* file, const ImageDesc& desc, const JpegCoding& coding,
              std::vector<std::uint8_t>& row) {
    jpeg_compress_struct cinfo;
    // Zeroed first so that jpeg_destroy_compress has a null memory manager to find if
    // jpeg_create_compress itself fails.
    std::memset(&cinfo, 0, sizeof cinfo);
    Failure failure;
    cinfo.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = Fail;
    failure.manager.output_message = Silent;
    if (setjmp(failure.jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(desc.width);
    cinfo.image_height = static_cast<JDIMENSION>(desc.height);
    cinfo.input_components = desc.bands;
    cinfo.in_color_space = desc.bands == 1 ? JCS_GRAYSCALE : desc.bands == 4 ? JCS_CMYK : JCS_RGB;
    // The defaults depend on the input colour space, so that is set before. They also reset the
    // stored colour space and sampling, so the choices below come after.
    jpeg_set_defaults(&cinfo);
    if (coding.rgb) {
        jpeg_set_colorspace(&cinfo, JCS_RGB);
    }
    if (desc.bands == 4 && coding.ycck) {
        jpeg_set_colorspace(&cinfo, JCS_YCCK);
    }
    jpeg_set_quality(&cinfo, coding.quality, TRUE);
    if (desc.bands == 3 && !coding.rgb) {
        // Factors of 2 and 2 over chroma's 1 and 1 give 4:2:0, with MCUs of 16 x 16 pixels. This
        // follows jpeg_set_colorspace, which resets the factors.
        cinfo.comp_info[0].h_samp_factor = coding.hSampling;
        cinfo.comp_info[0].v_samp_factor = coding.vSampling;
    }
    cinfo.optimize_coding = coding.optimized ? TRUE : FALSE;
    // When positive, the row count wins: libjpeg derives the interval from it and overwrites
    // restart_interval.
    cinfo.restart_in_rows = coding.restartRows;
    cinfo.restart_interval = static_cast<unsigned>(coding.restartMcus);
    if (coding.progressive) {
        // The scan script is built from the components, so the colour space must be final by now.
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    const SampleFn sample = desc.sample ? desc.sample : SampleFn(Pattern);
    for (int y = 0; y < desc.height; ++y) {
        for (int x = 0; x < desc.width; ++x) {
            for (int b = 0; b < desc.bands; ++b) {
                // Samples are interleaved by pixel, and bands are numbered from 1 for the
                // callback.
                row[static_cast<std::size_t>(x) * desc.bands + b] = sample(b + 1, x, y);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

bool WriteJpeg(const std::string& path, const ImageDesc& desc, const JpegCoding& coding) {
    if ((desc.bands != 1 && desc.bands != 3 && desc.bands != 4) || desc.width < 1 ||
        desc.height < 1) {
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    std::vector<std::uint8_t> row(static_cast<std::size_t>(desc.width) * desc.bands);
    const bool written = Compress(file, desc, coding, row);
    // Buffered data may fail to reach the disk only at the close, so its result counts as well.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        // Removes the partial file, so a failure leaves no broken JPEG behind.
        std::remove(path.c_str());
        return false;
    }
    return true;
}

}  // namespace samples
