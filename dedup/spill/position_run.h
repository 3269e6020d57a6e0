#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dedup/key/count_table.h"
#include "dedup/spill/spill_stream.h"
#include "runtime/unique_fd.h"

namespace zorvik::dedup {

// A run of (position, count) pairs in position order, in a spill file: appended through a
// buffer, then read back in the order written.
class PositionRun {
  public:
    using PositionCount = CountTable::PositionCount;

    // `fd`: an empty file open for reading and writing.
    PositionRun(runtime::UniqueFd fd, std::size_t bufferSize);
    PositionRun(const PositionRun&) = delete;
    PositionRun& operator=(const PositionRun&) = delete;
    ~PositionRun() { Close(); }

    bool Append(const PositionCount& pair);
    // Writes what is buffered and turns to reading from the start; the buffer is given back
    // until the first Next.
    bool Rewind();
    // The next pair; false at the end or on a failure (Error() != 0).
    bool Next(PositionCount& pair);
    // Frees the buffer and the file's space.
    void Close();

    int Error() const noexcept { return file_.Error(); }

  private:
    bool Flush();

    SpillStream file_;
    std::size_t bufferSize_;
    std::vector<PositionCount> buffer_;
    std::size_t next_ = 0;  // reading: the next pair in the buffer
    std::size_t end_ = 0;   // writing: pairs buffered; reading: pairs read
    bool reading_ = false;
};

// The pairs of several runs, merged in position order (no position is in two runs).
class PositionMerge {
  public:
    using PositionCount = CountTable::PositionCount;

    // The runs must be rewound; they stay owned by the caller.
    explicit PositionMerge(std::vector<PositionRun*> runs);
    // The next pair; false at the end or when a run failed (Failed() says which).
    bool Next(PositionCount& pair);
    const PositionRun* Failed() const noexcept { return failed_; }

  private:
    struct Head {
        PositionCount pair;
        PositionRun* run;
    };
    static bool Later(const Head& a, const Head& b) noexcept {
        return a.pair.position > b.pair.position;
    }
    bool Push(PositionRun* run);

    std::vector<Head> heap_;  // the smallest position on top
    PositionRun* failed_ = nullptr;
    bool started_ = false;
    std::vector<PositionRun*> runs_;
};

}  // namespace zorvik::dedup
