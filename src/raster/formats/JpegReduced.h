// A JPEG as libjpeg decodes it shrunk by 2, 4 or 8 (its scaled IDCT: the
// coefficients of each block give a quarter, a sixteenth or a
// sixty-fourth of its pixels): what a drawing much smaller than the
// picture reads instead of every pixel. Decoded in bands on the workers
// where JpegRows cuts the file, else in sequence from the top with one row
// held.
#ifndef QVRS_RASTER_FORMATS_JPEGREDUCED_H
#define QVRS_RASTER_FORMATS_JPEGREDUCED_H

#include <functional>
#include <memory>

#include "Input.h"
#include "Presentation.h"

namespace qvrs {

// Presentation::reduce for `full`, a JPEG GDAL presents as its own grey or
// RGB bytes (no inks, no samples scaled), its bands decoded on up to
// `threads` cores (0: all); unset for any other.
std::function<bool(int, Presentation*)> JpegReducer(const std::shared_ptr<const Input>& input,
                                                    int threads, const Presentation& full);

}  // namespace qvrs

#endif
