// Rejected points file of knopik: one text record per point the selection removed, the
// last removed first, no header. No program of the suite reads it.
//
//   (2I6,2(2X,A),I6,F10.5)
//   data point index of the rejected point, data point index of its nearest neighbour
//   when it was removed, the two site labels (width characters each; nothing at width 0),
//   the removal rank (1 for the first point removed), the distance to that neighbour in
//   transformed coordinates (0.00000 for a coincident point).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "recio/format.hpp"

namespace knopik {

// The layout of every record of one file: when `largest`, the largest index the file can
// hold (the data record count, never below the point count that bounds the rank), outgrows
// six columns, the two indices and the rank take its widened width.
recio::Format rejected_layout(std::int64_t largest);

// Appends one record and its newline in `layout`; width is limited to 0..20.
void write_rejected_record(std::string& out, const recio::Format& layout, std::int32_t index, std::int32_t neighbour,
                           std::string_view label, std::string_view neighbour_label, int width, std::int32_t rank,
                           double distance);

}  // namespace knopik
