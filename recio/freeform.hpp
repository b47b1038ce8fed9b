// Free-form (list-directed) reading and writing of records.
//
// Values are separated by blanks, tabs or a comma; a line holding no value is passed
// over; a record continues on the next line until every target has a value; a slash
// ends the record early (the remaining targets keep their values); two commas in a row
// leave their target unchanged; r*value repeats a value and r* leaves r targets unchanged;
// character values need quotes (' or ") only when they hold blanks, commas or slashes;
// what follows the last value asked for on the last line is ignored.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "recio/format.hpp"
#include "recio/textin.hpp"

namespace recio {

// Reads one record free-form from `in`, starting on a new line.
// end: the input ended before every target had a value (targets read so far keep what
// they got); error: a value that does not read as its target.
ReadStatus read_free(TextIn& in, std::span<const Target> targets);

// Reads targets free-form from one line only. Targets the line lacks keep their values.
// On error the targets before the bad value have been set and the rest are untouched.
ReadStatus read_free_line(std::string_view line, std::span<const Target> targets);

// Appends one free-form record (values separated by blanks, reals in the shortest form
// that reads back to the same value in their own precision, character values as they
// are) and a newline.
void write_free(std::string& out, std::span<const Item> items);

// Left-adjusts a character value and removes its trailing blanks.
std::string_view trim(std::string_view s);
std::string_view trim_right(std::string_view s);

// The first `width` characters of a line, padded with blanks to `width`.
std::string fixed_field(std::string_view line, size_t width);

}  // namespace recio
