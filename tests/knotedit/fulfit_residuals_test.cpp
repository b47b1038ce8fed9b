// knoput on large residual files that fulfit itself writes, with and without site labels:
// the knots taken are the head of the file, merged into the old knots without duplicates.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "tests/knotedit/knot_job.hpp"

namespace {

using knottest::Job;
using knottest::lines;

// Twelve stations of a smooth surface with some noise.
const char* const kStations[] = {"1.0 1.0 13.71", "3.0 2.0 17.62", "5.0 9.0 29.02", "7.0 4.0 26.53",
                                 "9.0 7.0 33.24", "2.0 8.0 29.35", "4.0 3.0 17.06", "6.0 6.0 26.17",
                                 "8.0 1.0 22.48", "1.5 5.0 24.79", "5.5 5.5 22.30", "9.5 3.5 22.91"};

// A fulfit run on the stations at a fixed smoothing parameter that writes only the large
// residual file big.res; labels S001 to S012 when width is 4.
void fit(const Job& job, int width) {
    std::string data;
    for (int i = 0; i < 12; ++i) {
        char label[16];
        std::snprintf(label, sizeof label, "S%03d ", i + 1);
        data += (width > 0 ? std::string(label) : std::string()) + kStations[i] + "\n";
    }
    job.write("stations.txt", data);
    const auto r = job.run(FULFIT_EXE, lines({"  KNOT TEST", "1", "2", "0", "0", "0", "0 10 0 1", "0 10 0 1", "0", "2",
                                              "1", "0", "1", "0", "0.05", "stations.txt", "20",
                                              std::to_string(width), "", "big.res", "", "", "", "", ""}));
    ASSERT_EQ(r.status, 0) << r.err;
}

TEST(KnoputFromFulfit, HeadOfTheResidualFile) {
    for (int width : {0, 4}) {
        SCOPED_TRACE(width);
        Job job;
        fit(job, width);
        // The file read here with the stream library, not the shared readers: the data point
        // index first, then (width 4) the label.
        std::istringstream res(job.read("big.res"));
        std::vector<int> head;
        std::string line;
        while (std::getline(res, line)) head.push_back(std::stoi(line));
        ASSERT_EQ(head.size(), 5u);  // min(5 ((12 + 25) / 25), 100)
        // The old knots hold the best-ranked point already, the fifth and point 1.
        std::map<int, std::string> want;
        for (int i : {head[0], head[4], 1}) want[i] = "";
        std::string old;
        for (const auto& [i, l] : want) {
            char label[16];
            std::snprintf(label, sizeof label, "S%03d", i);
            want[i] = width > 0 ? label : "";
            engine::write_knot_record(old, i, label, width);
        }
        job.write("old.knt", old);
        const size_t old_count = want.size();
        std::string echoed;
        for (size_t k = 0; k < 3; ++k) {
            char label[16];
            std::snprintf(label, sizeof label, "S%03d", head[k]);
            want[head[k]] = width > 0 ? label : "";
            char row[32];
            std::snprintf(row, sizeof row, "%6d  %s\n", head[k], want[head[k]].c_str());
            echoed += row;
        }
        const auto r = job.knoput(lines({"old.knt", "10", std::to_string(width), "big.res", "3", "new.knt"}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        std::string file;
        for (const auto& [i, l] : want) {
            char row[32];
            std::snprintf(row, sizeof row, width > 0 ? "%6d  %s\n" : "%6d\n", i, l.c_str());
            file += row;
        }
        EXPECT_EQ(job.read("new.knt"), file);
        char counts[64];
        std::snprintf(counts, sizeof counts, " NUMBER OF OLD KNOTS =%6zu\n", old_count);
        EXPECT_NE(r.out.find(counts), std::string::npos) << r.out;
        std::snprintf(counts, sizeof counts, " NEW TOTAL NUMBER OF KNOTS =%6zu\n", want.size());
        EXPECT_NE(r.out.find(counts), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(std::string(width > 0 ? " NEW KNOT INDICES AND NAMES:\n" : " NEW KNOT INDICES:\n") + echoed),
                  std::string::npos)
            << r.out;
    }
}

}  // namespace
