// The parser of edit-descriptor formats, used by Format.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "recio/format.hpp"

namespace recio {

// True for a data edit descriptor: one that takes a value.
inline bool is_data_descriptor(FormatOp::Kind k) { return k <= FormatOp::A; }

// Parses a parenthesised edit-descriptor list into its descriptors and group brackets,
// each Begin's `match` the index of its End and each End's that of its Begin. `revert`:
// the index of the last top-level group's Begin, where writing and reading start again
// when the values outlast the list; 0 when there is none. `pass`: what one pass through
// the list writes and performs. Throws FormatError.
std::vector<FormatOp> parse_format(std::string_view text, size_t& revert, FormatPass& pass);

}  // namespace recio
