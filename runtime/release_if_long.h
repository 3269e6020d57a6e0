#pragma once

#include <cstddef>

namespace zorvik::runtime {

// Scratch buffers that once held more than this are given back after use: a job's rare very
// long line must not keep its size in memory for the rest of the job.
inline constexpr std::size_t kKeptBufferBytes = std::size_t{1} << 20;

// Frees a reused buffer (a std::string or std::vector) that grew past kKeptBufferBytes.
template <typename Buffer>
void ReleaseIfLong(Buffer& buffer) {
    if (buffer.capacity() > kKeptBufferBytes) Buffer().swap(buffer);
}

}  // namespace zorvik::runtime
