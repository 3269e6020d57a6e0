// What the two engines share of their spill: both spill and settle through SpillPartitions, so
// each behaviour is shown on a deciding job (hash engine) and a counting job (tally engine).
#include "dedup/spill/spill_partitions.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dedup/engine/hash_engine.h"
#include "dedup/engine/tally_engine.h"
#include "tests/dedup/job_test_support.h"

namespace zorvik::dedup {
namespace {

using testing::WriteFile;
using End = JobOutcome::End;

// A limit of open descriptors while the object lives.
class OpenFilesLimit {
  public:
    explicit OpenFilesLimit(rlim_t files) {
        if (::getrlimit(RLIMIT_NOFILE, &saved_) != 0) return;
        struct rlimit limited = saved_;
        limited.rlim_cur = files;
        applied_ = ::setrlimit(RLIMIT_NOFILE, &limited) == 0;
    }
    ~OpenFilesLimit() {
        if (applied_) ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    OpenFilesLimit(const OpenFilesLimit&) = delete;
    OpenFilesLimit& operator=(const OpenFilesLimit&) = delete;

    bool Applied() const noexcept { return applied_; }

  private:
    struct rlimit saved_ {};
    bool applied_ = false;
};

rlim_t OpenDescriptors() {
    rlim_t open = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++open;
    }
    return open - 1;  // the iterator's own
}

class SpillPartitionsTest : public testing::JobFixture {
  protected:
    void SetUp() override {
        // Numbers and words with repeats: about 40,000 keys.
        std::mt19937 random(20261216);
        for (const char* name : {"1.txt", "2.txt"}) {
            std::string lines;
            for (int i = 0; i < 120000; ++i) {
                const std::uint32_t pick = random() % 40000;
                lines += (pick % 3 == 0 ? "word " : "") + std::to_string(13000000000ULL + pick);
                lines += "\n";
            }
            WriteFile(In(name), lines);
        }
    }

    // Runs the job over 1.txt (and 2.txt) on the engine into out.txt; the output, or "(none)".
    template <typename Engine>
    std::string Run(Engine& engine, JobKind kind, bool file2 = false) {
        NewHost(In("1.txt"), file2 ? In("2.txt") : "");
        return RunJob(engine, kind);
    }
};

// A table of a few thousand keys: the first level's partitions settle, or split once.
constexpr std::size_t kSmallBudget = 64 * 1024;

// A set spilled apart (a lane's) joins the first set after its records, its positions moved on:
// chained file to file where both sets have as many files, else record by record. Each file
// then settles its own records first, the set's after, every position in order.
TEST_F(SpillPartitionsTest, ASetJoinsAfterTheFirstSetsRecords) {
    LineHash hash{LineHash::Secret{}};
    std::vector<std::string> keys;
    for (int i = 0; i < 3000; ++i) keys.push_back("key " + std::to_string(i % 2000));
    class Recorder final : public SpillPartitions::Settler {
      public:
        void Start(std::uint64_t, std::uint64_t) override { positions.clear(); }
        bool Take(const SpillFile::Record& record) override {
            positions.push_back(record.position);
            return true;
        }
        void Prefetch(const LineKey&) override {}
        runtime::Status Finish() override { return {}; }
        std::vector<std::uint64_t> positions;
    };
    constexpr std::uint64_t kBase = 1500;
    for (const int laneBits : {SpillPartitions::kFirstLevelBits, 5}) {
        SpillPartitions spill(HashEngine::kDefaultMemoryBudget, hash, spill_.Path().string());
        ASSERT_TRUE(spill.Start().Ok());
        SpillPartitions::Set lane;
        ASSERT_TRUE(spill.Open(0, laneBits, lane).Ok());
        for (std::uint64_t i = 0; i < kBase; ++i) {
            ASSERT_TRUE(spill.Append(hash.KeyOfBytes(keys[i]), i, true).Ok());
        }
        for (std::uint64_t i = kBase; i < keys.size(); ++i) {
            const LineKey key = hash.KeyOfBytes(keys[i]);
            ASSERT_TRUE(lane.For(key.hash).Append(key, i - kBase, true));
        }
        ASSERT_TRUE(spill.Join(lane, kBase).Ok());
        EXPECT_TRUE(lane.Empty());
        Recorder recorder;
        SpillPartitions::Settler* settlers[] = {&recorder};
        std::vector<std::uint64_t> all;
        ASSERT_TRUE(spill
                        .SettleAll(settlers,
                                   [&](std::size_t, SpillPartitions::Settler&) {
                                       EXPECT_TRUE(std::is_sorted(recorder.positions.begin(),
                                                                  recorder.positions.end()))
                                           << laneBits;
                                       all.insert(all.end(), recorder.positions.begin(),
                                                  recorder.positions.end());
                                       // An empty file is done without a Start.
                                       recorder.positions.clear();
                                       return runtime::Status();
                                   })
                        .Ok());
        std::sort(all.begin(), all.end());
        ASSERT_EQ(all.size(), keys.size()) << laneBits;
        for (std::uint64_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], i) << laneBits;
        spill.Drop();
    }
}

// Where the process may not open a whole set of spill files, the engines use fewer files a
// level and write the same bytes; only where not even two files and a few to spare can be
// opened does the job fail, saying so.
TEST_F(SpillPartitionsTest, FewerFilesALevelWhereTheProcessMayOpenFew) {
    HashEngine hash(kSmallBudget, spill_.Path());
    TallyEngine tally(kSmallBudget, spill_.Path());
    const std::string merged = Run(hash, JobKind::kMerge);
    const std::string counted = Run(tally, JobKind::kCount);
    ASSERT_EQ(outcome_.end, End::kDone) << StatusMessage(outcome_.failure);
    ASSERT_TRUE(tally.Spilled());
    ASSERT_GT(merged.size(), 100000u);
    for (const rlim_t more : {64, 40}) {
        std::string limitedMerge;
        std::string limitedCount;
        {
            OpenFilesLimit limit(OpenDescriptors() + more);
            ASSERT_TRUE(limit.Applied());
            limitedMerge = Run(hash, JobKind::kMerge);
            EXPECT_EQ(outcome_.end, End::kDone) << more << ": " << StatusMessage(outcome_.failure);
            limitedCount = Run(tally, JobKind::kCount);
            EXPECT_EQ(outcome_.end, End::kDone) << more << ": " << StatusMessage(outcome_.failure);
        }
        EXPECT_TRUE(hash.Deferred() && tally.Spilled());
        EXPECT_TRUE(limitedMerge == merged) << more;
        EXPECT_TRUE(limitedCount == counted) << more;
    }
    const runtime::Status tooFew(runtime::Status::What::kCreateTemporaryFile, EMFILE,
                                 spill_.Path().string());
    for (const JobKind kind : {JobKind::kMerge, JobKind::kCount}) {
        OpenFilesLimit limit(OpenDescriptors() + 6);
        ASSERT_TRUE(limit.Applied());
        const std::string output = kind == JobKind::kMerge ? Run(hash, kind) : Run(tally, kind);
        EXPECT_EQ(output, "(none)");
        EXPECT_EQ(outcome_.end, End::kFailed);
        EXPECT_EQ(testing::Describe(outcome_.failure), testing::Describe(tooFew));
    }
    EXPECT_TRUE(SpillEntries().empty());
}

// The spilled partitions settle on one thread or on two, each with a table of its own in half
// the budget, to the same bytes: for every job, in memory and spilled (and split again).
TEST_F(SpillPartitionsTest, OneThreadOrTwoWriteTheSameBytes) {
    const JobKind kinds[] = {JobKind::kMerge,    JobKind::kSubtract, JobKind::kCount,
                             JobKind::kRepeated, JobKind::kUnique,   JobKind::kCommon};
    for (const std::size_t budget : {HashEngine::kDefaultMemoryBudget, std::size_t{16 * 1024}}) {
        for (const JobKind kind : kinds) {
            std::string outputs[2];
            for (const int threads : {1, 2}) {
                const bool decides = kind == JobKind::kMerge || kind == JobKind::kSubtract;
                HashEngine hash(budget, spill_.Path(), threads);
                TallyEngine tally(budget, spill_.Path(), threads);
                outputs[threads - 1] = decides ? Run(hash, kind, true) : Run(tally, kind, true);
                EXPECT_EQ(outcome_.end, End::kDone) << StatusMessage(outcome_.failure);
                EXPECT_EQ(decides ? hash.Deferred() : tally.Spilled(),
                          budget != HashEngine::kDefaultMemoryBudget);
            }
            EXPECT_GT(outputs[0].size(), 10u);
            EXPECT_TRUE(outputs[0] == outputs[1])
                << "job " << static_cast<int>(kind) << ", budget " << budget;
        }
    }
    EXPECT_TRUE(SpillEntries().empty());
}

}  // namespace
}  // namespace zorvik::dedup
