/*
 * Turns the arguments of show into a ShowOptions, or into a sentence that says why they cannot be
 * used. SplitAssignments first parts --name=value into two arguments; then one pass from left to
 * right collects options and FILEs. The checks that need the whole command line come after that
 * pass: which options go together, whether the output is a folder, and what type it has. Nullopt
 * means success; after an error the ShowOptions may be partly filled in.
 */
#include "Options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "System.h"

namespace cli {
namespace {

// The whole text has to be a number: strtod stops at the first character it cannot use, so "64x"
// leaves end on the x and fails. The value is overwritten even then.
bool ParseNumber(const std::string& text, double* value) {
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so an old error would make a good
    // number fail.
    errno = 0;
    *value = std::strtod(text.c_str(), &end);
    // strtod also reads "inf" and "nan", which isfinite turns away.
    return !text.empty() && *end == '\0' && errno == 0 && std::isfinite(*value);
}

// A whole number from `least` to `most`.
bool ParseWhole(const std::string& text, int least, int most, int* value) {
    double v = 0;
    // The range is tested before the cast, since casting a double that does not fit an int is
    // undefined. Going through a double means "1e2" passes as 100, while "1.5" fails against its
    // floor. On failure the caller's value is left alone.
    if (!ParseNumber(text, &v) || v != std::floor(v) || v < least || v > most) {
        return false;
    }
    *value = static_cast<int>(v);
    return true;
}

bool EndsWith(const std::string& s, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    // Without this the subtraction below would wrap around for a name shorter than the suffix.
    if (s.size() < n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // Only the name is lowered, so the suffix must be given in lower case. The cast is needed
        // because tolower is undefined for negative char values, which bytes beyond ASCII can be.
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != suffix[i]) {
            return false;
        }
    }
    return true;
}

// W and H from "WxH", "W,H" or "W" (a square); false for anything else.
bool ParseSides(const std::string& text, double* w, double* h) {
    // "64x48" is cut into 64 and 48, while "64" has no cut and fills both sides.
    const std::size_t cut = text.find_first_of("xX,");
    if (cut == std::string::npos) {
        return ParseNumber(text, w) && ParseNumber(text, h);
    }
    return ParseNumber(text.substr(0, cut), w) && ParseNumber(text.substr(cut + 1), h);
}

// The output type named by --as; false for none.
bool OutputNamed(const std::string& name, Output* output) {
    static const struct {
        const char* name;
        Output output;
    } kNames[] = {{"png", Output::Png},
                  {"tif", Output::Tiff},
                  {"jpg", Output::Jpeg},
                  {"webp", Output::Webp},
                  {"pdf", Output::Pdf}};
    for (const auto& n : kNames) {
        if (name == n.name) {
            // A null output asks only whether the name is known.
            if (output != nullptr) {
                *output = n.output;
            }
            return true;
        }
    }
    return false;
}

// The output type of a file name's extension; false for none.
bool OutputOf(const std::string& name, Output* output) {
    static const struct {
        const char* extension;
        Output output;
    } kExtensions[] = {{".png", Output::Png},  {".tif", Output::Tiff},  {".tiff", Output::Tiff},
                       {".jpg", Output::Jpeg}, {".jpeg", Output::Jpeg}, {".webp", Output::Webp},
                       {".pdf", Output::Pdf}};
    for (const auto& e : kExtensions) {
        // The suffixes include the dot, so a name that merely ends in the letters "png" has no
        // type.
        if (EndsWith(name, e.extension)) {
            *output = e.output;
            return true;
        }
    }
    return false;
}

#if defined(_WIN32)
// ParseShow also takes "/" as the end of a folder name, on Windows too.
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

}  // namespace

std::vector<std::string> SplitAssignments(const std::vector<std::string>& args) {
    std::vector<std::string> split;
    bool onlyFiles = false;
    for (const std::string& a : args) {
        const std::size_t equals = a.find('=');
        // Set before the test below, so "--" itself and all after it pass through whole, and a
        // FILE named "--a=b" keeps its name.
        onlyFiles = onlyFiles || a == "--";
        // Only arguments that start with two dashes are split, at their first "=": "--box=64x48"
        // becomes "--box" and "64x48", while the FILE "a=b.png" stays one argument.
        if (!onlyFiles && a.size() > 2 && a.compare(0, 2, "--") == 0 &&
            equals != std::string::npos) {
            split.push_back(a.substr(0, equals));
            split.push_back(a.substr(equals + 1));
        } else {
            split.push_back(a);
        }
    }
    return split;
}

const char* ExtensionOf(Output output) {
    switch (output) {
        case Output::Png:
            return "png";
        case Output::Tiff:
            return "tif";
        case Output::Jpeg:
            return "jpg";
        case Output::Webp:
            return "webp";
        case Output::Pdf:
            return "pdf";
        case Output::Count:
            // Count writes no file and so has no extension.
            break;
    }
    return "";
}

std::optional<std::string> ParseShow(const std::vector<std::string>& given, ShowOptions* o) {
    const std::vector<std::string> args = SplitAssignments(given);
    bool device = false;
    bool onlyFiles = false;
    std::string as;
    bool compression = false;  // --compression was given
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // How many arguments follow this one. Each option tests it before it looks at args[i + 1],
        // which keeps the reads inside the list.
        const std::size_t left = args.size() - i - 1;
        if (!onlyFiles && a == "--") {
            onlyFiles = true;  // every argument after it is a FILE
            continue;
        }
        if (onlyFiles) {
            o->files.push_back(a);
        } else if (a == "-o" || a == "--output") {
            if (left < 1) {
                return "-o needs a file name";
            }
            o->out = args[++i];
        } else if (a == "--as") {
            // The name is only checked here; it becomes an output type after the loop, once it is
            // known that --as applies.
            if (left < 1 || !OutputNamed(args[i + 1], nullptr)) {
                return "--as takes png, tif, jpg, webp or pdf";
            }
            as = args[++i];
        } else if (a == "--quality") {
            // As 1 is the least accepted, the checks after the loop can read 0 as no quality
            // given.
            if (left < 1 || !ParseWhole(args[i + 1], 1, 100, &o->quality)) {
                return "--quality takes a whole number from 1 to 100";
            }
            ++i;
        } else if (a == "--compression") {
            if (left < 1 || (args[i + 1] != "fast" && args[i + 1] != "small")) {
                return "--compression takes fast or small";
            }
            o->smallPng = args[++i] == "small";
            compression = true;
        } else if (a == "--region") {
            readimage::DrawOptions& d = o->drawing;
            std::int32_t* const region[4] = {&d.regionX, &d.regionY, &d.regionWidth,
                                             &d.regionHeight};
            // With fewer than four arguments left this starts false and the loop does not run. X
            // and Y may be 0, W and H must be at least 1.
            bool whole = left >= 4;
            for (int k = 0; whole && k < 4; ++k) {
                whole = ParseWhole(args[i + 1 + k], k < 2 ? 0 : 1, INT_MAX, region[k]);
            }
            if (!whole) {
                return "--region needs X Y W H, whole numbers: X and Y from 0, W and H from 1";
            }
            i += 4;
        } else if (a == "--page") {
            if (left < 1 || !ParseWhole(args[i + 1], 1, INT_MAX, &o->drawing.page)) {
                return "--page takes a whole number from 1";
            }
            ++i;
        } else if (a == "--background") {
            const std::string v = left >= 1 ? args[i + 1] : "";
            // The check for six hexadecimal digits comes first so that stoul cannot throw:
            // "FF8000" becomes 16744448, and the largest value fits in 24 bits.
            if (v.size() != 6 ||
                v.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
                return "--background takes a colour as RRGGBB, six hexadecimal digits";
            }
            o->drawing.background = static_cast<std::uint32_t>(std::stoul(v, nullptr, 16));
            // Giving a colour is what turns composing on; there is no separate option for it.
            o->drawing.transparency = readimage::Transparency::Composed;
            ++i;
        } else if (a == "--sampling") {
            const std::string v = left >= 1 ? args[i + 1] : "";
            if (v != "nearest" && v != "area" && v != "fast") {
                return "--sampling takes nearest, area or fast";
            }
            o->drawing.sampling = v == "area"   ? readimage::Sampling::Area
                                  : v == "fast" ? readimage::Sampling::Fast
                                                : readimage::Sampling::Nearest;
            // Tells a nearest that was asked for from one that is merely the default.
            o->samplingGiven = true;
            ++i;
        } else if (a == "--as-stored") {
            o->drawing.applyOrientation = 0;
        } else if (a == "--strip") {
            o->strip = true;
        } else if (a == "--lossless") {
            o->lossless = true;
        } else if (a == "-r" || a == "--recursive") {
            o->recursive = true;
        } else if (a == "--verbose") {
            o->verbose = true;
        } else if (a == "--ignore-profile") {
            o->drawing.applyProfile = 0;
        } else if (a == "--strokes") {
            o->strokes = true;
        } else if (a == "--device") {
            if (left < 1 || args[i + 1] != "count") {
                return "--device takes 'count'";
            }
            ++i;
            device = true;
        } else if (a == "--box") {
            // W H, WxH, W,H, or one side N for a square.
            double h = 0;
            // Two numbers are tried first, then one argument alone. "--box 64 photo.jpg" thus
            // gives a square of 64 and leaves photo.jpg as a FILE, but a FILE named "48" in that
            // place would be taken as the height unless "--" comes before it.
            if (left >= 2 && ParseNumber(args[i + 1], &o->boxWidth) &&
                ParseNumber(args[i + 2], &h)) {
                o->boxHeight = h;
                i += 2;
            } else if (left >= 1 && ParseSides(args[i + 1], &o->boxWidth, &o->boxHeight)) {
                i += 1;
            } else {
                return "--box needs W H, WxH or N (a square)";
            }
            if (o->boxWidth <= 0 || o->boxHeight <= 0) {
                return "--box sides must be greater than 0";
            }
            o->box = true;
        } else if (a == "--native") {
            o->native = true;
        } else if (a == "--origin") {
            // The values are consumed here, so a negative one such as -5 is not mistaken for an
            // option.
            if (left < 2 || !ParseNumber(args[i + 1], &o->originX) ||
                !ParseNumber(args[i + 2], &o->originY)) {
                return "--origin needs two numbers, X and Y";
            }
            i += 2;
            o->origin = true;
        } else if (a == "--inks" || a == "--light") {
            const Form form = a == "--inks" ? Form::Inks : Form::Light;
            // Repeating the same option is allowed; only the two different ones clash.
            if (o->form != Form::Own && o->form != form) {
                return "--inks and --light exclude each other";
            }
            o->form = form;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return "unknown option " + a;
        } else {
            o->files.push_back(a);
        }
    }
    if (o->files.empty()) {
        return "show needs a FILE";
    }
    if (o->box && o->native) {
        return "--box and --native exclude each other";
    }
    // The two sides are equal when both outputs are given or neither is. Passing this also means
    // that out is not empty unless device is set, which the call of out.back() below relies on.
    if (device == !o->out.empty()) {
        return "show needs exactly one of -o OUT and --device count";
    }
    o->toStdout = o->out == "-";
    o->toFolder = !device && !o->toStdout &&
                  (o->out.back() == '/' || o->out.back() == kPathSeparator || IsFolder(o->out));
    const bool folders = std::any_of(o->files.begin(), o->files.end(),
                                     [](const std::string& file) { return IsFolder(file); });
    // A single folder counts as several FILEs, however many it holds.
    const bool severalFiles = o->files.size() > 1 || folders;
    if (severalFiles && !o->toFolder) {
        return device    ? "--device count takes one FILE"
               : folders ? "a folder's FILEs need -o DIR/, a folder to draw each into"
                         : "several FILEs need -o DIR/, a folder to draw each into";
    }
    for (const std::string& file : o->files) {
        if (file == "-" && (severalFiles || o->toFolder)) {
            return "- (standard input) goes alone, with -o OUT, -o - or --device count";
        }
    }
    if (!as.empty() && !o->toStdout && !o->toFolder) {
        return "--as goes with -o - or -o DIR/: elsewhere the extension names the type";
    }
    if (device) {
        o->output = Output::Count;
    } else if (o->toStdout || o->toFolder) {
        // The answer can be ignored: "png" is in the table, and the name from --as was checked in
        // the loop.
        OutputNamed(as.empty() ? "png" : as, &o->output);
    } else if (!OutputOf(o->out, &o->output)) {
        return "cannot tell the output type of " + o->out + ": use .png, .tif, .jpg, .webp or .pdf";
    }
    if (o->strokes) {
#if !defined(READIMAGE_HAVE_PDF_STROKES)
        // Where strokes are not built this return ends the block, ahead of the check of the output
        // type.
        return "this build of readimage writes no PDF of strokes: leave out --strokes";
#endif
        if (o->output != Output::Pdf) {
            return "--strokes goes with a PDF output";
        }
    }
    // A folder or standard output without --as has become PNG by now, so --compression is accepted
    // there.
    if (compression && o->output != Output::Png) {
        return "--compression goes with a PNG output";
    }
    if (o->quality != 0) {
        if (o->output != Output::Jpeg && o->output != Output::Webp && o->output != Output::Pdf) {
            return "--quality goes with a JPEG, WebP or PDF output";
        }
        if (o->strokes) {
            return "--quality and --strokes exclude each other";
        }
    }
    const bool light =
        o->output == Output::Png || o->output == Output::Jpeg || o->output == Output::Webp;
    // Light is what these three types hold, so only a request for inks is refused; --light changes
    // nothing against their nature and passes.
    if (light && o->form == Form::Inks) {
        return std::string("a ") +
               (o->output == Output::Png    ? "PNG"
                : o->output == Output::Jpeg ? "JPEG"
                                            : "WebP") +
               " holds light only: use .tif or .pdf for --inks";
    }
    if (o->output == Output::Pdf && o->quality != 0 && o->form == Form::Inks) {
        return "a PDF in inks is written losslessly: leave out --quality";
    }
    // Quality and strokes each settle how a PDF holds the drawing, so neither can stand beside
    // --lossless.
    if (o->lossless && (o->output != Output::Pdf || o->quality != 0 || o->strokes)) {
        return "--lossless goes with a PDF output, without --quality or --strokes";
    }
    return std::nullopt;
}

}  // namespace cli
