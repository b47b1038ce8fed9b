// Banner, stamp line and clock.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

namespace recio {

struct DateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The local date and time now.
DateTime clock_now();

// The stamp line in a field of 66 characters: "PROGRAM ", the program name, two blanks,
// "VERSION", the version text as the program formats it, "  DATE dd/mm/yyyy",
// "  TIME hh.mm.ss".
std::string stamp_line(std::string_view program, std::string_view version, const DateTime& t);

// Prints the stamp line with one leading blank and its trailing blanks removed.
void print_stamp(std::ostream& out, std::string_view stamp);

}  // namespace recio
