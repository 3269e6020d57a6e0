// The two engines side by side: for every input, the hash engine (with the default budget and
// with budgets small enough to spill, into many partitions and splits) writes exactly what the
// work tables write, for both jobs, and fails with the same message.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dedup/engine/hash_engine.h"
#include "dedup/engine/tally_engine.h"
#include "tests/dedup/job_model.h"
#include "tests/dedup/job_test_support.h"

namespace zorvik::dedup {
namespace {

using namespace std::string_literals;
using testing::FakeHost;
using testing::ReadFile;
using testing::RunDedupJob;
using testing::WriteFile;

// Lines the engines could read differently: integers in odd forms and at the 64-bit edges,
// numbers that are no integers, GBK and broken GBK, blanks of both widths, quotes and SQL.
const std::vector<std::string> kTokens = {
    "7",
    "007",
    "+7",
    "-7",
    "7.0",
    "7.",
    "0.7e1",
    "70e-1",
    "\t7",
    "7\t",
    "\v7",
    "\f7 ",
    " 7 ",
    "- 7",
    "+-7",
    "7e",
    "e7",
    ".",
    "0",
    "-0",
    "+0",
    "00",
    "-0.0",
    "0.0",
    "1e3",
    "1000",
    "+1000",
    "1000.0",
    "1E3",
    "1e+3",
    "0x10",
    "0X10",
    "16",
    "1e400",
    "-1e400",
    "1.5",
    "1.50",
    "9223372036854775807",
    "9223372036854775808",
    "-9223372036854775808",
    "-9223372036854775809",
    "18446744073709551615",
    "18446744073709551616",
    "00000000000000000000009223372036854775807",
    "9223372036854775807.0",
    "9.2233720368547758e18",
    "-9.2233720368547758e18",
    "9223372036854775806.5",
    "4611686018427387904.0",
    "1 2",
    "12abc",
    "abc",
    "Abc",
    "abc ",
    "\xD6\xD0\xCE\xC4",
    "\xD6\xD0\xCE\xC4 7",
    "\xA3\xB7",  // full-width 7
    "\xA1\xA1"
    "7"
    "\xA1\xA1",
    "\xA1\xA1\xD6\xD0",
    "\xFF\xFF",
    "\x80",
    "\xB0'",
    "ab\xB0",
    "'",
    "''",
    "1'); drop table kx; --",
    "select",
    "NULL",
    "null",
    "X'41'",
    "A",
    "x'37'",
    "\"7\"",
    "7;",
    "--",
    "%",
    "_",
    "\\",
    "\r7",
    "7\r8",
    "\x01",
    "\x7F",
    "a,7",
    "b,007",
    "7,a",
    "\"a,b\",7",
    "\"a,b\" ,x",
    "x,\"q\"\"t\"",
    "y,\"q\"\"t\",1",
    "\"open,7",
    "a 7 b",
    "b\xA1\xA1"
    "7",
    "ID=12 x",
    "id=012",
    "Straße",
    "STRASSE",
    "\xD6\xD0,\xCE\xC4",
};

// The comparisons every input runs with, besides the default.
std::vector<std::pair<std::string, LineComparison>> Comparisons() {
    std::vector<std::pair<std::string, LineComparison>> comparisons;
    LineComparison exact;
    exact.exact = true;
    comparisons.emplace_back("exact", exact);
    LineComparison ignoreCase;
    ignoreCase.ignoreCase = true;
    comparisons.emplace_back("ignoring case", ignoreCase);
    LineComparison blanks;
    blanks.by = LineComparison::By::kFields;
    blanks.fields = {{2, 2}};
    comparisons.emplace_back("column 2 of blanks", blanks);
    LineComparison csv;
    csv.by = LineComparison::By::kFields;
    csv.fields = {{1, 1}};
    csv.csv = true;
    comparisons.emplace_back("CSV column 1", csv);
    LineComparison columns = csv;
    columns.fields = {{2, 2}, {1, 1}};
    columns.csv = false;
    columns.separator = ",";
    columns.exact = true;
    columns.ignoreCase = true;
    comparisons.emplace_back("columns 2 and 1 exactly, ignoring case", columns);
    LineComparison pattern;
    pattern.by = LineComparison::By::kPattern;
    pattern.pattern = "(?i)id=(\\d+)|^(\\d)";
    comparisons.emplace_back("a pattern", pattern);
    return comparisons;
}

// A file of `lines` lines drawn from the tokens and from phone-like numbers, with random
// blanks around them and random line ends (LF, CR LF, a lone CR, none at the end).
std::string Generate(std::mt19937& random, int lines, int numbers) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        const std::uint32_t pick = random();
        if (pick % 4 == 0) text += pick % 3 == 0 ? "\xA1\xA1" : " ";
        if (pick % 7 < 5 && numbers > 0) {
            text += std::to_string(13000000000ULL + random() % numbers);
            if (pick % 11 == 0) text += ".0";
        } else {
            text += kTokens[random() % kTokens.size()];
        }
        if (pick % 5 == 0) text += " ";
        const std::uint32_t end = (pick >> 8) % 10;
        text += end < 6 ? "\n" : end < 9 ? "\r\n" : "\r";
    }
    if (!text.empty() && random() % 2 == 0) text.pop_back();
    return text;
}

struct Input {
    std::string name;
    std::string file1;
    std::string file2;
    enum { kFile, kNone, kMissing } field2 = kFile;
};

std::vector<Input> Inputs() {
    std::vector<Input> inputs = {
        {"every token, both files", "", ""},
        {"empty files", "", ""},
        {"empty file 1", "", "7\n7\nabc\n"},
        {"no file 2", "1\n1\n007\n+7\nx\n", "", Input::kNone},
        {"missing file 2", "1\n2\n", "", Input::kMissing},
        {"NUL ends the text",
         "1\n2\0"
         "3\n"s,
         "3\n\0"
         "4\n"s},
        {"Ctrl-Z ends the text",
         "1\x1A"
         "2\n",
         "\xB0\x1A"
         "2\n3\x1A"
         "4"},
        {"lead byte takes the line end", "ab\xB0\nab\n\xB0\r\n\xB0\r", "ab\xB0\n"},
        {"blank lines", "\n\r\n \n\xA1\xA1\n\t\n", "\t\n \t \n"},
        {"width, case and invisible characters in GBK",
         "\xA3\xC1\xA3\xC2\xA3\xC3\nabc\n\xA3\xB0\xA3\xB0\xA3\xB7\n7\na\x81\x36\xA4\x37"
         "b\n",
         "ABC\n\xA3\xB7\nab\n\x81\x36\xA4\x37\n\x81\x36\xAB\x36\n\xA3\xD8\nx\n"},
    };
    for (const std::string& token : kTokens) {
        inputs[0].file1 += token + "\n";
        inputs[0].file2 += token + "\r\n";
    }
    std::mt19937 random(20240601);
    for (int i = 0; i < 6; ++i) {
        inputs.push_back({"generated " + std::to_string(i), Generate(random, 300, 100),
                          Generate(random, 300, 100)});
    }
    inputs.push_back(
        {"generated, many keys", Generate(random, 6000, 9000), Generate(random, 6000, 9000)});
    return inputs;
}

class EngineDifferentialTest : public testing::WorkDatabaseFixture {
  protected:
    struct Result {
        JobOutcome::End end;
        std::string failure;  // Describe()d
        std::string output;
        std::string removed;
        std::uint64_t keyless = 0;
    };

    void Prepare(const Input& input) {
        WriteFile(File("1.txt"), input.file1);
        WriteFile(File("2.txt"), input.file2);
        std::filesystem::remove(File("missing.txt"));
        field2_ = input.field2 == Input::kFile      ? File("2.txt")
                  : input.field2 == Input::kMissing ? File("missing.txt")
                                                    : "";
    }

    template <typename Engine>
    Result Run(Engine& engine, JobKind kind) {
        std::filesystem::remove(File("out.txt"));
        FakeHost host;
        host.field1 = File("1.txt");
        host.field2 = field2_;
        host.outputPath = File("out.txt");
        host.fold = fold_;
        host.comparison = comparison_;
        host.removedPath = File("removed.txt");
        std::filesystem::remove(File("removed.txt"));
        const JobOutcome outcome = RunDedupJob(engine, host, kind);
        const auto read = [&](const char* name) {
            return std::filesystem::exists(File(name)) ? ReadFile(File(name)) : "(none)";
        };
        return {outcome.end, testing::Describe(outcome.failure), read("out.txt"),
                read("removed.txt"), outcome.counts.keylessLines};
    }

    // Both jobs over every input, with and without folding and with every comparison: each hash
    // engine against the work tables, the lines set aside too.
    void ExpectSameResults(const std::vector<std::size_t>& budgets) {
        std::vector<std::pair<std::string, LineComparison>> variants = Comparisons();
        variants.emplace_back("", LineComparison());
        variants.emplace_back("folded", LineComparison());
        variants.emplace_back("folded, column 2 of blanks", variants[2].second);
        for (const Input& input : Inputs()) {
            Prepare(input);
            for (const JobKind kind : {JobKind::kMerge, JobKind::kSubtract}) {
                for (const auto& [name, comparison] : variants) {
                    fold_ = name.starts_with("folded");
                    comparison_ = comparison;
                    const Result expected = Run(engine_, kind);
                    for (const std::size_t budget : budgets) {
                        HashEngine hash(budget);
                        const Result actual = Run(hash, kind);
                        const std::string what =
                            input.name + (kind == JobKind::kMerge ? ", merge" : ", subtract") +
                            ", budget " + std::to_string(budget) + ", " + name;
                        EXPECT_EQ(actual.end, expected.end) << what;
                        EXPECT_EQ(actual.failure, expected.failure) << what;
                        EXPECT_TRUE(actual.output == expected.output) << what;
                        EXPECT_TRUE(actual.removed == expected.removed) << what;
                        EXPECT_EQ(actual.keyless, expected.keyless) << what;
                    }
                }
            }
        }
        fold_ = false;
        comparison_ = {};
    }

    std::string field2_;
    bool fold_ = false;
    LineComparison comparison_;
};

// The model's answer for the contents of the job's inputs.
std::string ModelOutput(testing::JobModel& model, const Input& input, JobKind kind) {
    std::vector<std::string> files{input.file1};
    const bool pairJob = kind == JobKind::kSubtract || kind == JobKind::kCommon;
    if (input.field2 == Input::kFile || pairJob) files.push_back(input.file2);
    return model.Run(kind, files);
}

// The work tables and the model agree on merge and subtract; the counting jobs of the hash
// engine, in memory and spilling, give the model's answer.
TEST_F(EngineDifferentialTest, ModelAgrees) {
    testing::JobModel model;
    for (const Input& input : Inputs()) {
        if (input.field2 == Input::kMissing) continue;  // a failure, no output to compare
        Prepare(input);
        for (const JobKind kind : {JobKind::kMerge, JobKind::kSubtract}) {
            // Without field 2, subtract fails: there is no file to subtract from.
            if (kind == JobKind::kSubtract && input.field2 == Input::kNone) continue;
            EXPECT_TRUE(Run(engine_, kind).output == ModelOutput(model, input, kind))
                << input.name << ", job " << static_cast<int>(kind);
        }
        for (const JobKind kind :
             {JobKind::kCount, JobKind::kRepeated, JobKind::kUnique, JobKind::kCommon}) {
            if (kind == JobKind::kCommon && input.field2 == Input::kNone) continue;
            const std::string expected = ModelOutput(model, input, kind);
            for (const std::size_t budget :
                 {TallyEngine::kDefaultMemoryBudget, std::size_t{16384}}) {
                TallyEngine tally(budget, folder_.Path().string());
                const Result actual = Run(tally, kind);
                EXPECT_EQ(actual.end, JobOutcome::End::kDone) << input.name;
                EXPECT_TRUE(actual.output == expected)
                    << input.name << ", job " << static_cast<int>(kind) << ", budget " << budget;
            }
        }
    }
}

TEST_F(EngineDifferentialTest, SameOutputInMemory) {
    ExpectSameResults({HashEngine::kDefaultMemoryBudget});
}

// 256 bytes hold a dozen keys: nearly every line is deferred, and the 64 partitions of the
// larger inputs are split again. 4 KiB spills later, after some verdicts were given at once.
TEST_F(EngineDifferentialTest, SameOutputWhenSpilling) {
    ExpectSameResults({256, 4096});
}

}  // namespace
}  // namespace zorvik::dedup
