#pragma once

#include <cstddef>

#include "runtime/byte_tap.h"

namespace zorvik::runtime {

// Writes every byte it takes to a descriptor, which stays the caller's: a stream that can be
// read only once, kept to be read again.
class DescriptorCopy : public ByteTap {
  public:
    explicit DescriptorCopy(int fd) noexcept : fd_(fd) {}
    int Take(const char* data, std::size_t size) override;

  private:
    int fd_;
};

}  // namespace zorvik::runtime
