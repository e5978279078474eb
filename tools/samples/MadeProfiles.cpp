/*
 * Makes ICC profiles as byte vectors and, on a separate path, computes in doubles the sRGB bytes
 * that a colour should convert to. Each profile builder sets up a Little CMS handle, writes its
 * tags and passes the handle to Saved, which serialises and closes it. The arithmetic path goes
 * from device values or Lab to XYZ, through Bradford to the white of SrgbWhite, and ends in
 * SrgbBytes. Matrices are indexed row first and multiply column vectors, so a product applies its
 * right factor first. The two paths share the numbers of an RgbSpace or of CmykLab, so a change to
 * either shows on both sides.
 */
#include "MadeProfiles.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace madeprofiles {

// The gamma 563/256 is 2.19921875, which a fixed-point number with 8 fraction bits holds exactly,
// so storing it in a profile loses nothing; 2.2 has no such exact form.
const RgbSpace kAdobeRgb{{0.64, 0.33},     {0.21, 0.71}, {0.15, 0.06},
                         {0.3127, 0.3290}, 563.0 / 256,  "Adobe RGB (1998) primaries (made)"};
const RgbSpace kDisplayP3{{0.680, 0.320},
                          {0.265, 0.690},
                          {0.150, 0.060},
                          {0.3127, 0.3290},
                          2.2,
                          "Display P3 primaries, gamma 2.2 (made)"};
// Blue's y is tiny but not zero, which matters because XyzOf divides by it: blue comes out near X
// 366, Z 9633 before ToXyz scales it down.
const RgbSpace kProPhoto{
    {0.7347, 0.2653},     {0.1596, 0.8404}, {0.0366, 0.0001}, {0.3457, 0.3585}, 1.8,
    "ProPhoto RGB (made)"};
// These are the primaries SrgbBytes converts to, so a colour from this space changes little except
// through the tone curve: a pure power here, a linear toe and a 2.4 segment there.
const RgbSpace kSrgbPrimariesGamma22{{0.64, 0.33}, {0.30, 0.60},
                                     {0.15, 0.06}, {0.3127, 0.3290},
                                     2.2,          "sRGB primaries, gamma 2.2 (made)"};

namespace {

using Matrix = std::array<std::array<double, 3>, 3>;
using Vector = std::array<double, 3>;

Vector Times(const Matrix& m, const Vector& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
            m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// The result applies b first, then a. The sums accumulate into m, so it has to start zeroed.
Matrix Times(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                m[i][j] += a[i][k] * b[k][j];
            }
        }
    }
    return m;
}

// Inverse by cofactors over the determinant; m must not be singular, since det divides every
// entry.
Matrix Inverse(const Matrix& m) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    Matrix r{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Row indices come from j and column indices from i, which transposes the cofactors.
            // Taking them cyclically also builds in the alternating signs: r[0][1] is (m[2][1] *
            // m[0][2] - m[2][2] * m[0][1]) / det, already negated.
            const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
            r[i][j] = (m[i1][j1] * m[i2][j2] - m[i1][j2] * m[i2][j1]) / det;
        }
    }
    return r;
}

// XYZ of a chromaticity scaled to Y = 1, so y must not be zero. D65 at 0.3127, 0.3290 gives about
// 0.9505, 1, 1.0891.
Vector XyzOf(const Xy& c) {
    return {c.x / c.y, 1.0, (1 - c.x - c.y) / c.y};
}

// Linear RGB to XYZ for primaries and a white.
Matrix ToXyz(const Xy& r, const Xy& g, const Xy& b, const Vector& white) {
    const Vector pr = XyzOf(r), pg = XyzOf(g), pb = XyzOf(b);
    // Each primary is a column at Y = 1, so the matrix still lacks the relative strengths of the
    // three.
    const Matrix p{{{pr[0], pg[0], pb[0]}, {pr[1], pg[1], pb[1]}, {pr[2], pg[2], pb[2]}}};
    // Solves p * s = white, which makes RGB 1, 1, 1 land exactly on the white. As every column has
    // Y = 1, s holds the primaries' luminances, which sum to the white's Y: about 0.2126, 0.7152
    // and 0.0722 for sRGB.
    const Vector s = Times(Inverse(p), white);
    Matrix m = p;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            m[i][j] *= s[j];
        }
    }
    return m;
}

// Adapts XYZ from one white to another: into Bradford's cone-like responses, a separate scale for
// each, and back. The white `from` lands on `to`, and equal whites give the identity up to
// rounding.
Matrix Bradford(const Vector& from, const Vector& to) {
    const Matrix b{
        {{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
    const Vector f = Times(b, from), t = Times(b, to);
    const Matrix d{{{t[0] / f[0], 0, 0}, {0, t[1] / f[1], 0}, {0, 0, t[2] / f[2]}}};
    return Times(Inverse(b), Times(d, b));
}

// sRGB's white as Little CMS makes its sRGB profile (6504 K).
Vector SrgbWhite() {
    cmsCIExyY white;
    // The temperature formula gives about 0.3127, 0.3291, not quite the usual D65 of 0.3127,
    // 0.3290. Using the tabulated white here would set this arithmetic slightly apart from the
    // library's own sRGB profile.
    cmsWhitePointFromTemp(&white, 6504);
    return XyzOf({white.x, white.y});
}

// The input must already be adapted to SrgbWhite, with white at Y = 1; no adaptation happens here.
std::array<int, 3> SrgbBytes(const Vector& xyz65) {
    const Matrix toSrgb = Inverse(ToXyz({0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, SrgbWhite()));
    const Vector linear = Times(toSrgb, xyz65);
    std::array<int, 3> out{};
    for (int c = 0; c < 3; ++c) {
        // Colours outside sRGB are clipped channel by channel while still linear, which also keeps
        // pow away from negative bases and the result within 0 to 255.
        const double v = linear[c] < 0 ? 0 : linear[c] > 1 ? 1 : linear[c];
        // The sRGB curve: linear 0.5 encodes to about 0.7354, which times 255 is 187.5 and rounds
        // to 188.
        const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
        out[c] = static_cast<int>(std::lround(e * 255));
    }
    return out;
}

// Names the profile as it describes itself.
void Describe(cmsHPROFILE profile, const char* name) {
    cmsMLU* text = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(text, "en", "US", name);
    // The profile stores a duplicate of the tag, so the text is still this function's to free.
    cmsWriteTag(profile, cmsSigProfileDescriptionTag, text);
    cmsMLUfree(text);
}

// Takes over the handle and closes it, so callers must not use it afterwards. A null handle, or
// one whose size cannot be found, gives an empty vector.
std::vector<std::uint8_t> Saved(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    std::vector<std::uint8_t> bytes;
    // With no buffer, the call only reports the size needed; the second call fills the buffer.
    if (profile != nullptr && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        cmsSaveProfileToMem(profile, bytes.data(), &size);
        // The header's date of creation (bytes 24 to 35) fixed, so that a
        // profile made again is the same bytes: 2027-01-01 00:00:00.
        const std::uint8_t date[12] = {0x07, 0xEB, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
        // An ICC header is 128 bytes, so this range lies inside any saved profile. The fields are
        // big-endian 16-bit numbers: 0x07EB is 2027.
        std::copy(date, date + 12, bytes.begin() + 24);
    }
    if (profile != nullptr) {
        cmsCloseProfile(profile);
    }
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> RgbProfile(const RgbSpace& s) {
    const cmsCIExyY white{s.white.x, s.white.y, 1.0};
    const cmsCIExyYTRIPLE primaries{
        {s.red.x, s.red.y, 1.0}, {s.green.x, s.green.y, 1.0}, {s.blue.x, s.blue.y, 1.0}};
    // One curve serves all three channels. The profile duplicates what it stores, so the curve is
    // freed once, after saving.
    cmsToneCurve* curve = cmsBuildGamma(nullptr, s.gamma);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    // The white goes in unadapted: Little CMS itself adapts the primaries to D50, the white of the
    // profile connection space.
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    Describe(profile, s.name);
    std::vector<std::uint8_t> bytes = Saved(profile);
    cmsFreeToneCurve(curve);
    return bytes;
}

std::vector<std::uint8_t> SrgbProfile() {
    return Saved(cmsCreate_sRGBProfile());
}

std::vector<std::uint8_t> GreyProfile(double gamma) {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    Describe(profile, "grey, a power curve (made)");
    std::vector<std::uint8_t> bytes = Saved(profile);
    cmsFreeToneCurve(curve);
    return bytes;
}

// Over inks of 0 to 1, L stays within 5 to 100, a within -35 to 45 and b within -30 to 50, so
// CmykProfile can encode every corner without clamping. Full cyan alone is 75, -30, -25.
std::array<double, 3> CmykLab(double c, double m, double y, double k) {
    return {100 - 25 * c - 20 * m - 10 * y - 40 * k, -30 * c + 45 * m - 5 * y,
            -25 * c - 5 * m + 50 * y};
}

std::vector<std::uint8_t> CmykProfile() {
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 4.3);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigCmykData);
    cmsSetPCS(h, cmsSigLabData);
    // Relative colorimetric: a v4 profile's perceptual intent brings black
    // point scaling, which the affine oracle leaves out.
    cmsSetHeaderRenderingIntent(h, INTENT_RELATIVE_COLORIMETRIC);
    // The corners of the ink cube: an affine map is what any interpolation
    // between them gives back.
    cmsUInt16Number table[16 * 3];
    for (int i = 0; i < 16; ++i) {
        // Cyan is the highest bit and black the lowest because a grid's first input varies
        // slowest. Entry 8 is therefore cyan alone.
        const std::array<double, 3> lab = CmykLab((i >> 3) & 1, (i >> 2) & 1, (i >> 1) & 1, i & 1);
        // The v4 16-bit Lab encoding: L 100 is 65535, and a and b are offset by 128 and scaled by
        // 257. The 0.5 rounds, since the cast truncates. Cyan alone becomes 49151, 25186, 26471.
        table[i * 3] = static_cast<cmsUInt16Number>(lab[0] / 100 * 65535 + 0.5);
        table[i * 3 + 1] = static_cast<cmsUInt16Number>((lab[1] + 128) * 257 + 0.5);
        table[i * 3 + 2] = static_cast<cmsUInt16Number>((lab[2] + 128) * 257 + 0.5);
    }
    cmsToneCurve* identity = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[4] = {identity, identity, identity, identity};
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 4, 3);
    // A v4 table with a grid is laid out as curves, grid, curves, so identity curves stand on both
    // sides. The pipeline owns the stages put into it, and freeing it frees them.
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, curves));
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocCLut16bit(nullptr, 2, 4, 3, table));
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
    cmsWriteTag(h, cmsSigAToB0Tag, lut);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    Describe(h, "CMYK, Lab affine in the inks (made)");
    cmsPipelineFree(lut);
    cmsFreeToneCurve(identity);
    return Saved(h);
}

namespace {

// Appends the low n bytes of v, highest first; n is at most 4, the width of v. The value 15 in two
// bytes is 00 0F.
void PutBe(std::vector<std::uint8_t>& bytes, std::uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) {
        bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}

// Copies the float's bit pattern so that it can be written big-endian: 1.0f becomes 3F 80 00 00.
void PutFloat(std::vector<std::uint8_t>& bytes, float v) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    PutBe(bytes, bits, 4);
}

}  // namespace

// A float table's element: its signature, the channels in and out.
std::vector<std::uint8_t> Element(const char* type, int in, int out) {
    std::vector<std::uint8_t> e(type, type + 4);
    // Four reserved zero bytes follow the signature, making a 12-byte head. The `mpet` table
    // starts with the same layout, so this function begins that too.
    PutBe(e, 0, 4);
    PutBe(e, static_cast<std::uint32_t>(in), 2);
    PutBe(e, static_cast<std::uint32_t>(out), 2);
    return e;
}

// Lays out the table as head, position list, then the elements once each, however often they are
// listed. `steps` must not be negative, as it is cast to an unsigned size.
std::vector<std::uint8_t> SteppedRgbProfile(int steps, bool wideGrids) {
    // The float table written by hand, every listed step at the offset of
    // one element, as the format allows: small for its steps.
    std::vector<std::vector<std::uint8_t>> elements;
    if (wideGrids) {
        // 3 to 15 channels (the first three kept), and a grid of 2 nodes a
        // side back to 3, whose corners give the first three channels.
        std::vector<std::uint8_t> widen = Element("matf", 3, 15);
        // Fifteen rows of three coefficients, then fifteen offsets. Ones fall at i = 0, 4 and 8,
        // so channels 0 to 2 pass through and the other twelve are zero.
        for (int i = 0; i < 45 + 15; ++i) {
            PutFloat(widen, i < 45 && i % 3 == i / 3 && i / 3 < 3 ? 1.0f : 0.0f);
        }
        std::vector<std::uint8_t> grid = Element("clut", 15, 3);
        // The format reserves 16 bytes for grid sizes whatever the number of inputs; the unused
        // last one is zero.
        for (int d = 0; d < 16; ++d) {
            grid.push_back(d < 15 ? 2 : 0);
        }
        for (int node = 0; node < 1 << 15; ++node) {
            for (int c = 0; c < 3; ++c) {
                // Bit 14 of the node number is the first channel, which varies slowest: node
                // 0x4000 yields 1, 0, 0. The 32768 nodes take 393216 bytes.
                PutFloat(grid, static_cast<float>((node >> (14 - c)) & 1));
            }
        }
        elements = {widen, grid};
    } else {
        std::vector<std::uint8_t> identity = Element("matf", 3, 3);
        for (int i = 0; i < 12; ++i) {
            PutFloat(identity, i < 9 && i % 4 == 0 ? 1.0f : 0.0f);
        }
        elements = {identity};
    }
    // With wide grids a step is a pair of elements, so 2 steps list 4 entries: widen, grid, widen,
    // grid.
    const std::size_t listed = static_cast<std::size_t>(steps) * elements.size();
    std::vector<std::uint8_t> table(Element("mpet", 3, 3));
    PutBe(table, static_cast<std::uint32_t>(listed), 4);
    // Offsets count from the table's start: 12 bytes of head, 4 of count, 8 for each entry. A
    // thousand matrix steps put the only element at 8016, and its 60 bytes end the table at 8076.
    std::uint32_t at = static_cast<std::uint32_t>(16 + 8 * listed);
    std::vector<std::uint32_t> offsets;
    for (const auto& e : elements) {
        offsets.push_back(at);
        at += static_cast<std::uint32_t>(e.size());
    }
    for (std::size_t i = 0; i < listed; ++i) {
        PutBe(table, offsets[i % elements.size()], 4);
        PutBe(table, static_cast<std::uint32_t>(elements[i % elements.size()].size()), 4);
    }
    for (const auto& e : elements) {
        table.insert(table.end(), e.begin(), e.end());
    }

    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(h, 4.3);
    cmsSetDeviceClass(h, cmsSigInputClass);
    cmsSetColorSpace(h, cmsSigRgbData);
    cmsSetPCS(h, cmsSigXYZData);
    // Written raw, so the library stores these bytes as they are, shared offsets included.
    cmsWriteRawTag(h, cmsSigDToB0Tag, table.data(), static_cast<cmsUInt32Number>(table.size()));
    const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    cmsToneCurve* line = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {line, line, line};
    cmsPipeline* plain = cmsPipelineAlloc(nullptr, 3, 3);
    // Curves, matrix, curves is another layout the v4 table type allows.
    cmsPipelineInsertStage(plain, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
    cmsPipelineInsertStage(plain, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, identity, nullptr));
    cmsPipelineInsertStage(plain, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
    cmsWriteTag(h, cmsSigAToB0Tag, plain);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    Describe(h, "RGB, a table of many steps (made)");
    cmsPipelineFree(plain);
    cmsFreeToneCurve(line);
    return Saved(h);
}

std::array<int, 3> SrgbOfRgb(const RgbSpace& s, int r, int g, int b) {
    const Vector white = XyzOf(s.white);
    const Matrix toXyz = ToXyz(s.red, s.green, s.blue, white);
    const Vector linear{std::pow(r / 255.0, s.gamma), std::pow(g / 255.0, s.gamma),
                        std::pow(b / 255.0, s.gamma)};
    // Read right to left: linear light to XYZ under the space's white, then adapted to sRGB's.
    // Bytes 255, 255, 255 become the white itself and come back as 255, 255, 255.
    return SrgbBytes(Times(Bradford(white, SrgbWhite()), Times(toXyz, linear)));
}

std::array<int, 3> SrgbOfLab(const std::array<double, 3>& lab) {
    const cmsCIEXYZ* d50 = cmsD50_XYZ();
    const auto f = [](double t) {
        // The inverse of Lab's companding, a cube above 6/29 and a straight line below; the pieces
        // meet at L = 8, where fy is 24/116.
        return t > 6.0 / 29 ? t * t * t : 3 * (6.0 / 29) * (6.0 / 29) * (t - 4.0 / 29);
    };
    // L = 50 with a and b at 0 gives fy of about 0.569 and Y of about 0.184, which ends as sRGB
    // 119, 119, 119.
    const double fy = (lab[0] + 16) / 116;
    const Vector xyz{d50->X * f(fy + lab[1] / 500), d50->Y * f(fy), d50->Z * f(fy - lab[2] / 200)};
    return SrgbBytes(Times(Bradford({d50->X, d50->Y, d50->Z}, SrgbWhite()), xyz));
}

}  // namespace madeprofiles
