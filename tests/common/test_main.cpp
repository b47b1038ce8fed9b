// The main routine of the unit test programs: the process set up for parallel work as the
// suite's programs set up theirs, then every test.
#include <gtest/gtest.h>

#include "parallel/parallel.hpp"

int main(int argc, char** argv) {
    parallel::configure();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
