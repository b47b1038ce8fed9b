// The console dialogue: answers, echoes and the two failure messages; headings.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "recio/dialogue.hpp"
#include "recio/error.hpp"

namespace {

const char* kEnd = "GETPOS - PREMATURE END OF INPUT COMMAND FILE";
const char* kBad = "GETPOS - ERROR READING USER DIRECTIVE";

struct Session {
    std::istringstream is;
    std::ostringstream os;
    recio::TextIn in;
    recio::Dialogue d;
    explicit Session(const std::string& input) : is(input), in(is), d(in, os, kEnd, kBad) {}
};

std::string message_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const recio::Fatal& e) {
        return e.what();
    }
    return "(no failure)";
}

TEST(Dialogue, IntegerEchoI5) {
    Session s("  42\n-7 junk\n\n123456\n");
    EXPECT_EQ(s.d.ask_int(), 42);
    EXPECT_EQ(s.d.ask_int(), -7);
    EXPECT_EQ(s.d.ask_int(), 123456);  // the blank line is passed over
    // An answer beyond the five columns is echoed whole after one blank, never as asterisks.
    EXPECT_EQ(s.os.str(), "    42\n    -7\n  123456\n");
}

TEST(Dialogue, RealEchoG15_7) {
    Session s("1.5\n0\n1e10\n-0.000123\n2\n");
    EXPECT_EQ(s.d.ask_real(), 1.5);
    EXPECT_EQ(s.d.ask_real(), 0.0);
    EXPECT_EQ(s.d.ask_real(), 1e10);
    EXPECT_EQ(s.d.ask_real(), -0.000123);
    EXPECT_EQ(s.d.ask_real(), 2.0);
    EXPECT_EQ(s.os.str(),
              "    1.500000    \n"
              "    0.000000    \n"
              "   0.1000000E+11\n"
              "  -0.1230000E-03\n"
              "    2.000000    \n");
}

TEST(Dialogue, NameEchoA) {
    // A name of 255 characters is the longest: a longer one would be cut to another name.
    Session s("   my file.dat   \n\n  " + std::string(255, 'x') + "  \n" + std::string(256, 'y') + "\n");
    EXPECT_EQ(s.d.ask_name(), "my file.dat");
    EXPECT_EQ(s.d.ask_name(), "");  // a blank name: the file is not required
    EXPECT_EQ(s.d.ask_name(), std::string(255, 'x'));
    EXPECT_EQ(message_of([&] { s.d.ask_name(); }), kBad);
    EXPECT_EQ(s.os.str(), " my file.dat\n \n " + std::string(255, 'x') + "\n");
}

TEST(Dialogue, WholeLine) {
    Session s("3 -9999\n");
    EXPECT_EQ(s.d.line(10), "3 -9999   ");
    EXPECT_EQ(message_of([&] { s.d.line(10); }), kEnd);
}

TEST(Dialogue, SeveralValuesOverLines) {
    Session s("1\n\n2.5 x\n");
    std::int32_t a = 0;
    double b = 0;
    s.d.read(a, b);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2.5);
}

TEST(Dialogue, EndOfStream) {
    Session s("");
    EXPECT_EQ(message_of([&] { s.d.ask_int(); }), kEnd);
    Session t("\n  \n");
    EXPECT_EQ(message_of([&] { t.d.ask_real(); }), kEnd);
    Session u("1\n");
    EXPECT_EQ(message_of([&] {
                  std::int32_t a, b;
                  u.d.read(a, b);
              }),
              kEnd);
    Session v("");
    EXPECT_EQ(message_of([&] { v.d.ask_name(); }), kEnd);
}

TEST(Dialogue, UnreadableAnswer) {
    Session s("abc\n");
    EXPECT_EQ(message_of([&] { s.d.ask_int(); }), kBad);
    Session t("3.5\n");
    EXPECT_EQ(message_of([&] { t.d.ask_int(); }), kBad);
    Session u("1.5.2\n");
    EXPECT_EQ(message_of([&] { u.d.ask_real(); }), kBad);
    EXPECT_EQ(s.os.str(), "");  // nothing echoed
}

TEST(Dialogue, PutAndHeading) {
    std::ostringstream os;
    recio::put(os, recio::Format("(1X,I8)"), 12345678);
    recio::heading(os, "DATA FILE");
    EXPECT_EQ(os.str(), " 12345678\n\n DATA FILE\n ---------\n");
}

TEST(RunProgram, ExitStatusAndMessage) {
    std::ostringstream out, err;
    EXPECT_EQ(recio::run_program(out, err, "KNOFIT", [&] { out << "fine\n"; }), 0);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(recio::run_program(out, err, "KNOFIT", [] { throw recio::Fatal("KNOFIT - TOO FEW KNOTS"); }), 1);
    EXPECT_EQ(err.str(), "KNOFIT - TOO FEW KNOTS\n");
    // Memory refused: the stage's own message inside allocate_or_fail, the program's
    // message anywhere else.
    std::ostringstream err2;
    EXPECT_EQ(recio::run_program(out, err2, "KNOFIT", [] { throw std::bad_alloc(); }), 1);
    EXPECT_EQ(err2.str(), "KNOFIT - INSUFFICIENT MEMORY\n");
    std::ostringstream err4;
    EXPECT_EQ(recio::run_program(out, err4, "EVLIST", [] {
                  recio::allocate_or_fail("SELCOV - INSUFFICIENT MEMORY", [] { throw std::bad_alloc(); });
              }),
              1);
    EXPECT_EQ(err4.str(), "SELCOV - INSUFFICIENT MEMORY\n");
    // A condition already reported on standard output ends the run as a failure with the
    // message on standard error too.
    std::ostringstream out3, err3;
    EXPECT_EQ(recio::run_program(out3, err3, "EVLIST", [&] {
                  out3 << " CALPNT - ERROR READING POINT     7\n";
                  throw recio::Reported("CALPNT - ERROR READING POINT     7");
              }),
              1);
    EXPECT_EQ(out3.str(), " CALPNT - ERROR READING POINT     7\n");
    EXPECT_EQ(err3.str(), "CALPNT - ERROR READING POINT     7\n");
}

}  // namespace
