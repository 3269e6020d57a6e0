// subtract and common over more than two files: the last file's distinct lines that no earlier
// file has (subtract, on both engines, byte for byte) or that every earlier file has (common, on
// the tally engine in memory and spilling), held to fixtures and to the tests' model.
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

using testing::FakeHost;
using testing::ReadFile;
using testing::RunDedupJob;
using testing::WriteFile;
using End = JobOutcome::End;

class ManyFilesTest : public testing::WorkDatabaseFixture {
  protected:
    // Runs `kind` over the files with these contents, in order; the output or "(none)".
    template <typename Engine>
    std::string Run(Engine& engine, JobKind kind, const std::vector<std::string>& files) {
        FakeHost host;
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < files.size(); ++i) {
            paths.push_back(File(std::to_string(i + 1) + ".txt"));
            WriteFile(paths.back(), files[i]);
        }
        host.field1 = paths.at(0);
        host.field2 = paths.at(1);
        host.moreFields.assign(paths.begin() + 2, paths.end());
        host.outputPath = File("out.txt");
        std::filesystem::remove(File("out.txt"));
        end_ = RunDedupJob(engine, host, kind).end;
        return std::filesystem::exists(File("out.txt")) ? ReadFile(File("out.txt")) : "(none)";
    }

    // Every engine and budget that does `kind`, each against `expected`.
    void ExpectEveryEngine(JobKind kind, const std::vector<std::string>& files,
                           const std::string& expected, const std::string& what) {
        if (kind == JobKind::kSubtract) {
            EXPECT_EQ(Run(engine_, kind, files), expected) << what << ", sqlite";
            for (const std::size_t budget : {HashEngine::kDefaultMemoryBudget, std::size_t{256}}) {
                for (const int threads : {1, 2}) {
                    HashEngine hash(budget, folder_.Path().string(), threads);
                    EXPECT_TRUE(Run(hash, kind, files) == expected)
                        << what << ", hash, budget " << budget << ", threads " << threads;
                    EXPECT_EQ(end_, End::kDone);
                }
            }
            return;
        }
        for (const std::size_t budget : {TallyEngine::kDefaultMemoryBudget, std::size_t{256}}) {
            TallyEngine tally(budget, folder_.Path().string(), 2);
            EXPECT_TRUE(Run(tally, kind, files) == expected) << what << ", budget " << budget;
            EXPECT_EQ(end_, End::kDone);
        }
    }

    End end_ = End::kCancelled;
    testing::JobModel model_;
};

constexpr JobKind kSubtract = JobKind::kSubtract;
constexpr JobKind kCommon = JobKind::kCommon;

TEST_F(ManyFilesTest, Fixtures) {
    struct Case {
        const char* name;
        JobKind kind;
        std::vector<std::string> files;
        std::string expected;
    };
    const Case cases[] = {
        {"subtract: what any earlier file has goes",
         kSubtract,
         {"1\n", "2\n2\n", "2\n1\n3\n1\n"},
         "3\r\n"},
        {"subtract: the last file's order, once each",
         kSubtract,
         {"a\n", "b\n", "c\nd\na\nc\nb\ne\n"},
         "c\r\nd\r\ne\r\n"},
        {"subtract: integers by value", kSubtract, {"7\n", "1e3\n", "007\n1000\n8\n08\n"}, "8\r\n"},
        {"subtract: empty references", kSubtract, {"", "", "x\nx\n"}, "x\r\n"},
        {"common: in every earlier file",
         kCommon,
         {"a\nb\nc\n", "b\nc\nd\n", "c\nb\na\nd\nc\n"},
         "c\r\nb\r\n"},
        // Repeats in one reference count once: two lines of file 1 are not file 2's.
        {"common: a file counts once", kCommon, {"a\na\n", "b\n", "a\nb\n"}, ""},
        {"common: every file repeats it",
         kCommon,
         {"a\na\nb\n", "a\nb\nb\n", "x\nb\na\na\n", "a\nb\n"},
         "a\r\nb\r\n"},
        {"common: integers by value", kCommon, {"7\n", "007\n", "7.0\n+7\n"}, "7.0\r\n"},
        {"common: an empty reference keeps nothing", kCommon, {"a\n", "", "a\n"}, ""},
        {"common: four files",
         kCommon,
         {"1\n2\n3\n4\n", "2\n3\n4\n", "3\n4\n5\n", "5\n4\n3\n2\n1\n"},
         "4\r\n3\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(model_.Run(c.kind, c.files), c.expected) << "model: " << c.name;
        ExpectEveryEngine(c.kind, c.files, c.expected, c.name);
    }
}

// Phone-like numbers, words and GBK, with keys shared among the files in varying measure.
std::string Generate(std::mt19937& random, int lines, int keys) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        const std::uint32_t pick = random();
        if (pick % 5 == 0) {
            text += "word " + std::to_string(pick % keys);
        } else if (pick % 7 == 0) {
            text += "\xD6\xD0" + std::to_string(pick % keys);
        } else {
            text += (pick % 11 == 0 ? "00" : "") + std::to_string(13000000000ULL + pick % keys);
        }
        text += pick % 3 == 0 ? "\r\n" : "\n";
    }
    return text;
}

// Three to five files of a few hundred to a few thousand keys: a budget of 256 bytes spills
// and splits the references' records across partitions.
TEST_F(ManyFilesTest, GeneratedFilesAgreeWithTheModel) {
    std::mt19937 random(20261218);
    for (int round = 0; round < 6; ++round) {
        std::vector<std::string> files;
        const int count = 3 + round % 3;
        const int keys = round < 3 ? 300 : 3000;
        for (int i = 0; i < count; ++i) files.push_back(Generate(random, keys, keys));
        for (const JobKind kind : {kSubtract, kCommon}) {
            const std::string expected = model_.Run(kind, files);
            EXPECT_GT(expected.size(), 10u) << round << ", " << static_cast<int>(kind);
            ExpectEveryEngine(kind, files, expected, "round " + std::to_string(round));
        }
    }
}

}  // namespace
}  // namespace zorvik::dedup
