#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dedup/count_table.h"
#include "dedup/hash_engine.h"
#include "dedup/integer_key.h"
#include "dedup/line_hash.h"
#include "dedup/position_run.h"
#include "dedup/spill_file.h"
#include "dedup/spill_folder.h"
#include "runtime/status.h"

namespace zorvik::dedup {

// The hash engine's counting side, for the jobs that must see every line before they write one
// (count, repeated, unique, common): how often each key occurs and where its first line that may
// be written stands, within a memory budget. Keys and their keyed hash are the hash engine's
// (the integer the work tables read, or else the trimmed bytes).
//
// The first pass hands over every line with its position and its role. While the keys fit the
// table (16 MiB at most in the first pass, as in HashEngine), their tallies stay there; past
// it, the tallies so far and every later line go, as (key, position, first-line flag, count)
// records, into 64 spill files by the top bits of the key's hash. Settle turns the tallies that
// pass the job's test into (position, count) pairs in position order: from the table at once,
// or partition by partition into a run file each (a partition whose keys do not fit the budget is
// split by the next bits of the hash and its parts' runs merged into one). The second pass
// then takes the pairs one after another (Next), the runs merged as it goes, and writes the
// line at each: no key is made or looked up again. Spill and run files live in a private folder,
// gone after the last pair, Reset or the engine's end.
class TallyEngine {
  public:
    using PositionCount = CountTable::PositionCount;
    static constexpr std::size_t kDefaultMemoryBudget = HashEngine::kDefaultMemoryBudget;
    static constexpr std::uint64_t kNoPosition = CountTable::kNone;
    static constexpr std::uint64_t kNoLimit = CountTable::kNone;

    enum class Role {
        kCounted,    // counts, never written (file 1 of common)
        kCandidate,  // may be written, does not count (file 2 of common)
        kBoth,       // counts and may be written (count, repeated, unique)
    };

    // `spillFolder`: a private folder of the caller's for the spill files; empty for one of the
    // engine's own.
    explicit TallyEngine(std::size_t budgetBytes, std::string spillFolder = {});
    ~TallyEngine();
    TallyEngine(const TallyEngine&) = delete;
    TallyEngine& operator=(const TallyEngine&) = delete;

    // Forgets every line: the start of a job.
    bool Reset();
    // One line of the first pass; positions rise from line to line. False on failure.
    bool Add(std::string_view line, std::uint64_t position, Role role);
    // After the last line: the lines to write are the first may-be-written line of each key
    // counted from `atLeast` to `atMost` times. False on failure.
    bool Settle(std::uint64_t atLeast, std::uint64_t atMost);
    // After Settle, in position order: the next line to write, with its key's count;
    // `next.position` is kNoPosition past the last one. False on failure.
    bool Next(PositionCount& next);

    // Whether the first pass went past the table into spill files.
    bool Spilled() const noexcept { return spilled_; }
    const runtime::Status& Failure() const noexcept { return failure_; }
    // What went wrong at the last failure, for the user (UTF-8).
    std::string FailureText() const;

  private:
    using SpillFiles = std::vector<std::unique_ptr<SpillFile>>;
    using Runs = std::vector<std::unique_ptr<PositionRun>>;

    bool MakeKey(std::string_view line, LineKey& key);
    bool StartSpilling();
    bool NewSpillFiles(SpillFiles& files);
    std::unique_ptr<PositionRun> NewRun();
    // Tallies one spill file of the given split level into `run`, splitting it when needed.
    bool SettleFile(SpillFile& file, int level, PositionRun& run);
    bool SplitAndSettle(SpillFile& file, int level, PositionRun& run);
    bool Merge(Runs& runs, PositionRun& into);
    bool Failed(int error, runtime::Status::What what);
    void DropSpill();

    std::size_t budget_;
    std::size_t bufferSize_;
    IntegerKey integers_;
    LineHash hash_;  // a secret drawn for every job
    CountTable table_;
    SpillFolder folder_;
    SpillFiles partitions_;  // empty while the table fits
    Runs runs_;              // a run a partition, after Settle
    std::optional<PositionMerge> merge_;
    std::span<const PositionCount> positions_;  // in the table, when nothing was spilled
    std::size_t nextPosition_ = 0;
    bool spilled_ = false;
    std::uint64_t atLeast_ = 1;
    std::uint64_t atMost_ = kNoLimit;
    runtime::Status failure_;
};

}  // namespace zorvik::dedup
