// readimage: shows what the ReadImage library draws, as PNG, CMYK TIFF, PDF
// or a count of device calls.
#include <gdal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "Commands.h"
#include "Messages.h"
#include "System.h"
#include "readimage/ImageFile.h"

using namespace cli;

namespace {

int Run(const std::vector<std::string>& args) {
    if (args.empty()) {
        return Usage("no command given");
    }
    const auto isHelp = [](const std::string& a) { return a == "--help" || a == "-h"; };
    const std::string& command = args[0];
    // "readimage --help" and "readimage help"; a command's own after it.
    if (isHelp(command) || command == "help") {
        std::printf("%s%s", kUsageText, kHelpText);
        return kOk;
    }
    if ((command == "info" || command == "show") &&
        std::any_of(args.begin() + 1, args.end(), isHelp)) {
        std::printf("%s", command == "info" ? kInfoHelpText : kShowHelpText);
        return kOk;
    }
    if (command == "--version") {
        std::printf("readimage %s (ReadImage %s, GDAL %s)\n", CImageFile::Version(),
                    CImageFile::Version(), GDALVersionInfo("RELEASE_NAME"));
        return kOk;
    }
    if (command == "formats") {
        return Formats();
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

}  // namespace

int main(int argc, char** argv) {
    BinaryStandardStreams();
    // A closed pipe on standard output is a write that fails, said as such.
    IgnoreBrokenPipes();
    const int status = Run(std::vector<std::string>(argv + 1, argv + argc));
    if ((std::fflush(stdout) != 0 || std::ferror(stdout) != 0) && status != kOutputFailed) {
        return Fail(kOutputFailed,
                    std::string("cannot write standard output: ") + std::strerror(errno));
    }
    return status;
}
