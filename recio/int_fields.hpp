// Reading a record of Iw fields that a writer may have widened.
//
// The suite writes its counts and indices with Format::Overflow::widen, and a file or table
// whose largest value outgrows a field with Format::widened: a value that fits its Iw field
// takes exactly w columns, right-adjusted; a widened field begins with a blank and ends
// with its value (one blank and the value whole, or the file's one wider width), so the
// fields after it move right. A record that no value widened is exactly as long as its
// fixed layout and is read by columns, as before. A longer one is divided into its fields,
// each either w columns or a widened field, so that the last ends with the record. Where
// more than one division fits, the one that gives the earliest field its w columns is
// read: a division can differ only where a field of w - 1 digits meets one that fills its
// w columns, and then another field must differ too to make up the length.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "recio/format.hpp"
#include "recio/textin.hpp"

namespace recio {

// Reads the record's values, one per Iw field of width w, into `values`. A record that
// does not hold every field whole (a file cut inside it) is an error, and so is a field
// that is not a right-adjusted integer or does not fit 32 bits; blanks after the last field
// are passed over. end: no record left.
ReadStatus read_int_fields(TextIn& in, int w, std::span<std::int32_t* const> values);

// The same for one record already read.
bool parse_int_fields(std::string_view rec, int w, std::span<std::int32_t* const> values);

}  // namespace recio
