/*
 * Counts keys within a memory budget and gives back the positions of those whose count passes a
 * test, in position order. Add tallies in a table until a new key no longer fits, then sends the
 * tallies and all later lines to files split by hash. Since all records of a key land in one file,
 * Settle can tally the files one by one, and Next merges the results. The calls must come in the
 * order Reset, Add, Settle, Next; a false return leaves its cause in failure_.
 */
#include "dedup/tally_engine.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "dedup/line_keys.h"
#include "dedup/status_message.h"

namespace zorvik::dedup {
namespace {

constexpr int kLevelBits = 6;
constexpr std::size_t kFanOut = std::size_t{1} << kLevelBits;
// Split levels use the hash from its top down; the last one still has bits of its own.
constexpr int kLastLevel = (64 - kLevelBits) / kLevelBits;
// As in HashEngine: past this, partitioning costs less CPU than probing a larger table.
constexpr std::size_t kFirstReadingTable = std::size_t{16} << 20;

using What = runtime::Status::What;
constexpr What kWriteFailed = What::kWriteTemporaryFile;
constexpr What kReadFailed = What::kReadTemporaryFile;

// Level 0 takes the top six bits of the hash, level 1 the next six, and so on to level 9, which
// shifts by 64 - 60 = 4. A level 10 would need a shift of -2, hence kLastLevel.
std::size_t Partition(std::uint64_t hash, int level) {
    return static_cast<std::size_t>(hash >> (64 - kLevelBits * (level + 1))) & (kFanOut - 1);
}

}  // namespace

TallyEngine::TallyEngine(std::size_t budgetBytes, std::string spillFolder)
    : budget_(budgetBytes),
      bufferSize_(std::clamp<std::size_t>(budgetBytes / 1024, 4096, std::size_t{64} << 10)),
      table_(std::min(budgetBytes, kFirstReadingTable)),
      folder_(std::move(spillFolder)) {}

TallyEngine::~TallyEngine() {
    DropSpill();
}

// The merge goes first because it holds bare pointers to the runs; the folder goes last, after the
// objects that own its files.
void TallyEngine::DropSpill() {
    merge_.reset();
    runs_.clear();
    partitions_.clear();
    folder_.Remove();
}

bool TallyEngine::Reset() {
    DropSpill();
    table_.Clear();
    // Settle may have raised the limit to the whole budget, so the first-pass limit is set again.
    table_.SetLimit(std::min(budget_, kFirstReadingTable));
    positions_ = {};
    nextPosition_ = 0;
    spilled_ = false;
    // Drawn only once the table and files are empty: hashes made with the old secret would not
    // match those of the new one.
    hash_.Redraw();
    failure_ = {};
    return true;
}

bool TallyEngine::MakeKey(std::string_view line, LineKey& key) {
    if (MakeLineKey(integers_, hash_, line, key)) return true;
    failure_ = integers_.Failure();
    return false;
}

bool TallyEngine::Add(std::string_view line, std::uint64_t position, Role role) {
    LineKey key;
    if (!MakeKey(line, key)) return false;
    const bool candidate = role != Role::kCounted;
    // A candidate line adds 0, so a key seen only in such lines has a position but fails an
    // atLeast of 1.
    const std::uint64_t count = role == Role::kCandidate ? 0 : 1;
    if (partitions_.empty()) {
        if (CountTable::Tally* tally = table_.Find(key)) {
            // Positions rise from line to line, so the first one stored is the smallest and later
            // ones are ignored.
            if (candidate && tally->first == kNoPosition) tally->first = position;
            tally->count += count;
            return true;
        }
        // A null from Find means no room for a new key. This line is in no tally yet, so it is
        // appended below, after the tallies have been written out.
        if (!StartSpilling()) return false;
    }
    SpillFile& file = *partitions_[Partition(key.hash, 0)];
    return file.Append(key, position, candidate, count) || Failed(file.Error(), kWriteFailed);
}

// Returns false in every case, so that callers can write `ok || Failed(...)`.
bool TallyEngine::Failed(int error, What what) {
    failure_ = runtime::Status(what, error, folder_.Path());
    return false;
}

std::string TallyEngine::FailureText() const {
    return StatusMessage(failure_);
}

bool TallyEngine::NewSpillFiles(SpillFiles& files) {
    files.clear();
    for (std::size_t i = 0; i < kFanOut; ++i) {
        runtime::UniqueFd fd = folder_.NewFile();
        if (!fd.IsOpen()) {
            failure_ = folder_.Failure();
            // A set of files is either complete or empty; Add and Settle take a non-empty
            // partitions_ as the sign that spilling is on.
            files.clear();
            return false;
        }
        files.push_back(std::make_unique<SpillFile>(std::move(fd), bufferSize_, hash_));
    }
    return true;
}

std::unique_ptr<PositionRun> TallyEngine::NewRun() {
    runtime::UniqueFd fd = folder_.NewFile();
    if (!fd.IsOpen()) {
        failure_ = folder_.Failure();
        return nullptr;
    }
    return std::make_unique<PositionRun>(std::move(fd), bufferSize_);
}

bool TallyEngine::StartSpilling() {
    spilled_ = true;
    if (!NewSpillFiles(partitions_)) return false;
    // The tallies so far go first, each as one record of its whole count.
    int error = 0;
    table_.ForEach([&](const LineKey& key, const CountTable::Tally& tally) {
        // A key without a writable line goes out with position 0 and the flag off; SettleFile
        // ignores the position of such a record.
        const bool hasFirst = tally.first != kNoPosition;
        SpillFile& file = *partitions_[Partition(key.hash, 0)];
        if (error == 0 && !file.Append(key, hasFirst ? tally.first : 0, hasFirst, tally.count)) {
            error = file.Error();
        }
    });
    table_.Clear();
    return error == 0 || Failed(error, kWriteFailed);
}

bool TallyEngine::Settle(std::uint64_t atLeast, std::uint64_t atMost) {
    atLeast_ = atLeast;
    atMost_ = atMost;
    if (partitions_.empty()) {
        // The pairs lie in the table's memory, so the table must stay unchanged until Next has
        // given the last one.
        positions_ = table_.Positions(atLeast_, atMost_);
        nextPosition_ = 0;
        return true;
    }
    // The first pass is over, and each partition in turn may now use the whole budget.
    table_.SetLimit(budget_);
    for (auto& file : partitions_) {
        std::unique_ptr<PositionRun> run = NewRun();
        if (run == nullptr || !SettleFile(*file, 0, *run)) return false;
        file->Close();
        if (!run->Rewind()) return Failed(run->Error(), kWriteFailed);
        runs_.push_back(std::move(run));
    }
    // Each run is in position order, but the hash scatters neighbouring lines over the partitions,
    // so the runs must be merged to restore the order.
    std::vector<PositionRun*> runs;
    for (const auto& run : runs_) runs.push_back(run.get());
    merge_.emplace(std::move(runs));
    return true;
}

// The run gets its pairs only after the last record has been tallied, so when the table fills up
// midway, a split can start over with the run still empty.
bool TallyEngine::SettleFile(SpillFile& file, int level, PositionRun& run) {
    if (!file.Rewind()) return Failed(file.Error(), kWriteFailed);
    table_.Clear();
    table_.Reserve(file.IntegerRecords() + file.ByteRecords());
    SpillFile::Record record;
    while (file.Next(record)) {
        CountTable::Tally* tally = table_.Find(record.key);
        if (tally == nullptr) {
            table_.Clear();
            if (level < kLastLevel) return SplitAndSettle(file, level, run);
            // Level 9 was the last split, so keys that still do not fit end the job as out of
            // memory.
            failure_ = runtime::Status(What::kOutOfMemory, ENOMEM);
            return false;
        }
        // The minimum relies on kNoPosition being larger than any real position.
        if (record.keepIfNew) tally->first = std::min(tally->first, record.position);
        // A key tallied 5 times before spilling and met twice after it has records of 5, 1 and 1,
        // which add up to 7.
        tally->count += record.count;
    }
    if (file.Error() != 0) return Failed(file.Error(), kReadFailed);
    for (const PositionCount& pair : table_.Positions(atLeast_, atMost_)) {
        if (!run.Append(pair)) return Failed(run.Error(), kWriteFailed);
    }
    table_.Clear();
    return true;
}

bool TallyEngine::SplitAndSettle(SpillFile& file, int level, PositionRun& run) {
    SpillFiles parts;
    if (!NewSpillFiles(parts)) return false;
    if (!file.Rewind()) return Failed(file.Error(), kWriteFailed);
    SpillFile::Record record;
    while (file.Next(record)) {
        // The records here already agree in the hash bits of this level, so only the next six bits
        // can spread them out.
        SpillFile& part = *parts[Partition(record.key.hash, level + 1)];
        if (!part.Append(record.key, record.position, record.keepIfNew, record.count)) {
            return Failed(part.Error(), kWriteFailed);
        }
    }
    if (file.Error() != 0) return Failed(file.Error(), kReadFailed);
    // Settle or the outer split closes this file again when SettleFile returns, so Close must
    // accept a file already closed.
    file.Close();
    Runs partRuns;
    for (auto& part : parts) {
        std::unique_ptr<PositionRun> partRun = NewRun();
        if (partRun == nullptr || !SettleFile(*part, level + 1, *partRun)) return false;
        part->Close();
        if (!partRun->Rewind()) return Failed(partRun->Error(), kWriteFailed);
        partRuns.push_back(std::move(partRun));
    }
    // A split partition thus ends as one ordered run, just like one that fitted the table.
    return Merge(partRuns, run);
}

bool TallyEngine::Merge(Runs& runs, PositionRun& into) {
    std::vector<PositionRun*> pointers;
    for (const auto& run : runs) pointers.push_back(run.get());
    PositionMerge merge(std::move(pointers));
    PositionCount pair;
    while (merge.Next(pair)) {
        if (!into.Append(pair)) return Failed(into.Error(), kWriteFailed);
    }
    if (merge.Failed() != nullptr) return Failed(merge.Failed()->Error(), kReadFailed);
    return true;
}

bool TallyEngine::Next(PositionCount& next) {
    if (!merge_) {
        next = nextPosition_ < positions_.size() ? positions_[nextPosition_++]
                                                 : PositionCount{kNoPosition, 0};
        return true;
    }
    if (merge_->Next(next)) return true;
    // The merge gives false both at its end and on a read error; only Failed() tells them apart.
    if (merge_->Failed() != nullptr) return Failed(merge_->Failed()->Error(), kReadFailed);
    next = PositionCount{kNoPosition, 0};
    // With the merge gone, further calls take the branch above, where positions_ is empty, and get
    // kNoPosition again.
    DropSpill();
    return true;
}

}  // namespace zorvik::dedup
