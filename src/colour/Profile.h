// Colour as a file's embedded ICC profile means it: a conversion of its
// samples to sRGB, built by Little CMS 2 with the rendering intent the
// profile's header names, without black point compensation. Built once for
// a profile and shared by every drawing that meets it again.
#ifndef READIMAGE_SRC_COLOUR_PROFILE_H
#define READIMAGE_SRC_COLOUR_PROFILE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace readimage::colour {

// The samples a profile is applied to.
enum class Samples { Rgb, Grey, Cmyk };

// What a profile says of itself; `space` is its colour space as ICC names
// it ("RGB", "GRAY", "CMYK", "Lab", ...). False when it cannot be read.
struct ProfileFacts {
    std::string description;
    std::string space;
};
bool DescribeProfile(const std::uint8_t* bytes, std::size_t size, ProfileFacts* facts);

class ProfileTransform {
  public:
    // The conversion for `size` bytes of profile applied to `samples`. Null
    // when there is nothing to convert (a profile equivalent to sRGB, `why`
    // left empty) or when the profile is ignored (`why` says why: Little
    // CMS refuses it, its colour space is not the samples', it is of a kind
    // that describes no device).
    static std::shared_ptr<const ProfileTransform> For(const std::uint8_t* bytes, std::size_t size,
                                                       Samples samples, std::string* why);

    ~ProfileTransform();
    ProfileTransform(const ProfileTransform&) = delete;
    ProfileTransform& operator=(const ProfileTransform&) = delete;

    // Converts `count` pixels whose planes (one for grey, three for RGB,
    // four for CMYK) lie `inPlane` bytes apart from `in` into sRGB's red,
    // green and blue planes, `outPlane` apart from `out`. Safe on any
    // thread.
    void Convert(const std::uint8_t* in, std::size_t inPlane, std::uint8_t* out,
                 std::size_t outPlane, std::size_t count) const;
    // The same of `count` interleaved pixels (one, three or four bytes a
    // pixel) into interleaved red, green and blue.
    void ConvertInterleaved(const std::uint8_t* in, std::uint8_t* out, std::size_t count) const;

  private:
    ProfileTransform() = default;
    void* context_ = nullptr;
    void* transform_ = nullptr;
    int channels_ = 3;
};

}  // namespace readimage::colour

#endif
