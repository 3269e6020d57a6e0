#pragma once

#include <cstddef>
#include <utility>

#include "runtime/unique_fd.h"

namespace zorvik::dedup {

// The descriptor of a spill file (SpillFile's records, PositionRun's pairs), with the first
// failure on it: written through its owner's buffer, then read back from the start. A failure
// sticks: the owner checks Error() before each call.
class SpillStream {
  public:
    // `fd`: an empty file open for reading and writing.
    explicit SpillStream(runtime::UniqueFd fd) : fd_(std::move(fd)) {}

    int Fd() const noexcept { return fd_.Get(); }
    bool IsOpen() const noexcept { return fd_.IsOpen(); }
    int Error() const noexcept { return error_; }
    // Keeps `error` unless a failure came first; false, for the caller to return.
    bool Fail(int error) noexcept {
        if (error_ == 0) error_ = error;
        return false;
    }
    // Writes every byte, or fails.
    bool Write(const void* data, std::size_t size);
    // Writes the `size` bytes at `buffered` that the owner has not written yet (none once it
    // reads), then goes to the start of the file to read what was written.
    bool Rewind(const void* buffered, std::size_t size);
    // Frees the file's space.
    void Close() { fd_.Reset(); }

  private:
    runtime::UniqueFd fd_;
    int error_ = 0;
};

}  // namespace zorvik::dedup
