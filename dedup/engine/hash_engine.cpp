#include "dedup/engine/hash_engine.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "dedup/key/make_line_key.h"
#include "dedup/key/table_memory.h"

namespace zorvik::dedup {
namespace {

// The first record of a key wins; a winner that is a keep-if-new line is marked kept.
class KeySettler final : public SpillPartitions::Settler {
  public:
    KeySettler(KeyTable& table, DeferredVerdicts& verdicts, bool shared)
        : table_(table), verdicts_(verdicts), shared_(shared) {}

    void Start(std::uint64_t integers, std::uint64_t byteKeys) override {
        // The lines marked so far, if any, were first occurrences: they are marked again. The
        // keys' chunks serve file after file.
        table_.Forget();
        table_.Reserve(integers, byteKeys);
    }
    bool Take(const SpillFile::Record& record) override {
        switch (table_.Insert(record.key)) {
            case KeyTable::Add::kNew:
                if (record.keepIfNew) {
                    if (shared_) {
                        verdicts_.KeepShared(record.position);
                    } else {
                        verdicts_.Keep(record.position);
                    }
                }
                return true;
            case KeyTable::Add::kFound:
                return true;
            case KeyTable::Add::kFull:
                break;
        }
        return false;
    }
    void Prefetch(const LineKey& key) override { table_.Prefetch(key); }
    runtime::Status Finish() override {
        table_.Forget();
        return {};
    }

  private:
    KeyTable& table_;
    DeferredVerdicts& verdicts_;
    bool shared_;  // other threads keep lines at the same time
};

}  // namespace

HashEngine::HashEngine(std::size_t budgetBytes, std::string spillFolder, int threads)
    : budget_(budgetBytes),
      firstTable_(std::min(budgetBytes, table_memory::kFirstReadingTable)),
      threads_(std::max(threads, 1)),
      table_(hash_, firstTable_),
      spill_(budgetBytes, hash_, std::move(spillFolder)) {}

HashEngine::~HashEngine() = default;

bool HashEngine::Reset() {
    spill_.Drop();
    table_.Clear();
    // A secret of its own for every job: what one job's output shows of it helps nobody later.
    if (!knownSecret_) hash_.Redraw();
    firstTable_ = std::min(budget_, table_memory::kFirstReadingTable);
    table_.SetLimit(firstTable_);
    integerRule_ = true;
    deferred_ = false;
    failure_ = {};
    return true;
}

void HashEngine::ExpectInputBytes(std::uint64_t bytes) {
    if (bytes == kUnknownSize) {
        // Past the table a stream is copied to disk to be read again: what the budget holds of
        // its keys costs no copy and no room in the scratch folder.
        firstTable_ = budget_;
    } else if (bytes > kSmallInputBytes) {
        firstTable_ = std::min(budget_, kLargeJobTable);
    } else {
        return;
    }
    // Said before the first line: the table is empty, and takes the new limit as it grows.
    table_.SetLimit(firstTable_);
}

bool HashEngine::Check(runtime::Status status) {
    if (status.Ok()) return true;
    failure_ = std::move(status);
    return false;
}

LineEngine::Verdict HashEngine::KeepIfNew(std::string_view line, std::uint64_t position) {
    LineKey key;
    if (!MakeLineKey(integers_, hash_, line, integerRule_, key, failure_)) return Verdict::kError;
    if (!spill_.Spilling()) {
        switch (table_.Insert(key)) {
            case KeyTable::Add::kNew:
                return Verdict::kNew;
            case KeyTable::Add::kFound:
                return Verdict::kFound;
            case KeyTable::Add::kFull:
                break;
        }
    }
    deferred_ = true;
    return Spill(key, position, true) ? Verdict::kDeferred : Verdict::kError;
}

bool HashEngine::Remember(std::string_view line, std::uint64_t position) {
    LineKey key;
    if (!MakeLineKey(integers_, hash_, line, integerRule_, key, failure_)) return false;
    if (!spill_.Spilling() && table_.Insert(key) != KeyTable::Add::kFull) return true;
    return Spill(key, position, false);
}

bool HashEngine::StartSpilling() {
    runtime::Status status = spill_.Start();
    // The keys held so far come first in their files, as lines already decided: they win over
    // every later line with their key, and none of them is written again.
    table_.ForEach([&](const LineKey& key) {
        if (status.Ok()) status = spill_.Append(key, 0, false);
    });
    table_.Clear();
    return Check(std::move(status));
}

bool HashEngine::Spill(const LineKey& key, std::uint64_t position, bool keepIfNew) {
    if (!spill_.Spilling() && !StartSpilling()) return false;
    // The status is made only for a failure, which sticks to the file: a line's way costs none.
    return spill_.TryAppend(key, position, keepIfNew) ||
           Check(spill_.Append(key, position, keepIfNew));
}

std::unique_ptr<StretchSpill> HashEngine::OpenLane(bool keepIfNew) {
    return StretchSpill::Open(spill_, hash_, keepIfNew);
}

bool HashEngine::JoinLane(StretchSpill& lane, std::uint64_t position) {
    if (lane.Lines() == 0) return true;
    if (!spill_.Spilling() && !StartSpilling()) return false;
    if (lane.KeepIfNew()) deferred_ = true;
    return Check(lane.JoinInto(spill_, position));
}

bool HashEngine::SettleDeferred(DeferredVerdicts& verdicts) {
    if (!spill_.Spilling()) return true;
    const std::size_t bitmapBytes = verdicts.Bytes();
    const std::size_t limit =
        std::max(budget_ / 4, budget_ > bitmapBytes ? budget_ - bitmapBytes : 0) / threads_;
    table_.SetLimit(limit);
    std::vector<std::unique_ptr<KeyTable>> tables;
    std::vector<KeySettler> settlers;
    settlers.reserve(threads_);
    settlers.emplace_back(table_, verdicts, threads_ > 1);
    for (int t = 1; t < threads_; ++t) {
        tables.push_back(std::make_unique<KeyTable>(hash_, limit));
        settlers.emplace_back(*tables.back(), verdicts, true);
    }
    std::vector<SpillPartitions::Settler*> pointers;
    for (KeySettler& settler : settlers) pointers.push_back(&settler);
    const auto done = [](std::size_t, SpillPartitions::Settler&) { return runtime::Status(); };
    const bool settled = Check(spill_.SettleAll(pointers, done));
    table_.Clear();
    if (!settled) return false;
    spill_.Drop();
    table_.SetLimit(firstTable_);
    return true;
}

}  // namespace zorvik::dedup
