// ns per output pixel of DispImg from a real file in the page cache onto a
// null device, beside references: (a) an ideal loop doing the same
// per-pixel work on rows already in memory, (b) the two device calls alone,
// (c) reading the rows alone through the raster library, (d) reading them
// by libtiff's or libjpeg's own calls. Uncompressed TIFFs of each layout;
// RGB JPEGs with and without restart markers.
#include <benchmark/benchmark.h>
#include <cpl_string.h>
#include <gdal.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "NullDevice.h"
#include "WriteImage.h"
#include "colour/DeviceColour.h"
#include "image/Sampling.h"
#include "qvRsImgIOMinDep.h"
#include "readimage/ImageFile.h"

namespace {

constexpr int kOut = 999;  // output side in every case

std::uint8_t Sample(int band, int x, int y) {
    return static_cast<std::uint8_t>((x * (band + 1) + y * 3 + ((x * 7919 + y * 104729) >> 5)) &
                                     0xFF);
}

std::string Dir() {
    static const std::string dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "ribench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        std::atexit([] { std::filesystem::remove_all(Dir()); });
        return pattern;
    }();
    return dir;
}

// Uncompressed, striped: reading costs little beside drawing.
std::string File(int bands, int side) {
    const std::string path =
        Dir() + "/b" + std::to_string(bands) + "_" + std::to_string(side) + ".tif";
    if (std::filesystem::exists(path)) {
        return path;
    }
    samples::ImageDesc desc;
    desc.width = side;
    desc.height = side;
    desc.bands = bands;
    desc.sample = Sample;
    if (bands == 4) {
        desc.options = {"PHOTOMETRIC=CMYK"};
    }
    for (int i = 0; bands == 1 && i < 256; ++i) {
        desc.palette.push_back(samples::RGB{static_cast<short>(i), static_cast<short>(255 - i),
                                            static_cast<short>(i * 5 % 256)});
    }
    if (!samples::Write(path, desc)) {
        std::abort();
    }
    return path;
}

void SetPixelCounter(benchmark::State& state, double pixelsPerIteration) {
    state.counters["ns/px"] = benchmark::Counter(
        pixelsPerIteration * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A JPEG of the same samples, RGB at 4:2:0, with a restart marker every row
// of MCUs (as many cameras write) or none.
std::string JpegFile(int side, bool restarts) {
    const std::string path = Dir() + "/j" + std::to_string(side) + (restarts ? "r" : "") + ".jpg";
    if (std::filesystem::exists(path)) {
        return path;
    }
    samples::ImageDesc desc;
    desc.width = side;
    desc.height = side;
    desc.bands = 3;
    desc.sample = Sample;
    samples::JpegCoding coding;
    coding.restartRows = restarts ? 1 : 0;
    if (!samples::WriteJpeg(path, desc, coding)) {
        std::abort();
    }
    return path;
}

void DispImgOf(benchmark::State& state, const std::string& path, int side) {
    NullDevice device;
    CImageFile image;
    for (auto _ : state) {
        const int ok = image.DispImg(path.c_str(), &device, kOut, kOut, 0, 0, side == kOut);
        if (ok != 1) {
            state.SkipWithError("DispImg failed");
        }
    }
    benchmark::DoNotOptimize(device.sink);
    SetPixelCounter(state, static_cast<double>(kOut) * kOut);
}

// args: bands, source side
void DispImgToNullDevice(benchmark::State& state) {
    const int side = static_cast<int>(state.range(1));
    DispImgOf(state, File(static_cast<int>(state.range(0)), side), side);
}

// args: restart markers (0 or 1), source side
void JpegDispImg(benchmark::State& state) {
    const int side = static_cast<int>(state.range(1));
    DispImgOf(state, JpegFile(side, state.range(0) != 0), side);
}

// `device` as the library gets a host's: a DeviceDriver of a type it cannot
// know, called through its table. (Seen as the NullDevice it is, the
// compiler calls its functions directly, which DispImg never can.)
DeviceDriver* AsHostsDevice(NullDevice* device) {
    DeviceDriver* volatile opaque = device;
    return opaque;
}

// The scale DispImg uses from a source of `side` pixels to kOut, kept from
// the compiler so that the index stays a runtime computation as in DispImg.
volatile int scaleSide = kOut;

// (a): the same per-pixel work on rows held in memory, one loop per layout
// as in DispImg: the same source pixels, the same index, tables and calls.
template <int Bands>
void IdealRows(DeviceDriver* d, const std::vector<std::vector<std::uint8_t>>& image, int side,
               void* table) {
    using namespace readimage::colour;
    const double scale = static_cast<double>(scaleSide) / kOut;
    // At native size DispImg takes column j for output column j unworked;
    // so does the reference.
    const bool identity = scale == 1.0;
    for (std::int32_t i = 0; i < kOut; ++i) {
        const double y = kOut - i;
        const std::int32_t r = readimage::SourceIndex(i, scale, side);
        const std::uint8_t* rows[4] = {};
        for (int b = 0; b < Bands; ++b) {
            rows[b] = image[static_cast<std::size_t>(b) * side + r].data();
        }
        for (std::int32_t j = 0; j < kOut; ++j) {
            const std::int32_t c = identity ? j : readimage::SourceIndex(j, scale, side);
            DeviceColor rec;
            if constexpr (Bands == 1) {
                QVRSColorEntry e{};
                rsmGetColorEntryAsRGB(table, rows[0][c], &e);
                rec = InksFromLight(int{e.c1}, int{e.c2}, int{e.c3});
            } else if constexpr (Bands == 3) {
                rec = InksFromLight(rows[0][c], rows[1][c], rows[2][c]);
            } else {
                rec = LightFromInks(rows[0][c], rows[1][c], rows[2][c], rows[3][c]);
            }
            d->SetColor(&rec);
            const double x = j;
            d->DrawLine(x, y, x + 1, y);
        }
    }
}

// args: bands, source side
void IdealLoop(benchmark::State& state) {
    const int bands = static_cast<int>(state.range(0));
    const int side = static_cast<int>(state.range(1));
    // The file's samples, every row held, so the tables see the same inputs.
    std::vector<std::vector<std::uint8_t>> image(static_cast<std::size_t>(bands) * side,
                                                 std::vector<std::uint8_t>(side));
    for (int b = 0; b < bands; ++b) {
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                image[static_cast<std::size_t>(b) * side + y][x] = Sample(b + 1, x, y);
            }
        }
    }
    rsmRegister();
    void* palette = rsmOpen(File(1, kOut).c_str(), QVRS_ReadOnly, nullptr);
    void* table = rsmGetDatasetColorTable(palette);
    NullDevice device;
    DeviceDriver* const d = AsHostsDevice(&device);
    scaleSide = side;
    for (auto _ : state) {
        if (bands == 1) {
            IdealRows<1>(d, image, side, table);
        } else if (bands == 3) {
            IdealRows<3>(d, image, side, table);
        } else {
            IdealRows<4>(d, image, side, table);
        }
    }
    rsmClose(palette);
    benchmark::DoNotOptimize(device.sink);
    SetPixelCounter(state, static_cast<double>(kOut) * kOut);
}

// (c): reading alone: open, the rows DispImg reads (one per output row, every
// band, through the raster library, told first when drawn smaller, as
// DispImg tells them), close; nothing drawn.
void ReadRowsOf(benchmark::State& state, const std::string& path, int bands, int side) {
    const double scale = static_cast<double>(side) / kOut;
    std::vector<std::uint8_t> row(static_cast<std::size_t>(side));
    std::vector<int> drawn;
    for (int i = 0; i < kOut && scale > 1.0; ++i) {
        drawn.push_back(readimage::SourceIndex(i, scale, side));
    }
    rsmRegister();
    for (auto _ : state) {
        void* ds = rsmOpen(path.c_str(), QVRS_ReadOnly, nullptr);
        if (!drawn.empty()) {
            rsmAdviseRows(ds, drawn.data(), static_cast<int>(drawn.size()));
        }
        for (int i = 0; i < kOut; ++i) {
            const int y = readimage::SourceIndex(i, scale, side);
            if (bands == 1) {
                int list[1] = {1};
                rsmDatasetRasterIO(ds, QVRS_Read, 0, y, side, 1, row.data(), side, 1, QVRS_Byte, 1,
                                   list, 0, 0, side);
                continue;
            }
            for (int b = 1; b <= bands; ++b) {
                rsmRasterIO(rsmGetRasterBand(ds, b), QVRS_Read, 0, y, side, 1, row.data(), side, 1,
                            QVRS_Byte, 0, 0);
            }
        }
        rsmClose(ds);
    }
    benchmark::DoNotOptimize(row.data());
    SetPixelCounter(state, static_cast<double>(kOut) * kOut);
}

// args: bands, source side
void ReadRowsOnly(benchmark::State& state) {
    const int bands = static_cast<int>(state.range(0));
    const int side = static_cast<int>(state.range(1));
    ReadRowsOf(state, File(bands, side), bands, side);
}

// args: restart markers (0 or 1), source side
void JpegReadRowsOnly(benchmark::State& state) {
    const int side = static_cast<int>(state.range(1));
    ReadRowsOf(state, JpegFile(side, state.range(0) != 0), 3, side);
}

// (d) for a JPEG: libjpeg's own decode of every row on one core, as GDAL's
// driver decodes it (DispImg's rows come from a decode of every row too).
void LibjpegRowsOnly(benchmark::State& state) {
    const int side = static_cast<int>(state.range(1));
    const std::string path = JpegFile(side, state.range(0) != 0);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(side) * 3);
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            state.SkipWithError("cannot open the JPEG");
            return;
        }
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr errors;
        cinfo.err = jpeg_std_error(&errors);  // the file is ours: exit on error
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, file);
        jpeg_read_header(&cinfo, TRUE);
        jpeg_start_decompress(&cinfo);
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW rows[1] = {row.data()};
            jpeg_read_scanlines(&cinfo, rows, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        benchmark::DoNotOptimize(row.data());
    }
    SetPixelCounter(state, static_cast<double>(kOut) * kOut);
}

// (d): libtiff's own read of the same rows: TIFFReadScanline, each row with
// all its samples (the files are uncompressed, pixel-interleaved strips).
void LibtiffRowsOnly(benchmark::State& state) {
    const int bands = static_cast<int>(state.range(0));
    const int side = static_cast<int>(state.range(1));
    const std::string path = File(bands, side);
    const double scale = static_cast<double>(side) / kOut;
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    for (auto _ : state) {
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        if (tif == nullptr) {
            state.SkipWithError("libtiff cannot open the file");
            return;
        }
        std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize(tif)));
        for (int i = 0; i < kOut; ++i) {
            TIFFReadScanline(tif, row.data(),
                             static_cast<std::uint32_t>(readimage::SourceIndex(i, scale, side)), 0);
        }
        benchmark::DoNotOptimize(row.data());
        TIFFClose(tif);
    }
    SetPixelCounter(state, static_cast<double>(kOut) * kOut);
}

// (b): the two device calls alone.
void DeviceCallsOnly(benchmark::State& state) {
    NullDevice device;
    DeviceDriver* const d = AsHostsDevice(&device);
    const DeviceColor rec{1, 2, 3, 4, 5, 6, 7};
    for (auto _ : state) {
        for (std::int32_t i = 0; i < kOut; ++i) {
            for (std::int32_t j = 0; j < kOut; ++j) {
                d->SetColor(&rec);
                d->DrawLine(j, i, j + 1.0, i);
            }
        }
    }
    SetPixelCounter(state, static_cast<double>(kOut) * kOut);
}

void Layouts(benchmark::internal::Benchmark* b) {
    for (int bands : {1, 3, 4}) {
        for (int side : {kOut, 3 * kOut, kOut / 3}) {
            b->Args({bands, side});
        }
    }
}

BENCHMARK(DispImgToNullDevice)
    ->Apply(Layouts)
    ->ArgNames({"bands", "side"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(IdealLoop)->Apply(Layouts)->ArgNames({"bands", "side"})->Unit(benchmark::kMillisecond);
BENCHMARK(ReadRowsOnly)->Apply(Layouts)->ArgNames({"bands", "side"})->Unit(benchmark::kMillisecond);
BENCHMARK(LibtiffRowsOnly)
    ->Apply(Layouts)
    ->ArgNames({"bands", "side"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(DeviceCallsOnly)->Unit(benchmark::kMillisecond);

// The JPEGs: with and without restart markers, at native size and 3x down
// (the ideal loop's RGB cases are theirs too).
void Jpegs(benchmark::internal::Benchmark* b) {
    for (int restarts : {1, 0}) {
        for (int side : {kOut, 3 * kOut}) {
            b->Args({restarts, side});
        }
    }
}
// Timed by the clock: a restart-marked file is decoded on every core.
BENCHMARK(JpegDispImg)
    ->Apply(Jpegs)
    ->ArgNames({"restarts", "side"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(JpegReadRowsOnly)
    ->Apply(Jpegs)
    ->ArgNames({"restarts", "side"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LibjpegRowsOnly)
    ->Apply(Jpegs)
    ->ArgNames({"restarts", "side"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
