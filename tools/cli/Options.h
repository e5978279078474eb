// The arguments of `show`.
#ifndef READIMAGE_TOOLS_CLI_OPTIONS_H
#define READIMAGE_TOOLS_CLI_OPTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "readimage/DrawOptions.h"

namespace cli {

enum class Output { Png, Tiff, Jpeg, Webp, Pdf, Count };

// The colour form an output keeps: the image's own unless asked.
enum class Form { Own, Light, Inks };

struct ShowOptions {
    std::vector<std::string> files;
    std::string out;
    bool toFolder = false;   // -o names a folder: each FILE drawn into it
    bool recursive = false;  // -r: a folder FILE's tree, mirrored under -o DIR/
    bool verbose = false;    // files a folder walk passes over are named
    Output output = Output::Count;
    bool native = false;
    bool box = false;
    double boxWidth = 0, boxHeight = 0;
    double originX = 0, originY = 0;
    bool origin = false;  // --origin was given
    Form form = Form::Own;
    bool toStdout = false;  // -o -
    int quality = 0;        // --quality; 0 when not given
    bool lossless = false;  // --lossless: a PDF's image Flate whatever the source
    bool strip = false;     // --strip: no Exif, no colour profile kept
    bool smallPng = false;  // --compression small
    bool strokes = false;   // a PDF of vector strokes
    // --sampling was given: else a drawing smaller than its picture is
    // sampled fast (smooth), any other by nearest sample.
    bool samplingGiven = false;
    // What the library is asked of each drawing, and of its open: --region,
    // --page, --as-stored (the orientation tag applied unless given),
    // --ignore-profile (the colour profile applied unless given),
    // --sampling, --background (opacity composed over it).
    readimage::DrawOptions drawing = [] {
        readimage::DrawOptions asShown;
        asShown.applyOrientation = 1;
        asShown.applyProfile = 1;
        return asShown;
    }();
};

// The extension of each output type, the first for a folder's outputs.
const char* ExtensionOf(Output output);

// "--name=value" as "--name" "value", up to a "--" (after which every
// argument is a FILE, kept as it is).
std::vector<std::string> SplitAssignments(const std::vector<std::string>& args);

// Parses the arguments of `show` into `o`; an error message on failure.
std::optional<std::string> ParseShow(const std::vector<std::string>& args, ShowOptions* o);

}  // namespace cli

#endif
