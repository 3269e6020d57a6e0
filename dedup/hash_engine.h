#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dedup/integer_key.h"
#include "dedup/key_table.h"
#include "dedup/line_engine.h"
#include "dedup/line_hash.h"
#include "dedup/spill_file.h"
#include "dedup/spill_folder.h"
#include "runtime/status.h"

namespace zorvik::dedup {

// The in-process engine: the keys of the lines in a hash table (KeyTable) within a memory
// budget, no SQL on a line's way (only number-like lines that are not plain decimals are asked
// of an in-memory SQLite, see IntegerKey). Same answers as the work tables.
//
// While the table fits the budget (16 MiB at most in the first pass: beyond that, partitioning
// costs less CPU than probing a large table), every verdict is given at once. When it would
// outgrow that, the engine turns to partitions: the keys held so far and every later line go, as
// (key, position, keep-if-new) records, into 64 spill files by the top bits of the key's hash,
// and each later keep-if-new verdict is deferred. SettleDeferred then takes the files one by
// one: in each, the first record of a key wins, and a winner that is a keep-if-new line is
// marked kept. A file whose keys do not fit the budget is split again by the next bits of the
// hash, and one whose keys share the whole hash is settled in rounds (SettleInRounds), never
// failed for want of memory. The spill files are unlinked as soon as they are made in a private
// folder (SpillFolder), so they are gone with their descriptors after SettleDeferred, Reset or the
// engine's end, whatever the job's end.
//
// The budget holds the table and its growth. In SettleDeferred the deferred verdicts' bitmap (a
// bit a line from the first one deferred) is taken out of it, but the table keeps at least a
// quarter of the budget: a huge job's bitmap must not leave a table so small that every file
// splits to the last level and fails; such a job passes the budget by at most its bitmap. The
// spill buffers (64 KiB a file at most) come on top.
class HashEngine : public LineEngine {
  public:
    static constexpr std::size_t kDefaultMemoryBudget = std::size_t{192} << 20;

    // `spillFolder`: a private folder of the caller's for the spill files; empty for one of the
    // engine's own under $TMPDIR (else /tmp).
    explicit HashEngine(std::size_t budgetBytes = kDefaultMemoryBudget,
                        std::string spillFolder = {});
    ~HashEngine() override;

    bool Reset() override;
    Verdict KeepIfNew(std::string_view line, std::uint64_t position) override;
    bool Remember(std::string_view line, std::uint64_t position) override;
    bool SettleDeferred(DeferredVerdicts& verdicts) override;
    runtime::Status Failure() const override { return failure_; }

    // From now on, every job hashes with this secret instead of a new one drawn at Reset: a
    // seam for tests and benchmarks that craft colliding keys.
    void UseSecretForTesting(const LineHash::Secret& secret) {
        hash_ = LineHash(secret);
        knownSecret_ = true;
    }
    // The hash of the job under way.
    const LineHash& Hash() const noexcept { return hash_; }

    // Whether a verdict was deferred since Reset.
    bool Deferred() const noexcept { return deferred_; }

  private:
    using SpillFiles = std::vector<std::unique_ptr<SpillFile>>;

    bool MakeKey(std::string_view line, LineKey& key);
    // The line as a record in its partition; first moves the table's keys there.
    bool Spill(const LineKey& key, std::uint64_t position, bool keepIfNew);
    bool StartSpilling();
    bool NewSpillFiles(SpillFiles& files);
    // Settles one spill file of the given split level, splitting it further when needed.
    bool SettleFile(SpillFile& file, int level, DeferredVerdicts& verdicts);
    bool SplitAndSettle(SpillFile& file, int level, DeferredVerdicts& verdicts);
    // Keys that share all the hash bits a split could use cannot be split apart: such a file is
    // settled a tableful at a time, by comparing its keys. Each round reads the records in the
    // order written; the table takes keys until it is full, and of the later records those
    // whose key it holds lose while the others wait, in order, for the next round. Every round
    // settles at least the first key it takes, whatever the budget.
    bool SettleInRounds(SpillFile& file, DeferredVerdicts& verdicts);
    bool NewSpillFile(std::unique_ptr<SpillFile>& file);
    bool SpillFailed(const SpillFile& file, runtime::Status::What what);
    void DropSpill();

    std::size_t budget_;
    std::size_t bufferSize_;
    IntegerKey integers_;
    LineHash hash_;
    bool knownSecret_ = false;
    KeyTable table_;
    SpillFolder folder_;
    SpillFiles partitions_;  // empty while the table fits
    bool deferred_ = false;
    runtime::Status failure_;
};

}  // namespace zorvik::dedup
