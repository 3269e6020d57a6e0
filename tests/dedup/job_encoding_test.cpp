// The jobs on inputs of every encoding, alone and in pairs: the output's encoding, its mark and
// line ends, the conversion of other inputs' lines before they are compared, and the failures
// that name a file and a line. Every case runs through both engines, the hash engine also
// with a budget small enough to put verdicts off (a second reading).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dedup/engine/hash_engine.h"
#include "tests/dedup/job_test_support.h"

namespace zorvik::dedup {
namespace {

using namespace std::string_literals;
using runtime::TextEncoding;
using testing::FakeHost;
using testing::ReadFile;
using testing::RunDedupJob;
using testing::WriteFile;

// Runs merge and subtract jobs on small inputs given byte for byte and compares what they write in
// the same way. A table row holds the inputs, any forced encodings and the expected result; RunAll
// hands it to three engines in turn, and for each one Run writes the inputs, fills in a FakeHost
// and reads back what the job left. Two of the tests need only the checks RunAll makes itself,
// while the failure test also compares the statuses it returns. Le and Be build UTF-16 text with
// its mark in front, for inputs and expected outputs alike.
std::string Le(std::u16string_view text) {
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// High byte first: u"中" (4E2D) becomes FE FF 4E 2D, where Le gives FF FE 2D 4E.
std::string Be(std::u16string_view text) {
    std::string bytes = "\xFE\xFF";
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit >> 8));
        bytes.push_back(static_cast<char>(unit & 0xFF));
    }
    return bytes;
}

const std::string kMark8 = "\xEF\xBB\xBF";
const std::string kZhongWenGbk = "\xD6\xD0\xCE\xC4";  // 中文
const std::string kXinGbk = "\xD0\xC2";               // 新

// Rows are initialized by position, so a field added anywhere but at the end, with a default,
// shifts the values of every row.
struct EncodingJobCase {
    const char* name;
    JobKind kind;
    std::string file1;
    // An empty string would still be written as a file and named in field 2; only nullopt gives a
    // job of one input.
    std::optional<std::string> file2;  // nullopt: field 2 empty
    // The output's bytes; "(none)" when the job `fails`.
    std::string expected;
    bool fails = false;
    // Empty means the names are not compared, not that none are expected.
    std::string encodings = {};  // the progress line's names, when given
    // nullopt here and in `output` forces nothing on the job.
    std::optional<TextEncoding> input = std::nullopt;
    std::optional<TextEncoding> output = std::nullopt;
};

class JobEncodingTest : public testing::WorkDatabaseFixture {
  protected:
    struct Result {
        JobOutcome outcome;
        std::string output;
    };

    // Each run uses the same file names in the fixture's folder, so runs must follow one another.
    Result Run(LineEngine& engine, const EncodingJobCase& c) {
        WriteFile(File("1.txt"), c.file1);
        FakeHost host;
        host.field1 = File("1.txt");
        // A 2.txt from an earlier case may still lie in the folder; the job hears of it only if
        // field 2 is set.
        if (c.file2) {
            WriteFile(File("2.txt"), *c.file2);
            host.field2 = File("2.txt");
        }
        host.outputPath = File("out.txt");
        host.inputEncoding = c.input;
        host.outputEncoding = c.output;
        // Otherwise the output of the engine before could pass for that of a job that wrote
        // nothing, and a failing case would not read as "(none)".
        std::filesystem::remove(File("out.txt"));
        Result result{RunDedupJob(engine, host, c.kind), {}};
        // A missing file gets a text of its own, distinct from an empty file, so one comparison in
        // RunAll serves written and failed cases.
        result.output =
            std::filesystem::exists(File("out.txt")) ? ReadFile(File("out.txt")) : "(none)";
        return result;
    }

    // Runs `c` on each engine: the engine's name and the job's failure for each. A failing
    // case leaves no output; any other writes the expected bytes.
    std::vector<std::pair<std::string, runtime::Status>> RunAll(const EncodingJobCase& c) {
        // The hash engines are made anew for each case, while engine_ is the fixture's and goes
        // through all the cases of a test.
        HashEngine inMemory;
        HashEngine spilling(256, folder_.Path());
        LineEngine* engines[] = {&engine_, &inMemory, &spilling};
        const char* names[] = {"sqlite", "hash", "hash spilling"};
        std::vector<std::pair<std::string, runtime::Status>> failures;
        for (int e = 0; e < 3; ++e) {
            const Result result = Run(*engines[e], c);
            const std::string what = std::string(c.name) + ", " + names[e];
            // EXPECT lets the remaining engines run after a mismatch; ASSERT would not compile
            // here, as it returns without a value.
            EXPECT_EQ(result.outcome.end,
                      c.fails ? JobOutcome::End::kFailed : JobOutcome::End::kDone)
                << what << ": " << StatusMessage(result.outcome.failure);
            EXPECT_EQ(result.output, c.expected) << what;
            if (!c.encodings.empty()) {
                EXPECT_EQ(EncodingsMessage(result.outcome.counts), c.encodings) << what;
            }
            // Added for a job that succeeded too, so the result has one entry per engine, in
            // engine order.
            failures.emplace_back(names[e], result.outcome.failure);
        }
        return failures;
    }

    void Check(const EncodingJobCase& c) { RunAll(c); }
};

// In the subtract case file 1 holds 中文 and 7. From file 2, 中文 goes, 07 goes because it is the same
// integer as 7, and 新 with blanks around it repeats 新, which leaves one line, written as UTF-16LE
// with its mark like file 1.
TEST_F(JobEncodingTest, OutputCases) {
    const JobKind kMerge = JobKind::kMerge;
    const JobKind kSubtract = JobKind::kSubtract;
    // Forced GBK shows why the encoding must be known before lines are split: in E4 B8 AD 0A 31 0A
    // the lead byte AD takes the 0A after it, so the bytes are one line. Its inner 0A stays as it
    // is and only the last becomes CR LF.
    const EncodingJobCase cases[] = {
        {"UTF-8 lines end at their line feeds", kMerge, "中\n文\n中\n苹果\n香蕉\n苹果\n",
         std::nullopt, "中\r\n文\r\n苹果\r\n香蕉\r\n", false, "文件1：UTF-8　输出：UTF-8"},
        {"UTF-8 full-width and ASCII blanks trimmed", kMerge,
         "\xE3\x80\x80x \xE3\x80\x80\n x\n\xE3\x80\x80\n", std::nullopt, "x\r\n"},
        {"GBK stays byte for byte", kMerge, kZhongWenGbk + "\n\xA1\xA1" + kZhongWenGbk + "\n",
         std::nullopt, kZhongWenGbk + "\r\n", false, "文件1：GBK　输出：GBK"},
        {"UTF-8 mark on file 1 is written once; GBK file 2 converted", kMerge, kMark8 + "中文\n1\n",
         kZhongWenGbk + "\r\n" + kXinGbk + "\n", kMark8 + "中文\r\n1\r\n新\r\n", false,
         "文件1：UTF-8　文件2：GBK　输出：UTF-8"},
        {"GBK file 1; UTF-8 file 2 converted, GB18030 for what GBK lacks", kMerge,
         kZhongWenGbk + "\n", "中文\n😀\n", kZhongWenGbk + "\r\n\x94\x39\xFC\x36\r\n"},
        {"UTF-16LE file 1 against UTF-8 file 2", kSubtract, Le(u"中文\r\n7\r\n"),
         "中文\n07\n新\n 新\xE3\x80\x80\n", Le(u"新\r\n"), false,
         "文件1：UTF-16LE　文件2：UTF-8　输出：UTF-16LE"},
        {"UTF-16BE merge", kMerge, Be(u"b\r\na\r\n b\u3000\r\n"), Le(u"a\nc\n"),
         Be(u"b\r\na\r\nc\r\n")},
        // 𠂇 and 龴 in their GB18030 codes of 2005, which older encoders write, and of 2022.
        {"GBK codes of 2005 meet UTF-8; GBK written in the codes of 2022", kMerge,
         "\x95\x32\x90\x31\n\x82\x35\x90\x37\n\xFE\x51\n", "\U00020087\n\u9FB4\n",
         "\xFE\x51\r\n\xFE\x59\r\n"},
        {"UTF-8 meets GBK codes of 2005", kMerge, "\U00020087\n\u9FB4\n",
         "\xFE\x59\n\x95\x32\x90\x31\n\x82\x35\x90\x37\n", "\U00020087\r\n\u9FB4\r\n"},
        {"ASCII file 1, then GBK", kMerge, "1\n2\n", kXinGbk + "\n1\n",
         "1\r\n2\r\n" + kXinGbk + "\r\n", false, "文件1：ASCII　文件2：GBK　输出：GBK"},
        {"ASCII file 1, then UTF-16: UTF-8 output", kMerge, "a\n", Be(u"b\n中\n"),
         "a\r\nb\r\n中\r\n", false, "文件1：ASCII　文件2：UTF-16BE　输出：UTF-8"},
        {"file 1 turns GBK late; UTF-8 file 2 meets its line", kMerge,
         "1\n2\n" + kZhongWenGbk + "\n", "中文\n3\n", "1\r\n2\r\n" + kZhongWenGbk + "\r\n3\r\n"},
        {"no output encoding from ASCII inputs", kMerge, "1\n", "2\n", "1\r\n2\r\n", false,
         "文件1：ASCII　文件2：ASCII　输出：ASCII"},
        {"forced GBK reads as before", kMerge, "\xE4\xB8\xAD\n1\n", std::nullopt,
         "\xE4\xB8\xAD\n1\r\n", false, "文件1：GBK　输出：GBK", TextEncoding::kGbk},
        {"forced UTF-16BE output of ASCII", kMerge, "1\n1\n", std::nullopt, Be(u"1\r\n"), false,
         "文件1：ASCII　输出：UTF-16BE", std::nullopt, TextEncoding::kUtf16Be},
        {"forced GBK output of UTF-8", kMerge, "中文\n", std::nullopt, kZhongWenGbk + "\r\n", false,
         "", std::nullopt, TextEncoding::kGbk},
        {"forced UTF-8 output keeps file 1's mark", kMerge, kMark8 + "1\n", std::nullopt,
         kMark8 + "1\r\n", false, "", std::nullopt, TextEncoding::kUtf8},
    };
    for (const auto& c : cases) Check(c);
}

// The reader looks for the codes of 2005 a block of bytes at a time and passes over ASCII
// blocks: a code is found at every offset from a block's start, and across two blocks.
TEST_F(JobEncodingTest, GbkCodesOf2005AreFoundWhereverAsciiLeavesThem) {
    // The line feed after the padding puts the code at offsets 2 to 71 of the file.
    for (std::size_t pad = 1; pad <= 70; ++pad) {
        const std::string ascii(pad, 'a');
        // A code that was missed would not equal U+20087 from file 2, and the output would hold a
        // third line or the old bytes in place of FE 51.
        Check({"", JobKind::kMerge, ascii + "\n\x95\x32\x90\x31\n", "\U00020087\n",
               ascii + "\r\n\xFE\x51\r\n"});
        // The cases have no name, so the padding is reported here, and the first one that fails
        // ends the test.
        if (HasFailure()) {
            ADD_FAILURE() << "after " << pad << " ASCII bytes";
            return;
        }
    }
}

TEST_F(JobEncodingTest, FailuresNameTheFileAndLine) {
    using runtime::Status;
    struct Case {
        const char* name;
        std::string file1;
        std::optional<std::string> file2;
        // Built with the number of the file, its path and the line, counted from 1; the path must
        // be the one Run writes to.
        Status failure;
        std::optional<TextEncoding> output = std::nullopt;
    };
    const Case cases[] = {
        {"invalid GBK in a converted line", "中\n", "a\n\xA1\x7F\n",
         Status::InvalidBytes(TextEncoding::kGbk, TextEncoding::kUtf8).At(2, File("2.txt"), 2)},
        // The ill-formed bytes lie past the look-ahead that found UTF-8.
        {"ill-formed UTF-8 for a GBK output", kXinGbk + "\n",
         "\xE4\xB8\xAD\n" + std::string(5000, '\n') + "\xE4\xB8\n",
         Status::InvalidBytes(TextEncoding::kUtf8, TextEncoding::kGbk).At(2, File("2.txt"), 5002)},
        {"ill-formed UTF-8 for a UTF-16 output", "\xEF\xBB\xBF\xB0\n", std::nullopt,
         Status::InvalidBytes(TextEncoding::kUtf8, TextEncoding::kUtf16Le).At(1, File("1.txt"), 1),
         TextEncoding::kUtf16Le},
        {"lone surrogate", Le(u"a\n") + "\x00\xD8\n\x00"s, std::nullopt,
         Status::InvalidBytes(TextEncoding::kUtf16Le, TextEncoding::kUtf16Le)
             .At(1, File("1.txt"), 2)},
        {"odd UTF-16 file", "1\n", Le(u"a\n") + "b",
         Status::OfInput(Status::What::kReadInput, 2, runtime::FileError::Cause::kOddByteCount,
                         File("2.txt"))},
    };
    for (const Case& c : cases) {
        // RunAll checks that each engine fails and leaves no output; the loop below then checks
        // the reason.
        const EncodingJobCase job{c.name, JobKind::kMerge, c.file1, c.file2, "(none)", true,
                                  "",     std::nullopt,    c.output};
        for (const auto& [name, failure] : RunAll(job)) {
            EXPECT_EQ(testing::Describe(failure), testing::Describe(c.failure))
                << c.name << ", " << name;
            // The two encodings are compared on their own, so the check does not depend on how
            // much of them Describe puts into words.
            EXPECT_EQ(failure.From(), c.failure.From()) << c.name << ", " << name;
            EXPECT_EQ(failure.To(), c.failure.To()) << c.name << ", " << name;
        }
    }
}

}  // namespace
}  // namespace zorvik::dedup
