// Drives a dialogue routine with a directive text and captures what it prints.
#pragma once

#include <functional>
#include <initializer_list>
#include <ostream>
#include <sstream>
#include <string>

#include "recio/error.hpp"
#include "recio/textin.hpp"

namespace dialogue_test {

struct Run {
    std::string out;    // standard output: prompts and echoes
    std::string fatal;  // the message the run ended with, empty after a normal end
    std::string rest;   // the directive lines left unread
};

inline Run drive(const std::string& directives, const std::function<void(recio::TextIn&, std::ostream&)>& body) {
    std::istringstream is(directives);
    recio::TextIn in(is);
    std::ostringstream os;
    Run r;
    try {
        body(in, os);
    } catch (const recio::Fatal& e) {
        r.fatal = e.what();
    }
    r.out = os.str();
    std::string_view line;
    while (in.next(line)) r.rest.append(line).append("\n");
    return r;
}

// Printed lines, each ended by a newline; "" is a blank line.
inline std::string lines(std::initializer_list<std::string> ls) {
    std::string s;
    for (const auto& l : ls) s.append(l).append("\n");
    return s;
}

// The last printed line, without its newline.
inline std::string last_line(const std::string& out) {
    if (out.empty()) return "";
    const size_t end = out.back() == '\n' ? out.size() - 1 : out.size();
    const size_t start = out.rfind('\n', end == 0 ? 0 : end - 1);
    return out.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

inline std::string dashes(int n) { return std::string(static_cast<size_t>(n), '-'); }

}  // namespace dialogue_test

namespace dialogue_test {

// The code tables that getpos prints before the first variable, after a blank line.
inline std::string code_tables() {
    return lines({"",
                  " TRANSFORMATION CODES            REFERENCE UNIT CODES",
                  " --------------------            --------------------",
                  "   0 - NO TRANSFORMATION           0 - UNDEFINED",
                  "   1 - X/A                         1 - METRES",
                  "   2 - X*A                         2 - FEET",
                  "   3 - A*LOG(X + B)                3 - KILOMETRES",
                  "   4 - (X/B)**A                    4 - MILES",
                  "   5 - A*EXP(X/B)                  5 - DEGREES",
                  "   6 - A*TANH(X/B)                 6 - RADIANS",
                  "   7 - ANISOTROPY ANGLE            7 - MILLIMETRES",
                  "   8 - ANISOTROPY FACTOR           8 - MEGAJOULES"});
}

// The prompt for the limits line of variable i (1 to 9).
inline std::string limits_prompt(int i) {
    return " LOWER & UPPER LIMITS, TRANSF CODE, REF UNIT, MARGIN(S) FOR VARIABLE  " + std::to_string(i) + ":";
}

}  // namespace dialogue_test
