// The program frame: the banner, the stamp line and the main routine of every program, from
// one description of the program.
#pragma once

#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

namespace recio {

// The version of the suite: every program prints it and writes it into its files.
constexpr float kSuiteVersion = 4.36f;

struct DateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The local date and time now.
DateTime clock_now();

// An Fw.d edit descriptor for the version.
struct VersionField {
    int width = 5;
    int decimals = 2;
};

// What a program says of itself. The banner is " NAME  VERSION", the version in
// `banner_field`, two blanks and the date, then the title line; the stamp line shows the
// version in `stamp_field`.
struct ProgramInfo {
    std::string_view name;    // upper-case program name
    std::string_view date;    // date of the program's version, dd/mm/yy
    std::string_view title;   // second banner line, without its leading blank
    VersionField banner_field;
    VersionField stamp_field;
    float version = kSuiteVersion;  // the knot file editors keep their own version
};

// Prints the two banner lines.
void print_banner(std::ostream& out, const ProgramInfo& program);

// The stamp line in a field of 66 characters: "PROGRAM ", the program name, two blanks,
// "VERSION", the version text as the program formats it, "  DATE dd/mm/yyyy",
// "  TIME hh.mm.ss".
std::string stamp_line(std::string_view program, std::string_view version, const DateTime& t);
// The same for a described program: the suite version in its stamp field.
std::string stamp_line(const ProgramInfo& program, const DateTime& t);

// Prints the stamp line with one leading blank and its trailing blanks removed.
void print_stamp(std::ostream& out, std::string_view stamp);

class RunOutputs;

// The road of a program: the directive stream, standard output, the start of the run and
// the run's outputs (recio/file.hpp), which the road commits at its end.
using ProgramRoad = std::function<void(std::istream& in, std::ostream& out, const DateTime& start, RunOutputs& outputs)>;

// The whole main routine of the program named `program`: notes the start, raises the soft
// limit of open files to the hard one (raise_open_file_limit), makes the run's outputs, runs `road` on standard input and output through run_program and returns the
// exit status. Outputs not committed are removed before the exit.
int program_main(std::string_view program, const ProgramRoad& road);

}  // namespace recio
