#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dedup/engine/line_engine.h"
#include "dedup/key/integer_text.h"
#include "dedup/key/key_table.h"
#include "dedup/key/line_hash.h"
#include "dedup/spill/spill_partitions.h"
#include "runtime/status.h"

namespace zorvik::dedup {

// The in-process engine: the keys of the lines in a hash table (KeyTable) within a memory
// budget, without SQLite (which lines are integer keys follows SQLite's rule, written out in
// IntegerText). Same answers as the work tables.
//
// While the table fits the budget (in the first pass 16 MiB at most,
// table_memory::kFirstReadingTable, 1 MiB in a job of more than a few MiB of input,
// kLargeJobTable, and the whole budget in a job that reads a stream, which a second reading would
// have to copy), every verdict is given at once. When it would outgrow that, the engine turns to
// partitions (SpillPartitions): the keys held so far and every later line go, as (key, position,
// keep-if-new) records, into spill files by the top bits of the key's hash, and each later
// keep-if-new verdict is deferred. SettleDeferred then settles the files, as many at once as the
// engine has threads: in each, the first record of a key wins, and a winner that is a keep-if-new
// line is marked kept. The spill files are unlinked as soon as they are made, so they are gone with
// their descriptors after SettleDeferred, Reset or the engine's end, whatever the job's end.
//
// The budget holds the table and its growth. In SettleDeferred the deferred verdicts' bitmap (a
// bit a line from the first one deferred) is taken out of it, but the table keeps at least a
// quarter of the budget: a huge job's bitmap must not leave a table so small that every file
// splits to the last level and fails; such a job passes the budget by at most its bitmap. The
// spill buffers (64 KiB a file at most) come on top.
class HashEngine : public LineEngine {
  public:
    static constexpr std::size_t kDefaultMemoryBudget = std::size_t{192} << 20;
    // The first reading's table of a job whose inputs come to more than kSmallInputBytes: about
    // a core's L2 cache. Measured at 1 M and 10 M lines (phone numbers,
    // e-mail-like text, Chinese words), partitioning past it took 5-45 % less CPU than a table of
    // 16 MiB, nearly every probe of which misses the caches, even where 16 MiB held every key;
    // below about 4 MB of input the partitions' fixed cost (their files and buffers, a second
    // reading) outweighs the misses it spares.
    static constexpr std::size_t kLargeJobTable = std::size_t{1} << 20;
    static constexpr std::uint64_t kSmallInputBytes = std::uint64_t{4} << 20;

    // `spillFolder`: a private folder of the caller's for the spill files; empty for one of the
    // engine's own under $TMPDIR (else /tmp). `threads`: how many threads settle the spilled
    // partitions, each with a table of its own in an equal share of the budget; the verdicts
    // and the output are the same for any number.
    explicit HashEngine(std::size_t budgetBytes = kDefaultMemoryBudget,
                        std::string spillFolder = {}, int threads = 1);
    ~HashEngine() override;

    bool Reset() override;
    void ExpectInputBytes(std::uint64_t bytes) override;
    void SetIntegerRule(bool on) override { integerRule_ = on; }
    Verdict KeepIfNew(std::string_view line, std::uint64_t position) override;
    bool Remember(std::string_view line, std::uint64_t position) override;
    bool SettleDeferred(DeferredVerdicts& verdicts) override;
    runtime::Status Failure() const override { return failure_; }
    // A lane's lines are all spilled, where the table might have held them: it pays only for a
    // stretch too long for the first reading's table anyway, which the job sees to.
    std::unique_ptr<StretchSpill> OpenLane(bool keepIfNew) override;
    bool JoinLane(StretchSpill& lane, std::uint64_t position) override;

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
    // The line as a record in its partition; first moves the table's keys there.
    bool Spill(const LineKey& key, std::uint64_t position, bool keepIfNew);
    bool StartSpilling();
    bool Check(runtime::Status status);

    std::size_t budget_;
    std::size_t firstTable_;  // the limit of the table in the first reading
    int threads_;
    IntegerText integers_;
    LineHash hash_;
    bool knownSecret_ = false;
    bool integerRule_ = true;
    KeyTable table_;
    SpillPartitions spill_;
    bool deferred_ = false;
    runtime::Status failure_;
};

}  // namespace zorvik::dedup
