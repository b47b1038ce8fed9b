// A real field whose exponent overflows double precision is not a number; one that
// underflows reads as zero.
#include <gtest/gtest.h>

#include "recio/format.hpp"

namespace {

TEST(ParseRealField, OverflowIsRefusedUnderflowIsZero) {
    struct Case {
        const char* field;
        bool ok;
        double value;
    } cases[] = {
        {"0.5000000000000000E+9999", false, 0.0},
        {"  1.0+400", false, 0.0},
        {"0.0000000012E+310", true, 1.2e301},  // leading zeros do not make it large
        {"0.5E-9999", true, 0.0},
        {"-123.0E-400", true, -0.0},
        {"0.1797693134862315E+309", true, 1.797693134862315e308},
    };
    for (const Case& c : cases) {
        double v = 99.0;
        EXPECT_EQ(recio::parse_real_field(c.field, 0, 0, v), c.ok) << c.field;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.field;
        }
    }
}

}  // namespace
