/*
 * Puts together the usage and help texts at compile time and prints failures on standard error.
 * The pieces are macros of string literals, which the compiler joins where they stand side by
 * side, so a change to one piece shows in each text that includes it. Whether the strokes option
 * appears in them is settled by a build setting. Fail and Usage print their message and hand back
 * an exit status, which lets a caller return their result directly.
 */
#include "Messages.h"

#include <cstdio>

namespace cli {

// PDF strokes only where the PDF device of strokes is built.
#if defined(READIMAGE_HAVE_PDF_STROKES)
#define STROKES_OPTION " [--strokes]"
// This piece is pasted into the middle of SHOW_HELP, so it has to end with a line break, or the
// --device entry would run on from it.
#define STROKES_HELP                                                                  \
    "    --strokes      a PDF of vector strokes, a stroke for each run of a colour\n" \
    "                   along a row, in place of the image\n"
#else
// Defined as empty literals rather than left out, because SHOW_USAGE and SHOW_HELP name both
// macros in either build. ParseShow tests the same setting and refuses --strokes where it is off,
// so help and parser agree.
#define STROKES_OPTION ""
#define STROKES_HELP ""
#endif

// The pieces of the help: the whole text for readimage --help, a command's
// own for `info --help` and `show --help`.
#define INFO_USAGE "readimage info [--json] [-r] [--verbose] FILE|FOLDER...\n"
// The text starts without "usage: ", which the constants below put before it. Its later lines
// carry their own indent of seven spaces, the width of that word with its colon and space.
// STROKES_OPTION stands before a line break of its own, so that the line ends properly whether or
// not the option is there.
#define SHOW_USAGE                                                                        \
    "readimage show FILE (-o OUT.png|OUT.tif|OUT.jpg|OUT.webp|OUT.pdf | -o - | --device " \
    "count)\n"                                                                            \
    "       readimage show FILE|FOLDER... -o DIR/ [--as png|tif|jpg|webp|pdf]\n"          \
    "                      [-r] [--verbose]\n"                                            \
    "                      [--box W H|WxH|N | --native] [--origin X Y]\n"                 \
    "                      [--page N] [--region X Y W H] [--as-stored]\n"                 \
    "                      [--ignore-profile]\n"                                          \
    "                      [--sampling nearest|area|fast] [--background RRGGBB]\n"        \
    "                      [--inks | --light] [--quality Q | --lossless]" STROKES_OPTION  \
    "\n"                                                                                  \
    "                      [--compression fast|small] [--strip]\n"
// The leading line break gives a blank line after kUsageText, which is printed before this and
// ends its own last line.
#define ABOUT \
    "\nDraws an 8-bit palette, RGB or CMYK raster image through the ReadImage library.\n\n"
// Used both in the full help and in info's own. The list of JSON names repeats the keys that
// InfoJson writes, in the same order, and has to be changed along with them.
#define INFO_HELP                                                                     \
    "  info FILE...     say whether each FILE can be drawn, and if not why; its\n"    \
    "                   size, bands, sample type and layout; - is standard input\n"   \
    "    --json         one JSON object a line for each FILE: file, drawn, reason,\n" \
    "                   format, width, height, bands, layout, depth, pages,\n"        \
    "                   orientation, profile (null where there is none)\n"            \
    "    FOLDER         the files in it, in the order of their names; those that\n"   \
    "                   are not images are passed over\n"                             \
    "    -r, --recursive  the files in its tree\n"                                    \
    "    --verbose      name the files passed over\n"
// Only the full help includes this piece. The names it lists are the keys printed by Formats.
#define FORMATS_HELP                                                                  \
    "  formats          list the formats that are opened, a line each, GDAL's name\n" \
    "                   for each beside it (or that ReadImage reads it itself)\n"     \
    "    --json         one JSON object a line: id (as info names the format),\n"     \
    "                   name, extensions, gdalDriver (null for none)\n"
// Several limits here are written out as text and do not follow the code by themselves. The range
// of --quality is checked in ParseShow, and the 1024 MiB at the end is kMaxCanvasBytes: 1 shifted
// left by 30 is 1073741824 bytes, or 1024 times 1048576. Change the two places together.
// STROKES_HELP comes right after the --compression entry and adds nothing where strokes are not
// built.
#define SHOW_HELP                                                                      \
    "  show FILE        draw FILE (- for standard input) and write what the device\n"  \
    "                   received:\n"                                                   \
    "    -o OUT         .png, .tif, .jpg, .webp or .pdf (the drawing as an image on\n" \
    "                   a page), each in the colour form the image supplies: light\n"  \
    "                   (RGB) for palette and RGB images, inks (CMYK) for CMYK\n"      \
    "                   images; PNG, JPEG and WebP are always light\n"                 \
    "    -o -           standard output: PNG, or the type --as names\n"                \
    "    -o DIR/        a folder (named so, or one that exists): each FILE drawn\n"    \
    "                   into DIR/NAME.png (or the type --as names), on every core;\n"  \
    "                   NAME keeps its extension where FILEs share the rest\n"         \
    "                   (IMG_1.HEIC.png, IMG_1.JPG.png), and is numbered where\n"      \
    "                   they share it too (x.png.png, x.png-2.png); a line for\n"      \
    "                   each that fails, and the worst status\n"                       \
    "    FOLDER -o DIR/ the images in FOLDER, each into DIR/; files that are not\n"    \
    "                   images are passed over quietly (named with --verbose)\n"       \
    "    -r, --recursive  the images in FOLDER's tree, each into the folder of DIR/\n" \
    "                   where it lies in FOLDER (made as needed); a symbolic link\n"   \
    "                   is followed only to a file inside the tree\n"                  \
    "    --inks, --light  the other form, derived: inks from light take black from\n"  \
    "                   the smaller of 255 - red and 255 - green, so pure blue\n"      \
    "                   prints as black\n"                                             \
    "    --quality Q    1 to 100: JPEG (90 if not given), lossy WebP (lossless if\n"   \
    "                   not given), a PDF's RGB image as JPEG (if not given: 90\n"     \
    "                   for a JPEG, HEIF or AVIF source, else Flate)\n"                \
    "    --lossless     a PDF's image Flate, whatever the source\n"                    \
    "    --strip        keep none of the source's metadata: without it a JPEG, PNG\n"  \
    "                   or WebP keeps its Exif (the orientation set to 1 where it\n"   \
    "                   was applied, the thumbnail left out), and an output of\n"      \
    "                   its stored colours its colour profile\n"                       \
    "    --compression fast|small  PNG: fast (the default; one filter, the fastest\n"  \
    "                   deflate) or small (the filter that suits each row, the\n"      \
    "                   best deflate: about twice as slow; a flat chart a third\n"     \
    "                   the size, a photo a few per cent smaller)\n" STROKES_HELP      \
    "    --device count print the number of colours and segments, their bounds and\n"  \
    "                   a checksum instead of writing a file\n"                        \
    "    --box W H      fit into W x H device units, aspect kept (default: the\n"      \
    "                   image's own size); also --box WxH, W,H, or N for a square\n"   \
    "    --native       one device unit per pixel\n"                                   \
    "    --page N       the file's image N (1 is the first, the default): a TIFF's\n"  \
    "                   page, an animated GIF's or WebP's frame; info counts them\n"   \
    "    --region X Y W H  draw only W x H pixels of the image, from X Y (its\n"       \
    "                   top-left corner is 0 0), as if they were the image\n"          \
    "    --as-stored    the pixels as the file stores them: without it a picture\n"    \
    "                   is turned or mirrored as its orientation tag says, as\n"       \
    "                   viewers show it\n"                                             \
    "    --ignore-profile  the stored colours: without it the colours are those the\n" \
    "                   file's colour profile gives, converted to sRGB\n"              \
    "    --sampling nearest|area|fast  each output pixel the source pixel nearest\n"   \
    "                   it, the mean of those it covers (smooth: text and fine\n"      \
    "                   lines stay legible), or that mean of the picture a JPEG's\n"   \
    "                   decoder shrinks by 2, 4 or 8 (about twice as fast, a level\n"  \
    "                   from area on average). Default: fast for a drawing smaller\n"  \
    "                   than its picture (a thumbnail), else nearest\n"                \
    "    --background RRGGBB  compose transparent pixels over this colour (without\n"  \
    "                   it opacity is not drawn: each pixel as its colour says)\n"     \
    "    --origin X Y   lower-left corner of the drawing (default 0 0); a raster\n"    \
    "                   output then reaches from 0 0, and a PDF page always does:\n"   \
    "                   the page is the box with the origin\n"                         \
    "\n"                                                                               \
    "OUT is written under a temporary name and renamed once complete: a failure\n"     \
    "or an interrupt leaves nothing. OUT may not be FILE itself. The drawn area\n"     \
    "may take at most 1024 MiB (a PNG at the image's own size holds one row).\n"
// This describes what SplitAssignments does for show. Info compares its arguments whole and does
// not split at "=", so kInfoHelpText leaves this note out and has its own line about "--".
#define OPTIONS_NOTE                                                                    \
    "\nAny option takes its value after = too (--box=64x48); after -- every argument\n" \
    "is a FILE.\n"
// The digits stand for kOk, kRefused, kUsage, kOutputFailed and kDamaged in Messages.h. The order
// given for a folder is not that of the numbers: with one file damaged (4) and another refused
// (1), the text promises 1.
#define EXIT_STATUS                                                                  \
    "\nExit status: 0 done, 1 the image was refused or could not be drawn,\n"        \
    "2 usage error, 3 the output could not be written, 4 the image is damaged:\n"    \
    "rows that could not be read were drawn as the decoder made them out where it\n" \
    "went on past the damage, else black, and the output is kept. For a folder,\n"   \
    "the worst of its files': 3, then 1, then 4.\n"

// The seven spaces line the show command up under the info command, past "usage: ". A const at
// namespace scope is private to its file unless declared extern first, so the declarations in
// Messages.h are what let other files link to these four.
const char* const kUsageText = "usage: " INFO_USAGE "       " SHOW_USAGE
                               "       readimage formats [--json] | --help | --version\n";

// It has no usage lines of its own, since it is meant to follow kUsageText.
const char* const kHelpText = ABOUT INFO_HELP FORMATS_HELP SHOW_HELP OPTIONS_NOTE EXIT_STATUS;

// Info ends with 0, 1 or 2 only, so it states those here instead of using EXIT_STATUS, which also
// covers failures of writing and damaged images.
const char* const kInfoHelpText =
    "usage: " INFO_USAGE "\n" INFO_HELP
    "\nAfter -- every argument is a FILE.\n"
    "\nExit status: 0 every FILE can be drawn, 1 one or more cannot, 2 usage error.\n";

// Unlike kHelpText this stands alone, so it brings its own usage lines.
const char* const kShowHelpText = "usage: " SHOW_USAGE "\n" SHOW_HELP OPTIONS_NOTE EXIT_STATUS;

// The message is passed as an argument and not as the format, so a percent sign in a file name
// prints as it is. With kOk as the code this serves for plain notes, as PassedOver uses it.
int Fail(int code, const std::string& message) {
    std::fprintf(stderr, "readimage: %s\n", message.c_str());
    return code;
}

// No line break follows the second %s because kUsageText ends with one.
int Usage(const std::string& message) {
    std::fprintf(stderr, "readimage: %s\n%s", message.c_str(), kUsageText);
    return kUsage;
}

}  // namespace cli
