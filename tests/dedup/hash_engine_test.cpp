#include "dedup/engine/hash_engine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/dedup/crafted_keys.h"
#include "tests/dedup/job_test_support.h"
#include "tests/runtime/file_size_limit.h"

namespace zorvik::dedup {
namespace {

using testing::FolderEntries;
using testing::ReadFile;
using testing::RunDedupJob;
using testing::WriteFile;
using End = JobOutcome::End;
using What = runtime::Status::What;
using testing::Describe;

// Spill files go to the folder the engine is given: here a folder of the test's own.
class HashEngineJobTest : public testing::JobFixture {
  protected:
    void SetUp() override {
        std::string many;
        for (int i = 0; i < 40000; ++i)
            many += std::to_string(13000000000LL + i * 7919 % 30011) + "\n";
        WriteFile(In("1.txt"), many);
        WriteFile(Out(), "old");
        NewHost(In("1.txt"), In("1.txt"));
    }
};

constexpr std::size_t kTinyBudget = 4096;

TEST_F(HashEngineJobTest, SpillFolderIsGoneAfterASettledJob) {
    HashEngine engine(kTinyBudget, spill_.Path());
    const JobOutcome outcome = RunDedupJob(engine, host_, JobKind::kMerge);
    EXPECT_EQ(outcome.end, End::kDone) << StatusMessage(outcome.failure);
    EXPECT_TRUE(engine.Deferred());  // the spill path was taken
    EXPECT_EQ(outcome.counts.linesWritten, 30011u);
    EXPECT_TRUE(SpillEntries().empty());
}

// Keys whose hashes share all but their lowest ten bits: the partition that does not fit is
// split level after level down to the bits where the keys part, and every line still gets its
// verdict.
TEST_F(HashEngineJobTest, SettleSplitsDownToTheLastLevel) {
    LineHash::Secret secret{};
    for (std::size_t i = 0; i < secret.size(); ++i) {
        secret[i] = static_cast<unsigned char>(i * 13 + 5);
    }
    const testing::CraftedIntegers crafting(secret);
    constexpr std::uint64_t kSharedTop = 0x2A5A5A5A5A5A5AULL << 10;
    std::vector<std::int64_t> values;
    for (std::uint64_t k = 0; k < 1024; ++k) {
        const std::uint64_t hash = kSharedTop | (k % 64) << 4 | k / 64;
        values.push_back(crafting.HashingTo(hash));
        ASSERT_EQ(LineHash(secret).Integer(values.back()), hash) << k;
    }
    std::string lines;
    std::string expected;
    for (const std::int64_t value : values) {
        lines += std::to_string(value) + "\n";
        expected += std::to_string(value) + "\r\n";
    }
    for (auto value = values.rbegin(); value != values.rend(); ++value) {
        lines += std::to_string(*value) + "\n";
    }
    WriteFile(In("crafted.txt"), lines);
    host_.field1 = In("crafted.txt");
    host_.field2.clear();

    HashEngine engine(kTinyBudget, spill_.Path());
    engine.UseSecretForTesting(secret);
    const JobOutcome outcome = RunDedupJob(engine, host_, JobKind::kMerge);
    EXPECT_EQ(outcome.end, End::kDone) << StatusMessage(outcome.failure);
    EXPECT_TRUE(engine.Deferred());
    EXPECT_TRUE(ReadFile(Out()) == expected);
}

TEST_F(HashEngineJobTest, StoppedOrFailedJobLeavesNoOutputAndNoSpillFile) {
    struct Case {
        const char* name;
        int stopAfterCalls;
        std::string field2;
        End end;
        runtime::Status failure;
    };
    const Case cases[] = {
        {"stopped while spilling", 30000, In("1.txt"), End::kStopped, {}},
        {"stopped in the second pass", 90000, In("1.txt"), End::kStopped, {}},
        {"missing file 2 after spilling", 0, In("missing.txt"), End::kFailed,
         runtime::Status::OfInput(What::kOpenInput, 2, ENOENT, In("missing.txt"))},
    };
    for (const Case& c : cases) {
        {
            HashEngine engine(kTinyBudget, spill_.Path());
            NewHost(In("1.txt"), c.field2);
            host_.stopAfterCalls = c.stopAfterCalls;
            const JobOutcome outcome = RunDedupJob(engine, host_, JobKind::kMerge);
            EXPECT_EQ(outcome.end, c.end) << c.name;
            EXPECT_EQ(Describe(outcome.failure), Describe(c.failure)) << c.name;
            EXPECT_TRUE(engine.Deferred()) << c.name;
            // Reset ends the spill of a job as well as the engine's end does.
            engine.Reset();
            EXPECT_TRUE(SpillEntries().empty()) << c.name;
            ASSERT_TRUE(engine.Reset());
            EXPECT_EQ(RunDedupJob(engine, host_, JobKind::kMerge).end, c.end) << c.name;
        }
        EXPECT_TRUE(SpillEntries().empty()) << c.name;
        EXPECT_EQ(ReadFile(Out()), "old") << c.name;
        EXPECT_EQ(FolderEntries(input_.Path()), (std::vector<std::string>{"1.txt", "out.txt"}))
            << c.name;
    }
}

// The first reading's table is sized to the job: past a few MiB of input it stays about a
// core's L2 cache and the job partitions sooner; a smaller input keeps every key of far more
// lines than that table holds. Either way each line is written once, in order.
TEST_F(HashEngineJobTest, FirstTableFollowsTheInputsSize) {
    for (const int lines : {300000, 420000}) {
        std::string input;
        std::string expected;
        for (int i = 0; i < lines; ++i) {
            const std::string line = std::to_string(13000000000LL + i * 7919LL);
            input += line + "\n";
            expected += line + "\r\n";
        }
        input += input.substr(0, 12000);  // a thousand lines again
        const std::uint64_t bytes = input.size();
        WriteFile(In("1.txt"), input);
        host_.field2.clear();
        HashEngine engine(HashEngine::kDefaultMemoryBudget, spill_.Path());
        const JobOutcome outcome = RunDedupJob(engine, host_, JobKind::kMerge);
        EXPECT_EQ(outcome.end, End::kDone) << StatusMessage(outcome.failure);
        EXPECT_EQ(engine.Deferred(), bytes > HashEngine::kSmallInputBytes) << bytes;
        EXPECT_TRUE(ReadFile(Out()) == expected) << bytes;
    }
}

// Every job draws a secret of its own: the same line hashes differently from one run to the
// next, in memory or spilled to partitions chosen by the hash, and the output stays the same.
TEST_F(HashEngineJobTest, EachRunDrawsItsOwnSecretAndWritesTheSameOutput) {
    for (const std::size_t budget : {HashEngine::kDefaultMemoryBudget, kTinyBudget}) {
        HashEngine engine(budget, spill_.Path());
        std::vector<std::uint64_t> hashes;
        std::vector<std::string> outputs;
        for (int run = 0; run < 2; ++run) {
            ASSERT_EQ(RunDedupJob(engine, host_, JobKind::kMerge).end, End::kDone);
            hashes.push_back(engine.Hash().Bytes("13000000000"));
            hashes.push_back(engine.Hash().Integer(13000000000));
            outputs.push_back(ReadFile(Out()));
        }
        EXPECT_EQ(engine.Deferred(), budget == kTinyBudget);
        EXPECT_NE(hashes[0], hashes[2]) << budget;
        EXPECT_NE(hashes[1], hashes[3]) << budget;
        EXPECT_TRUE(outputs[0] == outputs[1]) << budget;
        EXPECT_EQ(outputs[0].size(), 30011u * 13) << budget;
    }
}

// Keys that share their whole hash cannot be split into partitions. With a known secret (the
// test seam), text lines crafted to share it (bytes 0-7 and 16-23 equal to the secret's cancel
// XXH3's 16-byte products) and a budget that holds a few of them are settled by comparing the
// keys, never failed for want of memory.
TEST_F(HashEngineJobTest, KeysSharingTheirWholeHashAreSettledByComparing) {
    LineHash::Secret secret{};
    for (std::size_t i = 0; i < secret.size(); ++i) {
        secret[i] = static_cast<unsigned char>('A' + (i * 7 + 3) % 26);
    }
    const auto crafted = [&](int k) { return testing::SharingTheWholeHash(secret, k); };
    std::string lines;
    std::string expected;
    std::vector<bool> seen(1000);
    for (int i = 0; i < 3000; ++i) {
        const int k = i * 7 % 1000;
        lines += crafted(k) + "\n";
        if (!seen[k]) expected += crafted(k) + "\r\n";
        seen[k] = true;
    }
    WriteFile(In("crafted.txt"), lines);
    host_.field1 = In("crafted.txt");
    host_.field2.clear();
    HashEngine engine(kTinyBudget, spill_.Path());
    engine.UseSecretForTesting(secret);
    const JobOutcome outcome = RunDedupJob(engine, host_, JobKind::kMerge);
    EXPECT_EQ(engine.Hash().Bytes(crafted(1)), engine.Hash().Bytes(crafted(999)));
    EXPECT_TRUE(engine.Deferred());
    ASSERT_EQ(outcome.end, End::kDone) << StatusMessage(outcome.failure);
    EXPECT_TRUE(ReadFile(Out()) == expected);
    EXPECT_TRUE(SpillEntries().empty());
}

// An input changed while the job runs, after the first pass read it: the second pass reads the
// file the first pass opened, and only the very bytes it read; anything else ends the job and
// keeps the old output.
TEST_F(HashEngineJobTest, InputChangedUnderTheJob) {
    const std::string path = In("1.txt");
    const std::string original = ReadFile(path);
    std::string reversed;  // the same lines, the same size, another order
    for (std::size_t end = original.size(); end > 0;) {
        const std::size_t start = original.rfind('\n', end - 2) + 1;
        reversed += original.substr(start, end - start);
        end = start;
    }
    ASSERT_EQ(reversed.size(), original.size());
    host_.field2.clear();
    HashEngine engine(kTinyBudget, spill_.Path());
    ASSERT_EQ(RunDedupJob(engine, host_, JobKind::kMerge).end, End::kDone);
    const std::string expected = ReadFile(Out());

    auto overwrite = [&](std::size_t offset, const std::string& bytes) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
                  static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    };
    struct Case {
        const char* name;
        std::function<void()> change;
        // 40000: at the last line of the first pass, whose bytes are all read by then; one
        // more: in the second pass, which has read the file up to where the first one ended.
        int atCall;
        bool changed;  // else the job writes the output of the file as it was
    };
    const Case cases[] = {
        {"lines reversed in place", [&] { overwrite(0, reversed); }, 40000, true},
        {"one digit edited in place", [&] { overwrite(12 * 30000 + 10, "x"); }, 40000, true},
        {"truncated", [&] { ASSERT_EQ(::truncate(path.c_str(), 12 * 20000), 0); }, 40000, true},
        {"lines appended", [&] { std::ofstream(path, std::ios::app) << "new\n1\n"; }, 40001, false},
        {"saved by rename with its lines reversed",
         [&] {
             WriteFile(In("new.txt"), reversed);
             ASSERT_EQ(::rename(In("new.txt").c_str(), path.c_str()), 0);
         },
         40000, false},
    };
    for (const Case& c : cases) {
        WriteFile(path, original);
        WriteFile(Out(), "old");
        NewHost(path);
        host_.actAtCall = c.atCall;
        host_.act = c.change;
        const JobOutcome outcome = RunDedupJob(engine, host_, JobKind::kMerge);
        EXPECT_TRUE(engine.Deferred()) << c.name;
        if (c.changed) {
            EXPECT_EQ(outcome.end, End::kFailed) << c.name;
            EXPECT_EQ(Describe(outcome.failure),
                      Describe(runtime::Status::OfInput(What::kInputChanged, 1, 0, path)))
                << c.name;
            EXPECT_EQ(ReadFile(Out()), "old") << c.name;
        } else {
            EXPECT_EQ(outcome.end, End::kDone) << c.name << ": " << StatusMessage(outcome.failure);
            EXPECT_TRUE(ReadFile(Out()) == expected) << c.name;
        }
    }
}

TEST_F(HashEngineJobTest, SpillFailuresAreReported) {
    {
        HashEngine engine(kTinyBudget, In("no-such-folder"));
        const JobOutcome outcome = RunDedupJob(engine, host_, JobKind::kMerge);
        EXPECT_EQ(outcome.end, End::kFailed);
        EXPECT_EQ(Describe(outcome.failure),
                  Describe({What::kCreateTemporaryFile, ENOENT, In("no-such-folder")}));
        EXPECT_EQ(ReadFile(Out()), "old");
    }

    // A file-size limit stands in for a full disk: the spill files grow past it.
    HashEngine engine(kTinyBudget, spill_.Path());
    std::string many;
    for (int i = 0; i < 300000; ++i) many += std::to_string(13000000000LL + i) + "\n";
    WriteFile(In("1.txt"), many);
    NewHost(In("1.txt"));
    JobOutcome outcome;
    {
        zorvik::testing::FileSizeLimit limit(8 * 1024);
        ASSERT_TRUE(limit.Applied());
        outcome = RunDedupJob(engine, host_, JobKind::kMerge);
    }
    EXPECT_EQ(outcome.end, End::kFailed);
    EXPECT_EQ(Describe(outcome.failure),
              Describe({What::kWriteTemporaryFile, EFBIG, spill_.Path().string()}));
    EXPECT_EQ(ReadFile(Out()), "old");
    ASSERT_TRUE(engine.Reset());
    EXPECT_TRUE(SpillEntries().empty());
}

}  // namespace
}  // namespace zorvik::dedup
