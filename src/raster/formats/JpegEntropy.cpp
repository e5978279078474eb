#include "JpegEntropy.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "Bytes.h"
#include "Jpeg.h"
#include "Workers.h"

namespace qvrs {
namespace {

// Past the end of a stretch's bytes, so that a peek never reads outside
// them: more than the bits of the longest block.
constexpr std::size_t kPadBytes = 512;
// Bytes a worker decodes past its stretch, to fall into step with the
// next one's decode there.
constexpr std::int64_t kOverlapBytes = 8192;
std::atomic<std::int64_t> overlapForTesting{-1};
// A stretch smaller than this is not worth a worker; one larger holds
// too much at once (the workers' stretches are held together while they
// decode them, so a large file is decoded a round of stretches at a
// time).
constexpr std::int64_t kLeastStretch = 4096;
constexpr std::int64_t kMostStretch = std::int64_t{2} << 20;
// A speculative decode that fails this soon is taken for one out of step,
// and started again a byte further on, this many times at most.
constexpr std::uint64_t kEarlyFaultBits = 8 * 2048;
constexpr int kMostRestarts = 256;
// The notes kept of every MCU, across the workers.
constexpr std::int64_t kMostNoteBytes = std::int64_t{48} << 20;

bool BuildTable(const std::uint8_t* counts, const std::uint8_t* values, int total, bool dc,
                HuffmanTable* t) {
    // As libjpeg derives its tables: codes in order of length, none of
    // them all ones, at most 256 values, DC categories up to 15.
    std::vector<std::int32_t> codes;
    std::int32_t code = 0;
    for (int length = 1; length <= 16; ++length) {
        for (int i = 0; i < counts[length - 1]; ++i) {
            codes.push_back(code++);
        }
        if (code >= (1 << length)) {
            return false;
        }
        code <<= 1;
    }
    if (total > 256) {
        return false;
    }
    t->values.assign(values, values + total);
    t->look.fill(0);
    t->dcLength.fill(0);
    int p = 0;
    for (int length = 1; length <= 16; ++length) {
        const int n = counts[length - 1];
        if (n == 0) {
            t->maxCode[static_cast<std::size_t>(length)] = -1;
            continue;
        }
        t->offset[static_cast<std::size_t>(length)] = p - codes[static_cast<std::size_t>(p)];
        for (int i = p; i < p + n; ++i) {
            const std::uint8_t symbol = values[i];
            const std::int32_t c = codes[static_cast<std::size_t>(i)];
            if (dc) {
                if (symbol > 15) {
                    return false;
                }
                t->dcCode[symbol] = static_cast<std::uint16_t>(c);
                t->dcLength[symbol] = static_cast<std::uint8_t>(length);
            }
            if (length <= HuffmanTable::kLookBits) {
                const int shift = HuffmanTable::kLookBits - length;
                for (int k = c << shift; k < (c + 1) << shift; ++k) {
                    t->look[static_cast<std::size_t>(k)] =
                        static_cast<std::uint16_t>((length << 8) | symbol);
                }
            }
        }
        p += n;
        t->maxCode[static_cast<std::size_t>(length)] = codes[static_cast<std::size_t>(p) - 1];
    }
    t->maxCode[17] = 0x7FFFFFFF;
    t->skip.fill(0);
    for (int k = 0; k < static_cast<int>(t->skip.size()); ++k) {
        const std::uint16_t e = t->look[static_cast<std::size_t>(
            k >> (HuffmanTable::kSkipBits - HuffmanTable::kLookBits))];
        const int length = e >> 8;
        const int r = (e & 0xFF) >> 4;
        const int s = e & 15;
        if (e == 0 || length + s > HuffmanTable::kSkipBits) {
            continue;
        }
        const int takes = s != 0 ? r + 1 : (r == 15 ? 16 : HuffmanTable::kEndOfBlock);
        t->skip[static_cast<std::size_t>(k)] =
            static_cast<std::uint16_t>(((length + s) << 8) | takes);
    }
    return true;
}

// A DC table's counts by length and values, in the order of their codes.
struct TableDefinition {
    std::array<std::uint8_t, 16> counts{};
    std::vector<std::uint8_t> values;
};

// `given` with codes for the DC categories up to 11 it lacks, each after
// all of its own so that none of those changes (its longest length first,
// up to 16, none all ones, as libjpeg requires), as many as there is room
// for.
TableDefinition WithEveryCategory(const TableDefinition& given) {
    TableDefinition out = given;
    std::vector<std::uint8_t> missing;
    for (std::uint8_t s = 0; s <= 11; ++s) {
        if (std::find(given.values.begin(), given.values.end(), s) == given.values.end()) {
            missing.push_back(s);
        }
    }
    int longest = 1;
    std::int64_t free = 0;  // the next code at length `longest`
    for (int length = 1; length <= 16; ++length) {
        if (given.counts[static_cast<std::size_t>(length) - 1] != 0) {
            longest = length;
        }
    }
    for (int length = 1; length <= longest; ++length) {
        free = (free << (length > 1 ? 1 : 0)) + given.counts[static_cast<std::size_t>(length) - 1];
    }
    std::size_t next = 0;
    for (int length = longest; length <= 16 && next < missing.size(); ++length) {
        if (length > longest) {
            free <<= 1;
        }
        while (next < missing.size() && free + 1 < (std::int64_t{1} << length)) {
            ++out.counts[static_cast<std::size_t>(length) - 1];
            out.values.push_back(missing[next++]);
            ++free;
        }
    }
    return out;
}

// The bits of coded data with its stuffing taken out, read from any bit.
struct Bits {
    std::vector<std::uint8_t> bytes;  // padded with kPadBytes zeros
    std::uint64_t size = 0;           // in bits, without the padding

    // The bits from `at` on, the first in the top bit: 57 at least.
    std::uint64_t Peek64(std::uint64_t at) const {
        std::uint64_t w = 0;
        std::memcpy(&w, bytes.data() + (at >> 3), sizeof w);
        return __builtin_bswap64(w) << (at & 7);
    }
    // The `n` bits (1 to 32) from `at` on.
    std::uint32_t Peek(std::uint64_t at, int n) const {
        return static_cast<std::uint32_t>(Peek64(at) >> (64 - n));
    }
};

// Bytes [from, to) of the file as coded data, up to a marker: where each
// kept byte lay, and the marker's place if one ended them.
struct Unstuffed {
    Bits bits;
    std::int64_t fileStart = 0;
    std::vector<std::uint32_t> stuffAfter;  // kept bytes each followed by a 0 dropped
    std::int64_t markerAt = -1;

    bool Load(const Input& input, std::int64_t from, std::int64_t to) {
        fileStart = from;
        to = std::max(from, std::min(to, input.size()));
        const auto read = static_cast<std::size_t>(to - from);
        // Read, then unstuffed in place: a kept byte is never ahead of its
        // place in the file.
        std::vector<std::uint8_t>& out = bits.bytes;
        out.assign(read + kPadBytes, 0);
        if (read > 0 && !input.ReadExactly(from, out.data(), read)) {
            return false;
        }
        std::size_t n = 0;
        for (std::size_t i = 0; i < read; ++i) {
            const std::uint8_t b = out[i];
            if (b != 0xFF) {
                out[n++] = b;
                continue;
            }
            if (i + 1 >= read) {
                break;  // what follows it is not read: taken for the end
            }
            if (out[i + 1] != 0) {
                markerAt = from + static_cast<std::int64_t>(i);  // or fill before one
                break;
            }
            stuffAfter.push_back(static_cast<std::uint32_t>(n));
            out[n++] = 0xFF;
            ++i;
        }
        std::fill(out.begin() + static_cast<long>(n), out.end(), 0);
        out.resize(n + kPadBytes);
        bits.size = std::uint64_t{n} * 8;
        return true;
    }

    // The bits are needed no more; where they lay still is.
    void Drop() { std::vector<std::uint8_t>().swap(bits.bytes); }

    // The place in the file of kept bit `at`: its byte * 8, plus the bit.
    std::int64_t FileBit(std::uint64_t at) const {
        const auto byte = static_cast<std::uint32_t>(at >> 3);
        const auto before =
            std::lower_bound(stuffAfter.begin(), stuffAfter.end(), byte) - stuffAfter.begin();
        return (fileStart + byte + before) * 8 + static_cast<std::int64_t>(at & 7);
    }
};

// Reads bits from any bit on, holding the next 32 or more in a register:
// each code is found by a shift and a table lookup.
class BitCursor {
  public:
    BitCursor(const Bits& b, std::uint64_t at) : b_(b), at_(at) { Fill(); }
    std::uint64_t at() const { return at_; }
    // The next `n` bits (1 to 32).
    std::uint32_t Peek(int n) {
        if (held_ < 32) {
            Fill();
        }
        return static_cast<std::uint32_t>(buf_ >> (64 - n));
    }
    void Skip(int n) {
        buf_ <<= n;
        held_ -= n;
        at_ += static_cast<std::uint64_t>(n);
    }

  private:
    void Fill() {
        buf_ = b_.Peek64(at_);
        held_ = 64 - static_cast<int>(at_ & 7);
    }
    const Bits& b_;
    std::uint64_t at_;
    std::uint64_t buf_ = 0;
    int held_ = 0;
};

// Decodes one Huffman symbol; false for a code no table holds.
inline bool Decode(BitCursor& c, const HuffmanTable& t, int* symbol) {
    const std::uint32_t next = c.Peek(16);
    const std::uint16_t e = t.look[next >> (16 - HuffmanTable::kLookBits)];
    if (e != 0) {
        c.Skip(e >> 8);
        *symbol = e & 0xFF;
        return true;
    }
    for (int length = HuffmanTable::kLookBits + 1; length <= 16; ++length) {
        const auto code = static_cast<std::int32_t>(next >> (16 - length));
        if (code <= t.maxCode[static_cast<std::size_t>(length)]) {
            c.Skip(length);
            *symbol = t.values[static_cast<std::size_t>(
                code + t.offset[static_cast<std::size_t>(length)])];
            return true;
        }
    }
    return false;
}

// The DC category that codes `v`: the bits its magnitude needs.
int Category(std::int32_t v) {
    const std::uint32_t magnitude =
        v < 0 ? std::uint32_t{0} - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
    int s = 0;
    while (s < 32 && (magnitude >> s) != 0) {
        ++s;
    }
    return s;
}

inline std::int32_t Extend(std::uint32_t bits, int s) {
    return s == 0 ? 0
                  : (bits < (1u << (s - 1)) ? static_cast<std::int32_t>(bits) - (1 << s) + 1
                                            : static_cast<std::int32_t>(bits));
}

// One block as libjpeg reads it: the DC difference, then AC symbols until
// the end of block or the 63rd coefficient. Where the DC code lies is
// told through `dcEnd`.
inline bool Block(BitCursor& c, const HuffmanTable& dc, const HuffmanTable& ac, std::int32_t* diff,
                  std::uint64_t* dcEnd) {
    int s = 0;
    if (!Decode(c, dc, &s)) {
        return false;
    }
    *diff = 0;
    if (s != 0) {
        *diff = Extend(c.Peek(s), s);
        c.Skip(s);
    }
    *dcEnd = c.at();
    for (int k = 1; k < 64; ++k) {
        const std::uint16_t e = ac.skip[c.Peek(HuffmanTable::kSkipBits)];
        if (e != 0) {
            c.Skip(e >> 8);
            if ((e & 0xFF) == HuffmanTable::kEndOfBlock) {
                break;
            }
            k += (e & 0xFF) - 1;
            continue;
        }
        if (!Decode(c, ac, &s)) {
            return false;
        }
        const int r = s >> 4;
        s &= 15;
        if (s != 0) {
            k += r;
            c.Skip(s);
        } else if (r != 15) {
            break;
        } else {
            k += 15;
        }
    }
    return true;
}

// What a stretch's decode noted, an MCU at a time: where it began, the
// predictors before it and each component's first DC value in it, all
// counted from the predictors it began with (modulo 2^32).
struct Stretch {
    Unstuffed data;
    std::vector<std::uint32_t> at;
    std::vector<std::uint32_t> before;  // components per MCU
    std::vector<std::uint32_t> first;
    // How it ended: at the end of its bytes, at a fault, with all the
    // MCUs, or where it met the decode it was told to meet (that one's MCU
    // `metAt` begins where it would have begun its next).
    enum class End { Buffer, Fault, Enough, Met } end = End::Fault;
    std::size_t metAt = 0;
    std::array<std::uint32_t, 4> pred{};  // the predictors it ended with

    std::size_t Mcus() const { return at.size(); }
};

// Decodes MCUs from kept bit `from`, predictors `pred`, until `most` are
// noted, a fault, the end of the bytes, or an MCU that `meet` (if any)
// begins at the same bit.
void Scan(const JpegScanCoding& c, std::uint64_t from, std::array<std::uint32_t, 4> pred,
          std::size_t most, const Stretch* meet, Stretch* s) {
    const Bits& b = s->data.bits;
    const auto n = static_cast<std::size_t>(c.components);
    BitCursor cursor(b, from);
    std::array<std::uint32_t, 4> first{};
    std::size_t m = 0;
    const auto end = [&](Stretch::End how) {
        s->end = how;
        s->pred = pred;
    };
    while (s->Mcus() < most) {
        const std::uint64_t start = cursor.at();
        if (meet != nullptr) {
            const std::int64_t here = s->data.FileBit(start);
            while (m < meet->Mcus() && meet->data.FileBit(meet->at[m]) < here) {
                ++m;
            }
            if (m < meet->Mcus() && meet->data.FileBit(meet->at[m]) == here) {
                s->metAt = m;
                return end(Stretch::End::Met);
            }
        }
        const std::array<std::uint32_t, 4> before = pred;
        for (std::size_t k = 0; k < n; ++k) {
            for (int block = 0; block < c.blocks[k]; ++block) {
                std::int32_t diff = 0;
                std::uint64_t dcEnd = 0;
                if (!Block(cursor, c.Dc(static_cast<int>(k)), c.Ac(static_cast<int>(k)), &diff,
                           &dcEnd)) {
                    return end(Stretch::End::Fault);
                }
                if (cursor.at() > b.size) {
                    // Past the bytes: a fault where a marker ended them.
                    return end(s->data.markerAt >= 0 ? Stretch::End::Fault : Stretch::End::Buffer);
                }
                pred[k] += static_cast<std::uint32_t>(diff);
                if (block == 0) {
                    first[k] = pred[k];
                }
            }
        }
        s->at.push_back(static_cast<std::uint32_t>(start));
        s->before.insert(s->before.end(), before.begin(), before.begin() + static_cast<long>(n));
        s->first.insert(s->first.end(), first.begin(), first.begin() + static_cast<long>(n));
    }
    end(Stretch::End::Enough);
}

// A decode from a byte taken for the start of an MCU, started again a
// byte on while it fails early.
void Speculate(const JpegScanCoding& c, std::size_t most, Stretch* s) {
    for (int attempt = 0; attempt < kMostRestarts; ++attempt) {
        const std::uint64_t from = std::uint64_t{static_cast<std::uint32_t>(attempt)} * 8;
        s->at.clear();
        s->before.clear();
        s->first.clear();
        Scan(c, from, {}, most, nullptr, s);
        if (s->end != Stretch::End::Fault || s->Mcus() == 0 ||
            s->at.back() > from + kEarlyFaultBits) {
            return;
        }
    }
}

// A run of the proved decode: MCUs [from, to) of stretch `stretch` are
// MCUs from `global` on, their counts offset by `offset`.
struct Span {
    std::size_t stretch = 0;
    std::size_t from = 0;
    std::size_t to = 0;
    std::int64_t global = 0;
    std::array<std::uint32_t, 4> offset{};
};

}  // namespace

bool ReadJpegScanCoding(const Input& input, const JpegSegments& segments, JpegScanCoding* out) {
    const ByteReader r(input);
    JpegScanCoding& c = *out;  // large: filled in place
    std::array<bool, 8> defined{};
    std::array<TableDefinition, 4> dcDefinitions;
    std::array<std::uint32_t, 4> ids{}, factors{};
    std::uint32_t frameComponents = 0;
    if (!r.U8(segments.frameAt + 9, &frameComponents) || frameComponents > 4) {
        return false;
    }
    for (std::uint32_t k = 0; k < frameComponents; ++k) {
        if (!r.U8(segments.frameAt + 10 + 3 * k, &ids[k]) ||
            !r.U8(segments.frameAt + 11 + 3 * k, &factors[k])) {
            return false;
        }
    }
    for (std::int64_t at = 2; at < segments.headerBytes;) {
        std::uint32_t b = 0, marker = 0, length = 0;
        if (!r.U8(at, &b) || b != 0xFF) {
            return false;
        }
        if (!r.U8(at + 1, &marker) || marker == 0xFF) {
            ++at;  // a fill byte
            continue;
        }
        if (!r.Be(at + 2, 2, &length) || length < 2) {
            return false;
        }
        const std::int64_t end = at + 2 + length;
        if (marker == 0xC4) {
            for (std::int64_t p = at + 4; p < end;) {
                std::uint32_t classId = 0;
                std::uint8_t counts[16];
                if (!r.U8(p, &classId) || !r.Bytes(p + 1, counts, sizeof counts) ||
                    (classId >> 4) > 1 || (classId & 15) > 3) {
                    return false;
                }
                int total = 0;
                for (const std::uint8_t n : counts) {
                    total += n;
                }
                std::uint8_t values[256];
                if (total > 256 || p + 17 + total > end || !r.Bytes(p + 17, values, total)) {
                    return false;
                }
                const bool dc = (classId >> 4) == 0;
                const std::uint32_t id = classId & 15;
                if (!BuildTable(counts, values, total, dc,
                                dc ? &c.dcTables[id] : &c.acTables[id])) {
                    return false;
                }
                defined[(dc ? 0 : 4) + id] = true;
                if (dc) {
                    std::copy(counts, counts + 16, dcDefinitions[id].counts.begin());
                    dcDefinitions[id].values.assign(values, values + total);
                }
                p += 17 + total;
            }
        } else if (marker == 0xDA) {
            std::uint32_t inScan = 0;
            if (!r.U8(at + 4, &inScan) ||
                inScan != static_cast<std::uint32_t>(segments.components)) {
                return false;
            }
            std::array<bool, 4> built{};
            std::vector<std::uint8_t> tables;
            for (std::uint32_t k = 0; k < inScan; ++k) {
                std::uint32_t component = 0, selectors = 0;
                if (!r.U8(at + 5 + 2 * k, &component) || !r.U8(at + 6 + 2 * k, &selectors) ||
                    (selectors >> 4) > 3 || (selectors & 15) > 3 || !defined[selectors >> 4] ||
                    !defined[4 + (selectors & 15)]) {
                    return false;
                }
                const auto f = std::find(ids.begin(), ids.begin() + frameComponents, component);
                if (f == ids.begin() + frameComponents) {
                    return false;
                }
                const std::uint32_t factor = factors[static_cast<std::size_t>(f - ids.begin())];
                // One component's scan codes single blocks.
                c.blocks[k] = inScan == 1 ? 1 : static_cast<int>((factor >> 4) * (factor & 15));
                const std::uint32_t id = selectors >> 4;
                c.dcOf[k] = static_cast<int>(id);
                c.acOf[k] = static_cast<int>(selectors & 15);
                if (built[id]) {
                    continue;
                }
                built[id] = true;
                const TableDefinition extended = WithEveryCategory(dcDefinitions[id]);
                if (!BuildTable(extended.counts.data(), extended.values.data(),
                                static_cast<int>(extended.values.size()), true,
                                &c.bandDcTables[id])) {
                    return false;
                }
                if (extended.values.size() > dcDefinitions[id].values.size()) {
                    tables.push_back(static_cast<std::uint8_t>(id));
                    tables.insert(tables.end(), extended.counts.begin(), extended.counts.end());
                    tables.insert(tables.end(), extended.values.begin(), extended.values.end());
                }
            }
            c.scanAt = at;
            if (!tables.empty()) {
                const std::size_t length = tables.size() + 2;
                c.bandTables = {0xFF, 0xC4, static_cast<std::uint8_t>(length >> 8),
                                static_cast<std::uint8_t>(length & 0xFF)};
                c.bandTables.insert(c.bandTables.end(), tables.begin(), tables.end());
            }
            c.components = static_cast<int>(inScan);
            int blocks = 0;
            for (int k = 0; k < c.components; ++k) {
                blocks += c.blocks[static_cast<std::size_t>(k)];
            }
            if (blocks > 10) {
                return false;  // as libjpeg refuses
            }
            c.mcusPerRow = (segments.width + segments.mcuWidth - 1) / segments.mcuWidth;
            c.mcuRows = segments.mcuRows;
            return true;
        }
        at = end;
    }
    return false;
}

bool FindJpegRowStarts(const Input& input, const JpegScanCoding& coding, std::int64_t dataAt,
                       int parts, JpegRowStarts* out) {
    const std::int64_t mcus = coding.mcusPerRow * coding.mcuRows;
    const std::int64_t noteBytes = mcus * 4 * (1 + 2 * coding.components);
    const std::int64_t dataBytes = input.size() - dataAt;
    if (mcus <= 0 || noteBytes > kMostNoteBytes || dataBytes <= 0) {
        return false;
    }
    const std::int64_t stretchBytes =
        std::min(kMostStretch, std::max(kLeastStretch, dataBytes / std::max(1, parts)));
    const auto count =
        static_cast<std::size_t>(std::max<std::int64_t>(1, dataBytes / stretchBytes));
    const auto most = static_cast<std::size_t>(mcus);
    const std::int64_t overlap = overlapForTesting >= 0 ? overlapForTesting.load() : kOverlapBytes;
    std::vector<std::int64_t> bound(count + 1);
    for (std::size_t p = 0; p <= count; ++p) {
        bound[p] = p == count ? input.size() : dataAt + stretchBytes * static_cast<std::int64_t>(p);
    }
    // Each stretch's decode ends as a fault unless it runs its course (a
    // worker that throws has simply ended).
    std::vector<std::unique_ptr<Stretch>> stretches(count);
    for (auto& s : stretches) {
        s = std::make_unique<Stretch>();
    }
    const auto decode = [&](std::size_t p) {
        Stretch& s = *stretches[p];
        std::int64_t from = bound[p];
        std::uint32_t before = 0;
        // A byte after 0xFF is its stuffing or a marker's code.
        if (p > 0 && ByteReader(input).U8(from - 1, &before) && before == 0xFF) {
            ++from;
        }
        const std::int64_t to = p + 1 < count ? bound[p + 1] + overlap : input.size();
        if (s.data.Load(input, from, to)) {
            if (p == 0) {
                Scan(coding, 0, {}, most, nullptr, &s);
            } else {
                Speculate(coding, most, &s);
            }
        }
        s.data.Drop();
    };
    const auto round = static_cast<std::size_t>(std::max(1, parts));
    for (std::size_t first = 0; first < count; first += round) {
        workers::Run(static_cast<int>(std::min(round, count - first)),
                     [&](int p) { decode(first + static_cast<std::size_t>(p)); });
    }

    // The proved decode, stretch by stretch.
    const auto n = static_cast<std::size_t>(coding.components);
    int met = 0, followed = 0;
    std::vector<Span> spans;
    spans.push_back({0, 0, stretches[0]->Mcus(), 0, {}});
    for (std::size_t next = 1; next < count; ++next) {
        Span& last = spans.back();
        const Stretch& a = *stretches[last.stretch];
        const std::int64_t reached = last.global + static_cast<std::int64_t>(last.to - last.from);
        if (reached >= mcus || a.end == Stretch::End::Fault) {
            break;
        }
        // Where the proved decode and the next stretch's begin an MCU at
        // the same bit.
        const Stretch& b = *stretches[next];
        const std::int64_t bStart = b.data.fileStart * 8;
        auto ia = static_cast<std::size_t>(
            std::partition_point(a.at.begin() + static_cast<long>(last.from), a.at.end(),
                                 [&](std::uint32_t bit) { return a.data.FileBit(bit) < bStart; }) -
            a.at.begin());
        std::size_t ib = 0;
        bool inStep = false;
        while (ia < a.Mcus() && ib < b.Mcus()) {
            const std::int64_t fa = a.data.FileBit(a.at[ia]);
            const std::int64_t fb = b.data.FileBit(b.at[ib]);
            if (fa == fb) {
                inStep = true;
                break;
            }
            fa < fb ? ++ia : ++ib;
        }
        if (inStep) {
            Span s{next, ib, b.Mcus(), last.global + static_cast<std::int64_t>(ia - last.from), {}};
            for (std::size_t k = 0; k < n; ++k) {
                s.offset[k] = a.before[ia * n + k] + last.offset[k] - b.before[ib * n + k];
            }
            last.to = ia;
            spans.push_back(s);
            ++met;
            continue;
        }
        if (last.to <= last.from || a.end != Stretch::End::Buffer) {
            break;
        }
        // Not yet in step: decoded in sequence from the proved decode's
        // last MCU until it meets the next stretch's, or as far as that
        // one would have reached.
        const std::size_t k0 = last.to - 1;
        const std::int64_t bit = a.data.FileBit(a.at[k0]);
        const std::int64_t reach = next + 1 < count ? bound[next + 1] + overlap : input.size();
        auto f = std::make_unique<Stretch>();
        std::array<std::uint32_t, 4> pred{};
        for (std::size_t k = 0; k < n; ++k) {
            pred[k] = a.before[k0 * n + k] + last.offset[k];
        }
        const std::int64_t global = last.global + static_cast<std::int64_t>(k0 - last.from);
        last.to = k0;
        if (!f->data.Load(input, bit >> 3, std::max(reach, (bit >> 3) + kOverlapBytes))) {
            break;
        }
        Scan(coding, static_cast<std::uint64_t>(bit & 7), pred,
             static_cast<std::size_t>(mcus - global), &b, f.get());
        f->data.Drop();
        ++followed;
        const Stretch& g = *f;
        stretches.push_back(std::move(f));
        spans.push_back({stretches.size() - 1, 0, g.Mcus(), global, {}});
        if (g.end == Stretch::End::Met) {
            Span s{next, g.metAt, b.Mcus(), global + static_cast<std::int64_t>(g.Mcus()), {}};
            for (std::size_t k = 0; k < n; ++k) {
                s.offset[k] = g.pred[k] - b.before[g.metAt * n + k];
            }
            spans.push_back(s);
            ++met;
        }
    }

    // The rows' starts, from the proved decode.
    JpegRowStarts result;
    std::int64_t reached = 0;
    for (const Span& s : spans) {
        const Stretch& st = *stretches[s.stretch];
        for (std::int64_t row = (s.global + coding.mcusPerRow - 1) / coding.mcusPerRow;; ++row) {
            const std::int64_t m = row * coding.mcusPerRow;
            if (m >= s.global + static_cast<std::int64_t>(s.to - s.from) || m >= mcus) {
                break;
            }
            const std::size_t i = s.from + static_cast<std::size_t>(m - s.global);
            JpegRowStart start;
            start.bit = st.data.FileBit(st.at[i]);
            for (std::size_t k = 0; k < n; ++k) {
                start.dc[k] = static_cast<std::int32_t>(st.first[i * n + k] + s.offset[k]);
            }
            result.rows.push_back(start);
        }
        reached = s.global + static_cast<std::int64_t>(s.to - s.from);
    }
    const Stretch& end = *stretches[spans.back().stretch];
    result.whole = reached >= mcus && end.data.markerAt >= 0;
    result.met = met;
    result.followed = followed;
    result.end = end.data.markerAt * 8;
    *out = std::move(result);
    return true;
}

void SetJpegOverlapForTesting(std::int64_t bytes) {
    overlapForTesting = bytes;
}

bool CanBeginBand(const JpegScanCoding& coding, const JpegRowStart& start) {
    for (int k = 0; k < coding.components; ++k) {
        const int s = Category(start.dc[static_cast<std::size_t>(k)]);
        if (s > 15 || coding.BandDc(k).dcLength[static_cast<std::size_t>(s)] == 0) {
            return false;
        }
    }
    return true;
}

namespace {

// Bits written as coded data: a 0 stuffed after each 0xFF byte.
class BitWriter {
  public:
    explicit BitWriter(std::vector<std::uint8_t>* out) : out_(out) {}
    void Put(std::uint32_t v, int n) {
        if (n == 0) {
            return;
        }
        acc_ = (acc_ << n) | (v & ((std::uint64_t{1} << n) - 1));
        held_ += n;
        while (held_ >= 8) {
            held_ -= 8;
            const auto byte = static_cast<std::uint8_t>(acc_ >> held_);
            out_->push_back(byte);
            if (byte == 0xFF) {
                out_->push_back(0);
            }
        }
    }
    void Copy(const Bits& b, std::uint64_t from, std::uint64_t to) {
        for (; to - from >= 32; from += 32) {
            Put(b.Peek(from, 32), 32);
        }
        const int rest = static_cast<int>(to - from);
        if (rest > 0) {
            Put(b.Peek(from, rest), rest);
        }
    }
    // Ones to the byte's end, as coded data is padded.
    void Finish() {
        if (held_ > 0) {
            Put(0xFF, 8 - held_);
        }
    }

  private:
    std::vector<std::uint8_t>* out_;
    std::uint64_t acc_ = 0;
    int held_ = 0;
};

}  // namespace

bool JpegBandHeader(const Input& input, const JpegScanCoding& coding, std::int64_t headerBytes,
                    std::vector<std::uint8_t>* stream) {
    const std::size_t at = stream->size();
    const auto before = static_cast<std::size_t>(coding.scanAt);
    stream->resize(at + static_cast<std::size_t>(headerBytes) + coding.bandTables.size());
    std::uint8_t* out = stream->data() + at;
    if (!input.ReadExactly(0, out, before) ||
        !input.ReadExactly(coding.scanAt, out + before + coding.bandTables.size(),
                           static_cast<std::size_t>(headerBytes) - before)) {
        return false;
    }
    std::copy(coding.bandTables.begin(), coding.bandTables.end(), out + before);
    return true;
}

bool CodeJpegBand(const Input& input, const JpegScanCoding& coding, const JpegRowStart& start,
                  std::int64_t end, std::vector<std::uint8_t>* stream) {
    Unstuffed data;
    // The byte holding the last bit, and the stuffing after it.
    if (end <= start.bit || !data.Load(input, start.bit >> 3, ((end + 7) >> 3) + 1)) {
        return false;
    }
    // Kept bits up to `end`: the file bit of a kept bit only grows.
    std::uint64_t lo = 0, hi = data.bits.size;
    while (lo < hi) {
        const std::uint64_t mid = (lo + hi) / 2;
        if (data.FileBit(mid) < end) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    const std::uint64_t last = lo;
    // The first MCU: where each component's first DC code lies.
    std::array<std::uint64_t, 4> dcStart{}, dcEnd{};
    BitCursor cursor(data.bits, static_cast<std::uint64_t>(start.bit & 7));
    for (int k = 0; k < coding.components; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        for (int block = 0; block < coding.blocks[kk]; ++block) {
            const std::uint64_t from = cursor.at();
            std::int32_t diff = 0;
            std::uint64_t codeEnd = 0;
            if (!Block(cursor, coding.Dc(k), coding.Ac(k), &diff, &codeEnd) || cursor.at() > last) {
                return false;
            }
            if (block == 0) {
                dcStart[kk] = from;
                dcEnd[kk] = codeEnd;
            }
        }
    }
    if (!CanBeginBand(coding, start)) {
        return false;
    }
    stream->reserve(stream->size() + data.bits.bytes.size() + data.bits.bytes.size() / 64 + 8);
    BitWriter w(stream);
    std::uint64_t copied = dcStart[0];
    for (int k = 0; k < coding.components; ++k) {
        const auto kk = static_cast<std::size_t>(k);
        w.Copy(data.bits, copied, dcStart[kk]);
        const std::int32_t v = start.dc[kk];
        const int s = Category(v);
        const HuffmanTable& t = coding.BandDc(k);
        w.Put(t.dcCode[static_cast<std::size_t>(s)], t.dcLength[static_cast<std::size_t>(s)]);
        w.Put(static_cast<std::uint32_t>(v < 0 ? v + (1 << s) - 1 : v), s);
        copied = dcEnd[kk];
    }
    w.Copy(data.bits, copied, last);
    w.Finish();
    stream->push_back(0xFF);
    stream->push_back(0xD9);
    return true;
}

}  // namespace qvrs
