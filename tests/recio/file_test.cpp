// Output files are created new: an existing file is never touched.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "recio/file.hpp"
#include "tests/engine/test_util.hpp"

namespace {

// Creates a uniquely named directory under /tmp, with mkdtemp replacing the X characters, and
// removes it with its contents when the Folder goes out of scope.
struct Folder {
    std::string dir;
    Folder() {
        char tmpl[] = "/tmp/outfile_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~Folder() { std::filesystem::remove_all(dir); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
};

TEST(OutputFile, CreatesNewAndWrites) {
    Folder f;
    {
        recio::OutputFile file(recio::outside_run(), f.path("new.txt"));
        ASSERT_TRUE(file.ok());
        file.stream() << "line 1\n" << 42 << '\n';
        EXPECT_TRUE(file.close());
        EXPECT_FALSE(file.close());  // closed once
    }
    EXPECT_EQ(testutil::read_file(f.path("new.txt")), "line 1\n42\n");
}

// Leaving scope without calling close still leaves the written text in the file.
TEST(OutputFile, ClosesOnDestruction) {
    Folder f;
    {
        recio::OutputFile file(recio::outside_run(), f.path("d.txt"));
        file.stream() << "kept\n";
    }
    EXPECT_EQ(testutil::read_file(f.path("d.txt")), "kept\n");
}

TEST(OutputFile, ExistingFileIsLeftAlone) {
    Folder f;
    std::ofstream(f.path("old.txt")) << "old contents\n";
    recio::OutputFile file(recio::outside_run(), f.path("old.txt"));
    EXPECT_FALSE(file.ok());
    // Writing to a file that failed to open leaves its stream failed and changes nothing on disk.
    file.stream() << "new contents\n";
    EXPECT_FALSE(file.stream());
    EXPECT_FALSE(file.close());
    EXPECT_EQ(testutil::read_file(f.path("old.txt")), "old contents\n");
}

// The path's parent folders do not exist and are not created, so opening fails.
TEST(OutputFile, MissingFolderCannotBeCreated) {
    Folder f;
    recio::OutputFile file(recio::outside_run(), f.path("no/such/folder.txt"));
    EXPECT_FALSE(file.ok());
}

}  // namespace
