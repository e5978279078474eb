/*
 * Reads XPM images, which are C source text, without GDAL. Strings cuts the text into its quoted
 * strings, whose order carries the meaning: the values first, then one string a colour, then one
 * string a row. Examine parses the values from the file's head and keeps them as the Look's state.
 * OpenOwn hands them to OpenXpm, which reads the file again from its start, builds the colour
 * table and the look-up from keys to colours, and decodes the rows into a HeldImage. Where the
 * values could not be parsed there is no state, and OpenOwn declines the file.
 */
#include "Xpm.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "BandPixels.h"
#include "Format.h"
#include "XpmColours.h"

namespace qvrs {
namespace {

// Characters a pixel beyond this are no XPM's: keys are looked up whole.
constexpr std::int64_t kMostCharsPerPixel = 8;

// The C strings of an XPM in order, comments between them skipped. Its
// strings hold no quotes or backslashes.
class Strings {
  public:
    // Takes the text as [at, end) and copies nothing: the views Next gives point into it, so the
    // buffer must outlive them.
    Strings(const char* at, const char* end) : at_(at), end_(end) {}

    // False at the end, or at a string the text ends inside.
    bool Next(std::string_view* s) {
        while (at_ < end_) {
            if (*at_ == '"') {
                const char* close = std::find(at_ + 1, end_, '"');
                if (close == end_) {
                    // The position stays on the opening quote, so every later call returns false
                    // as well.
                    return false;
                }
                *s = std::string_view(at_ + 1, static_cast<std::size_t>(close - at_ - 1));
                at_ = close + 1;
                return true;
            }
            if (end_ - at_ >= 2 && at_[0] == '/' && at_[1] == '*') {
                constexpr char kClose[] = "*/";
                const char* close = std::search(at_ + 2, end_, kClose, kClose + 2);
                at_ = close == end_ ? end_ : close + 2;
            } else if (end_ - at_ >= 2 && at_[0] == '/' && at_[1] == '/') {
                at_ = std::find(at_, end_, '\n');
            } else {
                ++at_;
            }
        }
        return false;
    }

  private:
    const char* at_;
    const char* end_;
};

// Words after the fourth, such as a hotspot, are ignored. The sides are held to the range of an
// int because OpenXpm casts them to one. `h` may be partly written when this returns false.
bool ParseValues(std::string_view s, XpmHeader* h) {
    std::istringstream in{std::string(s)};
    if (!(in >> h->width >> h->height >> h->colours >> h->charsPerPixel)) {
        return false;
    }
    return h->width >= 1 && h->height >= 1 && h->width <= 0x7FFFFFFF && h->height <= 0x7FFFFFFF &&
           h->colours >= 1 && h->charsPerPixel >= 1 && h->charsPerPixel <= kMostCharsPerPixel;
}

// The value of a colour string after its key: of the visual "c" where it
// has one, else of a grey ("g", "g4") or mono ("m") one, else its symbolic
// name ("s"), which viewers take for a colour's name; names may hold
// spaces. Empty when it has none of them.
std::string ColourValue(std::string_view rest) {
    // Gathers the words after each visual, then takes the first one filled in the order of
    // `found`. "m white c light blue" gives "light blue": c comes before m wherever it stands in
    // the string. Words before the first visual are dropped.
    std::istringstream in{std::string(rest)};
    std::string word, visual;
    std::string found[5];  // c, g, g4, m, s
    while (in >> word) {
        if (word == "c" || word == "g" || word == "g4" || word == "m" || word == "s") {
            visual = word;
            continue;
        }
        const int slot = visual == "c"    ? 0
                         : visual == "g"  ? 1
                         : visual == "g4" ? 2
                         : visual == "m"  ? 3
                         : visual == "s"  ? 4
                                          : -1;
        if (slot >= 0) {
            std::string& v = found[slot];
            v += v.empty() ? word : " " + word;
        }
    }
    for (const std::string& v : found) {
        if (!v.empty()) {
            return v;
        }
    }
    return std::string();
}

int HexDigit(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

}  // namespace

bool XpmColour(const std::string& value, std::uint8_t rgb[3]) {
    if (!value.empty() && value[0] == '#') {
        const std::size_t digits = value.size() - 1;
        // Leaves 3, 6, 9 or 12 digits, so one to four a channel.
        if (digits == 0 || digits % 3 != 0 || digits > 12) {
            return false;
        }
        const std::size_t n = digits / 3;
        // The largest value of n digits: 15, 255, 4095 or 65535. For "#F80" the channels are 15, 8
        // and 0 of 15, which scale to 255, 136 and 0.
        const std::uint64_t most = (std::uint64_t{1} << (4 * n)) - 1;
        for (std::size_t c = 0; c < 3; ++c) {
            std::uint64_t v = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const int d = HexDigit(value[1 + c * n + i]);
                if (d < 0) {
                    return false;
                }
                v = v * 16 + static_cast<std::uint64_t>(d);
            }
            rgb[c] = NearestLevel(v, most);
        }
        return true;
    }
    // Spaces go and capitals are lowered, so "Light Blue" is looked up as "lightblue".
    std::string name;
    for (char ch : value) {
        if (ch != ' ') {
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
    }
    const auto* end = std::end(kX11Colours);
    // The binary search needs kX11Colours sorted by name in strcmp order. It gives the first name
    // not below the one sought, which may be another name, hence the comparison after it.
    const auto* found = std::lower_bound(std::begin(kX11Colours), end, name,
                                         [](const NamedColour& c, const std::string& n) {
                                             return std::strcmp(c.name, n.c_str()) < 0;
                                         });
    if (found == end || name != found->name) {
        return false;
    }
    // The colour is packed with red in bits 16 to 23, green in 8 to 15 and blue lowest; each cast
    // keeps the low byte.
    rgb[0] = static_cast<std::uint8_t>(found->rgb >> 16);
    rgb[1] = static_cast<std::uint8_t>(found->rgb >> 8);
    rgb[2] = static_cast<std::uint8_t>(found->rgb);
    return true;
}

// Looks at the head alone, so a values string that does not close within it counts as no header.
bool ReadXpmHeader(const Input& input, XpmHeader* header) {
    const auto* head = reinterpret_cast<const char*>(input.head().data());
    Strings strings(head, head + input.head().size());
    std::string_view values;
    return strings.Next(&values) && ParseValues(values, header);
}

Claim XpmClaim(const XpmHeader& h, std::int64_t fileBytes) {
    Claim claim;
    // Reckoned in double: two sides near 0x7FFFFFFF multiply to about 2^62, and times the bytes a
    // pixel that would overflow 64-bit integers. As an example, 100 x 100 pixels in 300 colours
    // claim the file's size + 30000 + 14400 bytes.
    const double pixels = static_cast<double>(h.width) * static_cast<double>(h.height);
    // The file, the pixels, and a colour each.
    claim.heldBytes = static_cast<double>(fileBytes) + pixels * (h.colours <= 256 ? 1 : 3) +
                      static_cast<double>(h.colours) * 48;
    // Every pixel needs its characters in the file, and every colour its key and at least four
    // bytes more. An image of 16 x 16 at two characters a pixel needs 512 bytes, so a file of 400
    // is implausible.
    claim.implausible =
        pixels * static_cast<double>(h.charsPerPixel) > static_cast<double>(fileBytes) ||
        static_cast<double>(h.colours) * (static_cast<double>(h.charsPerPixel) + 4) >
            static_cast<double>(fileBytes);
    return claim;
}

QVRSReason OpenXpm(const XpmHeader& h, const std::shared_ptr<const Input>& source,
                   Presentation* presented, std::string* detail) {
    const Input& input = *source;
    std::vector<char> file(static_cast<std::size_t>(input.size()));
    if (!input.ReadExactly(0, file.data(), file.size())) {
        *detail = "the file could not be read";
        return QVRS_ReadFailed;
    }
    Strings strings(file.data(), file.data() + file.size());
    std::string_view s;
    // Moves past the values string so that the next one is the first colour.
    strings.Next(&s);  // the values, read already
    const auto cpp = static_cast<std::size_t>(h.charsPerPixel);
    std::vector<std::uint8_t> table;  // red, green, blue a colour
    table.reserve(static_cast<std::size_t>(h.colours) * 3);
    std::unordered_map<std::string, int> index;
    bool transparent = false;
    for (std::int64_t c = 0; c < h.colours; ++c) {
        // A string shorter than the key cannot be split into key and value. Unlike a missing row,
        // a missing colour fails the whole image.
        if (!strings.Next(&s) || s.size() < cpp) {
            *detail = "its colours cannot be read";
            return QVRS_ReadFailed;
        }
        std::uint8_t rgb[3] = {0, 0, 0};
        // The key is cut off by its length before the value is parsed, since a key may itself be a
        // space or a letter such as "c".
        const std::string value = ColourValue(s.substr(cpp));
        if (!XpmColour(value, rgb)) {
            std::string lower = value;
            std::transform(lower.begin(), lower.end(), lower.begin(),
                           [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
            // One colour None is enough to mark the image as having had transparency; other values
            // that are not understood do not.
            transparent = transparent || lower == "none";
        }
        // An entry is added even where the value was not understood, so that colour c stays at
        // table[3 * c], where its index points.
        table.insert(table.end(), rgb, rgb + 3);
        // emplace keeps the first entry of a key given twice, so the earlier colour wins.
        index.emplace(std::string(s.substr(0, cpp)), static_cast<int>(c));
    }
    // With at most 256 colours the indices run from 0 to 255 and fit a byte. XpmClaim reckons with
    // the same limit; the two must change together.
    const bool palette = h.colours <= 256;
    auto image = std::make_shared<HeldImage>();
    image->width = static_cast<int>(h.width);
    image->height = static_cast<int>(h.height);
    image->channels = palette ? 1 : 3;
    image->pixels.assign(static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.height) *
                             static_cast<std::size_t>(image->channels),
                         0);
    std::string key(cpp, '\0');
    for (int y = 0; y < image->height; ++y) {
        // A row too short counts as missing and ends the decoding, though the open still succeeds.
        // Characters beyond the width are ignored.
        if (!strings.Next(&s) || s.size() < cpp * static_cast<std::size_t>(h.width)) {
            break;  // this row and those after it are missing
        }
        std::uint8_t* out = image->pixels.data() + static_cast<std::size_t>(y) *
                                                       static_cast<std::size_t>(image->width) *
                                                       static_cast<std::size_t>(image->channels);
        for (int x = 0; x < image->width; ++x) {
            // With two characters a pixel, pixel 3 takes characters 6 and 7 of the row. The length
            // test above keeps this within the string.
            key.assign(s.data() + static_cast<std::size_t>(x) * cpp, cpp);
            const auto found = index.find(key);
            const int i = found == index.end() ? 0 : found->second;  // unknown: the first colour
            if (palette) {
                *out++ = static_cast<std::uint8_t>(i);
            } else {
                const std::uint8_t* rgb = &table[static_cast<std::size_t>(i) * 3];
                out = std::copy(rgb, rgb + 3, out);
            }
        }
        // Counts whole rows only: when the row at y = 10 is missing, it stays at 10, and the zeros
        // that fill the rest are not taken for pixels.
        image->decodedRows = y + 1;
    }
    Presentation p(image->width, image->height, image->channels, QVRS_Byte, 1);
    p.facts.alphaLeftOut = transparent ? 1 : 0;
    if (palette) {
        p.table.emplace();
        // The table holds three bytes a colour, so entry e / 3 of the palette is colour e / 3 of
        // the file. All are opaque, None included; that there was transparency is told by
        // alphaLeftOut alone.
        for (std::size_t e = 0; e < table.size(); e += 3) {
            p.table->push_back(QVRSColorEntry{table[e], table[e + 1], table[e + 2], 255});
        }
    }
    p.AddOwnBands(image->channels, [&](int c) { return std::make_unique<HeldBand>(image, c); });
    *presented = std::move(p);
    return QVRS_NoReason;
}

namespace {

const char* const kXpmDrivers[] = {"XPM", nullptr};

// Read here whenever its header can be read.
class Xpm final : public Format {
  public:
    Xpm() : Format("XPM", "XPM", "xpm", kXpmDrivers) {}

    bool Sniff(const ByteReader& r) const override { return r.StartsWith(0, "/* XPM */", 9); }
    // When the header cannot be read, the claim and the state stay untouched, and the missing
    // state is what OpenOwn tests.
    void Examine(const Input& input, const ByteReader&, Look& look) const override {
        XpmHeader header;
        if (ReadXpmHeader(input, &header)) {
            look.claim = XpmClaim(header, input.size());
            look.state = header;
        }
    }
    std::optional<QVRSReason> OpenOwn(const Look& look, const ReadContext& context,
                                      Presentation* presented, std::string* detail) const override {
        const int page = context.page;
        const std::shared_ptr<const Input>& input = context.input;
        const XpmHeader* header = look.StateAs<XpmHeader>();
        if (header == nullptr) {
            return std::nullopt;
        }
        // The image is decoded in full before OnePage sees the page number, since the result of
        // OpenXpm is its argument.
        return OnePage(OpenXpm(*header, input, presented, detail), page, detail);
    }
};

}  // namespace

// Built at the first call and shared by all later ones.
const Format& XpmFormat() {
    static const Xpm format;
    return format;
}

}  // namespace qvrs
