#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "dedup/key/line_hash.h"
#include "dedup/key/zeroed_array.h"
#include "dedup/spill/position_run.h"
#include "dedup/spill/spill_file.h"
#include "dedup/spill/spill_folder.h"
#include "runtime/status.h"

namespace zorvik::dedup {

// How the engines spill the keys their table cannot hold, and settle them again. Records go into
// a set of spill files chosen by bits of the key's hash, from the top down. A file is settled
// into a table of the engine's (a Settler); one whose keys do not fit is split into a set chosen
// by the next bits, and one whose keys share every bit a split could use is settled in rounds, a
// tableful at a time, by comparing its keys: never failed for want of memory. The files live in a
// private folder (SpillFolder); several threads may make and settle files at once.
class SpillPartitions {
  public:
    static constexpr int kHashBits = 64;
    // The first set: 256 files, so that a partition of a 10 M-line job settles into a table of
    // about a core's L2 cache (1 MiB) instead of four times that; measured on 10 M lines of text,
    // a quarter less CPU than 64 files.
    static constexpr int kFirstLevelBits = 8;
    // The sets of a split: 64 files, since a split holds its set open beside every set above it
    // (the tally engine a run file beside each as well), and its levels must stay well within
    // the common limit of 1024 open files.
    static constexpr int kLevelBits = 6;

    // A set of spill files and the bits of the hash that choose among them.
    struct Set {
        // The files' buffers in one block: a record goes to any file of the set, and buffers
        // scattered over the heap's pages made nearly every record miss the TLB; a block of
        // 2 MiB or more is in huge pages. Declared first, to outlive the files.
        ZeroedArray<char> buffers;
        std::vector<std::unique_ptr<SpillFile>> files;
        int usedBits = 0;  // the top bits that chose this set (its parents' bits)
        int bits = 0;

        bool Empty() const noexcept { return files.empty(); }
        SpillFile& For(std::uint64_t hash) const noexcept {
            return *files[bits == 0 ? 0 : (hash << usedBits) >> (kHashBits - bits)];
        }
        // Whether bits are left to split a file of this set by.
        bool Splits() const noexcept { return usedBits + bits < kHashBits; }
    };

    // What a file's records settle into: a table of the engine's.
    class Settler {
      public:
        // Starts a file or a round: an empty table, with room made, as far as its limit
        // allows, for this many keys of each kind.
        virtual void Start(std::uint64_t integers, std::uint64_t byteKeys) = 0;
        // False when the record's key is new and the table has no room for it; a key the
        // table holds is always found.
        virtual bool Take(const SpillFile::Record& record) = 0;
        // The key's record comes soon: its place in the table may be fetched ahead.
        virtual void Prefetch(const KeyIdentity& key) = 0;
        // Every record of the file or round was taken.
        virtual runtime::Status Finish() = 0;

      protected:
        ~Settler() = default;
    };

    // `folder`: a private folder of the caller's for the files; empty for one of its own under
    // $TMPDIR (else /tmp). `hash`: the keys' hash; it must outlive the partitions.
    SpillPartitions(std::size_t budgetBytes, const LineHash& hash, std::string folder);

    // Whether records go to the files: from Start to Drop.
    bool Spilling() const noexcept { return !first_.Empty(); }
    // Opens the first set of files, chosen by the top bits of the hash.
    runtime::Status Start() { return Open(0, kFirstLevelBits, first_); }
    // The record in the file its hash chooses in the first set.
    runtime::Status Append(const KeyIdentity& key, std::uint64_t position, bool keepIfNew,
                           std::uint64_t count = 1) {
        SpillFile& file = first_.For(key.hash);
        if (file.Append(key, position, keepIfNew, count)) return {};
        return Failed(runtime::Status::What::kWriteTemporaryFile, file.Error());
    }
    // Append without a status, for the path taken once a line: false on a failure, which Append
    // then reports (a file's failure sticks).
    bool TryAppend(const KeyIdentity& key, std::uint64_t position, bool keepIfNew) {
        return first_.For(key.hash).Append(key, position, keepIfNew);
    }
    // Joins the records of `set`, a set opened apart at the first level, after those of the
    // first set's files, their positions moved on by `base`; `set` is left empty.
    runtime::Status Join(Set& set, std::uint64_t base);
    // Settles every file of the first set into `settlers`, splitting it or taking it in rounds as
    // needed, and calls done(file index, settler) after each file. The files are settled on as
    // many threads as there are settlers (fewer where a thread cannot be started), each thread
    // with a settler of its own; done is called from the thread that settled the file.
    using Done = std::function<runtime::Status(std::size_t, Settler&)>;
    runtime::Status SettleAll(std::span<Settler* const> settlers, const Done& done);
    std::size_t Files() const noexcept { return first_.files.size(); }
    // Closes every file of the first set and removes the folder of its own.
    void Drop();

    // The set that splits by the `bits` bits after the first `usedBits` of the hash, or fewer
    // where the hash has fewer left or the process may not open as many files.
    runtime::Status Open(int usedBits, int bits, Set& set);
    // A file of records, or a run of positions.
    runtime::Status NewFile(std::unique_ptr<SpillFile>& file);
    runtime::Status NewRun(std::unique_ptr<PositionRun>& run);
    // Settles a file of `set` into `settler`, splitting it or taking it in rounds as needed.
    runtime::Status Settle(SpillFile& file, const Set& set, Settler& settler);
    // A failure to read or write one of the files.
    runtime::Status Failed(runtime::Status::What what, int error) const;

  private:
    // Descriptors a set leaves free after it for each thread settling files: for what the job
    // opens later (a second input, the output) and what a thread holds beside its sets (a
    // round's file; in the tally engine a run of each file or round settled, and the run they
    // merge into).
    static constexpr int kSpareDescriptors = 8;

    runtime::Status Split(SpillFile& file, const Set& set, Settler& settler);
    runtime::Status InRounds(SpillFile& file, Settler& settler);
    runtime::Status NewDescriptor(runtime::UniqueFd& fd);
    // A file of its own, not while a set is being opened (see Open).
    runtime::Status NewSingleDescriptor(runtime::UniqueFd& fd);
    // How many of `wanted` threads may settle at once: as many as there are handfuls of spare
    // descriptors the process may still open, one at least.
    std::size_t ThreadsWithSpareDescriptors(std::size_t wanted) const;

    const LineHash& hash_;
    std::size_t bufferSize_;
    mutable std::mutex folderMutex_;  // one thread at once makes, names or removes the folder
    std::mutex descriptorsMutex_;     // one thread at once opens a set, or a file beside one
    SpillFolder folder_;
    // The buffers of sets joined to the first set, whose files read and write through them.
    std::vector<ZeroedArray<char>> joinedBuffers_;
    Set first_;                                 // empty while the engine's table holds every key
    int spareDescriptors_ = kSpareDescriptors;  // for every thread settling at the time
};

}  // namespace zorvik::dedup
