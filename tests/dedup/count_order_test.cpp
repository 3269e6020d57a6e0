// The count job in count order (most frequent first, ties in first-seen order) and its top N,
// through the real frame, TallyEngine and CountSort: fixtures, the same bytes as the first-seen
// output sorted stably by count, whether the tallies and the sort stay in memory or spill; and
// the summary the job gathers for the window.
#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dedup/engine/tally_engine.h"
#include "tests/dedup/job_model.h"
#include "tests/dedup/job_test_support.h"

namespace zorvik::dedup {
namespace {

using testing::FakeHost;
using testing::FolderEntries;
using testing::ReadFile;
using testing::WriteFile;
using End = JobOutcome::End;

class CountOrderTest : public ::testing::Test {
  protected:
    // Runs count in count order over `file1` (and `file2` when not empty) into out.txt: the
    // output, or "(none)". `sortBytes`: the sort's memory.
    std::string Run(TallyEngine& engine, const std::string& file1, const std::string& file2,
                    std::uint64_t top, std::size_t sortBytes = 1 << 20, bool fold = false) {
        WriteFile(folder_.File("1.txt"), file1);
        FakeHost host;
        host.field1 = folder_.File("1.txt");
        if (!file2.empty()) {
            WriteFile(folder_.File("2.txt"), file2);
            host.field2 = folder_.File("2.txt");
        }
        host.outputPath = folder_.File("out.txt");
        host.fold = fold;
        host.bufferBytes = 64;
        std::filesystem::remove(folder_.File("out.txt"));
        const JobSettings settings = host.Settings();
        CountingPlan plan(engine, CountingJob::kCount);
        plan.SortByCount(top, sortBytes, sort_.Path().string());
        outcome_ = DedupJob(plan, settings, host).Run();
        return std::filesystem::exists(folder_.File("out.txt")) ? ReadFile(folder_.File("out.txt"))
                                                                : "(none)";
    }

    zorvik::testing::TempFolder folder_;
    zorvik::testing::TempFolder spill_;
    zorvik::testing::TempFolder sort_;
    JobOutcome outcome_;
};

// The model's count output, sorted stably by count (most first) and cut after `top` lines.
std::string ModelOrder(const std::string& counted, std::uint64_t top) {
    std::vector<std::pair<std::uint64_t, std::string>> lines;
    std::size_t at = 0;
    while (at < counted.size()) {
        const std::size_t end = counted.find("\r\n", at);
        const std::string line = counted.substr(at, end - at);
        lines.emplace_back(std::stoull(line), line);
        at = end + 2;
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    if (top != 0 && lines.size() > top) lines.resize(top);
    std::string out;
    for (const auto& [count, line] : lines) out += line + "\r\n";
    return out;
}

TEST_F(CountOrderTest, Fixtures) {
    struct Case {
        const char* name;
        std::string file1;
        std::string file2;
        std::uint64_t top;
        bool fold;
        std::string expected;
    };
    const Case cases[] = {
        {"most frequent first", "a\nb\nb\nc\nc\nc\n", "", 0, false, "3\tc\r\n2\tb\r\n1\ta\r\n"},
        {"ties in first-seen order", "x\ny\nz\nz\ny\nx\nw\n", "", 0, false,
         "2\tx\r\n2\ty\r\n2\tz\r\n1\tw\r\n"},
        {"across files", "b\na\n", "a\nc\nb\nc\n", 0, false, "2\tb\r\n2\ta\r\n2\tc\r\n"},
        {"integers by value, first form written", "7\n8\n007\n+7\n8.0\n", "", 0, false,
         "3\t7\r\n2\t8\r\n"},
        {"folded: width and case", "abc\nＡＢＣ\nx\nAbc\nX\n", "", 0, true, "3\tabc\r\n2\tx\r\n"},
        {"top 2", "a\nb\nb\nc\nc\nc\nd\nd\n", "", 2, false, "3\tc\r\n2\tb\r\n"},
        {"top cuts among ties by first sight", "p\nq\nr\nq\np\nr\n", "", 2, false,
         "2\tp\r\n2\tq\r\n"},
        {"top past the distinct lines", "a\na\nb\n", "", 10, false, "2\ta\r\n1\tb\r\n"},
        {"empty input", "", "", 0, false, ""},
        {"empty input, top", "\n  \n", "", 3, false, ""},
    };
    testing::JobModel model;
    for (const Case& c : cases) {
        TallyEngine engine(TallyEngine::kDefaultMemoryBudget, spill_.Path());
        EXPECT_EQ(Run(engine, c.file1, c.file2, c.top, 1 << 20, c.fold), c.expected) << c.name;
        EXPECT_EQ(outcome_.end, End::kDone) << c.name << ": " << StatusMessage(outcome_.failure);
        if (c.fold) continue;  // the model does not fold
        std::vector<std::string> files{c.file1};
        if (!c.file2.empty()) files.push_back(c.file2);
        EXPECT_EQ(ModelOrder(model.Run(JobKind::kCount, files), c.top), c.expected) << c.name;
    }
}

std::string Generate(std::mt19937& random, int lines, int keys) {
    std::string text;
    // Skewed: a few keys very often, most rarely, so that counts tie and differ.
    std::geometric_distribution<int> rank(0.01);
    for (int i = 0; i < lines; ++i) {
        const int key = rank(random) % keys;
        text += (key % 3 == 0   ? "\xD6\xD0"
                 : key % 3 == 1 ? "word "
                                : "00") +
                std::to_string(key * 7919 % 100000) + (i % 4 == 0 ? "\r\n" : "\n");
    }
    return text;
}

// Tallies spilling at 4 KiB, the sort in runs at 4 KiB (many more than CountSort::kMostRuns, so
// that runs are merged before the end), with the top chosen first or sorted with every line:
// always the model's bytes, and no spill file left.
TEST_F(CountOrderTest, SpillingGivesTheSameBytes) {
    std::mt19937 random(20261218);
    const std::string file1 = Generate(random, 30000, 20000);
    const std::string file2 = Generate(random, 10000, 20000);
    testing::JobModel model;
    const std::string counted = model.Run(JobKind::kCount, {file1, file2});
    for (const std::uint64_t top : {0, 1, 50, 5000}) {
        const std::string expected = ModelOrder(counted, top);
        for (const std::size_t budget : {TallyEngine::kDefaultMemoryBudget, std::size_t{4096}}) {
            for (const std::size_t sortBytes : {std::size_t{1} << 24, std::size_t{4096}}) {
                TallyEngine engine(budget, spill_.Path());
                const std::string output = Run(engine, file1, file2, top, sortBytes);
                EXPECT_EQ(outcome_.end, End::kDone) << StatusMessage(outcome_.failure);
                EXPECT_TRUE(output == expected)
                    << "top " << top << ", budget " << budget << ", sort " << sortBytes;
                EXPECT_EQ(budget == 4096, engine.Spilled());
                EXPECT_TRUE(FolderEntries(spill_.Path()).empty());
                EXPECT_TRUE(FolderEntries(sort_.Path()).empty());
            }
        }
    }
}

// The summary: the totals of the whole count, and its first lines those of the sorted output,
// in UTF-8 whatever the output's encoding; the same whichever order the job writes in.
TEST_F(CountOrderTest, SummaryForTheWindow) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        for (int k = 0; k <= i % 7; ++k) text += "\xD6\xD0" + std::to_string(i) + "\n";
    }
    text +=
        "\xD6\xD0"
        "x\n";
    TallyEngine engine(TallyEngine::kDefaultMemoryBudget, spill_.Path());
    const std::string sorted = Run(engine, text, "", 0);
    ASSERT_EQ(outcome_.end, End::kDone);
    ASSERT_TRUE(outcome_.countSummary.has_value());
    const CountSummary summary = *outcome_.countSummary;
    EXPECT_EQ(summary.distinct, 301u);
    EXPECT_EQ(summary.once, 44u);  // i % 7 == 0, and the last line
    EXPECT_EQ(summary.linesCounted, outcome_.counts.linesRead);
    ASSERT_EQ(summary.lines.size(), CountSummary::kMostLines);
    std::istringstream lines(sorted);
    for (const CountSummary::Line& line : summary.lines) {
        std::string written;
        std::getline(lines, written);
        EXPECT_EQ(std::to_string(line.count) + "\t" + line.text + "\r", [&] {
            // The output is GBK: 中 is D6 D0.
            std::string utf8 = written;
            const std::size_t at = utf8.find("\xD6\xD0");
            if (at != std::string::npos) utf8.replace(at, 2, "\xE4\xB8\xAD");
            return utf8;
        }());
    }
    // In first-seen order: the same summary.
    FakeHost host;
    host.field1 = folder_.File("1.txt");
    host.outputPath = folder_.File("out.txt");
    const JobSettings settings = host.Settings();
    CountingPlan plan(engine, CountingJob::kCount);
    const JobOutcome plain = DedupJob(plan, settings, host).Run();
    ASSERT_TRUE(plain.countSummary.has_value());
    EXPECT_EQ(plain.countSummary->distinct, summary.distinct);
    EXPECT_EQ(plain.countSummary->once, summary.once);
    EXPECT_EQ(plain.countSummary->linesCounted, summary.linesCounted);
    ASSERT_EQ(plain.countSummary->lines.size(), summary.lines.size());
    for (std::size_t i = 0; i < summary.lines.size(); ++i) {
        EXPECT_EQ(plain.countSummary->lines[i].text, summary.lines[i].text) << i;
        EXPECT_EQ(plain.countSummary->lines[i].count, summary.lines[i].count) << i;
    }
}

// A sort whose runs cannot be written fails the job, leaving no output.
TEST_F(CountOrderTest, SortFailureLeavesNoOutput) {
    std::mt19937 random(7);
    const std::string text = Generate(random, 20000, 20000);
    WriteFile(folder_.File("out.txt"), "old");
    FakeHost host;
    WriteFile(folder_.File("1.txt"), text);
    host.field1 = folder_.File("1.txt");
    host.outputPath = folder_.File("out.txt");
    const JobSettings settings = host.Settings();
    TallyEngine engine(TallyEngine::kDefaultMemoryBudget, spill_.Path());
    CountingPlan plan(engine, CountingJob::kCount);
    plan.SortByCount(0, 4096, folder_.File("no-such-folder"));
    const JobOutcome outcome = DedupJob(plan, settings, host).Run();
    EXPECT_EQ(outcome.end, End::kFailed);
    EXPECT_EQ(outcome.failure.Kind(), runtime::Status::What::kCreateTemporaryFile);
    EXPECT_EQ(ReadFile(folder_.File("out.txt")), "old");
}

}  // namespace
}  // namespace zorvik::dedup
