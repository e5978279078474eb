// The arguments of `show`.
#ifndef READIMAGE_TOOLS_CLI_OPTIONS_H
#define READIMAGE_TOOLS_CLI_OPTIONS_H

#include <optional>
#include <string>
#include <vector>

namespace cli {

enum class Output { Png, Tiff, Pdf, Count };

// The colour form an output keeps: the image's own unless asked.
enum class Form { Own, Light, Inks };

struct ShowOptions {
    std::string file;
    std::string out;
    Output output = Output::Count;
    bool native = false;
    bool box = false;
    double boxWidth = 0, boxHeight = 0;
    double originX = 0, originY = 0;
    bool origin = false;  // --origin was given
    Form form = Form::Own;
    bool toStdout = false;  // -o -
};

// "--name=value" as "--name" "value", up to a "--" (after which every
// argument is a FILE, kept as it is).
std::vector<std::string> SplitAssignments(const std::vector<std::string>& args);

// Parses the arguments of `show` into `o`; an error message on failure.
std::optional<std::string> ParseShow(const std::vector<std::string>& args, ShowOptions* o);

}  // namespace cli

#endif
