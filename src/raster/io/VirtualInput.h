// The input as GDAL reads it: a name in this library's own virtual file
// system, served by the dataset's one descriptor (Input.h) with positional
// reads, so that every GDAL handle on it, the helper threads' included,
// reads the file that was opened. No other name exists there: GDAL's side
// file lookups (.aux.xml, .ovr, .msk, world files) find nothing.
#ifndef QVRS_RASTER_IO_VIRTUALINPUT_H
#define QVRS_RASTER_IO_VIRTUALINPUT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Input.h"

namespace qvrs {

// Where published inputs are named: "/vsiqvrs/ID/image.EXT".
constexpr const char* kPublishedPrefix = "/vsiqvrs/";

// Bytes served in place of the file's first `replaced` bytes: for a file
// GDAL refuses only for want of what they add (a GIF without any colour
// table, given a grey one as viewers give it). The rest of the file
// follows them unchanged.
struct Preface {
    std::vector<std::uint8_t> bytes;
    std::int64_t replaced = 0;
};

// An input published under a name of its own for as long as this lives.
class Publication {
  public:
    Publication() = default;
    explicit Publication(std::shared_ptr<const Input> input,
                         std::shared_ptr<const Preface> preface = nullptr);
    ~Publication();
    Publication(Publication&& other) noexcept;
    Publication& operator=(Publication&& other) noexcept;
    Publication(const Publication&) = delete;
    Publication& operator=(const Publication&) = delete;

    // What GDAL opens it by.
    const std::string& name() const { return name_; }
    const std::shared_ptr<const Input>& input() const { return input_; }

  private:
    void Withdraw();

    std::uint64_t id_ = 0;
    std::string name_;
    std::shared_ptr<const Input> input_;
};

}  // namespace qvrs

#endif
