// Sequential binary records and direct-access rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "recio/binfile.hpp"
#include "recio/file.hpp"

namespace {

namespace fs = std::filesystem;

// Gives each test its own empty directory under the test framework's temporary directory, with
// helpers to name files there and to read or replace their raw bytes.
class BinFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name make the directory distinct per run and per test; removing
        // it first clears files left by a run that stopped before TearDown.
        dir_ = fs::path(::testing::TempDir()) /
               ("recio_bin_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    static std::vector<unsigned char> bytes(const std::string& p) {
        std::ifstream f(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    static void put_bytes(const std::string& p, const std::vector<unsigned char>& b) {
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    fs::path dir_;
};

// Builds a deterministic payload where byte i is (i*131 + seed*7) mod 256; for example, i = 1 and
// seed = 2 give 145, so records of equal size but different seeds differ.
std::vector<unsigned char> record_of(std::size_t n, unsigned seed) {
    std::vector<unsigned char> r(n);
    for (std::size_t i = 0; i < n; ++i) r[i] = static_cast<unsigned char>((i * 131 + seed * 7) & 0xFF);
    return r;
}

// Two pieces passed in one write form a single record: a 4-byte length, 12 payload bytes, then the
// same length again, 20 bytes in all.
TEST_F(BinFile, FramingBytes) {
    {
        recio::SeqWriter w(recio::outside_run(), path("a.bin"));
        ASSERT_TRUE(w.ok());
        std::int32_t n = 3;
        double x = 1.5;
        ASSERT_TRUE(w.write({{&n, 4}, {&x, 8}}));
        ASSERT_TRUE(w.close());
    }
    auto b = bytes(path("a.bin"));
    ASSERT_EQ(b.size(), 4u + 12u + 4u);
    // Both length words read 12 with the low byte first, so the lengths are stored little-endian.
    EXPECT_EQ(std::vector<unsigned char>(b.begin(), b.begin() + 4), (std::vector<unsigned char>{12, 0, 0, 0}));
    EXPECT_EQ(std::vector<unsigned char>(b.end() - 4, b.end()), (std::vector<unsigned char>{12, 0, 0, 0}));
    std::int32_t n;
    double x;
    // The payload follows the leading length directly, with the int at offsets 4 to 7 and the
    // double at 8 to 15, and no padding between them.
    std::memcpy(&n, &b[4], 4);
    std::memcpy(&x, &b[8], 8);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(x, 1.5);
}

TEST_F(BinFile, RoundTripEmptyLargeAndMany) {
    std::vector<std::vector<unsigned char>> recs;
    recs.push_back({});
    recs.push_back(record_of(1, 1));
    recs.push_back(record_of(10 * 1024 * 1024 + 3, 2));  // larger than any buffer
    // k % 97 yields sizes 0 to 96, so zero-length records also appear in the middle, at k = 0, 97,
    // 194 and so on.
    for (unsigned k = 0; k < 2000; ++k) recs.push_back(record_of(k % 97, k));
    recs.push_back({});
    {
        recio::SeqWriter w(recio::outside_run(), path("r.bin"));
        ASSERT_TRUE(w.ok());
        for (const auto& r : recs) ASSERT_TRUE(w.write(r.data(), r.size()));
        ASSERT_TRUE(w.close());
    }
    recio::SeqReader rd(path("r.bin"));
    ASSERT_TRUE(rd.ok());
    std::vector<unsigned char> got;
    for (std::size_t k = 0; k < recs.size(); ++k) {
        ASSERT_EQ(rd.read(got), recio::SeqReader::Status::ok) << k;
        ASSERT_EQ(got, recs[k]) << k;
    }
    // The end status repeats on further reads instead of turning into an error.
    EXPECT_EQ(rd.read(got), recio::SeqReader::Status::end);
    EXPECT_EQ(rd.read(got), recio::SeqReader::Status::end);
}

// The file holds four records of 10, 20, 30 and 40 bytes; back steps the reader one record toward
// the start, and rewind returns it to the first.
TEST_F(BinFile, BackAndRewind) {
    {
        recio::SeqWriter w(recio::outside_run(), path("b.bin"));
        for (int k = 1; k <= 4; ++k) {
            auto r = record_of(static_cast<std::size_t>(k * 10), static_cast<unsigned>(k));
            w.write(r.data(), r.size());
        }
    }
    recio::SeqReader rd(path("b.bin"));
    std::vector<unsigned char> got;
    EXPECT_FALSE(rd.back());  // at the start
    ASSERT_EQ(rd.read(got), recio::SeqReader::Status::ok);
    ASSERT_EQ(rd.read(got), recio::SeqReader::Status::ok);
    EXPECT_EQ(got.size(), 20u);
    // After two reads, back places the reader before the second record, so the next read yields
    // the 20-byte record again.
    ASSERT_TRUE(rd.back());
    ASSERT_EQ(rd.read(got), recio::SeqReader::Status::ok);
    EXPECT_EQ(got, record_of(20, 2));
    ASSERT_TRUE(rd.back());
    ASSERT_TRUE(rd.back());  // twice: before the first record
    ASSERT_EQ(rd.read(got), recio::SeqReader::Status::ok);
    EXPECT_EQ(got, record_of(10, 1));
    while (rd.read(got) == recio::SeqReader::Status::ok) {
    }
    ASSERT_TRUE(rd.back());  // from the end: the last record again
    ASSERT_EQ(rd.read(got), recio::SeqReader::Status::ok);
    EXPECT_EQ(got, record_of(40, 4));
    rd.rewind();
    ASSERT_EQ(rd.read(got), recio::SeqReader::Status::ok);
    EXPECT_EQ(got, record_of(10, 1));
}

// Each 16-byte record takes 24 bytes, so the second record's leading length starts at offset 24
// and the file's last byte is the top byte of its trailing length.
TEST_F(BinFile, CorruptedFraming) {
    {
        recio::SeqWriter w(recio::outside_run(), path("c.bin"));
        auto r = record_of(16, 1);
        w.write(r.data(), r.size());
        w.write(r.data(), r.size());
    }
    auto good = bytes(path("c.bin"));
    std::vector<unsigned char> got;
    // Writes the bytes to x.bin, reads records until a status other than ok, and returns that
    // status, so each case checks how reading of the file ends.
    auto read_all = [&](const std::vector<unsigned char>& b) {
        put_bytes(path("x.bin"), b);
        recio::SeqReader rd(path("x.bin"));
        recio::SeqReader::Status s;
        while ((s = rd.read(got)) == recio::SeqReader::Status::ok) {
        }
        return s;
    };
    EXPECT_EQ(read_all(good), recio::SeqReader::Status::end);
    auto b = good;
    b[good.size() - 1] = 0x7F;  // trailing length differs from the leading one
    EXPECT_EQ(read_all(b), recio::SeqReader::Status::error);
    b = good;
    // A length of 200 needs 204 more bytes, but only 20 follow it.
    b[24] = 200;  // second record's leading length too large for the file
    EXPECT_EQ(read_all(b), recio::SeqReader::Status::error);
    b = good;
    b.resize(good.size() - 2);  // truncated
    EXPECT_EQ(read_all(b), recio::SeqReader::Status::error);
    b = good;
    // Two bytes are too few for a length word, yet they are reported as an error rather than as
    // the end.
    b.push_back(1);  // stray bytes after the last record
    b.push_back(0);
    EXPECT_EQ(read_all(b), recio::SeqReader::Status::error);
    b = good;
    // Byte 3 is the top byte of the first leading length, which makes that length 0xFF000010.
    b[3] = 0xFF;  // a huge length must not be trusted with memory
    EXPECT_EQ(read_all(b), recio::SeqReader::Status::error);
}

// An existing path makes create, SeqWriter and DirectFile fail without altering the file; a reader
// of a missing file is not ok, and its read reports error, not end.
TEST_F(BinFile, CreateNewRefusesAnExistingFile) {
    {
        recio::OutputStream f = recio::outside_run().create(path("e.txt"));
        ASSERT_TRUE(f);
        std::fputs("keep\n", f.get());
        ASSERT_TRUE(f.close());
    }
    EXPECT_TRUE(recio::file_exists(path("e.txt")));
    EXPECT_FALSE(recio::file_exists(path("none.txt")));
    EXPECT_FALSE(recio::outside_run().create(path("e.txt")));
    recio::SeqWriter w(recio::outside_run(), path("e.txt"));
    EXPECT_FALSE(w.ok());
    EXPECT_FALSE(w.write("x", 1));
    recio::DirectFile d(recio::outside_run(), path("e.txt"), 8);
    EXPECT_FALSE(d.ok());
    auto b = bytes(path("e.txt"));
    EXPECT_EQ(std::string(b.begin(), b.end()), "keep\n");  // untouched
    recio::SeqReader r(path("none.bin"));
    EXPECT_FALSE(r.ok());
    std::vector<unsigned char> got;
    EXPECT_EQ(r.read(got), recio::SeqReader::Status::error);
}

// Fixed-size rows are numbered from 1; rows may be written in any order and read back while the
// file is still open for writing, while row 0, negative rows and rows past the last are refused.
TEST_F(BinFile, DirectAccessRows) {
    const std::size_t cols = 5;
    auto row = [&](int n) {
        std::vector<float> v(cols);
        for (std::size_t j = 0; j < cols; ++j) v[j] = static_cast<float>(n * 100 + static_cast<int>(j));
        return v;
    };
    {
        recio::DirectFile d(recio::outside_run(), path("g.bin"), cols * sizeof(float));
        ASSERT_TRUE(d.ok());
        // Rows written in the order 3, 1, 2, 5, 4 still fill exactly five rows of 20 bytes, 100
        // bytes in all, as checked after closing.
        for (int n : {3, 1, 2, 5, 4}) ASSERT_TRUE(d.write(n, row(n).data()));
        std::vector<float> v(cols);
        ASSERT_TRUE(d.read(2, v.data()));  // read back while writing
        EXPECT_EQ(v, row(2));
        EXPECT_FALSE(d.write(0, v.data()));
        ASSERT_TRUE(d.close());
    }
    EXPECT_EQ(fs::file_size(path("g.bin")), 5 * cols * sizeof(float));
    // Without a run, the constructor opens an existing file; on a missing one it is not ok, as the
    // end of the test shows.
    recio::DirectFile d(path("g.bin"), cols * sizeof(float));
    ASSERT_TRUE(d.ok());
    std::vector<float> v(cols);
    for (int n = 5; n >= 1; --n) {
        ASSERT_TRUE(d.read(n, v.data()));
        EXPECT_EQ(v, row(n));
    }
    EXPECT_FALSE(d.read(6, v.data()));  // beyond the end
    EXPECT_FALSE(d.read(0, v.data()));
    EXPECT_FALSE(d.read(-1, v.data()));
    recio::DirectFile missing(path("none.bin"), 4);
    EXPECT_FALSE(missing.ok());
}

}  // namespace
