// A file input's later half read by a lane on a second thread while the job reads the lines
// before it, and read again there while the job reads its earlier lines again: the job writes
// the very bytes one thread writes, and where the lane meets what only the job's own reading
// can read right (an encoding decided there, a NUL), the job reads the stretch itself.

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dedup/engine/hash_engine.h"
#include "tests/dedup/job_test_support.h"

namespace zorvik::dedup {
namespace {

using testing::Describe;
using testing::FakeHost;
using testing::ReadFile;
using testing::RunDedupJob;
using testing::WriteFile;
using End = JobOutcome::End;
using What = runtime::Status::What;

// `count` lines made by `line`, repeated and with blanks among them.
template <typename Line>
std::string Lines(int count, Line line) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += line(i);
        text += i % 5 == 0 ? "\r\n" : "\n";
        if (i % 97 == 0) text += "   \n";
    }
    return text;
}

std::string Ascii(int count, int seed = 0, int distinct = 1700) {
    return Lines(count, [seed, distinct](int i) {
        const int n = (i * 7 + seed) % distinct;
        // Integers written two ways are one line.
        if (n % 50 == 0) return std::string(n % 100 == 0 ? "  00" : "") + std::to_string(n);
        return "user" + std::to_string(n) + "@mail" + std::to_string(n % 7) + ".example.com ";
    });
}

std::string Utf8(int count) {
    return Lines(count,
                 [](int i) { return "\u3000中文" + std::to_string(i * 3 % 1500) + "行\u3000"; });
}

// Most lines end in a double-byte character, and some in a lone lead byte, which takes the line
// feed after it: the lane must begin behind a line feed that ends a line.
std::string Gbk(int count, int distinct = 1500) {
    return Lines(count, [distinct](int i) {
        std::string line = "\xd6\xd0\xce\xc4" + std::to_string(i * 3 % distinct);
        if (i % 11 == 0) return line + "\xd6";
        return line + "\xd0\xd0";
    });
}

// GBK with 𠂇 in its code of 2005 (95 32 90 31) in every third line, and in its code of 2022
// (FE 51) in the others: a line meets its twin of the other code 500 lines on.
std::string GbkOfTwoEras(int count) {
    return Lines(count, [](int i) {
        return "\xd6\xd0" + std::to_string(i * 3 % 1500) +
               (i % 3 == 0 ? "\x95\x32\x90\x31" : "\xfe\x51");
    });
}

class JobLaneTest : public testing::JobFixture {
  protected:
    struct Run {
        std::string output;
        JobOutcome outcome;
        bool deferred = false;
    };

    // The job on one thread, and on two with a lane for any stretch (or for a later half of
    // `splitBytes` at least); host_ names the inputs.
    Run RunWith(unsigned threads, JobKind kind, std::size_t budget, std::uint64_t splitBytes = 0) {
        WriteFile(Out(), "old");
        host_.outputPath = Out();
        host_.bufferBytes = 4096;
        host_.threads = threads;
        host_.splitBytes = splitBytes;
        // The job's private folder, as a request gives it: the second reading's later stretch
        // is prepared there.
        host_.scratch = spill_.Path();
        HashEngine engine(budget, spill_.Path(), static_cast<int>(threads));
        Run run;
        run.outcome = RunDedupJob(engine, host_, kind);
        run.output = ReadFile(Out());
        run.deferred = engine.Deferred();
        NewHost(host_.field1, host_.field2);
        return run;
    }
};

TEST_F(JobLaneTest, WritesWhatOneThreadWrites) {
    struct Case {
        const char* name;
        std::string file1;
        std::string file2;
        // With every line in the table, only a lane defers verdicts (subtract's: file 2's).
        bool laned;
    };
    const std::string ascii = Ascii(6000);
    const Case cases[] = {
        {"ASCII", ascii, Ascii(3000, 5, 2500), true},
        {"UTF-8 from the first line", Utf8(6000), Ascii(3000), true},
        {"GBK from the first line", Gbk(6000), Gbk(3000, 2000), true},
        {"GBK with codes of 2005 and 2022", GbkOfTwoEras(6000), Gbk(3000, 2000), true},
        {"UTF-8 decided in the later half", ascii + Utf8(6000), "", false},
        {"NUL in the later half", ascii + std::string("\0tail\n", 6) + ascii, "", false},
        {"Ctrl-Z in the later half",
         ascii + ascii +
             "\x1a"
             "tail\n",
         "", false},
        {"NUL in the earlier half", Ascii(500) + std::string("\0", 1) + ascii + ascii, "", false},
    };
    for (const Case& c : cases) {
        WriteFile(In("1.txt"), c.file1);
        WriteFile(In("2.txt"), c.file2);
        host_.field1 = In("1.txt");
        host_.field2 = c.file2.empty() ? "" : In("2.txt");
        for (const JobKind kind : {JobKind::kMerge, JobKind::kSubtract}) {
            if (kind == JobKind::kSubtract && c.file2.empty()) continue;
            for (const std::size_t budget : {HashEngine::kDefaultMemoryBudget, std::size_t{4096}}) {
                const std::string what = std::string(c.name) + ", job " +
                                         std::to_string(static_cast<int>(kind)) + ", budget " +
                                         std::to_string(budget);
                const Run one = RunWith(1, kind, budget);
                const Run two = RunWith(2, kind, budget);
                ASSERT_EQ(one.outcome.end, End::kDone) << what;
                ASSERT_EQ(two.outcome.end, End::kDone)
                    << what << ": " << StatusMessage(two.outcome.failure);
                EXPECT_GT(one.output.size(), 1000u) << what;
                EXPECT_TRUE(one.output == two.output) << what;
                // Written in the codes of 2022 only.
                EXPECT_EQ(one.output.find("\x95\x32\x90\x31"), std::string::npos) << what;
                EXPECT_EQ(two.output.find("\x95\x32\x90\x31"), std::string::npos) << what;
                EXPECT_EQ(one.outcome.counts.linesRead, two.outcome.counts.linesRead) << what;
                EXPECT_EQ(one.outcome.counts.linesWritten, two.outcome.counts.linesWritten) << what;
                EXPECT_EQ(one.outcome.counts.textEnds, two.outcome.counts.textEnds) << what;
                EXPECT_EQ(one.outcome.counts.inputEncodings, two.outcome.counts.inputEncodings)
                    << what;
                if (budget == HashEngine::kDefaultMemoryBudget) {
                    EXPECT_FALSE(one.deferred) << what;
                    EXPECT_EQ(two.deferred, c.laned) << what;
                }
            }
        }
    }
    EXPECT_TRUE(SpillEntries().empty());
}

// A file is split where its later half, from the first buffer on, comes to the size asked for;
// with every line in the table, only a lane defers verdicts.
TEST_F(JobLaneTest, SplitsAFileWhoseLaterHalfComesToTheSize) {
    const std::string text = Ascii(8000);
    WriteFile(In("1.txt"), text);
    host_.field1 = In("1.txt");
    const std::uint64_t half = (text.size() - 4096) / 2;
    const std::size_t budget = HashEngine::kDefaultMemoryBudget;
    EXPECT_TRUE(RunWith(2, JobKind::kMerge, budget, half).deferred);
    EXPECT_FALSE(RunWith(2, JobKind::kMerge, budget, half + 1).deferred);
    EXPECT_FALSE(RunWith(1, JobKind::kMerge, budget, half).deferred);
}

// The lane's bytes are summed like the job reader's: a change to them between the readings
// fails the job and keeps the old output.
TEST_F(JobLaneTest, InputChangedInTheLanesStretch) {
    const std::string text = Ascii(8000);
    WriteFile(In("1.txt"), text);
    host_.field1 = In("1.txt");
    const Run same = RunWith(2, JobKind::kMerge, HashEngine::kDefaultMemoryBudget);
    ASSERT_EQ(same.outcome.end, End::kDone);
    ASSERT_TRUE(same.deferred);

    // Early in the second reading, which starts at the lane's stretch: the file's last line
    // gets another letter.
    host_.actAtCall = 4500;
    host_.act = [&] {
        const int fd = ::open(In("1.txt").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::pwrite(fd, "x", 1, static_cast<off_t>(text.size() - 3)), 1);
        ::close(fd);
    };
    const Run changed = RunWith(2, JobKind::kMerge, HashEngine::kDefaultMemoryBudget);
    EXPECT_EQ(changed.outcome.end, End::kFailed);
    EXPECT_EQ(Describe(changed.outcome.failure),
              Describe(runtime::Status::OfInput(What::kInputChanged, 1, 0, In("1.txt"))));
    EXPECT_EQ(changed.output, "old");
}

// The second reading from a line before the lane's stretch: the stretch is read again on the
// second thread, into the output's encoding and line ending, or by the job where its lines need
// more than trimming or the lines not written go to a file too; the bytes are one thread's.
TEST_F(JobLaneTest, SecondReadingOfTheStretchWritesWhatOneThreadWrites) {
    struct Case {
        const char* name;
        std::function<void(FakeHost&)> set;
    };
    const Case cases[] = {
        {"as set", [](FakeHost&) {}},
        {"LF", [](FakeHost& host) { host.lineEnding = JobSettings::LineEnding::kLf; }},
        {"UTF-16 LE output",
         [](FakeHost& host) { host.outputEncoding = runtime::TextEncoding::kUtf16Le; }},
        {"UTF-8 output",
         [](FakeHost& host) { host.outputEncoding = runtime::TextEncoding::kUtf8; }},
        {"folded", [](FakeHost& host) { host.fold = true; }},
        {"removed lines", [this](FakeHost& host) { host.removedPath = In("removed.txt"); }},
    };
    const std::pair<std::string, std::string> inputs[] = {
        {Ascii(8000), Ascii(3000, 5, 2500)},
        {Gbk(8000), Gbk(3000, 2000)},
        {Utf8(8000), Ascii(3000)},
    };
    for (const auto& [file1, file2] : inputs) {
        WriteFile(In("1.txt"), file1);
        WriteFile(In("2.txt"), file2);
        for (const Case& c : cases) {
            for (const JobKind kind : {JobKind::kMerge, JobKind::kSubtract}) {
                const std::string what = std::string(c.name) + ", job " +
                                         std::to_string(static_cast<int>(kind)) + ", " +
                                         file1.substr(0, 4);
                std::string removed[2];
                Run runs[2];
                for (const unsigned threads : {1u, 2u}) {
                    std::filesystem::remove(In("removed.txt"));
                    NewHost(In("1.txt"), In("2.txt"));
                    c.set(host_);
                    runs[threads - 1] = RunWith(threads, kind, std::size_t{4096});
                    if (std::filesystem::exists(In("removed.txt"))) {
                        removed[threads - 1] = ReadFile(In("removed.txt"));
                    }
                }
                // GBK's lone lead bytes cannot be written as UTF-16 or UTF-8.
                ASSERT_EQ(runs[0].outcome.end, runs[1].outcome.end) << what;
                ASSERT_EQ(Describe(runs[0].outcome.failure), Describe(runs[1].outcome.failure))
                    << what;
                if (runs[0].outcome.end != End::kDone) continue;
                EXPECT_GT(runs[0].output.size(), 1000u) << what;
                EXPECT_TRUE(runs[0].output == runs[1].output) << what;
                EXPECT_TRUE(removed[0] == removed[1]) << what;
                EXPECT_EQ(runs[0].outcome.counts.linesWritten, runs[1].outcome.counts.linesWritten)
                    << what;
                EXPECT_EQ(runs[0].outcome.counts.linesRemoved, runs[1].outcome.counts.linesRemoved)
                    << what;
            }
        }
    }
    EXPECT_TRUE(SpillEntries().empty());
}

// Read again from an early line, a file's bytes are summed in two: a change before the lane's
// stretch, or in it, between the readings fails the job and keeps the old output.
TEST_F(JobLaneTest, InputChangedBeforeOrInTheStretchReadAgain) {
    const std::string text = Ascii(8000);
    const std::string other = Ascii(4000, 3);
    for (const std::size_t at : {text.size() / 3, text.size() - 3}) {
        WriteFile(In("1.txt"), text);
        WriteFile(In("2.txt"), other);
        NewHost(In("1.txt"), In("2.txt"));
        const Run same = RunWith(2, JobKind::kMerge, std::size_t{4096});
        ASSERT_EQ(same.outcome.end, End::kDone);
        ASSERT_TRUE(same.deferred);

        // While file 2 is read, after file 1's first reading: a letter of file 1 changes.
        host_.actAtCall = 5000;
        host_.act = [&] {
            const int fd = ::open(In("1.txt").c_str(), O_WRONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(::pwrite(fd, "x", 1, static_cast<off_t>(at)), 1);
            ::close(fd);
        };
        const Run changed = RunWith(2, JobKind::kMerge, std::size_t{4096});
        EXPECT_EQ(changed.outcome.end, End::kFailed) << at;
        EXPECT_EQ(Describe(changed.outcome.failure),
                  Describe(runtime::Status::OfInput(What::kInputChanged, 1, 0, In("1.txt"))))
            << at;
        EXPECT_EQ(changed.output, "old") << at;
    }
    EXPECT_TRUE(SpillEntries().empty());
}

// A stop while the lane reads, or while the job and the second thread read again, ends both at
// once; nothing is written or left behind.
TEST_F(JobLaneTest, StopWhileTheLaneReads) {
    WriteFile(In("1.txt"), Ascii(60000));
    // In the first reading, then in the second.
    for (const int calls : {2000, 40000}) {
        NewHost(In("1.txt"));
        host_.stopAfterCalls = calls;
        const Run stopped = RunWith(2, JobKind::kMerge, std::size_t{4096});
        EXPECT_EQ(stopped.outcome.end, End::kStopped) << calls;
        EXPECT_EQ(stopped.output, "old") << calls;
        EXPECT_TRUE(SpillEntries().empty()) << calls;
    }
}

}  // namespace
}  // namespace zorvik::dedup
