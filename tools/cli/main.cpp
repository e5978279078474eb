// readimage: shows what the ReadImage library draws, as PNG, CMYK TIFF, PDF
// or a count of device calls.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CanvasDevice.h"
#include "CountingDevice.h"
#include "PdfDevice.h"
#include "PngRowDevice.h"
#include "ProgressDevice.h"
#include "readimage/ImageFile.h"

namespace {

constexpr int kOk = 0;
constexpr int kRefused = 1;
constexpr int kUsage = 2;
constexpr int kOutputFailed = 3;

const char* const kUsageText =
    "usage: readimage info FILE\n"
    "       readimage show FILE (-o OUT.png|OUT.tif|OUT.pdf | --device count)\n"
    "                      [--box W H | --native] [--origin X Y]\n"
    "       readimage --help | --version\n";

const char* const kHelpText =
    "\n"
    "Draws an 8-bit palette, RGB or CMYK raster image through the ReadImage library.\n"
    "\n"
    "  info FILE        say whether FILE can be drawn, and if not why; its size,\n"
    "                   bands, sample type and layout\n"
    "  show FILE        draw FILE and write what the device received:\n"
    "    -o OUT         .png (light), .tif (CMYK inks) or .pdf (CMYK vector strokes)\n"
    "    --device count print the number of colours and segments, their bounds and\n"
    "                   a checksum instead of writing a file\n"
    "    --box W H      fit into W x H device units, aspect kept (default: the\n"
    "                   image's own size)\n"
    "    --native       one device unit per pixel\n"
    "    --origin X Y   lower-left corner of the drawing (default 0 0)\n"
    "\n"
    "Exit status: 0 done, 1 the image was refused or could not be drawn,\n"
    "2 usage error, 3 the output could not be written.\n";

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "readimage: %s\n", message.c_str());
    return code;
}

int Usage(const std::string& message) {
    std::fprintf(stderr, "readimage: %s\n%s", message.c_str(), kUsageText);
    return kUsage;
}

const char* TypeName(QVRSDataType type) {
    switch (type) {
        case QVRS_Byte:
            return "8-bit unsigned";
        case QVRS_Int8:
            return "8-bit signed";
        case QVRS_UInt16:
            return "16-bit unsigned";
        case QVRS_Int16:
            return "16-bit signed";
        case QVRS_UInt32:
            return "32-bit unsigned";
        case QVRS_Int32:
            return "32-bit signed";
        case QVRS_UInt64:
            return "64-bit unsigned";
        case QVRS_Int64:
            return "64-bit signed";
        case QVRS_Float32:
            return "32-bit floating-point";
        case QVRS_Float64:
            return "64-bit floating-point";
        case QVRS_CInt16:
        case QVRS_CInt32:
        case QVRS_CFloat32:
        case QVRS_CFloat64:
            return "complex";
        default:
            return "mixed or unknown";
    }
}

const char* LayoutName(int bands) {
    switch (bands) {
        case 1:
            return "palette";
        case 3:
            return "RGB";
        case 4:
            return "CMYK";
        default:
            return "none";
    }
}

// Why an opened image is refused, in plain words; empty when it is accepted.
std::string Refusal(const CImageFile& image) {
    const int bands = image.GetBandCount();
    if (image.GetColCount() < 1 || image.GetRowCount() < 1) {
        return "the image has no pixels";
    }
    if (bands != 1 && bands != 3 && bands != 4) {
        return std::to_string(bands) + (bands == 1 ? " band" : " bands") +
               ": only 1 (palette), 3 (RGB) or 4 (CMYK) are drawn";
    }
    if (image.GetDataType() != QVRS_Byte) {
        return std::string(TypeName(image.GetDataType())) +
               " samples: only 8-bit unsigned samples are drawn";
    }
    return "";
}

std::string OpenFailure(const std::string& path) {
    if (access(path.c_str(), F_OK) != 0) {
        return path + ": " + std::strerror(errno);
    }
    if (access(path.c_str(), R_OK) != 0) {
        return path + ": permission denied";
    }
    return path + ": not an image file that can be read (or not a plain local file)";
}

// Opens `path` and explains a refusal; nullopt when it can be drawn.
std::optional<std::string> Check(CImageFile& image, const std::string& path) {
    if (image.OpenFile(path.c_str()) == 1) {
        return std::nullopt;
    }
    if (!image.IsOpen()) {
        return OpenFailure(path);
    }
    return path + ": " + Refusal(image);
}

int Info(const std::vector<std::string>& args) {
    if (args.size() != 1) {
        return Usage("info takes one FILE");
    }
    const std::string& path = args[0];
    CImageFile image;
    const std::optional<std::string> refusal = Check(image, path);
    if (refusal && !image.IsOpen()) {
        return Fail(kRefused, *refusal);
    }
    std::printf("%s: %s\n", path.c_str(), refusal ? "refused" : "accepted");
    if (refusal) {
        std::printf("  reason:  %s\n", Refusal(image).c_str());
    }
    std::printf("  size:    %d x %d pixels\n", image.GetColCount(), image.GetRowCount());
    std::printf("  bands:   %d\n", image.GetBandCount());
    std::printf("  samples: %s\n", TypeName(image.GetDataType()));
    std::printf("  layout:  %s\n", refusal ? "none" : LayoutName(image.GetBandCount()));
    return refusal ? kRefused : kOk;
}

bool ParseNumber(const std::string& text, double* value) {
    char* end = nullptr;
    errno = 0;
    *value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && errno == 0 && std::isfinite(*value);
}

bool EndsWith(const std::string& s, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    if (s.size() < n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) {
            return false;
        }
    }
    return true;
}

enum class Output { Png, Tiff, Pdf, Count };

struct ShowOptions {
    std::string file;
    std::string out;
    Output output = Output::Count;
    bool haveOutput = false;
    bool native = false;
    bool box = false;
    double boxWidth = 0, boxHeight = 0;
    double originX = 0, originY = 0;
};

// Parses the arguments of `show`; an error message on failure.
std::optional<std::string> ParseShow(const std::vector<std::string>& args, ShowOptions* o) {
    bool device = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const std::size_t left = args.size() - i - 1;
        if (a == "-o" || a == "--output") {
            if (left < 1) {
                return "-o needs a file name";
            }
            o->out = args[++i];
        } else if (a == "--device") {
            if (left < 1 || args[i + 1] != "count") {
                return "--device takes 'count'";
            }
            ++i;
            device = true;
        } else if (a == "--box") {
            if (left < 2 || !ParseNumber(args[i + 1], &o->boxWidth) ||
                !ParseNumber(args[i + 2], &o->boxHeight)) {
                return "--box needs two numbers, W and H";
            }
            if (o->boxWidth <= 0 || o->boxHeight <= 0) {
                return "--box sides must be greater than 0";
            }
            i += 2;
            o->box = true;
        } else if (a == "--native") {
            o->native = true;
        } else if (a == "--origin") {
            if (left < 2 || !ParseNumber(args[i + 1], &o->originX) ||
                !ParseNumber(args[i + 2], &o->originY)) {
                return "--origin needs two numbers, X and Y";
            }
            i += 2;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return "unknown option " + a;
        } else if (o->file.empty()) {
            o->file = a;
        } else {
            return "show takes one FILE";
        }
    }
    if (o->file.empty()) {
        return "show needs a FILE";
    }
    if (o->box && o->native) {
        return "--box and --native exclude each other";
    }
    if (device == !o->out.empty()) {
        return "show needs exactly one of -o OUT and --device count";
    }
    if (device) {
        o->output = Output::Count;
    } else if (EndsWith(o->out, ".png")) {
        o->output = Output::Png;
    } else if (EndsWith(o->out, ".tif") || EndsWith(o->out, ".tiff")) {
        o->output = Output::Tiff;
    } else if (EndsWith(o->out, ".pdf")) {
        o->output = Output::Pdf;
    } else {
        return "cannot tell the output type of " + o->out + ": use .png, .tif or .pdf";
    }
    return std::nullopt;
}

// A temporary file beside the output, renamed over it once complete.
class PendingOutput {
  public:
    explicit PendingOutput(std::string target) : target_(std::move(target)) {
        std::string pattern = target_ + ".partial-XXXXXX";
        const int fd = mkstemp(pattern.data());
        if (fd >= 0) {
            close(fd);
            temp_ = pattern;
        }
    }
    ~PendingOutput() {
        if (!temp_.empty()) {
            std::remove(temp_.c_str());
        }
    }
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;

    bool ok() const { return !temp_.empty(); }
    const std::string& path() const { return temp_; }
    bool Commit() {
        // mkstemp made it private; the output gets the usual mode.
        const mode_t mask = umask(0);
        umask(mask);
        chmod(temp_.c_str(), 0666 & ~mask);
        if (std::rename(temp_.c_str(), target_.c_str()) != 0) {
            return false;
        }
        temp_.clear();
        return true;
    }

  private:
    std::string target_;
    std::string temp_;
};

int Show(const std::vector<std::string>& args) {
    ShowOptions o;
    if (const auto error = ParseShow(args, &o)) {
        return Usage(*error);
    }
    CImageFile image;
    if (const auto refusal = Check(image, o.file)) {
        return Fail(kRefused, *refusal);
    }
    const double width = o.box ? o.boxWidth : image.GetColCount();
    const double height = o.box ? o.boxHeight : image.GetRowCount();
    const short native = o.native ? 1 : 0;
    // For the progress display only: about how many segments will come.
    const double aspect = static_cast<double>(image.GetColCount()) / image.GetRowCount();
    const double expected =
        o.native ? static_cast<double>(image.GetColCount()) * image.GetRowCount()
                 : std::min(width, height * aspect) * std::min(height, width / aspect);
    image.CloseFile();

    const devices::Area area = devices::Area::Above(o.originX, o.originY, width, height);
    std::optional<PendingOutput> pending;
    if (o.output != Output::Count) {
        pending.emplace(o.out);
        if (!pending->ok()) {
            return Fail(kOutputFailed, o.out + ": cannot create: " + std::strerror(errno));
        }
    }

    devices::CountingDevice counter;
    std::unique_ptr<devices::CanvasDevice> canvas;
    std::unique_ptr<devices::PngRowDevice> rows;
    std::unique_ptr<devices::PdfDevice> pdf;
    DeviceDriver* device = &counter;
    try {
        if (o.output == Output::Png && !o.box) {
            // At the image's own size every cell is drawn, row after row:
            // stream them rather than hold an image of any size.
            devices::Area exact = area;
            exact.height = static_cast<int>(height);
            rows = std::make_unique<devices::PngRowDevice>(exact, pending->path());
            device = rows.get();
        } else if (o.output == Output::Png || o.output == Output::Tiff) {
            canvas = std::make_unique<devices::CanvasDevice>(area, o.output == Output::Png
                                                                       ? devices::ColourForm::Light
                                                                       : devices::ColourForm::Inks);
            device = canvas.get();
        } else if (o.output == Output::Pdf) {
            pdf = std::make_unique<devices::PdfDevice>(area);
            device = pdf.get();
        }
    } catch (const std::exception&) {  // bad_alloc or length_error from the canvas
        return Fail(kRefused, "the output area is too large to hold in memory");
    }

    int drawn = 0;
    {
        std::optional<devices::ProgressDevice> progress;
        DeviceDriver* target = device;
        if (isatty(STDERR_FILENO)) {
            progress.emplace(device, static_cast<std::uint64_t>(expected), stderr);
            target = &*progress;
        }
        drawn = image.DispImg(o.file.c_str(), target, width, height, o.originX, o.originY, native);
    }
    if (drawn != 1) {
        return Fail(kRefused, o.file + ": could not be drawn at that size");
    }

    std::string error;
    if (o.output == Output::Count) {
        std::fputs(counter.Report().c_str(), stdout);
        return kOk;
    }
    const bool written = canvas ? canvas->Write(pending->path(), &error)
                         : rows ? rows->Finish(&error)
                                : pdf->Write(pending->path(), &error);
    if (!written) {
        return Fail(kOutputFailed, o.out + ": " + error);
    }
    if (!pending->Commit()) {
        return Fail(kOutputFailed, o.out + ": cannot write: " + std::strerror(errno));
    }
    return kOk;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return Usage("no command given");
    }
    const std::string& command = args[0];
    if (command == "--help" || command == "-h" || command == "help") {
        std::printf("%s%s", kUsageText, kHelpText);
        return kOk;
    }
    if (command == "--version") {
        std::printf("readimage %s\n", READIMAGE_VERSION);
        return kOk;
    }
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    try {
        if (command == "info") {
            return Info(rest);
        }
        if (command == "show") {
            return Show(rest);
        }
    } catch (const std::exception& e) {
        return Fail(kRefused, e.what());
    }
    return Usage("unknown command " + command);
}
