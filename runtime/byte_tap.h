#pragma once

#include <cstddef>

namespace zorvik::runtime {

// Takes the bytes a reader reads, in the order of the file: a checksum, a copy.
class ByteTap {
  public:
    virtual ~ByteTap() = default;
    // 0, or the errno value of a failure, which fails the reading.
    virtual int Take(const char* data, std::size_t size) = 0;
};

}  // namespace zorvik::runtime
