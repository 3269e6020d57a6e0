#include "dedup/engine/tally_engine.h"

#include <algorithm>
#include <utility>

#include "dedup/key/identity_table.h"
#include "dedup/key/make_line_key.h"
#include "dedup/key/table_memory.h"

namespace zorvik::dedup {
namespace {

using runtime::Status;
using What = Status::What;
using Runs = std::vector<std::unique_ptr<PositionRun>>;

// Runs of one partition open at once at the most: past it they are merged into one, so that a
// partition split or settled in many rounds never holds a descriptor a run.
constexpr std::size_t kRunsToMerge = 4;

// Tallies the records of a partition; each file or round settled gives the tallies that pass
// the job's test as a run of positions, and the runs of the partition are merged into one.
class TallySettler final : public SpillPartitions::Settler {
  public:
    using Table = IdentityTable<CountTable::Tally>;

    TallySettler(Table& table, SpillPartitions& spill, std::uint64_t atLeast, std::uint64_t atMost,
                 bool keepLast)
        : table_(table), spill_(spill), atLeast_(atLeast), atMost_(atMost), keepLast_(keepLast) {}

    void Start(std::uint64_t integers, std::uint64_t byteKeys) override {
        // A table given back (no keys to come) is freed; else its array serves again.
        if (integers + byteKeys == 0) {
            table_.Clear();
            return;
        }
        table_.Forget();
        table_.Reserve(integers + byteKeys);
    }
    bool Take(const SpillFile::Record& record) override {
        bool added = false;
        CountTable::Tally* tally =
            table_.FindOrAdd(record.key, CountTable::Tally{CountTable::kNone, 0}, added);
        if (tally == nullptr) return false;
        // A partition's records come in reading order: a reference file's before the next's,
        // and every line that may be written after them. CountTable::kNone, where a tally
        // starts, and the file marks are above every position.
        if (record.keepIfNew) {
            tally->first = keepLast_ && tally->first < CountTable::kMarks
                               ? std::max(tally->first, record.position)
                               : std::min(tally->first, record.position);
            tally->count += record.count;
        } else {
            tally->CountOnceIn(record.position, record.count);
        }
        return true;
    }
    void Prefetch(const KeyIdentity& key) override { table_.Prefetch(key); }
    Status Finish() override {
        const std::span<CountTable::PositionCount> pairs = Positions();
        Status status;
        if (!pairs.empty()) {
            std::unique_ptr<PositionRun> run;
            status = spill_.NewRun(run);
            for (auto pair = pairs.begin(); status.Ok() && pair != pairs.end(); ++pair) {
                if (!run->Append(*pair))
                    status = spill_.Failed(What::kWriteTemporaryFile, run->Error());
            }
            if (status.Ok() && !run->Rewind()) {
                status = spill_.Failed(What::kWriteTemporaryFile, run->Error());
            }
            if (status.Ok()) runs_.push_back(std::move(run));
        }
        // The table holds the pairs no more: the next Start clears it.
        if (status.Ok() && runs_.size() >= kRunsToMerge) status = MergeRuns();
        return status;
    }
    // The partition's run, or null where no key passed; the next partition starts afresh.
    Status TakeRun(std::unique_ptr<PositionRun>& run) {
        Status status = runs_.size() > 1 ? MergeRuns() : Status();
        run = runs_.empty() ? nullptr : std::move(runs_.front());
        runs_.clear();
        return status;
    }

  private:
    // The tallies with a first line and a count from atLeast_ to atMost_, as (position, count)
    // pairs in position order, made in place of the table's slots.
    std::span<CountTable::PositionCount> Positions() {
        const auto pairs = table_.TakeAll<CountTable::PositionCount>(
            [this](const CountTable::Tally& tally, CountTable::PositionCount& pair) {
                pair = {tally.first, tally.count};
                return tally.first < CountTable::kMarks && tally.count >= atLeast_ &&
                       tally.count <= atMost_;
            });
        std::sort(pairs.begin(), pairs.end(),
                  [](const CountTable::PositionCount& a, const CountTable::PositionCount& b) {
                      return a.position < b.position;
                  });
        return pairs;
    }

    Status MergeRuns() {
        std::unique_ptr<PositionRun> into;
        if (Status status = spill_.NewRun(into); !status.Ok()) return status;
        std::vector<PositionRun*> pointers;
        for (const auto& run : runs_) pointers.push_back(run.get());
        PositionMerge merge(std::move(pointers));
        CountTable::PositionCount pair;
        while (merge.Next(pair)) {
            if (!into->Append(pair)) return spill_.Failed(What::kWriteTemporaryFile, into->Error());
        }
        if (merge.Failed() != nullptr) {
            return spill_.Failed(What::kReadTemporaryFile, merge.Failed()->Error());
        }
        if (!into->Rewind()) return spill_.Failed(What::kWriteTemporaryFile, into->Error());
        runs_.clear();
        runs_.push_back(std::move(into));
        return {};
    }

    Table& table_;
    SpillPartitions& spill_;
    std::uint64_t atLeast_;
    std::uint64_t atMost_;
    bool keepLast_;
    Runs runs_;
};

}  // namespace

TallyEngine::TallyEngine(std::size_t budgetBytes, std::string spillFolder, int threads)
    : budget_(budgetBytes),
      threads_(std::max(threads, 1)),
      table_(std::min(budgetBytes, table_memory::kFirstReadingTable)),
      spill_(budgetBytes, hash_, std::move(spillFolder)) {}

TallyEngine::~TallyEngine() {
    DropSpill();
}

void TallyEngine::DropSpill() {
    merge_.reset();
    runs_.clear();
    spill_.Drop();
}

bool TallyEngine::Reset() {
    DropSpill();
    table_.Clear();
    table_.SetLimit(std::min(budget_, table_memory::kFirstReadingTable));
    positions_ = {};
    nextPosition_ = 0;
    spilled_ = false;
    integerRule_ = true;
    keepLast_ = false;
    if (!knownSecret_) hash_.Redraw();
    failure_ = {};
    return true;
}

bool TallyEngine::Check(Status status) {
    if (status.Ok()) return true;
    failure_ = std::move(status);
    return false;
}

bool TallyEngine::Add(std::string_view line, std::uint64_t position, Role role) {
    if (spill_.Spilling()) {
        KeyIdentity key;
        return MakeKeyIdentity(integers_, hash_, line, integerRule_, key, failure_) &&
               Spill(key, position, role);
    }
    LineKey key;
    if (!MakeLineKey(integers_, hash_, line, integerRule_, key, failure_)) return false;
    if (CountTable::Tally* tally = table_.FindOrAdd(key)) {
        if (role == Role::kCounted) {
            tally->CountOnceIn(file_, 1);
        } else {
            // Positions rise: a key's first line has the only one below kMarks.
            if (keepLast_ || tally->first > position) tally->first = position;
            tally->count += role == Role::kCandidate ? 0 : 1;
        }
        return true;
    }
    return StartSpilling() && Spill(hash_.IdentityOf(key), position, role);
}

bool TallyEngine::Spill(const KeyIdentity& key, std::uint64_t position, Role role) {
    // The record of a reference line holds its file in place of a position.
    if (role == Role::kCounted) return Check(spill_.Append(key, file_, false, 1));
    return Check(spill_.Append(key, position, true, role == Role::kCandidate ? 0 : 1));
}

bool TallyEngine::StartSpilling() {
    spilled_ = true;
    Status status = spill_.Start();
    // The tallies so far go first, each as one record of its whole count.
    table_.ForEach([&](const LineKey& key, const CountTable::Tally& tally) {
        const bool hasFirst = tally.first < CountTable::kMarks;
        const std::uint64_t at = hasFirst ? tally.first : tally.first - CountTable::kMarks;
        if (status.Ok()) status = spill_.Append(hash_.IdentityOf(key), at, hasFirst, tally.count);
    });
    table_.Clear();
    return Check(std::move(status));
}

bool TallyEngine::Settle(std::uint64_t atLeast, std::uint64_t atMost) {
    atLeast_ = atLeast;
    atMost_ = atMost;
    if (!spill_.Spilling()) {
        positions_ = table_.Positions(atLeast_, atMost_);
        nextPosition_ = 0;
        return true;
    }
    // The first reading's table holds nothing once the job spills: its memory goes to the
    // settle's tables.
    const std::size_t limit = budget_ / threads_;
    std::vector<std::unique_ptr<TallySettler::Table>> tables;
    std::vector<TallySettler> settlers;
    settlers.reserve(threads_);
    for (int t = 0; t < threads_; ++t) {
        tables.push_back(std::make_unique<TallySettler::Table>(limit));
        settlers.emplace_back(*tables.back(), spill_, atLeast_, atMost_, keepLast_);
    }
    std::vector<SpillPartitions::Settler*> pointers;
    for (TallySettler& settler : settlers) pointers.push_back(&settler);
    runs_.resize(spill_.Files());
    const Status status = spill_.SettleAll(pointers, [this](std::size_t file, auto& settler) {
        return static_cast<TallySettler&>(settler).TakeRun(runs_[file]);
    });
    if (!Check(status)) return false;
    std::erase(runs_, nullptr);
    std::vector<PositionRun*> runs;
    for (const auto& run : runs_) runs.push_back(run.get());
    merge_.emplace(std::move(runs));
    return true;
}

bool TallyEngine::Next(PositionCount& next) {
    if (!merge_) {
        next = nextPosition_ < positions_.size() ? positions_[nextPosition_++]
                                                 : PositionCount{kNoPosition, 0};
        return true;
    }
    if (merge_->Next(next)) return true;
    if (merge_->Failed() != nullptr) {
        return Check(spill_.Failed(What::kReadTemporaryFile, merge_->Failed()->Error()));
    }
    next = PositionCount{kNoPosition, 0};
    DropSpill();
    return true;
}

}  // namespace zorvik::dedup
