#include "Messages.h"

#include <cstdio>

namespace cli {

const char* const kUsageText =
    "usage: readimage info FILE...\n"
    "       readimage show FILE (-o OUT.png|OUT.tif|OUT.pdf | --device count)\n"
    "                      [--box W H | --native] [--origin X Y] [--inks | --light]\n"
    "       readimage formats | --help | --version\n";

const char* const kHelpText =
    "\n"
    "Draws an 8-bit palette, RGB or CMYK raster image through the ReadImage library.\n"
    "\n"
    "  info FILE...     say whether each FILE can be drawn, and if not why; its\n"
    "                   size, bands, sample type and layout\n"
    "  formats          list the formats that are opened\n"
    "  show FILE        draw FILE and write what the device received:\n"
    "    -o OUT         .png, .tif or .pdf (vector strokes), each in the colour form\n"
    "                   the image supplies: light (RGB) for palette and RGB images,\n"
    "                   inks (CMYK) for CMYK images; a PNG is always light\n"
    "    -o -           standard output: PNG, or the type --as tif or --as pdf names\n"
    "    --inks, --light  the other form, derived: inks from light take black from\n"
    "                   the smaller of 255 - red and 255 - green, so pure blue\n"
    "                   prints as black\n"
    "    --device count print the number of colours and segments, their bounds and\n"
    "                   a checksum instead of writing a file\n"
    "    --box W H      fit into W x H device units, aspect kept (default: the\n"
    "                   image's own size)\n"
    "    --native       one device unit per pixel\n"
    "    --origin X Y   lower-left corner of the drawing (default 0 0); a raster\n"
    "                   output then reaches from 0 0, and a PDF page always does:\n"
    "                   the page is the box with the origin\n"
    "\n"
    "OUT is written under a temporary name and renamed once complete: a failure\n"
    "or an interrupt leaves nothing. OUT may not be FILE itself. The drawn area\n"
    "may take at most 1024 MiB (a PNG at the image's own size holds one row).\n"
    "\n"
    "Exit status: 0 done, 1 the image was refused or could not be drawn,\n"
    "2 usage error, 3 the output could not be written, 4 the image is damaged:\n"
    "rows that could not be read were drawn black, and the output is kept.\n";

int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "readimage: %s\n", message.c_str());
    return code;
}

int Usage(const std::string& message) {
    std::fprintf(stderr, "readimage: %s\n%s", message.c_str(), kUsageText);
    return kUsage;
}

}  // namespace cli
