#include "CanvasDevice.h"

#include "ImageWriters.h"
#include "PngWriter.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>

#include <cstring>
#include <string>

namespace devices {
namespace {

// Keeps the first failure GDAL reports, quietly.
void CPL_STDCALL NoteFailure(CPLErr level, CPLErrorNum, const char* message) {
    auto* failure = static_cast<std::string*>(CPLGetErrorHandlerUserData());
    if (level >= CE_Failure && failure->empty()) {
        *failure = message != nullptr && *message != '\0' ? message : "could not write the image";
    }
}

}  // namespace

CanvasDevice::CanvasDevice(const Area& area, ColourForm form)
    : area_(area),
      form_(form),
      pixels_(static_cast<std::size_t>(area.width) * area.height * channels(), 0) {
    if (form_ == ColourForm::Light) {
        std::memset(pixels_.data(), 255, pixels_.size());  // paper
    }
}

int CanvasDevice::SetColor(const DeviceColor* color) {
    if (form_ == ColourForm::Light) {
        current_[0] = color->red;
        current_[1] = color->green;
        current_[2] = color->blue;
    } else {
        current_[0] = color->cyan;
        current_[1] = color->magenta;
        current_[2] = color->yellow;
        current_[3] = color->black;
    }
    return 1;
}

int CanvasDevice::DrawLine(double x1, double y1, double, double) {
    int column = 0;
    int row = 0;
    if (!CellOf(area_, x1, y1, &column, &row)) {
        ++clipped_;
        return 1;
    }
    const int n = channels();
    std::memcpy(&pixels_[(static_cast<std::size_t>(row) * area_.width + column) * n], current_,
                static_cast<std::size_t>(n));
    bounds_.Add(column, row);
    return 1;
}

bool CanvasDevice::Write(const std::string& path, const WriteSettings& settings,
                         std::string* error) const {
    if (bounds_.empty()) {
        *error = "nothing was drawn";
        return false;
    }
    const bool whole = settings.whole && settings.kind != FileKind::Pdf;
    const CellBounds cells = whole ? CellBounds{0, 0, area_.width, area_.height} : bounds_;
    const int n = channels();
    PixelRows rows;
    rows.first = &pixels_[(static_cast<std::size_t>(cells.y0) * area_.width + cells.x0) * n];
    rows.width = cells.x1 - cells.x0;
    rows.height = cells.y1 - cells.y0;
    rows.stride = static_cast<std::size_t>(area_.width) * n;
    rows.channels = n;
    const bool light = form_ == ColourForm::Light;
    switch (settings.kind) {
        case FileKind::Png:
            if (light) {
                return WritePng(path, rows.first, rows.width, rows.height, rows.stride,
                                settings.smallPng, settings.metadata, error);
            }
            break;
        case FileKind::Jpeg:
            if (light) {
                return WriteJpeg(path, rows, settings.quality, settings.metadata, error);
            }
            break;
        case FileKind::Webp:
            if (light) {
                return WriteWebp(path, rows, settings.quality, settings.metadata, error);
            }
            break;
        case FileKind::Pdf: {
            // The page is the canvas; cell row r spans page heights H-r-1 to H-r.
            const PdfPlacement where{area_.width, area_.height, cells.x0, area_.height - cells.y1};
            return WritePdfImage(path, rows, where, settings.quality, error);
        }
        case FileKind::Tiff:
            return WriteTiff(path, rows.first, rows.width, rows.height, settings.metadata, error);
    }
    *error = "this kind of file holds light only";
    return false;
}

bool CanvasDevice::WriteTiff(const std::string& path, const std::uint8_t* first, int width,
                             int height, const OutputMetadata& metadata, std::string* error) const {
    const int n = channels();
    GDALAllRegister();
    CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
    GDALDatasetH mem =
        GDALCreate(GDALGetDriverByName("MEM"), "", width, height, n, GDT_Byte, nullptr);
    if (mem == nullptr) {
        *error = "out of memory";
        return false;
    }
    int bands[4] = {1, 2, 3, 4};
    CPLErr err =
        GDALDatasetRasterIO(mem, GF_Write, 0, 0, width, height, const_cast<std::uint8_t*>(first),
                            width, height, GDT_Byte, n, bands, n, n * area_.width, 1);
    bool written = false;
    *error = "could not write the image";
    if (err == CE_None) {
        // Deflate level 1 with the horizontal predictor: as small as the
        // default level here, in less time; strips are compressed on every
        // core (the file is the same). The target is a fresh temporary name,
        // so nothing needs deleting first (GDAL would ask every driver about
        // it, one of them loading PROJ's database to answer).
        // The source's profile kept (tag 34675) where its colours are.
        std::string profile;
        if (metadata.profile != nullptr && !metadata.srgb) {
            char* text = CPLBase64Encode(static_cast<int>(metadata.profileBytes), metadata.profile);
            profile = std::string("SOURCE_ICC_PROFILE=") + text;
            CPLFree(text);
        }
        const char* options[] = {form_ == ColourForm::Inks ? "PHOTOMETRIC=CMYK" : "PHOTOMETRIC=RGB",
                                 "COMPRESS=DEFLATE",
                                 "ZLEVEL=1",
                                 "PREDICTOR=2",
                                 "NUM_THREADS=ALL_CPUS",
                                 "QUIET_DELETE_ON_CREATE_COPY=NO",
                                 profile.empty() ? nullptr : profile.c_str(),
                                 nullptr};
        CPLConfigOptionSetter noPam("GDAL_PAM_ENABLED", "NO", false);
        // A write that fails (a full disk) is only an error GDAL reports,
        // during the copy or as it closes the file: any of them fails it.
        std::string failure;
        CPLPushErrorHandlerEx(NoteFailure, &failure);
        GDALDatasetH out = GDALCreateCopy(GDALGetDriverByName("GTiff"), path.c_str(), mem, FALSE,
                                          const_cast<char**>(options), nullptr, nullptr);
        if (out != nullptr) {
            GDALClose(out);
        }
        CPLPopErrorHandler();
        written = out != nullptr && failure.empty();
        if (!failure.empty()) {
            *error = failure;
        }
    }
    GDALClose(mem);
    return written;
}

}  // namespace devices
