// Jobs that compare lines by their folded form, and the notice of a text ended early: every
// case through both engines (the hash engine also spilling) and the counting jobs.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "dedup/engine/hash_engine.h"
#include "dedup/engine/tally_engine.h"
#include "tests/dedup/job_test_support.h"

namespace zorvik::dedup {
namespace {

using namespace std::string_literals;
using testing::FakeHost;
using testing::ReadFile;
using testing::RunDedupJob;
using testing::WriteFile;

// Runs each case of a table through the engines that suit its job and compares the output and the
// notice of unread text. Check picks the engines, line engines for merge and subtract and tally
// engines for the counting jobs, and gives each a new FakeHost; Run writes the inputs, sets up
// that host and starts the job. The host is the caller's, so Check can compare its last progress
// with the job's outcome. Le here writes UTF-16 without a mark, which one case depends on.
std::string Le(std::u16string_view text) {
    std::string bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

struct FoldCase {
    const char* name;
    JobKind kind;
    std::string file1;
    // An empty second file therefore cannot be expressed in this table.
    std::string file2;  // empty: field 2 empty
    std::string expected;
    bool fold = true;
    // Compared in every case, so empty means that the job must give no notice.
    std::string textEnds = {};
};

class JobFoldTest : public testing::WorkDatabaseFixture {
  protected:
    // Takes either `lines` or `tally`, with the other null; `tally` is looked at first and must
    // match the kind of job.
    JobOutcome Run(FakeHost& host, const FoldCase& c, LineEngine* lines, TallyEngine* tally) {
        WriteFile(File("1.txt"), c.file1);
        host.field1 = File("1.txt");
        if (!c.file2.empty()) {
            WriteFile(File("2.txt"), c.file2);
            host.field2 = File("2.txt");
        }
        host.outputPath = File("out.txt");
        host.fold = c.fold;
        // Keeps the output of the engine before from being read as this one's.
        std::filesystem::remove(File("out.txt"));
        return tally != nullptr ? RunDedupJob(*tally, host, c.kind, 2)
                                : RunDedupJob(*lines, host, c.kind);
    }

    void Check(const FoldCase& c) {
        // Any kind other than these two counts as a counting job, so a new kind lands with the
        // tally engines unless it is named here.
        const bool counting = c.kind != JobKind::kMerge && c.kind != JobKind::kSubtract;
        HashEngine inMemory;
        HashEngine spilling(256, folder_.Path());
        TallyEngine tallyInMemory(TallyEngine::kDefaultMemoryBudget, folder_.Path());
        // The small budgets here and above are there to make the engines spill on inputs of a few
        // lines.
        TallyEngine tallySpilling(512, folder_.Path());
        struct Engine {
            const char* name;
            LineEngine* lines;
            TallyEngine* tally;
        };
        const std::vector<Engine> engines =
            counting ? std::vector<Engine>{{"tally", nullptr, &tallyInMemory},
                                           {"tally spilling", nullptr, &tallySpilling}}
                     : std::vector<Engine>{{"sqlite", &engine_, nullptr},
                                           {"hash", &inMemory, nullptr},
                                           {"hash spilling", &spilling, nullptr}};
        for (const Engine& engine : engines) {
            // A new host for each engine, or the notice in lastProgress could be left from the run
            // before.
            FakeHost host;
            const JobOutcome outcome = Run(host, c, engine.lines, engine.tally);
            const std::string what = std::string(c.name) + ", " + engine.name;
            // Leaves Check at the first job that does not finish, before its output is read; the
            // test goes on with its next case.
            ASSERT_EQ(outcome.end, JobOutcome::End::kDone)
                << what << ": " << StatusMessage(outcome.failure);
            EXPECT_EQ(ReadFile(File("out.txt")), c.expected) << what;
            EXPECT_EQ(outcome.counts.textEnds, c.textEnds) << what;
            EXPECT_EQ(host.lastProgress.textEnds, c.textEnds) << what;
        }
    }
};

// ００７ folds to 007, which is the same integer as 7, so one line stays, in the form that came
// first. A line of only U+200B is written, unlike a blank one, and U+2060 alone repeats it. In the
// common job the line is written in file 2's form: A, not ａ.
TEST_F(JobFoldTest, FoldedLinesAreOneAndTheFirstFormIsWritten) {
    const JobKind kMerge = JobKind::kMerge;
    const std::string gbkFullWidth7 = "\xA3\xB7";  // ７ in GBK
    const FoldCase cases[] = {
        {"width", kMerge, "１３８００１３８０００\n13800138000\nＡＢＣ\nabc\n", "",
         "１３８００１３８０００\r\nＡＢＣ\r\n"},
        {"without folding nothing changes", kMerge, "ＡＢＣ\nabc\nABC\n", "",
         "ＡＢＣ\r\nabc\r\nABC\r\n", false},
        {"case, ASCII and beyond", kMerge, "Apple\napple\nAPPLE\nΣίσυφος\nΣΊΣΥΦΟΣ\n", "",
         "Apple\r\nΣίσυφος\r\n"},
        {"invisible characters", kMerge, "a\u200Bb\nab\n\u200B\n\u2060\n", "",
         "a\u200Bb\r\n\u200B\r\n"},
        {"numbers after folding", kMerge, "００７\n7\n", "", "００７\r\n"},
        {"GBK file, ASCII and full-width", kMerge, gbkFullWidth7 + "\n7\nA\na\n", "",
         gbkFullWidth7 + "\r\nA\r\n"},
        {"across files and encodings", kMerge, "ＡＢＣ\n", gbkFullWidth7 + "\nabc\n7\n",
         "ＡＢＣ\r\n７\r\n"},
        {"subtract", JobKind::kSubtract, "ABC\n１\n", "abc\n1\nＤ\nd\n", "Ｄ\r\n"},
        {"count", JobKind::kCount, "Ａ\na\nb\n", "", "2\tＡ\r\n1\tb\r\n"},
        {"repeated", JobKind::kRepeated, "x\nＸ\ny\n", "", "x\r\n"},
        {"unique", JobKind::kUnique, "x\nＸ\ny\n", "", "y\r\n"},
        {"common", JobKind::kCommon, "ａ\n", "b\nA\n", "A\r\n"},
    };
    for (const auto& c : cases) Check(c);
}

// A NUL or Ctrl-Z ends a file's text; the job says where and how much is left unread, and
// still succeeds. A UTF-16 file without a mark is told by its NULs and read whole.
TEST_F(JobFoldTest, TextEndedEarlyIsTold) {
    const JobKind kMerge = JobKind::kMerge;
    const FoldCase cases[] = {
        {"NUL in file 2", kMerge, "a\n", "b\nc\0d\ne\n"s, "a\r\nb\r\nc\r\n", false,
         "文件2在第 2 行后遇到 NUL（或 Ctrl-Z），其后 4 字节未读"},
        {"Ctrl-Z at the very end says nothing", kMerge, "a\n\x1A", "", "a\r\n", false},
        {"both files", kMerge, "a\x1A\x1A", "\0b"s, "a\r\n", false,
         "文件1在第 1 行后遇到 NUL（或 Ctrl-Z），其后 1 字节未读　"
         "文件2在第 0 行后遇到 NUL（或 Ctrl-Z），其后 1 字节未读"},
        {"count job too", JobKind::kCount, "a\na\0x"s, "", "2\ta\r\n", false,
         "文件1在第 2 行后遇到 NUL（或 Ctrl-Z），其后 1 字节未读"},
        {"UTF-16LE without a mark", kMerge, Le(u"ab\r\n中\r\nab\r\n"), "",
         "\xFF\xFE" + Le(u"ab\r\n中\r\n"), false},
    };
    for (const auto& c : cases) Check(c);
}

}  // namespace
}  // namespace zorvik::dedup
