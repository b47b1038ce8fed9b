/*
 * Checks that the library header builds and one format writes a record.
 */
#include <gtest/gtest.h>
#include "recio/recio.hpp"
TEST(Smoke, Builds) { EXPECT_EQ(recio::Format("(1X,I5)")(42), "    42\n"); }
