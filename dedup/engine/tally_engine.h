#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "dedup/engine/hash_engine.h"
#include "dedup/key/count_table.h"
#include "dedup/key/integer_text.h"
#include "dedup/key/key_identity.h"
#include "dedup/key/line_hash.h"
#include "dedup/spill/position_run.h"
#include "dedup/spill/spill_partitions.h"
#include "runtime/status.h"

namespace zorvik::dedup {

// The hash engine's counting side, for the jobs that must see every line before they write one
// (count, repeated, unique, common): how often each key occurs and where its first line that may
// be written stands, within a memory budget. Keys and their keyed hash are the hash engine's
// (the integer the work tables read, or else the trimmed bytes).
//
// The first pass hands over every line with its position and its role. While the keys fit the table
// (16 MiB at most in the first pass, table_memory::kFirstReadingTable), their tallies stay there;
// past it, the tallies so far and every later line go, as (key, position, first-line flag, count)
// records, into spill files by the top bits of the key's hash (SpillPartitions), a byte key as
// its keyed identity (KeyIdentity) rather than its bytes. Settle turns the
// tallies that pass the job's test into (position, count) pairs in position order: from the table
// at once, or partition by partition into a run file each (the runs of a partition's parts or
// rounds merged into one). The second pass then takes the pairs one after another (Next), the runs
// merged as it goes, and writes the line at each: no key is made or looked up again. Spill and run
// files live in a private folder, gone after the last pair, Reset or the engine's end.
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
    // engine's own. `threads`: how many threads settle the spilled partitions, each with a table
    // of its own in an equal share of the budget; the pairs are the same for any number.
    explicit TallyEngine(std::size_t budgetBytes, std::string spillFolder = {}, int threads = 1);
    ~TallyEngine();
    TallyEngine(const TallyEngine&) = delete;
    TallyEngine& operator=(const TallyEngine&) = delete;

    // Forgets every line: the start of a job.
    bool Reset();
    // The lines of role kCounted that follow are those of reference file `file` (from 1, rising
    // from file to file): a key counts once a file, however many of its lines the file has.
    void CountFile(std::uint64_t file) noexcept { file_ = file; }
    // After Reset, as LineEngine::SetIntegerRule; `keepLast`: the position a key keeps is that of
    // its last may-be-written line, not its first.
    void SetRules(bool integerRule, bool keepLast) {
        integerRule_ = integerRule;
        keepLast_ = keepLast;
    }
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

    // From now on, every job hashes with this secret instead of a new one drawn at Reset: a
    // seam for tests that craft colliding keys.
    void UseSecretForTesting(const LineHash::Secret& secret) {
        hash_ = LineHash(secret);
        knownSecret_ = true;
    }

  private:
    using Runs = std::vector<std::unique_ptr<PositionRun>>;

    bool StartSpilling();
    // A line's record once the job spills.
    bool Spill(const KeyIdentity& key, std::uint64_t position, Role role);
    bool Check(runtime::Status status);
    void DropSpill();

    std::size_t budget_;
    int threads_;
    IntegerText integers_;
    LineHash hash_;
    bool knownSecret_ = false;
    bool integerRule_ = true;
    bool keepLast_ = false;
    CountTable table_;
    SpillPartitions spill_;
    Runs runs_;  // a run a partition, after Settle
    std::optional<PositionMerge> merge_;
    std::span<const PositionCount> positions_;  // in the table, when nothing was spilled
    std::size_t nextPosition_ = 0;
    bool spilled_ = false;
    std::uint64_t atLeast_ = 1;
    std::uint64_t atMost_ = kNoLimit;
    std::uint64_t file_ = 0;  // see CountFile
    runtime::Status failure_;
};

}  // namespace zorvik::dedup
