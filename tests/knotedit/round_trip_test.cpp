// A knot index file written by the shared writer as the knot selection writes it (labels
// whole, blanks included), edited by knoput and then knocut, read back by the shared
// readers: the index alone as the knot-subset fit reads it, and the index with its label.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/knot_index.hpp"
#include "recio/textin.hpp"
#include "tests/knotedit/knot_job.hpp"

namespace {

using knottest::Job;
using knottest::knot_file;
using knottest::lines;

TEST(KnotEditRoundTrip, SelectedThenAddedThenCut) {
    Job job;
    job.write("picked.knt", knot_file({{3, "BASE A"}, {10, "HILL"}, {15, "LAKE SIDE"}}, 10));
    ASSERT_EQ(job.read("picked.knt"), "     3  BASE A    \n    10  HILL      \n    15  LAKE SIDE \n");

    auto r = job.knoput(lines({"picked.knt", "4", "10", "", "added.knt", "12 RIDGE", "1 GAP", "0"}));
    ASSERT_EQ(r.status, 0) << r.err;
    // Labels come back cut at their first blank.
    EXPECT_EQ(job.read("added.knt"),
              "     1  GAP       \n     3  BASE      \n    10  HILL      \n    12  RIDGE     \n    15  LAKE      \n");

    // Data records 3 and 11 deleted: knot 3 goes, 10 becomes 9, 12 and 15 fall by two.
    r = job.knocut(lines({"added.knt", "6", "10", "cut.knt", "3", "11", "0"}));
    ASSERT_EQ(r.status, 0) << r.err;

    auto in = recio::TextIn::open(job.path("cut.knt"));
    ASSERT_TRUE(in);
    std::vector<std::int32_t> indices;
    std::int32_t index = 0;
    while (engine::read_knot_index(*in, index) == recio::ReadStatus::ok) indices.push_back(index);
    EXPECT_EQ(indices, (std::vector<std::int32_t>{1, 9, 10, 13}));

    in = recio::TextIn::open(job.path("cut.knt"));
    ASSERT_TRUE(in);
    std::vector<std::string> labels;
    std::string label;
    while (engine::read_knot_record(*in, 10, index, label) == recio::ReadStatus::ok) labels.push_back(label);
    EXPECT_EQ(labels, (std::vector<std::string>{"GAP       ", "HILL      ", "RIDGE     ", "LAKE      "}));
}

}  // namespace
