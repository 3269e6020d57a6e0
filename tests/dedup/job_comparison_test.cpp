// Lines compared the user's way: by fields, CSV columns or a pattern, exactly, without case, the
// last copy kept, the lines not written set aside, LF line ends. Every case runs on every engine
// that can run its job (the work tables, the hash engine in memory and spilling, the tally engine
// in memory and spilling) and must give the same bytes, the same lines set aside and the same
// count of lines without the key.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dedup/engine/hash_engine.h"
#include "dedup/engine/tally_engine.h"
#include "dedup/job/counting_plan.h"
#include "dedup/job/deciding_plan.h"
#include "tests/dedup/job_test_support.h"

namespace zorvik::dedup {
namespace {

using testing::FakeHost;
using testing::ReadFile;
using testing::WriteFile;
using By = LineComparison::By;

// Builds a comparison by columns, counted from 1: "2" with a comma takes 007 from "a,007", and
// "3,1-2" takes column 3 and then columns 1 to 2. An empty separator means runs of blanks, or
// commas when csv is set. The list has to parse, as its value is taken without asking first.
LineComparison Fields(const char* fields, std::string separator = {}, bool csv = false) {
    LineComparison comparison;
    comparison.by = By::kFields;
    comparison.fields = LineComparison::ParseFields(fields).value();
    comparison.separator = std::move(separator);
    comparison.csv = csv;
    return comparison;
}

// Builds a comparison by a regular expression. The key is the first group if there is one, so
// "id=(\d+)" takes 7 from "a id=7 x", and the whole match otherwise. The pattern is stored
// unparsed, so an invalid one gets as far as the job.
LineComparison Pattern(std::string pattern) {
    LineComparison comparison;
    comparison.by = By::kPattern;
    comparison.pattern = std::move(pattern);
    return comparison;
}

// Sets one flag on a copy and keeps the rest, so it can wrap Fields or Pattern; without an
// argument it compares whole lines.
LineComparison Exact(LineComparison comparison = {}) {
    comparison.exact = true;
    return comparison;
}

// Wraps another comparison as Exact does. The flag leaves the integer rule on: 7 and 007 remain
// equal while X and x become so.
LineComparison IgnoreCase(LineComparison comparison = {}) {
    comparison.ignoreCase = true;
    return comparison;
}

// Gives the bytes of a UTF-16 file: the byte order mark FF FE, then each unit with its low byte
// first, so the full-width comma U+FF0C becomes 0C FF. Line ends are taken from the text as given,
// so an expected output has to spell out its \r\n.
std::string Utf16Le(std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// One job with its input and the bytes it must give. The table fills the members by position and
// leaves out trailing ones, so a new member belongs at the end with a default.
struct CompareCase {
    const char* name;
    JobKind kind;
    LineComparison comparison;
    std::string file1;
    std::string file2;  // empty: field 2 empty
    std::string expected;
    // Without a value the job gets no path for removed lines and they are not checked; an empty
    // string would demand that none were set aside.
    std::optional<std::string> removed = std::nullopt;
    // Lines in which the comparison finds no key. An empty key is still a key: by column 2, "z,"
    // has one and "x" does not.
    std::uint64_t keyless = 0;
    // Takes the place of kind when the job is chosen, and so sends the case to the tally engine.
    bool keepLast = false;
    bool fold = false;
    bool lf = false;
};

// Some literals are split in two because a hex escape swallows every hex digit after it: "\xD0A"
// would be a single escape, not a byte and a letter. In the case of the separator byte inside a
// character, \x81| is one GBK character, so "\x81||a" splits after it into that character and a,
// and "b|a" then has the same key.
const CompareCase kCases[] = {
    {"the default: trimmed, blank lines skipped, integers by value",
     JobKind::kMerge,
     {},
     " a\n\na\n007\n7\n",
     "",
     "a\r\n007\r\n",
     "a\r\n7\r\n"},
    {"exact: blanks kept, a blank line kept once, no integer rule", JobKind::kMerge, Exact(),
     " a\n\na\n a\n\n007\n7\n 7\n", "", " a\r\n\r\na\r\n007\r\n7\r\n 7\r\n", " a\r\n\r\n"},
    {"ignore case: full folding, width kept", JobKind::kMerge, IgnoreCase(),
     "Straße\nSTRASSE\nABC\nabc\n\uFF21\uFF22\n\uFF41\uFF42\nab\n", "",
     "Straße\r\nABC\r\n\uFF21\uFF22\r\nab\r\n", "STRASSE\r\nabc\r\n\uFF41\uFF42\r\n"},
    {"ignore case in GBK, full-width letters through ICU", JobKind::kMerge, IgnoreCase(),
     "ABC\nabc\n\xA3\xC1\n\xA3\xE1\n\xD6\xD0"
     "A\n\xD6\xD0"
     "a\n",
     "",
     "ABC\r\n\xA3\xC1\r\n\xD6\xD0"
     "A\r\n",
     "abc\r\n\xA3\xE1\r\n\xD6\xD0"
     "a\r\n"},
    {"ignore case with the integer rule", JobKind::kMerge, IgnoreCase(), "7\n007\nX\nx\n", "",
     "7\r\nX\r\n", "007\r\nx\r\n"},
    {"a column: trimmed, integers by value, lines without it by the whole line", JobKind::kMerge,
     Fields("2", ","),
     "张三,13812345678\n张三 ,13812345678\n李四, 13812345678\n王五\n王五\n李四,139\n"
     "a,007\nb,7\n",
     "", "张三,13812345678\r\n王五\r\n李四,139\r\na,007\r\n",
     "张三 ,13812345678\r\n李四, 13812345678\r\n王五\r\nb,7\r\n", 2},
    {"a line without the key never equals one with it", JobKind::kMerge, Fields("2", ","),
     "x\ny,x\nz,\nw,\n,\n", "", "x\r\ny,x\r\nz,\r\n", "w,\r\n,\r\n", 1},
    {"columns split at runs of blanks, full-width ones too", JobKind::kMerge, Fields("2"),
     "a 1\nb   1\nc\u30001\n  d 2 \ne\n", "", "a 1\r\nd 2\r\ne\r\n", "b   1\r\nc\u30001\r\n", 1},
    {"several columns and a span", JobKind::kMerge, Fields("3,1-2"), "a b c\nb a c\na b c d\na b\n",
     "", "a b c\r\nb a c\r\na b\r\n", "a b c d\r\n", 1},
    {"a column compared exactly", JobKind::kMerge, Exact(Fields("2", "\t")),
     "a\t7\nb\t007\nc\t 7\nd\t7\n", "", "a\t7\r\nb\t007\r\nc\t 7\r\n", "d\t7\r\n"},
    {"a column without case", JobKind::kMerge, IgnoreCase(Fields("1", ";")), "ABC;1\nabc;2\n", "",
     "ABC;1\r\n", "abc;2\r\n"},
    {"CSV fields holding separators and quotes", JobKind::kMerge, Fields("2", "", true),
     "\"a,b\",1\n\"a,b\",2\nx,\"q\"\"t\"\ny,\"q\"\"t\"\nz,\"q\"\"t\" \nw,\"open,\n", "",
     "\"a,b\",1\r\n\"a,b\",2\r\nx,\"q\"\"t\"\r\nw,\"open,\r\n", "y,\"q\"\"t\"\r\nz,\"q\"\"t\"\r\n"},
    {"CSV by the quoted column", JobKind::kMerge, Fields("1", "", true),
     "\"a,b\",1\na\n\"a,b\" ,3\n\"a\",4\n", "", "\"a,b\",1\r\na\r\n", "\"a,b\" ,3\r\n\"a\",4\r\n"},
    {"a GBK CSV", JobKind::kMerge, Fields("2", "", true),
     "\xD5\xC5\xC8\xFD,\"\xB1\xB1\xBE\xA9,\xBA\xA3\xB5\xED\"\n"
     "\xC0\xEE\xCB\xC4,\"\xB1\xB1\xBE\xA9,\xBA\xA3\xB5\xED\"\n",
     "", "\xD5\xC5\xC8\xFD,\"\xB1\xB1\xBE\xA9,\xBA\xA3\xB5\xED\"\r\n",
     "\xC0\xEE\xCB\xC4,\"\xB1\xB1\xBE\xA9,\xBA\xA3\xB5\xED\"\r\n"},
    {"GBK split by whole characters: a separator byte inside one is none", JobKind::kMerge,
     Fields("2", "|"), "\x81||a\nb|a\nc|\x81|\n", "", "\x81||a\r\nc|\x81|\r\n", "b|a\r\n"},
    {"GBK with a full-width separator", JobKind::kMerge, Fields("2", "\uFF0C"),
     "\xD5\xC5\xC8\xFD\xA3\xAC"
     "1\n\xC0\xEE\xCB\xC4\xA3\xAC"
     "1\n\xA3\xAC\n",
     "",
     "\xD5\xC5\xC8\xFD\xA3\xAC"
     "1\r\n\xA3\xAC\r\n",
     "\xC0\xEE\xCB\xC4\xA3\xAC"
     "1\r\n"},
    {"UTF-16 with a full-width separator", JobKind::kMerge, Fields("2", "\uFF0C"),
     Utf16Le(u"甲，1\n乙， 1\n丙，2\n"), "", Utf16Le(u"甲，1\r\n丙，2\r\n"),
     Utf16Le(u"乙， 1\r\n")},
    {"a pattern's group, integers by value", JobKind::kMerge, Pattern("id=(\\d+)"),
     "a id=7 x\nb id=007\nc id=8\nno id\nno id\n", "", "a id=7 x\r\nc id=8\r\nno id\r\n",
     "b id=007\r\nno id\r\n", 2},
    {"a pattern's whole match, Unicode over GBK lines", JobKind::kMerge, Pattern("\\p{Han}+"),
     "12\xD2\xBB\xBA\xC5\n34\xD2\xBB\xBA\xC5\n5\xB6\xFE\n", "",
     "12\xD2\xBB\xBA\xC5\r\n5\xB6\xFE\r\n", "34\xD2\xBB\xBA\xC5\r\n"},
    {"a pattern whose group did not take part is an empty key", JobKind::kMerge, Pattern("x(y)?"),
     "ax\nbx\naxy\n", "", "ax\r\naxy\r\n", "bx\r\n"},
    {"subtract by a column", JobKind::kSubtract, Fields("1", ","), "a,1\nb,2\n",
     "a,9\nc,1\nc,2\nb\n", "c,1\r\n", "a,9\r\nc,2\r\nb\r\n"},
    {"keep the last copy at its place",
     JobKind::kMerge,
     {},
     "a\nb\na\nc\nb\n",
     "",
     "a\r\nc\r\nb\r\n",
     "a\r\nb\r\n",
     0,
     true},
    {"keep the last copy by a column, over two files", JobKind::kMerge, Fields("2", ","),
     "x,1\ny,2\n", "z,1\nw,3\n", "y,2\r\nz,1\r\nw,3\r\n", "x,1\r\n", 0, true},
    {"unique sets every copy of a repeated line aside",
     JobKind::kUnique,
     {},
     "a\nb\na\nc\n",
     "",
     "b\r\nc\r\n",
     "a\r\na\r\n"},
    {"repeated sets aside the lines it does not write",
     JobKind::kRepeated,
     {},
     "a\nb\na\nc\na\n",
     "",
     "a\r\n",
     "b\r\na\r\nc\r\na\r\n"},
    {"common sets aside the lines of file 2 it drops",
     JobKind::kCommon,
     {},
     "a\nb\n",
     "b\nc\nb\na\n",
     "b\r\na\r\n",
     "c\r\nb\r\n"},
    {"common by a pattern, without case", JobKind::kCommon, IgnoreCase(Pattern("^(\\w+)")),
     "Apple pie\nbanana\n", "APPLE tart\ncherry\n", "APPLE tart\r\n", "cherry\r\n"},
    {"count by a column", JobKind::kCount, Fields("2", ","), "a,1\nb,1\nc\n", "",
     "2\ta,1\r\n1\tc\r\n", std::nullopt, 1},
    {"folding widens a column's comparison", JobKind::kMerge, Fields("2", ","),
     "a,\uFF21\uFF22\nb,ab\nc,\uFF10\uFF17\nd,7\n", "", "a,\uFF21\uFF22\r\nc,\uFF10\uFF17\r\n",
     "b,ab\r\nd,7\r\n", 0, false, true},
    {"LF line ends",
     JobKind::kMerge,
     {},
     "a\na\r\nb\n",
     "",
     "a\nb\n",
     "a\n",
     0,
     false,
     false,
     true},
};

// Run carries out one case on one engine and collects what it left on disk; Expect compares that
// with the table. The files of all cases share one folder and the same few names.
class JobComparisonTest : public testing::WorkDatabaseFixture {
  protected:
    // A file that was not written and one that is empty both give an empty string here.
    struct Result {
        JobOutcome outcome;
        std::string output;
        std::string removed;
    };

    // The engine's type picks the plan at compile time, as the tally engine goes with a
    // CountingPlan and the others with a DecidingPlan.
    template <typename Engine>
    Result Run(const CompareCase& c, Engine& engine) {
        WriteFile(File("1.txt"), c.file1);
        FakeHost host;
        host.field1 = File("1.txt");
        // With field 2 left empty the job reads one file, even if an earlier case has left a 2.txt
        // in the folder.
        if (!c.file2.empty()) {
            WriteFile(File("2.txt"), c.file2);
            host.field2 = File("2.txt");
        }
        host.outputPath = File("out.txt");
        host.comparison = c.comparison;
        host.fold = c.fold;
        // Smaller than some of the lines, such as the 18 bytes of "张三,13812345678" in UTF-8, so
        // that even these short inputs do not fit in one buffer.
        host.bufferBytes = 16;
        if (c.removed) host.removedPath = File("removed.txt");
        if (c.lf) host.lineEnding = JobSettings::LineEnding::kLf;
        // Without this, a job that wrote nothing would be judged by the files of the run before
        // it, which may well hold the right bytes, since each case runs on several engines.
        // Removing a file that is not there is no error.
        std::filesystem::remove(File("out.txt"));
        std::filesystem::remove(File("removed.txt"));
        // Taken only now, when every field of the host has been set.
        const JobSettings settings = host.Settings();
        Result result;
        if constexpr (std::is_same_v<Engine, TallyEngine>) {
            // CountingJobOf is dereferenced unchecked, so without keepLast the kind has to be one
            // that counts. The choice of engines in the test below keeps to that.
            const CountingJob job = c.keepLast ? CountingJob::kKeepLast : *CountingJobOf(c.kind);
            CountingPlan plan(engine, job);
            result.outcome = DedupJob(plan, settings, host).Run();
        } else {
            // Likewise unchecked: only a merge or a subtract without keepLast comes here.
            DecidingPlan plan(engine, *DecidingJobOf(c.kind));
            result.outcome = DedupJob(plan, settings, host).Run();
        }
        if (std::filesystem::exists(File("out.txt"))) result.output = ReadFile(File("out.txt"));
        if (std::filesystem::exists(File("removed.txt"))) {
            result.removed = ReadFile(File("removed.txt"));
        }
        return result;
    }

    // Every message names the case and the engine, since one test runs them all.
    template <typename Engine>
    void Expect(const CompareCase& c, Engine& engine, const char* engineName) {
        const Result result = Run(c, engine);
        const std::string what = std::string(c.name) + ", " + engineName;
        // A failed assertion leaves only this function, so the remaining engines and cases still
        // run.
        ASSERT_EQ(result.outcome.end, JobOutcome::End::kDone)
            << what << ": " << StatusMessage(result.outcome.failure);
        EXPECT_EQ(result.output, c.expected) << what;
        if (c.removed) {
            EXPECT_EQ(result.removed, *c.removed) << what;
            // Each removed line ends in one '\n', so counting that byte counts the lines. In
            // UTF-16 the byte 0A can also be half of another character, as in U+4E0A, so those
            // cases are left out of the count.
            if (!c.removed->starts_with("\xFF\xFE")) {
                EXPECT_EQ(result.outcome.counts.linesRemoved,
                          static_cast<std::uint64_t>(std::ranges::count(*c.removed, '\n')))
                    << what;
            }
        }
        // Checked for every case, so the default of 0 also asserts that no line was wrongly taken
        // to lack its key.
        EXPECT_EQ(result.outcome.counts.keylessLines, c.keyless) << what;
    }
};

TEST_F(JobComparisonTest, EveryEngineGivesTheSameBytes) {
    for (const CompareCase& c : kCases) {
        // A merge that keeps the first copy can settle a line as soon as it is read. Keeping the
        // last copy cannot: in a, b, a, c, b the fate of the first a is known only at the third
        // line.
        const bool counting =
            c.keepLast || (c.kind != JobKind::kMerge && c.kind != JobKind::kSubtract);
        if (counting) {
            TallyEngine inMemory(TallyEngine::kDefaultMemoryBudget, folder_.Path());
            // A budget of 512 bytes makes the engine spill to the folder even on inputs this
            // small. Both engines are new for each case, so no key is carried over.
            TallyEngine spilling(512, folder_.Path());
            Expect(c, inMemory, "tally");
            Expect(c, spilling, "tally spilling");
        } else {
            HashEngine inMemory;
            HashEngine spilling(256, folder_.Path());
            // The fixture's one engine serves all these cases, unlike the hash engines. Keys such
            // as a and 7 come back in many of them, so a job must not see those of the job before
            // it.
            Expect(c, engine_, "sqlite");
            Expect(c, inMemory, "hash");
            Expect(c, spilling, "hash spilling");
        }
    }
}

// A failure leaves neither the output nor the removed lines.
TEST_F(JobComparisonTest, RemovedLinesOnlyWithTheOutput) {
    // The second a is a line to set aside, so the job has both something to write and something to
    // remove before it comes to file 2.
    WriteFile(File("1.txt"), "a\na\n");
    FakeHost host;
    host.field1 = File("1.txt");
    // This file is never created, so the job fails on its second input after a sound first one.
    host.field2 = File("missing.txt");
    host.outputPath = File("out.txt");
    host.removedPath = File("removed.txt");
    HashEngine hash;
    const JobOutcome outcome = testing::RunDedupJob(hash, host, JobKind::kMerge);
    EXPECT_EQ(outcome.end, JobOutcome::End::kFailed);
    // Both paths have to be free, as a list of removed lines without its output would describe a
    // result that does not exist.
    EXPECT_FALSE(std::filesystem::exists(File("out.txt")));
    EXPECT_FALSE(std::filesystem::exists(File("removed.txt")));
}

// A pattern the window let through fails the job with RE2's reason, before any output.
TEST_F(JobComparisonTest, InvalidPatternFailsTheJob) {
    WriteFile(File("1.txt"), "a\n");
    FakeHost host;
    host.field1 = File("1.txt");
    host.outputPath = File("out.txt");
    // The group is never closed, so the expression cannot be compiled.
    host.comparison = Pattern("(a");
    HashEngine hash;
    const JobOutcome outcome = testing::RunDedupJob(hash, host, JobKind::kMerge);
    ASSERT_EQ(outcome.end, JobOutcome::End::kFailed);
    // Only the program's own prefix is compared; the reason after it is RE2's wording and may
    // change with the library.
    EXPECT_TRUE(StatusMessage(outcome.failure).starts_with("正则表达式无效："))
        << StatusMessage(outcome.failure);
    EXPECT_FALSE(std::filesystem::exists(File("out.txt")));
}

}  // namespace
}  // namespace zorvik::dedup
