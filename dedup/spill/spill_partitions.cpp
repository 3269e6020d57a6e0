#include "dedup/spill/spill_partitions.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

namespace zorvik::dedup {
namespace {

using runtime::Status;
using What = Status::What;

// A file's buffer is a thousandth of the budget, so that the first set's 256 buffers come to a
// quarter of it at most (a twelfth at the default budget) on top of the table; at least a page, so
// that a write is worth its call, and at most 64 KiB, past which larger writes gain nothing while
// every level of a split holds a set of them.
std::size_t BufferSize(std::size_t budgetBytes) {
    return std::clamp<std::size_t>(budgetBytes / 1024, 4096, std::size_t{64} << 10);
}

// The records past which the settle parks the first set's files (see SettleAll): at 100 M lines of
// text, parked buffers took the peak on two threads from 77 to 53 MB.
constexpr std::uint64_t kParkRecords = std::uint64_t{32} << 20;

bool OutOfDescriptors(const Status& status) {
    return status.Error() == EMFILE || status.Error() == ENFILE;
}

}  // namespace

SpillPartitions::SpillPartitions(std::size_t budgetBytes, const LineHash& hash, std::string folder)
    : hash_(hash), bufferSize_(BufferSize(budgetBytes)), folder_(std::move(folder)) {}

Status SpillPartitions::NewDescriptor(runtime::UniqueFd& fd) {
    std::lock_guard lock(folderMutex_);
    fd = folder_.NewFile();
    return fd.IsOpen() ? Status() : folder_.Failure();
}

Status SpillPartitions::NewSingleDescriptor(runtime::UniqueFd& fd) {
    std::lock_guard lock(descriptorsMutex_);
    return NewDescriptor(fd);
}

Status SpillPartitions::Open(int usedBits, int wantBits, Set& set) {
    set.files.clear();
    set.buffers.Free();
    set.usedBits = usedBits;
    // Where the process may not open a whole set, half as many files a level still part the
    // keys (in more levels) instead of failing the job; a few descriptors are left to spare
    // each time. Another thread's file waits: a spare descriptor held a moment for the count
    // must not make its open fail.
    std::lock_guard lock(descriptorsMutex_);
    for (int bits = std::min(wantBits, kHashBits - usedBits);; --bits) {
        std::vector<runtime::UniqueFd> fds(std::size_t{1} << bits);
        Status status;
        for (auto fd = fds.begin(); fd != fds.end() && status.Ok(); ++fd) {
            status = NewDescriptor(*fd);
        }
        std::vector<runtime::UniqueFd> spare;
        for (int i = 0; i < spareDescriptors_ && status.Ok(); ++i) {
            spare.emplace_back(::fcntl(fds[0].Get(), F_DUPFD_CLOEXEC, 0));
            if (!spare.back().IsOpen()) status = Status(What::kCreateTemporaryFile, errno, "");
        }
        if (status.Ok()) {
            set.bits = bits;
            // Without the block, each file makes a buffer of its own.
            char* buffer =
                set.buffers.Allocate(fds.size() * bufferSize_) ? set.buffers.Data() : nullptr;
            for (auto& fd : fds) {
                set.files.push_back(
                    std::make_unique<SpillFile>(std::move(fd), bufferSize_, hash_, buffer));
                if (buffer != nullptr) buffer += bufferSize_;
            }
            return status;
        }
        if (bits == 1 || !OutOfDescriptors(status)) {
            if (status.Path().empty()) status = Failed(What::kCreateTemporaryFile, status.Error());
            return status;
        }
    }
}

Status SpillPartitions::NewFile(std::unique_ptr<SpillFile>& file) {
    runtime::UniqueFd fd;
    Status status = NewSingleDescriptor(fd);
    if (status.Ok()) file = std::make_unique<SpillFile>(std::move(fd), bufferSize_, hash_);
    return status;
}

Status SpillPartitions::NewRun(std::unique_ptr<PositionRun>& run) {
    runtime::UniqueFd fd;
    Status status = NewSingleDescriptor(fd);
    if (status.Ok()) run = std::make_unique<PositionRun>(std::move(fd), bufferSize_);
    return status;
}

Status SpillPartitions::Failed(What what, int error) const {
    std::lock_guard lock(folderMutex_);
    return Status(what, error, folder_.Path());
}

void SpillPartitions::Drop() {
    first_.files.clear();
    first_.buffers.Free();
    joinedBuffers_.clear();
    std::lock_guard lock(folderMutex_);
    folder_.Remove();
}

Status SpillPartitions::Join(Set& set, std::uint64_t base) {
    Status status;
    if (set.usedBits == first_.usedBits && set.bits == first_.bits) {
        for (std::size_t i = 0; i < set.files.size(); ++i) {
            first_.files[i]->Chain(std::move(set.files[i]), base);
        }
        joinedBuffers_.push_back(std::move(set.buffers));
    } else {
        // The sets differ where descriptors ran short: each record to the file its hash
        // chooses.
        for (auto& from : set.files) {
            if (!status.Ok()) break;
            if (from->Records() == 0) continue;
            if (!from->Rewind()) {
                status = Failed(What::kWriteTemporaryFile, from->Error());
                break;
            }
            SpillFile::Record record;
            while (status.Ok() && from->Next(record)) {
                status = Append(record.key, base + record.position, record.keepIfNew, record.count);
            }
            if (status.Ok() && from->Error() != 0) {
                status = Failed(What::kReadTemporaryFile, from->Error());
            }
        }
    }
    set.files.clear();
    set.buffers.Free();
    return status;
}

Status SpillPartitions::Settle(SpillFile& file, const Set& set, Settler& settler) {
    if (!file.Rewind()) return Failed(What::kWriteTemporaryFile, file.Error());
    settler.Start(file.IntegerRecords(), file.ByteRecords());
    // Records are taken a batch at a time, their places in the table fetched first.
    constexpr std::size_t kBatch = 16;
    SpillFile::Record batch[kBatch];
    while (file.Next(batch[0])) {
        std::size_t records = 1;
        while (records < kBatch && file.NextBuffered(batch[records])) ++records;
        for (std::size_t i = 0; i < records; ++i) settler.Prefetch(batch[i].key);
        for (std::size_t i = 0; i < records; ++i) {
            if (!settler.Take(batch[i])) {
                // The table is given back; what it took is taken again from the parts or rounds.
                settler.Start(0, 0);
                return set.Splits() ? Split(file, set, settler) : InRounds(file, settler);
            }
        }
    }
    if (file.Error() != 0) return Failed(What::kReadTemporaryFile, file.Error());
    return settler.Finish();
}

std::size_t SpillPartitions::ThreadsWithSpareDescriptors(std::size_t wanted) const {
    std::vector<runtime::UniqueFd> free;
    while (free.size() < wanted * kSpareDescriptors) {
        runtime::UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!fd.IsOpen()) break;
        free.push_back(std::move(fd));
    }
    return std::max<std::size_t>(1, free.size() / kSpareDescriptors);
}

Status SpillPartitions::SettleAll(std::span<Settler* const> settlers, const Done& done) {
    // Threads share the descriptors the process may open: one that splits a file takes all but
    // the spare ones, and two threads holding runs each would outrun what one spares. Fewer
    // threads where that few are free; each set opened meanwhile leaves every thread its spare.
    const std::size_t threads =
        settlers.size() > 1 ? ThreadsWithSpareDescriptors(settlers.size()) : 1;
    spareDescriptors_ = kSpareDescriptors * static_cast<int>(threads);
    // Every buffer was filled by the reading, and each is needed again only for its file's turn:
    // a huge job's settle would hold all of them beside its large tables. A smaller job keeps
    // them, as faulting their pages in again costs more than they weigh there (at 10 M lines, 3 %
    // more CPU for no lower peak).
    std::uint64_t records = 0;
    for (const auto& file : first_.files) records += file->Records();
    for (auto file = first_.files.begin(); records >= kParkRecords && file != first_.files.end();
         ++file) {
        if (!(*file)->Park()) return Failed(What::kWriteTemporaryFile, (*file)->Error());
    }
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex failureMutex;
    Status failure;
    const auto work = [&](Settler* settler) {
        for (std::size_t i = 0;
             !failed.load(std::memory_order_relaxed) &&
             (i = next.fetch_add(1, std::memory_order_relaxed)) < first_.files.size();) {
            SpillFile& file = *first_.files[i];
            Status status = file.Records() == 0 ? Status() : Settle(file, first_, *settler);
            // Closed first: what done keeps (the tally engine's run) takes the file's descriptor.
            file.Close();
            if (status.Ok()) status = done(i, *settler);
            if (!status.Ok()) {
                std::lock_guard lock(failureMutex);
                if (failure.Ok()) failure = std::move(status);
                failed = true;
            }
        }
    };
    std::vector<std::thread> started;
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            started.emplace_back(work, settlers[t]);
        } catch (const std::system_error&) {
            break;  // the threads started settle every file all the same
        }
    }
    work(settlers[0]);
    for (std::thread& thread : started) thread.join();
    spareDescriptors_ = kSpareDescriptors;
    return failure;
}

Status SpillPartitions::Split(SpillFile& file, const Set& set, Settler& settler) {
    Set parts;
    if (Status status = Open(set.usedBits + set.bits, kLevelBits, parts); !status.Ok()) {
        // Rounds take a file at a time where not even a set of two can be opened.
        return OutOfDescriptors(status) ? InRounds(file, settler) : status;
    }
    if (!file.Rewind()) return Failed(What::kWriteTemporaryFile, file.Error());
    SpillFile::Record record;
    while (file.Next(record)) {
        SpillFile& part = parts.For(record.key.hash);
        if (!part.Append(record.key, record.position, record.keepIfNew, record.count)) {
            return Failed(What::kWriteTemporaryFile, part.Error());
        }
    }
    if (file.Error() != 0) return Failed(What::kReadTemporaryFile, file.Error());
    const std::uint64_t records = file.Records();
    file.Close();
    for (auto& part : parts.files) {
        const std::uint64_t partRecords = part->Records();
        if (partRecords == 0) continue;
        // Keys that all went into one part share the hash's bits so far: likely all of them.
        const Status status =
            partRecords < records ? Settle(*part, parts, settler) : InRounds(*part, settler);
        if (!status.Ok()) return status;
        part->Close();
    }
    return {};
}

// Each round reads the records in the order written; the table takes keys until it is full, and
// of the later records those whose key it holds are taken while the others wait, in order, for
// the next round. A key the table had no room for finds none later either (the table only
// fills), so all of a key's records are taken in one round. Every round takes at least its first
// key, whatever the budget.
Status SpillPartitions::InRounds(SpillFile& file, Settler& settler) {
    std::unique_ptr<SpillFile> waiting;
    SpillFile* round = &file;
    while (true) {
        if (!round->Rewind()) return Failed(What::kWriteTemporaryFile, round->Error());
        settler.Start(0, 0);
        std::unique_ptr<SpillFile> next;
        SpillFile::Record record;
        while (round->Next(record)) {
            if (settler.Take(record)) continue;
            if (next == nullptr) {
                if (Status status = NewFile(next); !status.Ok()) return status;
            }
            if (!next->Append(record.key, record.position, record.keepIfNew, record.count)) {
                return Failed(What::kWriteTemporaryFile, next->Error());
            }
        }
        if (round->Error() != 0) return Failed(What::kReadTemporaryFile, round->Error());
        if (Status status = settler.Finish(); !status.Ok()) return status;
        round->Close();
        if (next == nullptr) return {};
        waiting = std::move(next);
        round = waiting.get();
    }
}

}  // namespace zorvik::dedup
