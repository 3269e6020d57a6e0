// The counting jobs (count, repeated, unique, common) through the real frame and TallyEngine:
// small fixtures with their expected bytes, which the tests' model must give too; the same bytes
// whether the tallies stay in memory or spill and split; failures that leave nothing behind.
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dedup/engine/tally_engine.h"
#include "tests/dedup/crafted_keys.h"
#include "tests/dedup/job_model.h"
#include "tests/dedup/job_test_support.h"
#include "tests/runtime/file_size_limit.h"

namespace zorvik::dedup {
namespace {

using namespace std::string_literals;
using testing::FolderEntries;
using testing::JobModel;
using testing::ReadFile;
using testing::RunDedupJob;
using testing::WriteFile;
using End = JobOutcome::End;
using What = runtime::Status::What;
using testing::Describe;

constexpr const char* kNoFile2 = nullptr;

class CountingJobsTest : public testing::JobFixture {
  protected:
    // Runs `kind` over the given contents (kNoFile2: field 2 left empty) into out.txt; the
    // output, or "(none)".
    std::string RunJob(TallyEngine& engine, JobKind kind, const std::string& file1,
                       const char* file2, std::uint64_t atLeast = CountingPlan::kDefaultAtLeast) {
        WriteFile(In("1.txt"), file1);
        NewHost(In("1.txt"));
        if (file2 != kNoFile2) {
            WriteFile(In("2.txt"), file2);
            host_.field2 = In("2.txt");
        }
        return JobFixture::RunJob(engine, kind, atLeast);
    }

    JobModel model_;
};

struct CountingCase {
    const char* name;
    JobKind kind;
    std::string file1;
    const char* file2;  // kNoFile2: field 2 empty
    std::uint64_t atLeast;
    std::string expected;
};

constexpr JobKind kCount = JobKind::kCount;
constexpr JobKind kRepeated = JobKind::kRepeated;
constexpr JobKind kUnique = JobKind::kUnique;
constexpr JobKind kCommon = JobKind::kCommon;

TEST_F(CountingJobsTest, OutputCases) {
    const CountingCase cases[] = {
        {"count, both files", kCount, "1\n2\n2\n3\n", "3\n4\n1\n5\n", 2,
         "2\t1\r\n2\t2\r\n2\t3\r\n1\t4\r\n1\t5\r\n"},
        {"repeated, both files", kRepeated, "1\n2\n2\n3\n", "3\n4\n1\n5\n", 2, "1\r\n2\r\n3\r\n"},
        {"unique, both files", kUnique, "1\n2\n2\n3\n", "3\n4\n1\n5\n", 2, "4\r\n5\r\n"},
        {"common: file 2's order, once each", kCommon, "1\n2\n2\n3\n", "3\n4\n1\n5\n3\n", 2,
         "3\r\n1\r\n"},
        // The first form of a key is written; the integer forms count together.
        {"count integers", kCount, "007\nabc\n7\n+7\n7.0\n", "1e3\n1000\n", 2,
         "4\t007\r\n1\tabc\r\n2\t1e3\r\n"},
        {"unique integers", kUnique, "007\n8\n", "7\n08.0\n9\n", 2, "9\r\n"},
        {"common integers", kCommon, "7\n", "007\n7\n8\n", 2, "007\r\n"},
        {"common by bytes", kCommon, "abc\nx y\n", "Abc\nabc\nx  y\nabc\n", 2, "abc\r\n"},
        {"blanks trimmed, blank lines skipped", kCount,
         "  12  \n12\n\xA1\xA1 12\xA1\xA1\n   \n\xA1\xA1\n\n\t\n", kNoFile2, 2,
         "3\t12\r\n1\t\t\r\n"},
        {"repeated at least 3", kRepeated, "a\nb\na\nc\nb\n", "a\nb\nc\n", 3, "a\r\nb\r\n"},
        {"repeated at least 1 is every distinct line", kRepeated, "a\nb\na\n", "c\n", 1,
         "a\r\nb\r\nc\r\n"},
        {"a key seen once in each file repeats", kRepeated, "x\n", "y\nx\n", 2, "x\r\n"},
        {"a key seen in two files is not unique", kUnique, "x\nz\n", "y\nx\n", 2, "z\r\ny\r\n"},
        {"GBK lines and line ends", kCount,
         "\xD6\xD0\xCE\xC4\r\n\xD6\xD0\xCE\xC4\n\xD6\xD0\r\nab\xB0\nab", kNoFile2, 2,
         "2\t\xD6\xD0\xCE\xC4\r\n1\t\xD6\xD0\r\n1\tab\xB0\nab\r\n"},
        {"NUL and Ctrl-Z end the text", kUnique,
         "1\n2\0"
         "3\n"s,
         "4\x1A"
         "2\n",
         2, "1\r\n2\r\n4\r\n"},
        {"count without file 2", kCount, "b\na\nb\n", kNoFile2, 2, "2\tb\r\n1\ta\r\n"},
        {"empty inputs", kCount, "", "", 2, ""},
        {"empty file 1, common", kCommon, "", "1\n2\n", 2, ""},
        {"empty file 2, common", kCommon, "1\n2\n", "", 2, ""},
        {"nothing repeats", kRepeated, "1\n2\n", "3\n", 2, ""},
    };
    for (const CountingCase& c : cases) {
        TallyEngine engine(TallyEngine::kDefaultMemoryBudget, spill_.Path());
        EXPECT_EQ(RunJob(engine, c.kind, c.file1, c.file2, c.atLeast), c.expected) << c.name;
        EXPECT_EQ(outcome_.end, End::kDone) << c.name << ": " << StatusMessage(outcome_.failure);
        EXPECT_EQ(host_.ends, std::vector<End>{End::kDone}) << c.name;
        std::vector<std::string> files{c.file1};
        if (c.file2 != kNoFile2) files.emplace_back(c.file2);
        if (c.kind == kCommon) files.resize(2);
        EXPECT_EQ(model_.Run(c.kind, files, c.atLeast), c.expected) << "model: " << c.name;
    }
}

// Phone-like numbers with repeats, words and GBK among them, in two files.
std::string Generate(std::mt19937& random, int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        const std::uint32_t pick = random();
        if (pick % 5 == 0) {
            text += "word " + std::to_string(pick % 997);
        } else if (pick % 7 == 0) {
            text += "\xD6\xD0" + std::to_string(pick % 301);
        } else {
            text += (pick % 11 == 0 ? "00" : "") + std::to_string(13000000000ULL + pick % 2000);
        }
        text += pick % 3 == 0 ? "\r\n" : "\n";
    }
    return text;
}

// About 3000 keys. 4 KiB spills after a hundred keys and splits nothing; 256 bytes hold a dozen
// tallies, so every partition is split again and its parts' runs merged (shown for one job of
// each kind of role).
TEST_F(CountingJobsTest, SpillingAndSplittingGiveTheSameBytes) {
    std::mt19937 random(20261216);
    const std::string file1 = Generate(random, 3000);
    const std::string file2 = Generate(random, 2000);
    for (const JobKind kind : {kCount, kRepeated, kUnique, kCommon}) {
        for (const std::uint64_t atLeast : {2, 3}) {
            if (atLeast == 3 && kind != kRepeated) continue;
            TallyEngine inMemory(TallyEngine::kDefaultMemoryBudget, spill_.Path());
            const std::string expected = RunJob(inMemory, kind, file1, file2.c_str(), atLeast);
            EXPECT_FALSE(inMemory.Spilled());
            EXPECT_EQ(expected, model_.Run(kind, {file1, file2}, atLeast));
            EXPECT_GT(expected.size(), 100u);
            for (const std::size_t budget : {256, 4096}) {
                if (budget == 256 && kind != kCount && kind != kCommon) continue;
                TallyEngine spilling(budget, spill_.Path());
                const std::string output = RunJob(spilling, kind, file1, file2.c_str(), atLeast);
                EXPECT_TRUE(spilling.Spilled()) << budget;
                EXPECT_EQ(outcome_.end, End::kDone) << StatusMessage(outcome_.failure);
                EXPECT_TRUE(output == expected)
                    << "job " << static_cast<int>(kind) << ", budget " << budget;
                EXPECT_TRUE(SpillEntries().empty());  // gone after the last line
            }
        }
    }
}

// Keys crafted under a known secret (the test seam): integers whose hashes share all but their
// lowest ten bits, so that a partition splits level after level down to where they part, and
// text lines that share the whole hash, so that it is settled in rounds by comparing the keys.
// A budget that holds a few dozen tallies still gives every job the model's bytes.
TEST_F(CountingJobsTest, CraftedKeysSplitToTheLastBitsAndSettleInRounds) {
    LineHash::Secret secret{};
    for (std::size_t i = 0; i < secret.size(); ++i) {
        secret[i] = static_cast<unsigned char>('A' + (i * 7 + 3) % 26);
    }
    const testing::CraftedIntegers crafting(secret);
    constexpr std::uint64_t kSharedTop = 0x2A5A5A5A5A5A5AULL << 10;
    std::mt19937 random(20261217);
    std::string file1;
    std::string file2;
    for (int i = 0; i < 3000; ++i) {
        const std::uint32_t k = random() % 1000;
        std::string line = i % 2 == 0 ? std::to_string(crafting.HashingTo(kSharedTop | k))
                                      : testing::SharingTheWholeHash(secret, static_cast<int>(k));
        (i % 3 == 0 ? file2 : file1) += line + "\n";
    }
    for (const JobKind kind : {kCount, kRepeated, kUnique, kCommon}) {
        TallyEngine engine(2048, spill_.Path());
        engine.UseSecretForTesting(secret);
        const std::string output = RunJob(engine, kind, file1, file2.c_str());
        EXPECT_EQ(outcome_.end, End::kDone) << StatusMessage(outcome_.failure);
        EXPECT_TRUE(engine.Spilled());
        EXPECT_TRUE(output == model_.Run(kind, {file1, file2}, CountingPlan::kDefaultAtLeast))
            << "job " << static_cast<int>(kind);
        EXPECT_GT(output.size(), 1000u);
        EXPECT_TRUE(SpillEntries().empty());
    }
}

// The progress total counts both readings of every input read twice, so that the bar is
// short of its end during the second reading and at its end when the job is done.
TEST_F(CountingJobsTest, ProgressCountsBothReadings) {
    // More than the reader's buffer takes at once, so that a reading is seen halfway.
    constexpr int kLines = 220000;
    std::string lines;
    for (int i = 0; i < kLines; ++i) lines += "line " + std::to_string(i % 150000) + "\n";
    const std::uint64_t size = lines.size();
    struct Case {
        JobKind kind;
        const char* file2;
        std::uint64_t total;         // both readings, in bytes
        int linesBeforeLastReading;  // of the second reading's last input
    };
    const Case cases[] = {
        {kCount, kNoFile2, 2 * size, kLines},
        {kRepeated, kNoFile2, 2 * size, kLines},
        {kUnique, lines.c_str(), 4 * size, 3 * kLines},
        // common reads file 1 once, for reference.
        {kCommon, lines.c_str(), 3 * size, 2 * kLines},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        TallyEngine engine(TallyEngine::kDefaultMemoryBudget, spill_.Path());
        RunJob(engine, c.kind, lines, c.file2);
        ASSERT_EQ(outcome_.end, End::kDone);
        EXPECT_EQ(outcome_.counts.bytesTotal, c.total);
        EXPECT_EQ(outcome_.counts.bytesRead, c.total);

        // Stopped early in the second reading of the last input.
        WriteFile(In("1.txt"), lines);
        NewHost(In("1.txt"), c.file2 != kNoFile2 ? In("2.txt") : "");
        host_.stopAfterCalls = c.linesBeforeLastReading + kLines / 5;
        outcome_ = RunDedupJob(engine, host_, c.kind);
        ASSERT_EQ(outcome_.end, End::kStopped);
        EXPECT_EQ(outcome_.counts.bytesTotal, c.total);
        EXPECT_GT(outcome_.counts.bytesRead, c.total - size);
        EXPECT_LT(outcome_.counts.bytesRead, c.total);
    }
}

TEST_F(CountingJobsTest, FailuresLeaveNoOutputAndNoSpillFile) {
    std::string many;
    for (int i = 0; i < 100000; ++i) many += std::to_string(13000000000LL + i % 70000) + "\n";
    WriteFile(In("out.txt"), "old");
    {
        TallyEngine engine(4096, In("no-such-folder"));
        WriteFile(In("1.txt"), many);
        NewHost(In("1.txt"));
        const JobOutcome outcome = RunDedupJob(engine, host_, kCount);
        EXPECT_EQ(outcome.end, End::kFailed);
        EXPECT_EQ(Describe(outcome.failure),
                  Describe({What::kCreateTemporaryFile, ENOENT, In("no-such-folder")}));
    }
    {
        // A file-size limit stands in for a full disk: the spill files grow past it, in the
        // first reading (some 1,500 records a file) before any output is written.
        std::string more;
        for (int i = 0; i < 400000; ++i) more += std::to_string(13000000000LL + i) + "\n";
        WriteFile(In("2.txt"), more);
        host_.field1 = In("2.txt");
        TallyEngine engine(4096, spill_.Path());
        JobOutcome outcome;
        {
            zorvik::testing::FileSizeLimit limit(4 * 1024);
            ASSERT_TRUE(limit.Applied());
            outcome = RunDedupJob(engine, host_, kUnique);
        }
        EXPECT_EQ(outcome.end, End::kFailed);
        EXPECT_EQ(Describe(outcome.failure),
                  Describe({What::kWriteTemporaryFile, EFBIG, spill_.Path().string()}));
    }
    for (const int stopAfterCalls : {50000, 150000}) {  // in the first reading, in the second
        TallyEngine engine(4096, spill_.Path());
        NewHost(In("1.txt"));
        host_.stopAfterCalls = stopAfterCalls;
        EXPECT_EQ(RunDedupJob(engine, host_, kRepeated).end, End::kStopped);
        EXPECT_TRUE(engine.Spilled());
    }
    EXPECT_EQ(ReadFile(In("out.txt")), "old");
    EXPECT_TRUE(SpillEntries().empty());
    EXPECT_EQ(FolderEntries(input_.Path()),
              (std::vector<std::string>{"1.txt", "2.txt", "out.txt"}));
}

}  // namespace
}  // namespace zorvik::dedup
