#include "dedup/spill/spill_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zorvik::dedup {
namespace {

constexpr std::size_t kBuffer = 4096;
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::uint64_t kTop = SpillFile::kPositionMask;

struct Written {
    bool isInteger;
    std::int64_t integer;
    std::string bytes;
    std::uint64_t position;
    bool keepIfNew;
    std::uint64_t count;
};

Written Int(std::int64_t value, std::uint64_t position, bool keep = true, std::uint64_t count = 1) {
    return {true, value, {}, position, keep, count};
}
Written Bytes(std::string bytes, std::uint64_t position, bool keep = true,
              std::uint64_t count = 1) {
    return {false, 0, std::move(bytes), position, keep, count};
}

// An unlinked file in the test's temporary folder, as the spill folder makes them; `copy` gets a
// second descriptor of it.
runtime::UniqueFd TemporaryFile(int* copy = nullptr) {
    std::string path = ::testing::TempDir() + "spill-XXXXXX";
    const int fd = ::mkstemp(path.data());
    EXPECT_GE(fd, 0) << errno;
    ::unlink(path.c_str());
    if (copy != nullptr) *copy = ::dup(fd);
    return runtime::UniqueFd(fd);
}

class SpillFileTest : public ::testing::Test {
  protected:
    KeyIdentity KeyOf(const Written& record) const {
        return record.isInteger ? hash_.IdentityOfInteger(record.integer)
                                : hash_.IdentityOfBytes(record.bytes);
    }
    void Append(SpillFile& file, const std::vector<Written>& records) const {
        for (const Written& record : records) {
            ASSERT_TRUE(
                file.Append(KeyOf(record), record.position, record.keepIfNew, record.count));
        }
    }
    // Reads the file back, by Next alone or in batches of NextBuffered after a Next (as the
    // settle does), and checks every record against what was written.
    void ExpectReadBack(SpillFile& file, const std::vector<Written>& records, bool batches) const {
        ASSERT_TRUE(file.Rewind());
        std::size_t at = 0;
        SpillFile::Record batch[16];
        while (file.Next(batch[0])) {
            std::size_t got = 1;
            while (batches && got < 16 && file.NextBuffered(batch[got])) ++got;
            for (std::size_t i = 0; i < got; ++i, ++at) {
                ASSERT_LT(at, records.size());
                const Written& want = records[at];
                const SpillFile::Record& read = batch[i];
                EXPECT_EQ(read.position, want.position) << at;
                EXPECT_EQ(read.keepIfNew, want.keepIfNew) << at;
                EXPECT_EQ(read.count, want.count) << at;
                const KeyIdentity key = KeyOf(want);
                EXPECT_EQ(read.key.isInteger, key.isInteger) << at;
                EXPECT_EQ(read.key.integer, key.integer) << at;
                EXPECT_EQ(read.key.hash, key.hash) << at;
                EXPECT_EQ(read.key.low, key.low) << at;
                EXPECT_EQ(read.key.length, key.length) << at;
            }
        }
        EXPECT_EQ(file.Error(), 0);
        EXPECT_EQ(at, records.size());
    }

    LineHash hash_{LineHash::Secret{}};
};

TEST_F(SpillFileTest, RecordsComeBackAsWritten) {
    const std::string longKey(3 * kBuffer + 17, 'x');
    const std::string bufferKey(kBuffer - 3, 'y');
    const std::vector<Written> records = {
        Bytes("", 0, false),  // a key as the table's first
        Int(0, 0, false),
        Int(kMin, 1),
        Int(kMax, 1, false),  // the same position again
        Int(-1, 2, true, 0),
        Bytes(std::string("a\0b", 3), 3),
        Int(1, 1000000, true, std::numeric_limits<std::uint64_t>::max()),
        Bytes("fell", 5),  // a position lower than the last
        Bytes(longKey, kTop, true, 7),
        Int(42, 0),  // from the highest position to the lowest
        Bytes(bufferKey, kTop - 1, false, 2),
        Bytes(longKey, 6),
        Int(kMin, kTop),
        Bytes("end", 9),
    };
    for (const bool batches : {false, true}) {
        SpillFile file(TemporaryFile(), kBuffer, hash_);
        Append(file, records);
        EXPECT_EQ(file.IntegerRecords(), 7u);
        EXPECT_EQ(file.ByteRecords(), 7u);
        ExpectReadBack(file, records, batches);
        // A second reading, as a settle that gives up and splits the file makes.
        ExpectReadBack(file, records, batches);
    }
}

TEST_F(SpillFileTest, HeadsAndKeysAcrossTheBufferEnd) {
    // Records of every length near the buffer's size over several buffers, so that heads and
    // keys of each size start at many offsets from a refill.
    std::vector<Written> records;
    std::uint64_t position = 0;
    for (int i = 0; i < 3000; ++i) {
        position += static_cast<std::uint64_t>(i % 7 == 0 ? std::uint64_t{1} << (i % 50) : i % 3);
        position &= kTop;
        if (i % 5 == 0) {
            // Shifted as unsigned: the product's high bits fall off, as intended.
            const auto shifted = static_cast<std::uint64_t>(i * 7919LL * (i % 2 == 0 ? 1 : -1))
                                 << (i % 40);
            records.push_back(Int(static_cast<std::int64_t>(shifted), position));
        } else {
            records.push_back(Bytes(std::string(static_cast<std::size_t>(i % 97), 'a' + i % 26),
                                    position, i % 2 == 0, static_cast<std::uint64_t>(i % 4)));
        }
    }
    for (const bool batches : {false, true}) {
        SpillFile file(TemporaryFile(), kBuffer, hash_);
        Append(file, records);
        ExpectReadBack(file, records, batches);
    }
}

// Files of stretches spilled apart, positions from 0, chained after a file: one file that reads
// its own records, then each stretch's with its positions moved on, then those appended since;
// a stretch may be empty, and a long key may be any file's first. Parking a file, written or
// read, loses nothing.
TEST_F(SpillFileTest, ChainedFilesReadAsOne) {
    const std::string longKey(2 * kBuffer, 'z');
    const std::vector<Written> own = {Int(5, 0, false), Bytes("a", 3), Bytes("b", 9)};
    const std::vector<Written> first = {Bytes(longKey, 0), Int(7, 2), Bytes("c", 2, false)};
    const std::vector<Written> second = {Int(-3, 4, true, 0), Bytes(longKey, 6)};
    const std::vector<Written> after = {Bytes("d", 200), Int(1, 201)};
    constexpr std::uint64_t kFirst = 10;
    constexpr std::uint64_t kSecond = 100;
    for (const bool batches : {false, true}) {
        SpillFile file(TemporaryFile(), kBuffer, hash_);
        Append(file, own);
        auto stretch = [&](const std::vector<Written>& records) {
            auto later = std::make_unique<SpillFile>(TemporaryFile(), kBuffer, hash_);
            Append(*later, records);
            return later;
        };
        file.Chain(stretch(first), kFirst);
        file.Chain(stretch({}), kSecond);
        file.Chain(stretch(second), kSecond);
        // Parked, as the settle parks every file of a set first: its buffered records written,
        // its buffer's pages given back, and records still taken after.
        ASSERT_TRUE(file.Park());
        Append(file, after);
        std::vector<Written> all = own;
        for (Written record : first) {
            record.position += kFirst;
            all.push_back(record);
        }
        for (Written record : second) {
            record.position += kSecond;
            all.push_back(record);
        }
        all.insert(all.end(), after.begin(), after.end());
        EXPECT_EQ(file.IntegerRecords(), 4u);
        EXPECT_EQ(file.ByteRecords(), 6u);
        ExpectReadBack(file, all, batches);
        ASSERT_TRUE(file.Park());
        ExpectReadBack(file, all, batches);
    }
}

TEST_F(SpillFileTest, AFileCutShortIsAnError) {
    for (const Written& last : {Bytes("the last key", 3), Int(kMax, 3, true, 9)}) {
        int copy = -1;
        SpillFile file(TemporaryFile(&copy), kBuffer, hash_);
        runtime::UniqueFd second(copy);
        Append(file, {Bytes("first", 1), last});
        ASSERT_TRUE(file.Rewind());
        struct stat info {};
        ASSERT_EQ(::fstat(second.Get(), &info), 0);
        ASSERT_EQ(::ftruncate(second.Get(), info.st_size - 1), 0);
        SpillFile::Record record;
        EXPECT_TRUE(file.Next(record));
        EXPECT_FALSE(file.Next(record));
        EXPECT_EQ(file.Error(), EIO);
    }
}

}  // namespace
}  // namespace zorvik::dedup
