// djpeg (Debian's libjpeg-turbo-progs), a program of its own, as the oracle
// of a JPEG's shrunk decode.
#ifndef READIMAGE_TESTS_SUPPORT_DJPEG_H
#define READIMAGE_TESTS_SUPPORT_DJPEG_H

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline bool HaveDjpeg() {
    return std::system("command -v djpeg >/dev/null 2>&1") == 0;
}

// djpeg's picture of a JPEG shrunk by a factor: interleaved samples; empty
// (channels 0) when it fails.
struct Decoded {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<std::uint8_t> samples;
};

// Decodes `path` shrunk by `factor` into the PPM or PGM file `out`, and
// reads it back. A decode past damage (djpeg's status 2: it warned) is the
// picture libjpeg made of it.
inline Decoded Djpeg(const std::string& path, int factor, const std::string& out) {
    Decoded d;
    const std::string command = "djpeg -scale 1/" + std::to_string(factor) + " -outfile '" + out +
                                "' '" + path + "' 2>/dev/null";
    const int status = std::system(command.c_str());
#if defined(_WIN32)
    const bool warned = false;  // no djpeg there
#else
    const bool warned = WIFEXITED(status) && WEXITSTATUS(status) == 2;
#endif
    if (status != 0 && !warned) {
        return d;
    }
    std::ifstream in(out, std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> d.width >> d.height >> max;
    in.get();
    d.channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
    d.samples.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (d.channels == 0 || max != 255 ||
        d.samples.size() != static_cast<std::size_t>(d.width) * d.height * d.channels) {
        return Decoded();
    }
    return d;
}

#endif
