#include "Messages.h"

#include <cstdio>

namespace cli {

// What -o writes in this build: PDF only where the PDF device is built.
#if defined(READIMAGE_HAVE_PDF)
#define OUTPUTS "OUT.png|OUT.tif|OUT.pdf"
#define OUTPUT_KINDS ".png, .tif or .pdf (vector strokes)"
#define STDOUT_KINDS "PNG, or the type --as tif or --as pdf names"
#define PDF_PAGE \
    ", and a PDF page always does:\n                   the page is the box with the origin\n"
#else
#define OUTPUTS "OUT.png|OUT.tif"
#define OUTPUT_KINDS ".png or .tif (this build writes no PDF)"
#define STDOUT_KINDS "PNG, or TIFF with --as tif"
#define PDF_PAGE "\n"
#endif

// The pieces of the help: the whole text for readimage --help, a command's
// own for `info --help` and `show --help`.
#define INFO_USAGE "readimage info [--json] FILE...\n"
#define SHOW_USAGE                                                        \
    "readimage show FILE (-o " OUTPUTS                                    \
    " | --device count)\n"                                                \
    "                      [--box W H|WxH|N | --native] [--origin X Y]\n" \
    "                      [--inks | --light]\n"
#define ABOUT \
    "\nDraws an 8-bit palette, RGB or CMYK raster image through the ReadImage library.\n\n"
#define INFO_HELP                                                                     \
    "  info FILE...     say whether each FILE can be drawn, and if not why; its\n"    \
    "                   size, bands, sample type and layout\n"                        \
    "    --json         one JSON object a line for each FILE: file, drawn, reason,\n" \
    "                   format, width, height, bands, layout, depth, pages,\n"        \
    "                   orientation (null where there is none)\n"
#define FORMATS_HELP                                                                  \
    "  formats          list the formats that are opened, a line each, GDAL's name\n" \
    "                   for each beside it\n"
#define SHOW_HELP                                                                      \
    "  show FILE        draw FILE and write what the device received:\n"               \
    "    -o OUT         " OUTPUT_KINDS                                                 \
    ", each in the colour form\n"                                                      \
    "                   the image supplies: light (RGB) for palette and RGB images,\n" \
    "                   inks (CMYK) for CMYK images; a PNG is always light\n"          \
    "    -o -           standard output: " STDOUT_KINDS                                \
    "\n"                                                                               \
    "    --inks, --light  the other form, derived: inks from light take black from\n"  \
    "                   the smaller of 255 - red and 255 - green, so pure blue\n"      \
    "                   prints as black\n"                                             \
    "    --device count print the number of colours and segments, their bounds and\n"  \
    "                   a checksum instead of writing a file\n"                        \
    "    --box W H      fit into W x H device units, aspect kept (default: the\n"      \
    "                   image's own size); also --box WxH, W,H, or N for a square\n"   \
    "    --native       one device unit per pixel\n"                                   \
    "    --origin X Y   lower-left corner of the drawing (default 0 0); a raster\n"    \
    "                   output then reaches from 0 0" PDF_PAGE                         \
    "\n"                                                                               \
    "OUT is written under a temporary name and renamed once complete: a failure\n"     \
    "or an interrupt leaves nothing. OUT may not be FILE itself. The drawn area\n"     \
    "may take at most 1024 MiB (a PNG at the image's own size holds one row).\n"
#define OPTIONS_NOTE                                                                    \
    "\nAny option takes its value after = too (--box=64x48); after -- every argument\n" \
    "is a FILE.\n"
#define EXIT_STATUS                                                               \
    "\nExit status: 0 done, 1 the image was refused or could not be drawn,\n"     \
    "2 usage error, 3 the output could not be written, 4 the image is damaged:\n" \
    "rows that could not be read were drawn black, and the output is kept.\n"

const char* const kUsageText =
    "usage: " INFO_USAGE "       " SHOW_USAGE "       readimage formats | --help | --version\n";

const char* const kHelpText = ABOUT INFO_HELP FORMATS_HELP SHOW_HELP OPTIONS_NOTE EXIT_STATUS;

const char* const kInfoHelpText =
    "usage: " INFO_USAGE "\n" INFO_HELP
    "\nAfter -- every argument is a FILE.\n"
    "\nExit status: 0 every FILE can be drawn, 1 one or more cannot, 2 usage error.\n";

const char* const kShowHelpText = "usage: " SHOW_USAGE "\n" SHOW_HELP OPTIONS_NOTE EXIT_STATUS;

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "readimage: %s\n", message.c_str());
    return code;
}

int Usage(const std::string& message) {
    std::fprintf(stderr, "readimage: %s\n%s", message.c_str(), kUsageText);
    return kUsage;
}

}  // namespace cli
