/*
 * Turns drawing calls that come top to bottom into PNG rows while holding one row. SetColor keeps
 * a colour, DrawLine paints it at the cell of the segment's first endpoint, and a move to a lower
 * row makes Advance write out the rows passed. Finish must be called to write the rest.
 */
#include "PngRowDevice.h"

#include <algorithm>
#include <cstring>

namespace devices {

PngRowDevice::PngRowDevice(const Area& area, const std::string& path, bool small,
                           const OutputMetadata& metadata)
    : area_(area), row_(static_cast<std::size_t>(area.width) * 3, 255) {
    png_.Open(path, area.width, area.height, small, metadata);
}

int PngRowDevice::SetColor(const DeviceColor* color) {
    current_[0] = color->red;
    current_[1] = color->green;
    current_[2] = color->blue;
    return 1;
}

int PngRowDevice::DrawLine(double x1, double y1, double, double) {
    int column = 0;
    int row = 0;
    if (!CellOf(area_, x1, y1, &column, &row)) {
        ++clipped_;
        return 1;
    }
    if (row != rowIndex_ && !Advance(row)) {
        return 0;
    }
    std::memcpy(&row_[static_cast<std::size_t>(column) * 3], current_, 3);
    return 1;
}

bool PngRowDevice::Advance(int row) {
    if (row < rowIndex_) {
        outOfOrder_ = true;
        return false;
    }
    while (rowIndex_ < row) {
        if (!png_.WriteRow(row_.data())) {
            return false;
        }
        std::fill(row_.begin(), row_.end(), std::uint8_t{255});
        ++rowIndex_;
    }
    return true;
}

bool PngRowDevice::Finish(std::string* error) {
    if (outOfOrder_) {
        // Closes the file first; the stream's own message is then overwritten.
        png_.Finish(error);
        *error = "the drawing did not come row by row, top to bottom";
        return false;
    }
    if (Advance(area_.height - 1)) {
        // The result can be ignored, since a failure sticks in the stream and Finish reports it.
        png_.WriteRow(row_.data());
    }
    return png_.Finish(error);
}

}  // namespace devices
