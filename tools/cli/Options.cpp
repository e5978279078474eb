#include "Options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace cli {
namespace {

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

// W and H from "WxH", "W,H" or "W" (a square); false for anything else.
bool ParseSides(const std::string& text, double* w, double* h) {
    const std::size_t cut = text.find_first_of("xX,");
    if (cut == std::string::npos) {
        return ParseNumber(text, w) && ParseNumber(text, h);
    }
    return ParseNumber(text.substr(0, cut), w) && ParseNumber(text.substr(cut + 1), h);
}

}  // namespace

std::vector<std::string> SplitAssignments(const std::vector<std::string>& args) {
    std::vector<std::string> split;
    bool onlyFiles = false;
    for (const std::string& a : args) {
        const std::size_t equals = a.find('=');
        onlyFiles = onlyFiles || a == "--";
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

std::optional<std::string> ParseShow(const std::vector<std::string>& given, ShowOptions* o) {
    const std::vector<std::string> args = SplitAssignments(given);
    bool device = false;
    bool onlyFiles = false;
    std::string as;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const std::size_t left = args.size() - i - 1;
        if (!onlyFiles && a == "--") {
            onlyFiles = true;  // every argument after it is a FILE
            continue;
        }
        if (onlyFiles) {
            if (!o->file.empty()) {
                return "show takes one FILE";
            }
            o->file = a;
        } else if (a == "-o" || a == "--output") {
            if (left < 1) {
                return "-o needs a file name";
            }
            o->out = args[++i];
        } else if (a == "--as") {
            if (left < 1 ||
                (args[i + 1] != "png" && args[i + 1] != "tif" && args[i + 1] != "pdf")) {
                return "--as takes png, tif or pdf";
            }
            as = args[++i];
        } else if (a == "--device") {
            if (left < 1 || args[i + 1] != "count") {
                return "--device takes 'count'";
            }
            ++i;
            device = true;
        } else if (a == "--box") {
            // W H, WxH, W,H, or one side N for a square.
            double h = 0;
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
            if (left < 2 || !ParseNumber(args[i + 1], &o->originX) ||
                !ParseNumber(args[i + 2], &o->originY)) {
                return "--origin needs two numbers, X and Y";
            }
            i += 2;
            o->origin = true;
        } else if (a == "--inks" || a == "--light") {
            const Form form = a == "--inks" ? Form::Inks : Form::Light;
            if (o->form != Form::Own && o->form != form) {
                return "--inks and --light exclude each other";
            }
            o->form = form;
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
    o->toStdout = o->out == "-";
    if (!as.empty() && !o->toStdout) {
        return "--as goes with -o -: elsewhere the extension names the type";
    }
    if (device) {
        o->output = Output::Count;
    } else if (o->toStdout) {
        o->output = as == "tif" ? Output::Tiff : as == "pdf" ? Output::Pdf : Output::Png;
    } else if (EndsWith(o->out, ".png")) {
        o->output = Output::Png;
    } else if (EndsWith(o->out, ".tif") || EndsWith(o->out, ".tiff")) {
        o->output = Output::Tiff;
    } else if (EndsWith(o->out, ".pdf")) {
        o->output = Output::Pdf;
    } else {
        return "cannot tell the output type of " + o->out + ": use .png, .tif or .pdf";
    }
#if !defined(READIMAGE_HAVE_PDF)
    if (o->output == Output::Pdf) {
        return "this build of readimage writes no PDF: use .png or .tif";
    }
#endif
    if (o->output == Output::Png && o->form == Form::Inks) {
        return "a PNG holds light only: use .tif or .pdf for --inks";
    }
    return std::nullopt;
}

}  // namespace cli
