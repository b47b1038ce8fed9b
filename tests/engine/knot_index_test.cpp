#include "engine/knot_index.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using recio::ReadStatus;

TEST(KnotIndexFile, RecordsAreWrittenWithAndWithoutLabel) {
    struct Case {
        int index;
        const char* label;
        int width;
        const char* want;
    };
    const Case cases[] = {
        {7, "ANY", 0, "     7\n"},
        {123456, "", 0, "123456\n"},
        {12, "DENVER", 6, "    12  DENVER\n"},
        {12, "DENVER", 3, "    12  DEN\n"},                        // cut to the width
        {12, "FORT COLLINS", 20, "    12  FORT COLLINS        \n"},  // padded, blanks kept
        {3, "X", 40, "     3  X                   \n"},              // width limited to 20
        {3, "X", -2, "     3\n"},
        // Beyond six columns: the index whole after one blank (doc/file-layouts.md).
        {1234567, "", 0, " 1234567\n"},
        {2147483647, "S1", 2, " 2147483647  S1\n"},
    };
    for (const auto& c : cases) {
        std::string out;
        engine::write_knot_record(out, c.index, c.label, c.width);
        EXPECT_EQ(out, c.want) << c.index << " " << c.label << " " << c.width;
    }
}

// Every record of a file takes the width of its largest index: six columns while it fits,
// else one blank and its digits; the readers take both layouts back.
TEST(KnotIndexFile, EveryRecordTakesTheWidthOfTheLargestIndex) {
    struct Case {
        std::int64_t largest;
        int width;
        const char* file;
    } cases[] = {
        {999999, 0, "     5\n   999\n999999\n"},
        {999999, 2, "     5  S0\n   999  S1\n999999  S2\n"},
        {1000000, 0, "       5\n     999\n  999999\n"},
        {1000000, 2, "       5  S0\n     999  S1\n  999999  S2\n"},
        {2147483647, 1, "          5  S\n        999  S\n     999999  S\n"},
    };
    const std::int32_t indices[] = {5, 999, 999999};
    const char* const labels[] = {"S0", "S1", "S2"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const engine::KnotRecordWriter writer(c.width, c.largest);
        std::string out;
        for (int k = 0; k < 3; ++k) writer.write(out, indices[k], labels[k]);
        EXPECT_EQ(out, c.file);
        for (const bool with_label : {false, true}) {
            std::istringstream s(out);
            recio::TextIn in(s);
            std::int32_t index = 0;
            std::string label;
            for (int k = 0; k < 3; ++k) {
                const ReadStatus st = with_label ? engine::read_knot_record(in, c.width, index, label)
                                                 : engine::read_knot_index(in, index);
                ASSERT_EQ(st, ReadStatus::ok);
                EXPECT_EQ(index, indices[k]);
                if (with_label && c.width > 0) {
                    EXPECT_EQ(label, std::string(labels[k]).substr(0, static_cast<size_t>(c.width)));
                }
            }
        }
    }
}

TEST(KnotIndexFile, IndexReaderTakesOnlyTheFirstValue) {
    std::istringstream s("     4  A LABEL\n\n    17\n    x9\n    20\n");
    recio::TextIn in(s);
    std::int32_t k = 0;
    EXPECT_EQ(engine::read_knot_index(in, k), ReadStatus::ok);
    EXPECT_EQ(k, 4);
    EXPECT_EQ(engine::read_knot_index(in, k), ReadStatus::ok);  // the blank line is passed over
    EXPECT_EQ(k, 17);
    EXPECT_EQ(engine::read_knot_index(in, k), ReadStatus::error);
    EXPECT_EQ(engine::read_knot_index(in, k), ReadStatus::ok);
    EXPECT_EQ(k, 20);
    EXPECT_EQ(engine::read_knot_index(in, k), ReadStatus::end);
}

// Widened indices come back whole. A last record without a line end is read when it
// holds its index whole; it is an error when it is blank, or begins with a blank and is
// shorter than the index's columns (the right-adjusted index cut short).
TEST(KnotIndexFile, WidenedIndicesAndCutFiles) {
    struct Case {
        const char* file;
        int whole;
        std::vector<ReadStatus> reads;
        std::int32_t last;  // the index of the last record read
    } cases[] = {
        // Widened records as doc/file-layouts.md spells them.
        {"999999  A\n 1234567  B\n 2147483647  C\n", engine::kKnotIndexColumns,
         {ReadStatus::ok, ReadStatus::ok, ReadStatus::ok, ReadStatus::end}, 2147483647},
        {"     4\n    1", engine::kKnotIndexColumns, {ReadStatus::ok, ReadStatus::error}, 4},
        {"     4\n    12\n", engine::kKnotIndexColumns, {ReadStatus::ok, ReadStatus::ok, ReadStatus::end}, 12},
        {"4\n12\n", engine::kKnotIndexColumns, {ReadStatus::ok, ReadStatus::ok, ReadStatus::end}, 12},
        {"     4\n    12", engine::kKnotIndexColumns, {ReadStatus::ok, ReadStatus::ok, ReadStatus::end}, 12},
        {"      8  S1  \n    12", engine::kResidualIndexColumns, {ReadStatus::ok, ReadStatus::error}, 8},
        {"      8  S1  \n    12", 0, {ReadStatus::ok, ReadStatus::ok}, 12},
        // Complete indices shorter than their columns, the last without a line end.
        {"1\n3\n11", engine::kKnotIndexColumns, {ReadStatus::ok, ReadStatus::ok, ReadStatus::ok, ReadStatus::end}, 11},
        {"      8  S1  \n12", engine::kResidualIndexColumns, {ReadStatus::ok, ReadStatus::ok, ReadStatus::end}, 12},
        {"-3", engine::kKnotIndexColumns, {ReadStatus::ok, ReadStatus::end}, -3},
        // Blank last records: passed over when they end their line, cut when they do not.
        {"     4\n  \n", engine::kKnotIndexColumns, {ReadStatus::ok, ReadStatus::end}, 4},
        {"     4\n  ", engine::kKnotIndexColumns, {ReadStatus::ok, ReadStatus::error}, 4},
        {" ", engine::kKnotIndexColumns, {ReadStatus::error}, 0},
        {" ", 0, {ReadStatus::end}, 0},
        {"     4\r\n    12\r\n", engine::kKnotIndexColumns, {ReadStatus::ok, ReadStatus::ok, ReadStatus::end}, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::istringstream s(c.file);
        recio::TextIn in(s);
        std::int32_t k = 0;
        for (const ReadStatus want : c.reads) EXPECT_EQ(engine::read_knot_index(in, k, c.whole), want);
        EXPECT_EQ(k, c.last);
    }
}

TEST(KnotIndexFile, LabelsComeBackCutAtTheirFirstBlank) {
    // Written whole with an embedded blank, read back cut at the blank and padded.
    std::string file;
    engine::write_knot_record(file, 5, "FORT COLLINS", 12);
    engine::write_knot_record(file, 9, "DENVER", 12);
    std::istringstream s(file);
    recio::TextIn in(s);
    std::int32_t k = 0;
    std::string label;
    ASSERT_EQ(engine::read_knot_record(in, 12, k, label), ReadStatus::ok);
    EXPECT_EQ(k, 5);
    EXPECT_EQ(label, "FORT        ");
    ASSERT_EQ(engine::read_knot_record(in, 4, k, label), ReadStatus::ok);
    EXPECT_EQ(k, 9);
    EXPECT_EQ(label, "DENV");
    EXPECT_EQ(engine::read_knot_record(in, 4, k, label), ReadStatus::end);
}

TEST(KnotIndexFile, WidthZeroFileReadWithALabelWidthTakesTheNextIndexAsLabel) {
    std::istringstream s("     3\n     8\n    11\n");
    recio::TextIn in(s);
    std::int32_t k = 0;
    std::string label;
    ASSERT_EQ(engine::read_knot_record(in, 2, k, label), ReadStatus::ok);
    EXPECT_EQ(k, 3);
    EXPECT_EQ(label, "8 ");
    EXPECT_EQ(engine::read_knot_record(in, 0, k, label), ReadStatus::ok);
    EXPECT_EQ(k, 11);
    EXPECT_EQ(label, "");
}

}  // namespace
