// Stamp line and clock.
#include <gtest/gtest.h>

#include <sstream>

#include "recio/program.hpp"

namespace {

TEST(Stamp, Layout) {
    // Fields run year, month, day, hour, minute, second; single digits come out zero-padded, as 07
    // and 09.05.03.
    recio::DateTime t{2006, 7, 17, 9, 5, 3};
    std::string s = recio::stamp_line("FULFIT", "  4.36", t);
    // The 61 characters of text are padded with trailing blanks to a fixed 66.
    EXPECT_EQ(s.size(), 66u);
    const std::string text = "PROGRAM FULFIT  VERSION  4.36  DATE 17/07/2006  TIME 09.05.03";
    EXPECT_EQ(s, text + std::string(66 - text.size(), ' '));
    std::ostringstream os;
    recio::print_stamp(os, s);
    // print_stamp adds a leading blank and drops the trailing padding before the newline.
    EXPECT_EQ(os.str(), " PROGRAM FULFIT  VERSION  4.36  DATE 17/07/2006  TIME 09.05.03\n");
}

TEST(Stamp, CutAtSixtySixCharacters) {
    recio::DateTime t{2024, 12, 31, 23, 59, 59};
    std::string s = recio::stamp_line("CRITKN", "     4.2", t);
    const std::string text = "PROGRAM CRITKN  VERSION     4.2  DATE 31/12/2024  TIME 23.59.59";
    EXPECT_EQ(s, text + std::string(66 - text.size(), ' '));
    std::string longer = recio::stamp_line("AVERYLONGNAME", "   4.3", t);
    EXPECT_EQ(longer.size(), 66u);
    // Here the full line would be 68 characters, so the two digits of the seconds are cut.
    EXPECT_EQ(longer, "PROGRAM AVERYLONGNAME  VERSION   4.3  DATE 31/12/2024  TIME 23.59.");
}

TEST(Stamp, ClockIsPlausible) {
    recio::DateTime t = recio::clock_now();
    EXPECT_GE(t.year, 2024);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    EXPECT_GE(t.day, 1);
    EXPECT_LE(t.day, 31);
    EXPECT_LE(t.hour, 23);
    EXPECT_LE(t.minute, 59);
    // Sixty allows a leap second.
    EXPECT_LE(t.second, 60);
}

}  // namespace
