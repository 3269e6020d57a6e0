#include "dedup/hash_engine.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "dedup/line_keys.h"

namespace zorvik::dedup {
namespace {

using What = runtime::Status::What;

constexpr int kLevelBits = 6;
constexpr std::size_t kFanOut = std::size_t{1} << kLevelBits;
// Split levels use the hash from its top down; the last one still has bits of its own.
constexpr int kLastLevel = (64 - kLevelBits) / kLevelBits;

// The table of the first pass stays this small even under a larger budget: measured at 10 M
// phone numbers, a table of 128 MiB cost twice the CPU of partitioning past 16 MiB (nearly every
// probe of a large table misses the caches), and 1 M lines still fit.
constexpr std::size_t kFirstPassTable = std::size_t{16} << 20;

std::uint64_t Records(const SpillFile& file) {
    return file.IntegerRecords() + file.ByteRecords();
}

std::size_t Partition(std::uint64_t hash, int level) {
    return static_cast<std::size_t>(hash >> (64 - kLevelBits * (level + 1))) & (kFanOut - 1);
}

}  // namespace

HashEngine::HashEngine(std::size_t budgetBytes, std::string spillFolder)
    : budget_(budgetBytes),
      bufferSize_(std::clamp<std::size_t>(budgetBytes / 1024, 4096, std::size_t{64} << 10)),
      table_(hash_, std::min(budgetBytes, kFirstPassTable)),
      folder_(std::move(spillFolder)) {}

HashEngine::~HashEngine() {
    DropSpill();
}

void HashEngine::DropSpill() {
    partitions_.clear();
    folder_.Remove();
}

bool HashEngine::Reset() {
    DropSpill();
    table_.Clear();
    // A secret of its own for every job: what one job's output shows of it helps nobody later.
    if (!knownSecret_) hash_.Redraw();
    table_.SetLimit(std::min(budget_, kFirstPassTable));
    deferred_ = false;
    failure_ = {};
    return true;
}

bool HashEngine::MakeKey(std::string_view line, LineKey& key) {
    if (MakeLineKey(integers_, hash_, line, key)) return true;
    failure_ = integers_.Failure();
    return false;
}

LineEngine::Verdict HashEngine::KeepIfNew(std::string_view line, std::uint64_t position) {
    LineKey key;
    if (!MakeKey(line, key)) return Verdict::kError;
    if (partitions_.empty()) {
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
    if (!MakeKey(line, key)) return false;
    if (partitions_.empty() && table_.Insert(key) != KeyTable::Add::kFull) return true;
    return Spill(key, position, false);
}

bool HashEngine::SpillFailed(const SpillFile& file, runtime::Status::What what) {
    failure_ = runtime::Status(what, file.Error(), folder_.Path());
    return false;
}

bool HashEngine::NewSpillFiles(SpillFiles& files) {
    files.clear();
    for (std::size_t i = 0; i < kFanOut; ++i) {
        runtime::UniqueFd fd = folder_.NewFile();
        if (!fd.IsOpen()) {
            failure_ = folder_.Failure();
            files.clear();
            return false;
        }
        files.push_back(std::make_unique<SpillFile>(std::move(fd), bufferSize_, hash_));
    }
    return true;
}

bool HashEngine::StartSpilling() {
    if (!NewSpillFiles(partitions_)) return false;
    // The keys held so far come first in their files, as lines already decided: they win over
    // every later line with their key, and none of them is written again.
    bool ok = true;
    table_.ForEach([&](const LineKey& key) {
        ok = ok && partitions_[Partition(key.hash, 0)]->Append(key, 0, false);
    });
    table_.Clear();
    return ok;
}

bool HashEngine::Spill(const LineKey& key, std::uint64_t position, bool keepIfNew) {
    if (partitions_.empty() && !StartSpilling()) {
        for (const auto& file : partitions_) {
            if (file->Error() != 0) return SpillFailed(*file, What::kWriteTemporaryFile);
        }
        return false;
    }
    SpillFile& file = *partitions_[Partition(key.hash, 0)];
    return file.Append(key, position, keepIfNew) || SpillFailed(file, What::kWriteTemporaryFile);
}

bool HashEngine::SettleDeferred(DeferredVerdicts& verdicts) {
    if (partitions_.empty()) return true;
    const std::size_t bitmapBytes = verdicts.Bytes();
    table_.SetLimit(std::max(budget_ / 4, budget_ > bitmapBytes ? budget_ - bitmapBytes : 0));
    for (auto& file : partitions_) {
        if (!SettleFile(*file, 0, verdicts)) return false;
        file->Close();
    }
    DropSpill();
    table_.SetLimit(std::min(budget_, kFirstPassTable));
    return true;
}

bool HashEngine::SettleFile(SpillFile& file, int level, DeferredVerdicts& verdicts) {
    if (!file.Rewind()) return SpillFailed(file, What::kWriteTemporaryFile);
    table_.Clear();
    table_.Reserve(file.IntegerRecords(), file.ByteRecords());
    SpillFile::Record record;
    while (file.Next(record)) {
        switch (table_.Insert(record.key)) {
            case KeyTable::Add::kNew:
                if (record.keepIfNew) verdicts.Keep(record.position);
                break;
            case KeyTable::Add::kFound:
                break;
            case KeyTable::Add::kFull:
                table_.Clear();
                // The lines marked so far were first occurrences; they are marked again.
                if (level < kLastLevel) return SplitAndSettle(file, level, verdicts);
                return SettleInRounds(file, verdicts);
        }
    }
    table_.Clear();
    return file.Error() == 0 || SpillFailed(file, What::kReadTemporaryFile);
}

bool HashEngine::SplitAndSettle(SpillFile& file, int level, DeferredVerdicts& verdicts) {
    SpillFiles parts;
    if (!NewSpillFiles(parts)) return false;
    if (!file.Rewind()) return SpillFailed(file, What::kWriteTemporaryFile);
    SpillFile::Record record;
    while (file.Next(record)) {
        SpillFile& part = *parts[Partition(record.key.hash, level + 1)];
        if (!part.Append(record.key, record.position, record.keepIfNew)) {
            return SpillFailed(part, What::kWriteTemporaryFile);
        }
    }
    if (file.Error() != 0) return SpillFailed(file, What::kReadTemporaryFile);
    const std::uint64_t records = Records(file);
    file.Close();
    for (auto& part : parts) {
        // Keys that went all into one part share the hash's bits so far: likely all of them.
        const bool split = Records(*part) < records;
        if (!(split ? SettleFile(*part, level + 1, verdicts) : SettleInRounds(*part, verdicts))) {
            return false;
        }
        part->Close();
    }
    return true;
}

bool HashEngine::NewSpillFile(std::unique_ptr<SpillFile>& file) {
    runtime::UniqueFd fd = folder_.NewFile();
    if (!fd.IsOpen()) {
        failure_ = folder_.Failure();
        return false;
    }
    file = std::make_unique<SpillFile>(std::move(fd), bufferSize_, hash_);
    return true;
}

bool HashEngine::SettleInRounds(SpillFile& file, DeferredVerdicts& verdicts) {
    std::unique_ptr<SpillFile> waiting;
    SpillFile* round = &file;
    while (true) {
        if (!round->Rewind()) return SpillFailed(*round, What::kWriteTemporaryFile);
        table_.Clear();
        std::unique_ptr<SpillFile> next;
        SpillFile::Record record;
        while (round->Next(record)) {
            // A key the table had no room for finds none later either: the table only fills.
            switch (table_.Insert(record.key)) {
                case KeyTable::Add::kNew:
                    if (record.keepIfNew) verdicts.Keep(record.position);
                    break;
                case KeyTable::Add::kFound:
                    break;
                case KeyTable::Add::kFull:
                    if (next == nullptr && !NewSpillFile(next)) return false;
                    if (!next->Append(record.key, record.position, record.keepIfNew)) {
                        return SpillFailed(*next, What::kWriteTemporaryFile);
                    }
                    break;
            }
        }
        if (round->Error() != 0) return SpillFailed(*round, What::kReadTemporaryFile);
        table_.Clear();
        if (next == nullptr) return true;
        round->Close();
        waiting = std::move(next);
        round = waiting.get();
    }
}

}  // namespace zorvik::dedup
