// The knot file editors run as processes (tests/common/program_job.hpp), knot index files
// made by the shared writer, and the checks every refused run must pass.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <set>
#include <string>

#include "engine/knot_index.hpp"
#include "tests/common/program_job.hpp"

namespace knottest {

using testcommon::lines;
using testcommon::Result;

class Job : public testcommon::ProgramJob {
public:
    Result knoput(const std::string& directives) const { return run(KNOPUT_EXE, directives); }
    Result knocut(const std::string& directives) const { return run(KNOCUT_EXE, directives); }
};

// A knot index file as the shared writer makes it.
struct Knot {
    int index;
    std::string label;
};
inline std::string knot_file(std::initializer_list<Knot> knots, int width) {
    std::string s;
    for (const Knot& k : knots) engine::write_knot_record(s, k.index, k.label, width);
    return s;
}

// A run that must be refused: the old knot file, the directives, the message on standard
// error (none when the bad record is named on standard output) and how standard output ends.
struct Refusal {
    std::string what, old, directives, err, out_tail;
};

// Status 1, the message alone on standard error, the end of standard output, and the folder
// as it was: no knot file written, the old one unchanged.
inline void expect_refused(const Job& job, const Result& r, const Refusal& c, const std::set<std::string>& files) {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err.empty() ? "" : c.err + "\n");
    EXPECT_TRUE(r.out.ends_with(c.out_tail)) << r.out;
    EXPECT_EQ(job.files(), files);
    EXPECT_EQ(job.read("old.knt"), c.old);
}

}  // namespace knottest
