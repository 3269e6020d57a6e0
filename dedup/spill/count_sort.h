#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dedup/spill/spill_folder.h"
#include "dedup/spill/spill_stream.h"
#include "runtime/status.h"

namespace zorvik::dedup {

// Lines with their counts and positions, handed over in any order and given back most frequent
// first, ties by position (first seen first), within a byte limit: the lines are held in memory
// until they pass it, then sorted and written as a run into a spill file; Finish merges the runs
// (past kMostRuns of them, the runs so far are merged into one first, so that a merge never
// holds more descriptors and buffers than that). Bounded at any size: memory holds the limit
// and a read buffer a run; the spill files hold the lines once or, past kMostRuns runs, again.
class CountSort {
  public:
    struct Entry {
        std::uint64_t count;
        std::uint64_t position;
        std::string_view line;  // valid until the next call
    };
    static constexpr std::size_t kMostRuns = 32;

    // `folder`: the private folder for the runs (see SpillFolder).
    CountSort(std::size_t limitBytes, std::string folder);
    ~CountSort();
    CountSort(const CountSort&) = delete;
    CountSort& operator=(const CountSort&) = delete;

    // False on failure (see Failure).
    bool Add(std::uint64_t count, std::uint64_t position, std::string_view line);
    // After the last Add: the entries can be taken. False on failure.
    bool Finish();
    // The next entry in count order; false past the last one or on a failure (Failure() is not
    // Ok then).
    bool Next(Entry& entry);

    // Whether the lines went past the limit into runs.
    bool Spilled() const noexcept { return spilled_; }
    const runtime::Status& Failure() const noexcept { return failure_; }

  private:
    struct Held {
        std::uint64_t count;
        std::uint64_t position;
        std::uint64_t offset;  // in bytes_
        std::uint64_t size;
    };
    class Run;
    class Merge;

    // What the held lines would take with one more line of `lineSize` bytes.
    std::size_t GrownBytes(std::size_t lineSize) const noexcept;
    void SortHeld();
    bool WriteRun();
    bool MergeRuns();
    bool Failed(runtime::Status::What what, int error);

    std::size_t limit_;
    std::size_t bufferBytes_;  // of each run's reading and writing
    SpillFolder folder_;
    std::vector<Held> held_;
    std::string bytes_;
    std::vector<std::unique_ptr<Run>> runs_;
    std::unique_ptr<Merge> merge_;
    std::size_t next_ = 0;  // the next held entry, when nothing spilled
    bool spilled_ = false;
    runtime::Status failure_;
};

}  // namespace zorvik::dedup
