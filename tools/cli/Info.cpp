// readimage info: whether a file can be drawn, and what it holds.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "Commands.h"
#include "Json.h"
#include "Messages.h"
#include "PendingOutput.h"
#include "Refusal.h"
#include "Walk.h"
#include "readimage/Acceptance.h"
#include "readimage/ImageFile.h"

namespace cli {

namespace {

// Whether a file a folder walk found is passed over: not an image of a
// kind the library knows (a damaged one is not passed over). Named with
// --verbose.
bool PassedOver(const CImageFile& image, const std::string& name, bool walked, bool verbose) {
    // The reason is the one left on the image by Check, so Check has to run before this.
    const readimage::Reason why = image.GetLastReason();
    // A file named on the command line has walked false and is reported whatever its reason. A
    // walked file is passed over only for the two reasons that mean it is no image of a known
    // kind.
    if (!walked || image.IsOpen() ||
        (why != readimage::Reason::NotAnImage && why != readimage::Reason::FormatNotAllowed)) {
        return false;
    }
    if (verbose) {
        // Fail serves only to print the note on standard error; its answer is dropped, and the
        // JSON on standard output stays whole.
        Fail(kOk, name + ": passed over: " + Why(image));
    }
    return true;
}

// How a drawing by show uses the profile, in words.
const char* UseText(readimage::ProfileUse use) {
    // There is no default case: None leaves the switch and gets the "none" below it, as would a
    // value the cases do not name.
    switch (use) {
        case readimage::ProfileUse::Applied:
            return "applied";
        case readimage::ProfileUse::AsSrgb:
            return "sRGB already";
        case readimage::ProfileUse::Ignored:
            return "ignored";
        case readimage::ProfileUse::None:
            break;
    }
    return "none";
}

// What the profile says of itself: "Adobe RGB (1998), RGB, 560 bytes".
std::string ProfileName(const readimage::ProfileInfo& p) {
    // Either text may be empty: without a description the name starts with "unnamed", and without
    // a space that part is left out, as in "unnamed, 560 bytes".
    std::string name = p.description[0] != '\0' ? p.description : "unnamed";
    if (p.space[0] != '\0') {
        name += std::string(", ") + p.space;
    }
    return name + ", " + std::to_string(p.bytes) + " bytes";
}

// `path` is the file read, `name` the FILE as given.
int InfoOne(const std::string& path, const std::string& name, bool walked, bool verbose) {
    CImageFile image;
    const std::string shown = name == "-" ? "standard input" : name;
    // Check answers nothing for an image that can be drawn and the text of the refusal otherwise.
    // A refused image may still be open, which gives three outcomes here: passed over, not opened
    // at all, or opened and described below as refused.
    const std::optional<std::string> refusal = Check(image, path, shown);
    if (refusal && PassedOver(image, shown, walked, verbose)) {
        return kOk;
    }
    // Nothing is open to take a size or bands from, so the refusal is the whole report and goes to
    // standard error.
    if (refusal && !image.IsOpen()) {
        return Fail(kRefused, *refusal);
    }
    std::printf("%s: %s\n", shown.c_str(), refusal ? "refused" : "accepted");
    if (refusal) {
        std::printf("  reason:  %s\n", Why(image).c_str());
    }
    QVRSFileFacts facts{};
    // The facts count only when the call answers 1; each later use of them tests known first.
    const bool known = image.GetFileFacts(&facts) == 1;
    if (known) {
        std::printf("  format:  %s\n", facts.format);
    }
    std::printf("  size:    %d x %d pixels\n", image.GetColCount(), image.GetRowCount());
    // The longer line appears only when the image has another number of bands than its file: 3 out
    // of 4 with alpha left out prints "3 of the file's 4, alpha not drawn".
    if (known && facts.bands != image.GetBandCount()) {
        std::printf("  bands:   %d of the file's %d", image.GetBandCount(), facts.bands);
        if (facts.alphaLeftOut != 0) {
            std::printf(", alpha not drawn");
        }
        if (facts.extrasLeftOut != 0) {
            std::printf(", %d extra sample%s not drawn", facts.extrasLeftOut,
                        facts.extrasLeftOut == 1 ? "" : "s");
        }
        std::printf("\n");
    } else {
        std::printf("  bands:   %d\n", image.GetBandCount());
    }
    const int bits = image.GetSampleBits();
    // The stored depth is told only where byte samples hide it: a file of 4 bits read as bytes
    // gets the note, while 8 bits, or a depth of 0, takes the plain line.
    if (bits != 0 && bits != 8 && image.GetDataType() == QVRS_Byte) {
        std::printf("  samples: %s (the file stores %d bits)\n",
                    readimage::SampleTypeName(image.GetDataType()), bits);
    } else {
        std::printf("  samples: %s\n", readimage::SampleTypeName(image.GetDataType()));
    }
    std::printf(
        "  layout:  %s\n",
        refusal ? "none" : readimage::LayoutName(readimage::LayoutOf(image.GetBandCount())));
    if (known && facts.pages > 1) {
        std::printf("  pages:   %d (show draws the first; --page 1 to %d)\n", facts.pages,
                    facts.pages);
    }
    if (known && facts.orientation != 0) {
        std::printf("  orientation: tag %d, applied by show (--as-stored: drawn as stored)\n",
                    facts.orientation);
    }
    readimage::ProfileInfo profile;
    // The order of the tests matters: use is looked at only once the call has answered 1.
    if (image.GetProfileInfo(&profile) == 1 && profile.use != readimage::ProfileUse::None) {
        const std::string named = ProfileName(profile);
        if (profile.use == readimage::ProfileUse::Applied) {
            std::printf("  profile: %s; applied by show (--ignore-profile: stored colours)\n",
                        named.c_str());
        } else if (profile.use == readimage::ProfileUse::AsSrgb) {
            std::printf("  profile: %s; sRGB already, nothing to convert\n", named.c_str());
        } else {
            std::printf("  profile: %s; not applied: %s\n", named.c_str(), profile.why);
        }
    }
    // A file that opened but was refused has all its facts printed and still counts as refused.
    return refusal ? kRefused : kOk;
}

// The profile as JSON: null for none.
std::string ProfileJson(const CImageFile& image) {
    readimage::ProfileInfo p;
    // No profile to be had and a profile whose use is None come out the same, as a bare null.
    if (image.GetProfileInfo(&p) == 0 || p.use == readimage::ProfileUse::None) {
        return "null";
    }
    return "{\"description\":" + JsonString(p.description) + ",\"space\":" + JsonString(p.space) +
           ",\"bytes\":" + std::to_string(p.bytes) + ",\"use\":" + JsonString(UseText(p.use)) +
           ",\"why\":" + (p.why[0] != '\0' ? JsonString(p.why) : "null") + "}";
}

// One JSON object on one line: the same facts, null where there are none
// (a file that cannot be opened at all has its name, drawn and reason).
int InfoJson(const std::string& path, const std::string& name, bool walked, bool verbose) {
    CImageFile image;
    // Only whether Check refused is kept; the text for "reason" comes from Why, so the sentence
    // Check built is not used.
    const bool drawn = !Check(image, path, name);
    if (!drawn && PassedOver(image, name, walked, verbose)) {
        return kOk;
    }
    QVRSFileFacts facts{};
    const bool known = image.IsOpen() && image.GetFileFacts(&facts) == 1;
    // The getters passed to number run even when the image is not open; their values are then
    // dropped in favour of null.
    const auto number = [&](long long v) { return image.IsOpen() ? std::to_string(v) : "null"; };
    std::string line =
        "{\"file\":" + JsonString(name) + ",\"drawn\":" + (drawn ? "true" : "false") +
        ",\"reason\":" + (drawn ? "null" : JsonString(Why(image))) +
        ",\"format\":" + (known ? JsonString(facts.format) : "null") +
        ",\"width\":" + number(image.GetColCount()) + ",\"height\":" + number(image.GetRowCount()) +
        ",\"bands\":" + number(image.GetBandCount()) + ",\"layout\":" +
        (drawn ? JsonString(readimage::LayoutName(readimage::LayoutOf(image.GetBandCount())))
               : "null") +
        ",\"depth\":" + number(image.GetSampleBits()) +
        ",\"pages\":" + (known ? std::to_string(facts.pages) : "null") +
        ",\"orientation\":" + (known ? std::to_string(facts.orientation) : "null") +
        ",\"profile\":" + ProfileJson(image) + "}";
    // JsonString escapes control characters, so a line break in a file name cannot split the
    // object over two lines.
    std::printf("%s\n", line.c_str());
    return drawn ? kOk : kRefused;
}

}  // namespace

// Each FILE in turn; 1 when any of them is refused. Options may stand
// anywhere before a "--", after which every argument is a FILE.
int Info(const std::vector<std::string>& args) {
    bool json = false;
    bool recursive = false;
    bool verbose = false;
    std::vector<std::string> files;
    bool onlyFiles = false;
    for (const std::string& a : args) {
        // An empty argument and a lone "-" are FILEs, not options. Once "--" has been seen this
        // test comes first, so a second "--" is a FILE too.
        if (onlyFiles || a.empty() || a[0] != '-' || a == "-") {
            files.push_back(a);
        } else if (a == "--") {
            onlyFiles = true;
        } else if (a == "--json") {
            json = true;
        } else if (a == "-r" || a == "--recursive") {
            recursive = true;
        } else if (a == "--verbose") {
            verbose = true;
        } else {
            return Usage("unknown option " + a);
        }
    }
    if (files.empty()) {
        return Usage("info needs a FILE");
    }
    // Standard input is used up by its first reading. A "-" after "--" is counted as well.
    if (std::count(files.begin(), files.end(), "-") > 1) {
        return Usage("- (standard input) can be read once");
    }
    // A folder stands for the files in it, as show takes it.
    std::vector<Source> sources;
    std::string unread;
    // The whole list is made before the first file is looked at, so a folder that cannot be read
    // ends the command with no report printed. Each Source carries walked, which PassedOver needs.
    if (!Sources(files, recursive, &sources, &unread)) {
        return Fail(kRefused, unread + ": the folder cannot be read");
    }
    int status = kOk;
    // Held outside the if block below, because the path taken from it is read after that block has
    // ended.
    std::unique_ptr<PendingOutput> input;
    for (const Source& source : sources) {
        const std::string& name = source.path;
        std::string path = name;
        if (name == "-") {
            std::string error;
            // Input that cannot be kept counts as a refused file, and the loop goes on to the next
            // one.
            input = KeepStandardInput(&error);
            if (!input) {
                status = Fail(kRefused, error);
                continue;
            }
            path = input->path();
        }
        // The path is what gets read and the name is what gets shown; they differ only for
        // standard input.
        const int one = json ? InfoJson(path, name, source.walked, verbose)
                             : InfoOne(path, name, source.walked, verbose);
        // A refusal sticks: results of 0, 1 and 0 in turn end in 1.
        status = one != kOk ? kRefused : status;
    }
    return status;
}

}  // namespace cli
