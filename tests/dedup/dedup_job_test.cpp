/*
 * Runs complete jobs on real files in a temporary folder and checks three things: how the job
 * ended, the exact bytes left on disk, and what the job told its host. RunJob writes the inputs,
 * points host_ at them and calls RunDedupJob; ExpectFailure then checks a failed run against the
 * host's records. Those records pile up in host_, so a test that inspects them after a second run
 * must first assign a fresh FakeHost. The engine and its work database live as long as the test,
 * so rows left by one run would show up in the next run's output.
 */
#include "dedup/job/dedup_job.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "dedup/engine/hash_engine.h"
#include "tests/dedup/job_test_support.h"
#include "tests/runtime/fifo_feeder.h"
#include "tests/runtime/file_size_limit.h"

namespace zorvik::dedup {
namespace {

using namespace std::string_literals;
using testing::FakeHost;
using testing::FolderEntries;
using testing::ReadFile;
using testing::RunDedupJob;
using testing::WriteFile;

using End = JobOutcome::End;
using What = runtime::Status::What;
using Cause = runtime::FileError::Cause;
using testing::Describe;

// Not the same as "": null leaves field 2 empty and writes no file, while "" makes RunJob create
// an empty 2.txt and name it.
constexpr const char* kNoFile2 = nullptr;

// The status expected when input `field` (1 or 2) cannot be opened. `why` takes either an errno
// value such as ENOENT or a Cause such as kNotRegularFile.
runtime::Status OpenInput(int field, runtime::FileError why, std::string path) {
    return runtime::Status::OfInput(What::kOpenInput, field, why, std::move(path));
}

// Each plan takes its own engine and its own jobs: a wrong pairing does not compile.
static_assert(!std::is_constructible_v<DecidingPlan, TallyEngine&, DecidingJob>);
static_assert(!std::is_constructible_v<CountingPlan, SqliteEngine&, CountingJob>);
// The engine fits the plan here and the job alone is wrong, so the job's type is checked
// separately from the engine's.
static_assert(!std::is_constructible_v<CountingPlan, TallyEngine&, DecidingJob>);

class DedupJobTest : public testing::WorkDatabaseFixture {
  protected:
    // Runs `kind` with the given input contents (kNoFile2: field 2 left empty) into out.txt.
    JobOutcome RunJob(JobKind kind, const std::string& file1, const char* file2,
                      std::size_t file2Size = 0) {
        WriteFile(File("1.txt"), file1);
        host_.field1 = File("1.txt");
        // host_ may still hold the path of an earlier run, which a run without file 2 would
        // otherwise read.
        host_.field2.clear();
        if (file2 != nullptr) {
            // With file2Size 0 the contents end at the first NUL, as strlen counts them; a file 2
            // with a NUL inside has to pass its size.
            WriteFile(File("2.txt"),
                      std::string(file2, file2Size ? file2Size : std::strlen(file2)));
            host_.field2 = File("2.txt");
        }
        // An out.txt from an earlier run is not removed first, so its mere existence afterwards
        // does not prove that this run wrote it.
        host_.outputPath = File("out.txt");
        return RunDedupJob(engine_, host_, kind);
    }

    // A failed job: what failed, where and why; its button restored, its failure shown once.
    void ExpectFailure(const JobOutcome& outcome, JobKind kind, const runtime::Status& expected) {
        EXPECT_EQ(outcome.end, End::kFailed);
        // The engine's own message text is not compared here: the SQLite cases expect an empty one
        // and check Detail() themselves.
        EXPECT_EQ(Describe(outcome.failure), Describe(expected));
        // Exact comparison of the whole record: one end left over from an earlier run in the same
        // host_ makes it fail, as does a failure shown twice.
        EXPECT_EQ(host_.ends, std::vector<End>{End::kFailed});
        const std::vector<std::pair<JobKind, bool>> states{{kind, true}, {kind, false}};
        EXPECT_EQ(host_.buttonStates, states);
    }

    FakeHost host_;
};

// One row of the table in OutputCases. file1 and expected are std::string and can carry a NUL;
// file2 is a C string and ends at its first one.
struct JobCase {
    const char* name;
    JobKind kind;
    std::string file1;
    const char* file2;  // kNoFile2: field 2 empty
    std::string expected;
};

TEST_F(DedupJobTest, OutputCases) {
    const JobKind kMerge = JobKind::kMerge;
    const JobKind kSubtract = JobKind::kSubtract;
    // Lines come out in order of first appearance, in their first spelling, ended by CR LF
    // whatever the input used. In the subtract example file 1 holds 1, 2 and 3, so 3 and 1 drop
    // out of file 2's 3, 4, 1, 5 and leave 4, 5. Literals are split after escapes such as \x1A
    // because a hex escape swallows any hex digits that follow: "\x1A2" would be one escape. The s
    // suffix keeps the bytes after \0, which a plain literal would lose on conversion to
    // std::string.
    const JobCase cases[] = {
        {"merge example", kMerge, "1\n2\n2\n3\n", "3\n4\n1\n5\n", "1\r\n2\r\n3\r\n4\r\n5\r\n"},
        {"subtract example", kSubtract, "1\n2\n2\n3\n", "3\n4\n1\n5\n", "4\r\n5\r\n"},
        {"merge without file 2", kMerge, "1\n1\n2", kNoFile2, "1\r\n2\r\n"},
        {"empty files", kMerge, "", "", ""},
        {"007 then 7", kMerge, "007\n7\n", "0007", "007\r\n"},
        {"7 in file 1 removes 007", kSubtract, "7\n", "007\n8\n", "8\r\n"},
        {"line ends", kMerge, "1\r\n2\n3", "3\r\n4", "1\r\n2\r\n3\r\n4\r\n"},
        {"lone CR stays in the line", kMerge, "1\r2\n1\r2\n", kNoFile2, "1\r2\r\n"},
        {"NUL ends file 1 only", kMerge,
         "1\n2\0"
         "3\n"s,
         "3\n", "1\r\n2\r\n3\r\n"},
        {"Ctrl-Z ends the text", kMerge,
         "1\x1A"
         "2\n",
         "3\x1A"
         "4",
         "1\r\n3\r\n"},
        {"blanks trimmed, blank lines skipped", kMerge,
         "  12  \n12\n\xA1\xA1 12\xA1\xA1\n   \n\xA1\xA1\n\n", kNoFile2, "12\r\n"},
        {"tab-only line is content", kMerge, "\t\n\t\n", "\t", "\t\r\n"},
        {"words are de-duplicated", kMerge, "abc\nabc\n", "abc\nx\n", "abc\r\nx\r\n"},
        {"a word in file 1 removes it from file 2", kSubtract, "abc\n", "abc\ndef\nabc\n",
         "def\r\n"},
        {"words differ by bytes", kMerge, "Abc\nabc\nabc \n", kNoFile2, "Abc\r\nabc\r\n"},
        // The engine reads these as the integer 1000.
        {"engine integers", kMerge, "1000\n1e3\n+1000\n1000.0\n", kNoFile2, "1000\r\n"},
        {"tab before 7 reads as 7", kMerge, "\t7\n7\n", kNoFile2, "\t7\r\n"},
        // Beyond 64 bits, hexadecimal, fractions: no integers, compared by bytes.
        {"beyond 64 bits", kMerge,
         "9223372036854775808\n9223372036854775808\n9223372036854775807\n", kNoFile2,
         "9223372036854775808\r\n9223372036854775807\r\n"},
        {"hexadecimal is text", kMerge, "0x10\n16\n0x10\n", kNoFile2, "0x10\r\n16\r\n"},
        {"fractions", kMerge, "7.5\n7.5\n7\n", kNoFile2, "7.5\r\n7\r\n"},
        {"quotes and SQL stay literals", kMerge,
         "1'); drop table kx; --\n1'); drop table kx; --\n'\n''\n'\n;\nselect\n--\n", "select",
         "1'); drop table kx; --\r\n'\r\n''\r\n;\r\nselect\r\n--\r\n"},
        {"blob-looking line", kMerge, "X'41'\nA\nX'41'\n", kNoFile2, "X'41'\r\nA\r\n"},
        {"invalid GBK before a quote", kMerge, "\xB0'\n\xB0'\n\xFF\xFF\n\xFE\xFE\n", kNoFile2,
         "\xB0'\r\n\xFF\xFF\r\n\xFE\xFE\r\n"},
        // A lead byte takes the line feed with it; a half character at the very end is trimmed.
        {"half character", kMerge, "ab\xB0\nab\n\xD6\xD0\n\xD6\xD0\nab\xB0", kNoFile2,
         "ab\xB0\nab\r\n\xD6\xD0\r\nab\r\n"},
        {"UTF-8 mark is no part of the first line, and starts the output", kMerge,
         "\xEF\xBB\xBF"
         "1\n1\n",
         "\xEF\xBB\xBF"
         "1\n",
         "\xEF\xBB\xBF"
         "1\r\n"},
    };
    for (const auto& c : cases) {
        // The ends check below expects exactly one entry, so each case needs empty records. The
        // engine is deliberately shared: a job that did not start from empty tables would lose
        // lines already seen in an earlier case.
        host_ = FakeHost{};
        const JobOutcome outcome = RunJob(c.kind, c.file1, c.file2);
        EXPECT_EQ(outcome.end, End::kDone) << c.name << ": " << StatusMessage(outcome.failure);
        EXPECT_EQ(ReadFile(File("out.txt")), c.expected) << c.name;
        EXPECT_EQ(host_.ends, std::vector<End>{End::kDone}) << c.name;
        // The tables must outlive every job; the case with "drop table kx" in its lines shows that
        // input text is not run as SQL.
        EXPECT_TRUE(database_.TableExists("kx")) << c.name;
        EXPECT_TRUE(database_.TableExists("kt")) << c.name;
    }
}

TEST_F(DedupJobTest, FrameCallsTheHostInOrder) {
    const JobOutcome merge = RunJob(JobKind::kMerge, "1\n2\n", "2\n3\n");
    EXPECT_EQ(merge.end, End::kDone);
    EXPECT_EQ(host_.askedNames, std::vector<std::string>{kMergeDefaultName});
    const std::vector<std::pair<JobKind, bool>> mergeStates{{JobKind::kMerge, true},
                                                            {JobKind::kMerge, false}};
    EXPECT_EQ(host_.buttonStates, mergeStates);
    // A lower bound, since the number of reports is not fixed; what counts is the last one,
    // checked next.
    EXPECT_GE(host_.progressReports, 1);
    // Two lines of two bytes in each file make 4 lines and 8 bytes read. The 2 occurs in both
    // files, so 3 lines are written. The last report must have bytesRead equal to bytesTotal.
    EXPECT_EQ(host_.lastProgress.linesRead, 4u);
    EXPECT_EQ(host_.lastProgress.linesWritten, 3u);
    EXPECT_EQ(host_.lastProgress.bytesRead, 8u);
    EXPECT_EQ(host_.lastProgress.bytesTotal, 8u);

    host_ = FakeHost{};
    RunJob(JobKind::kSubtract, "1\n", "2\n");
    EXPECT_EQ(host_.askedNames, std::vector<std::string>{kSubtractDefaultName});
}

TEST_F(DedupJobTest, RunningTwiceGivesTheSameOutput) {
    RunJob(JobKind::kMerge, "5\nabc\n5\n", "abc\n6\n");
    const std::string first = ReadFile(File("out.txt"));
    // Rows surviving from the first run would make 5, abc and 6 all look like repeats, and this
    // output would be empty.
    RunJob(JobKind::kMerge, "5\nabc\n5\n", "abc\n6\n");
    EXPECT_EQ(ReadFile(File("out.txt")), first);
    // Compared with a literal as well, because two equally wrong outputs would satisfy the check
    // above.
    EXPECT_EQ(first, "5\r\nabc\r\n6\r\n");
}

TEST_F(DedupJobTest, CancelTouchesNothing) {
    WriteFile(File("out.txt"), "old");
    // The input does not exist, so a job that opened its inputs before asking for the output name
    // would fail here instead of being cancelled.
    host_.field1 = File("missing.txt");
    host_.outputPath.reset();
    const JobOutcome outcome = RunDedupJob(engine_, host_, JobKind::kMerge);
    EXPECT_EQ(outcome.end, End::kCancelled);
    EXPECT_TRUE(host_.buttonStates.empty());
    EXPECT_TRUE(host_.ends.empty());
    EXPECT_EQ(ReadFile(File("out.txt")), "old");
}

TEST_F(DedupJobTest, OutputMayBeAnInputFile) {
    WriteFile(File("1.txt"), "3\n1\n3\n");
    WriteFile(File("2.txt"), "2\n1\n");
    ::chmod(File("1.txt").c_str(), 0640);  // the replaced file keeps its mode
    host_.field1 = File("1.txt");
    host_.field2 = File("2.txt");
    // File 1 has to be read before the output takes its place: had it been emptied first, only
    // file 2's 2 and 1 would come out, not 3, 1, 2.
    host_.outputPath = File("1.txt");
    EXPECT_EQ(RunDedupJob(engine_, host_, JobKind::kMerge).end, End::kDone);
    EXPECT_EQ(ReadFile(File("1.txt")), "3\r\n1\r\n2\r\n");
    struct stat info {};
    ASSERT_EQ(::stat(File("1.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    host_ = FakeHost{};
    host_.field1 = File("1.txt");
    host_.field2 = File("2.txt");
    host_.outputPath = File("2.txt");
    // 1.txt now holds 3, 1, 2 from the merge, which covers both lines of 2.txt. An empty result
    // still replaces the file.
    EXPECT_EQ(RunDedupJob(engine_, host_, JobKind::kSubtract).end, End::kDone);
    EXPECT_EQ(ReadFile(File("2.txt")), "");
    // The exact listing also proves that no temporary file stays behind; the two vex.db entries
    // belong to the work database.
    EXPECT_EQ(FolderEntries(folder_.Path()),
              (std::vector<std::string>{"1.txt", "2.txt", "vex.db", "vex.db-journal"}));
}

TEST_F(DedupJobTest, UnopenableInputsFailWithoutOutput) {
    WriteFile(File("out.txt"), "old");
    std::filesystem::create_directory(File("folder"));
    struct Case {
        const char* name;
        JobKind kind;
        std::string field1;
        std::string field2;
        runtime::Status failure;
    };
    WriteFile(File("good.txt"), "1\n");
    // A field holding one blank counts as a path, not as an empty field, and so fails with ENOENT.
    // Both positions of a bad input are covered, and the status must name the right field.
    const Case cases[] = {
        {"missing file 1", JobKind::kMerge, File("missing.txt"), "",
         OpenInput(1, ENOENT, File("missing.txt"))},
        {"file 1 is a folder", JobKind::kMerge, File("folder"), "",
         OpenInput(1, EISDIR, File("folder"))},
        {"path of a blank", JobKind::kSubtract, " ", File("good.txt"), OpenInput(1, ENOENT, " ")},
        {"missing file 2", JobKind::kMerge, File("good.txt"), File("missing.txt"),
         OpenInput(2, ENOENT, File("missing.txt"))},
        {"file 2 is a folder", JobKind::kSubtract, File("good.txt"), File("folder"),
         OpenInput(2, EISDIR, File("folder"))},
        {"file 1 is a named pipe", JobKind::kMerge, File("pipe"), "",
         OpenInput(1, Cause::kNotRegularFile, File("pipe"))},
    };
    // The table above holds just the path, so creating the pipe here is early enough. Nothing
    // writes to it: a job that opened it with a blocking read would hang rather than fail.
    ASSERT_EQ(::mkfifo(File("pipe").c_str(), 0600), 0);
    for (const auto& c : cases) {
        host_ = FakeHost{};
        host_.field1 = c.field1;
        host_.field2 = c.field2;
        host_.outputPath = File("out.txt");
        // ExpectFailure does not know the case, so the trace adds its name to whatever fails
        // inside.
        SCOPED_TRACE(c.name);
        ExpectFailure(RunDedupJob(engine_, host_, c.kind), c.kind, c.failure);
        EXPECT_EQ(ReadFile(File("out.txt")), "old") << c.name;
    }
    EXPECT_EQ(FolderEntries(folder_.Path()),
              (std::vector<std::string>{"folder", "good.txt", "out.txt", "pipe", "vex.db",
                                        "vex.db-journal"}));
}

// Where the host takes streams (a command line), a FIFO named as an input is read as standard
// input is: once, and copied for the second reading only where the job reads it again (subtract,
// the counting jobs, merge once it spills). The bytes are those of the same lines in a file, and
// the copy is gone with the job.
TEST_F(DedupJobTest, FifoInputIsReadAsAStream) {
    std::string lines;
    // 7919 and 9001 share no factor, so each stretch of 9001 lines visits every value from 0 to
    // 9000 once. The 20000 lines therefore hold 9001 different values, each two or three times.
    for (int i = 0; i < 20000; ++i) lines += std::to_string((i * 7919) % 9001) + "\n";
    WriteFile(File("1.txt"), lines);
    // 17 also occurs among the many lines and b does not, so the two files overlap in part for
    // each kind of job.
    WriteFile(File("2.txt"), "17\nb\n");
    ASSERT_EQ(::mkfifo(File("fifo").c_str(), 0600), 0);
    // Kept apart from the fixture's folder, so that an empty listing after the job shows that the
    // stream's copy is gone.
    zorvik::testing::TempFolder scratch;
    // The many lines in field `field` (the small file in the other), from the file or the FIFO.
    const auto run = [&](auto& engine, JobKind kind, int field, bool fifo) {
        host_ = FakeHost{};
        host_.streams = true;
        host_.scratch = scratch.Path();
        const std::string many = File(fifo ? "fifo" : "1.txt");
        host_.field1 = field == 1 ? many : File("2.txt");
        host_.field2 = field == 1 ? File("2.txt") : many;
        host_.outputPath = File("out.txt");
        std::optional<zorvik::testing::FifoFeeder> feeder;
        // The job runs in this thread and a FIFO yields data only while something writes to it, so
        // the feeder has to be started before the job.
        if (fifo) feeder.emplace(many, lines);
        const JobOutcome outcome = RunDedupJob(engine, host_, kind);
        feeder.reset();
        EXPECT_EQ(outcome.end, End::kDone) << Describe(outcome.failure);
        EXPECT_TRUE(FolderEntries(scratch.Path()).empty());
        return ReadFile(File("out.txt"));
    };
    // Subtract reads field 1 once, whatever it spills: the lines tested are field 2's.
    for (const auto& [kind, field] : {std::pair{JobKind::kMerge, 1}, {JobKind::kSubtract, 2}}) {
        // The default budget keeps the keys in memory, 4096 bytes make the engine defer lines.
        // Deferred() below confirms that each budget really took its own path; without that check
        // both rounds could test the same one.
        for (const std::size_t budget : {HashEngine::kDefaultMemoryBudget, std::size_t{4096}}) {
            HashEngine hash(budget);
            // The run on the plain file supplies the expected output, so what is tested is that
            // the FIFO makes no difference.
            const std::string expected = run(hash, kind, field, false);
            EXPECT_EQ(run(hash, kind, field, true), expected) << budget;
            EXPECT_EQ(hash.Deferred(), budget == 4096);
        }
    }
    TallyEngine tally(4096);
    const std::string expected = run(tally, JobKind::kCount, 1, false);
    EXPECT_EQ(run(tally, JobKind::kCount, 1, true), expected);
    EXPECT_TRUE(tally.Spilled());
}

TEST_F(DedupJobTest, UnwritableOutputFails) {
    WriteFile(File("1.txt"), "1\n");
    host_.field1 = File("1.txt");
    host_.outputPath = File("no-such-folder/out.txt");
    ExpectFailure(RunDedupJob(engine_, host_, JobKind::kMerge), JobKind::kMerge,
                  {What::kCreateOutput, ENOENT, File("no-such-folder/out.txt")});

    // A named pipe as the output stays a pipe, and no input is read.
    ASSERT_EQ(::mkfifo(File("pipe").c_str(), 0600), 0);
    host_ = FakeHost{};
    host_.field1 = File("1.txt");
    host_.outputPath = File("pipe");
    ExpectFailure(RunDedupJob(engine_, host_, JobKind::kMerge), JobKind::kMerge,
                  {What::kCreateOutput, Cause::kNotRegularFile, File("pipe")});
    struct stat info {};
    // lstat looks at the entry itself, so a pipe swapped for a regular file or a link would be
    // noticed.
    ASSERT_EQ(::lstat(File("pipe").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));

    // Permission bits do not hold back root, for whom both jobs below would succeed.
    if (::geteuid() != 0) {
        std::filesystem::create_directory(File("locked"));
        ::chmod(File("locked").c_str(), 0555);
        host_ = FakeHost{};
        host_.field1 = File("1.txt");
        host_.outputPath = File("locked/out.txt");
        ExpectFailure(RunDedupJob(engine_, host_, JobKind::kMerge), JobKind::kMerge,
                      {What::kCreateOutput, EACCES, File("locked/out.txt")});

        // A read-only file is not replaced, although its folder is writable.
        WriteFile(File("readonly.txt"), "old");
        ::chmod(File("readonly.txt").c_str(), 0444);
        host_ = FakeHost{};
        host_.field1 = File("1.txt");
        host_.outputPath = File("readonly.txt");
        // Renaming over a file needs write permission on its folder, not on the file. A job that
        // relied on the rename to fail would replace this one, so the file's own mode has to be
        // respected.
        ExpectFailure(RunDedupJob(engine_, host_, JobKind::kMerge), JobKind::kMerge,
                      {What::kCreateOutput, EACCES, File("readonly.txt")});
        EXPECT_EQ(ReadFile(File("readonly.txt")), "old");
    }
}

TEST_F(DedupJobTest, FullDiskFailsAndKeepsTheOldOutput) {
    std::string many;
    // Every line is different, so nothing is dropped: 20000 lines of 7 digits and CR LF make
    // 180000 bytes of output, well past the 65536 allowed below.
    for (int i = 0; i < 20000; ++i) many += std::to_string(1000000 + i) + "\n";
    WriteFile(File("1.txt"), many);
    WriteFile(File("out.txt"), "old");
    host_.field1 = File("1.txt");
    host_.outputPath = File("out.txt");

    // Declared outside the block so that the limit is lifted before the checks run.
    JobOutcome outcome;
    {
        // The output grows past the limit, the work database stays well below.
        zorvik::testing::FileSizeLimit limit(64 * 1024);
        // Without the limit the job would simply succeed, and the checks below would blame the
        // wrong thing.
        ASSERT_TRUE(limit.Applied());
        outcome = RunDedupJob(engine_, host_, JobKind::kMerge);
    }

    ExpectFailure(outcome, JobKind::kMerge, {What::kWriteOutput, EFBIG, File("out.txt")});
    EXPECT_EQ(ReadFile(File("out.txt")), "old");
    EXPECT_EQ(FolderEntries(folder_.Path()),
              (std::vector<std::string>{"1.txt", "out.txt", "vex.db", "vex.db-journal"}));
}

TEST_F(DedupJobTest, EngineFailuresAreReported) {
    // An insert that the engine fails halfway through the file.
    ASSERT_TRUE(
        database_.Execute("CREATE TEMPORARY TRIGGER fail AFTER INSERT ON kx WHEN new.zd1 = 3 "
                          "BEGIN insert into missing values (1); END"));
    // 1 and 2 go in, then the row for 3 fires the trigger, whose insert names a table that does
    // not exist. A temporary trigger is seen only by the connection that created it, so this works
    // because the engine uses database_'s connection.
    const JobOutcome outcome = RunJob(JobKind::kMerge, "1\n2\n3\n4\n", kNoFile2);
    ExpectFailure(outcome, JobKind::kMerge, runtime::Status::Sqlite(SQLITE_ERROR, ""));
    EXPECT_NE(outcome.failure.Detail().find("missing"), std::string::npos)
        << outcome.failure.Detail();
    EXPECT_FALSE(std::filesystem::exists(File("out.txt")));
    // Left in place, the trigger could interfere with the second half, which is about a different
    // failure.
    ASSERT_TRUE(database_.Execute("DROP TRIGGER fail"));

    // Emptying the tables fails.
    ASSERT_TRUE(database_.Execute("DROP TABLE kt"));
    // ExpectFailure compares complete records, and host_ still holds those of the first failure.
    host_ = FakeHost{};
    const JobOutcome dropped = RunJob(JobKind::kSubtract, "1\n", "2\n");
    ExpectFailure(dropped, JobKind::kSubtract, runtime::Status::Sqlite(SQLITE_ERROR, ""));
    EXPECT_EQ(dropped.failure.Detail(), "no such table: kt");
    EXPECT_FALSE(std::filesystem::exists(File("out.txt")));
}

TEST_F(DedupJobTest, StopEndsTheJobQuietlyWithoutOutput) {
    WriteFile(File("out.txt"), "old");
    // RunJob changes only the paths in host_, so this setting survives into the job.
    host_.stopAfterCalls = 3;
    const JobOutcome outcome = RunJob(JobKind::kMerge, "1\n2\n3\n4\n", "5\n");
    EXPECT_EQ(outcome.end, End::kStopped);
    // The stop comes at the third call, when two lines have been counted; the other two lines of
    // file 1 and all of file 2 stay unread.
    EXPECT_EQ(outcome.counts.linesRead, 2u);
    EXPECT_TRUE(host_.ends.empty());
    // The window waits for a stopping job: it is not called back.
    EXPECT_EQ(host_.buttonStates.size(), 1u);
    EXPECT_EQ(ReadFile(File("out.txt")), "old");
    EXPECT_EQ(FolderEntries(folder_.Path()),
              (std::vector<std::string>{"1.txt", "2.txt", "out.txt", "vex.db", "vex.db-journal"}));
}

TEST_F(DedupJobTest, FiftyMegabyteLine) {
    const std::string longLine(50u << 20, 'a');
    // The long line appears twice, once ended by CR LF and once by LF, and must still be
    // recognised as the same line.
    const std::string file1 = "1\n" + longLine + "\r\n" + longLine + "\n";
    const JobOutcome outcome = RunJob(JobKind::kMerge, file1, kNoFile2);
    EXPECT_EQ(outcome.end, End::kDone) << StatusMessage(outcome.failure);
    const std::string out = ReadFile(File("out.txt"));
    // 3 bytes for "1" with its CR LF, 52428800 for the long line and 2 for its line end.
    EXPECT_EQ(out.size(), 3 + longLine.size() + 2);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 50 MB strings on a mismatch.
    EXPECT_TRUE(out == "1\r\n" + longLine + "\r\n");
}

// SQLite takes values of at most a set length (1 000 000 000 bytes unless built otherwise); the
// connection's limit is lowered here so that the test needs no gigabyte line.
TEST_F(DedupJobTest, LinePastSqlitesLimitNamesTheLineAndTheLimit) {
    sqlite3* handle = database_.GetHandle();
    // The limit belongs to the connection, not to the database file, so it has to be set on the
    // handle the engine works through.
    sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, 100);
    // Lines within the limit (a stored row adds a few bytes to a line) are kept and compared as
    // always.
    const std::string atLimit(90, 'a');
    JobOutcome outcome = RunJob(JobKind::kMerge, "1\n" + atLimit + "\n" + atLimit + "\n1\n", "2\n");
    EXPECT_EQ(outcome.end, End::kDone) << StatusMessage(outcome.failure);
    EXPECT_EQ(ReadFile(File("out.txt")), "1\r\n" + atLimit + "\r\n2\r\n");

    WriteFile(File("out.txt"), "old");
    for (JobKind kind : {JobKind::kMerge, JobKind::kSubtract}) {
        host_ = FakeHost{};
        // 90 + 11 makes 101 bytes, one past the limit. The blank second line is skipped as content
        // but still counted, so the long line is number 4. RunJob copies the text before the
        // temporary string behind c_str() goes away.
        outcome = RunJob(kind, "1\n", ("2\n\n3\n" + atLimit + std::string(11, 'b') + "\n").c_str());
        ExpectFailure(outcome, kind, runtime::Status::LineTooLong(100).At(2, File("2.txt"), 4));
        EXPECT_EQ(ReadFile(File("out.txt")), "old");
    }
    // File 1 of the subtract job is only inserted, never looked up.
    host_ = FakeHost{};
    // The failure must name field 1 this time, which shows that the insert path reports the line's
    // position as the lookup path does.
    outcome = RunJob(JobKind::kSubtract, std::string(101, 'c') + "\n", "2\n");
    ExpectFailure(outcome, JobKind::kSubtract,
                  runtime::Status::LineTooLong(100).At(1, File("1.txt"), 1));

    // A line within the limit whose statement text is longer than SQLite takes.
    sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, 1000);
    sqlite3_limit(handle, SQLITE_LIMIT_SQL_LENGTH, 200);
    host_ = FakeHost{};
    // A quote inside an SQL literal is written twice, so 150 of them take 300 bytes, past the 200
    // allowed. The status must therefore name 200, the limit that was hit, and not 1000.
    outcome = RunJob(JobKind::kMerge, "1\n" + std::string(150, '\'') + "\n", kNoFile2);
    ExpectFailure(outcome, JobKind::kMerge,
                  runtime::Status::LineTooLong(200).At(1, File("1.txt"), 2));
}

}  // namespace
}  // namespace zorvik::dedup
