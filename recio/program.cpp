/*
 * Builds the banner, the stamp line and the main routine that every program shares, each showing
 * the version as an Fw.d field from ProgramInfo. program_main takes the start time first, raises
 * the open-file limit, makes the run's outputs named after the program and passes the road to
 * run_program with the standard streams.
 */
#include "recio/program.hpp"

#include <cstdio>
#include <ctime>
#include <iostream>

#include "recio/error.hpp"
#include "recio/file.hpp"
#include "recio/format.hpp"
#include "recio/freeform.hpp"

namespace recio {

namespace {

std::string version_text(float version, VersionField f) { return format_real('F', version, f.width, f.decimals); }

}  // namespace

DateTime clock_now() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    // localtime_r counts years from 1900 and months from 0, hence the +1900 and +1.
    localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

void print_banner(std::ostream& out, const ProgramInfo& program) {
    out << ' ' << program.name << "  VERSION" << version_text(program.version, program.banner_field) << "  " << program.date << "\n "
        << program.title << '\n';
}

std::string stamp_line(std::string_view program, std::string_view version, const DateTime& t) {
    char date[64];
    // Each modulus keeps a number to its field's digits (year 12025 prints 2025), so the text
    // keeps its layout.
    std::snprintf(date, sizeof date, "  DATE %02d/%02d/%04d  TIME %02d.%02d.%02d", t.day % 100, t.month % 100,
                  t.year % 10000, t.hour % 100, t.minute % 100, t.second % 100);
    std::string s = "PROGRAM ";
    s += program;
    s += "  VERSION";
    s += version;
    s += date;
    // A longer line is cut to 66 characters, a shorter one padded with blanks.
    return fixed_field(s, 66);
}

std::string stamp_line(const ProgramInfo& program, const DateTime& t) {
    return stamp_line(program.name, version_text(program.version, program.stamp_field), t);
}

void print_stamp(std::ostream& out, std::string_view stamp) { out << ' ' << trim_right(stamp) << '\n'; }

int program_main(std::string_view program, const ProgramRoad& road) {
    // Taken before any setup, so the stamp shows when the run began.
    const DateTime start = clock_now();
    // A run holds a descriptor per output until its commit (evgrid: one per grid).
    raise_open_file_limit();
    RunOutputs outputs{std::string(program)};
    return run_program(std::cout, std::cerr, program, [&] { road(std::cin, std::cout, start, outputs); });
}

}  // namespace recio
