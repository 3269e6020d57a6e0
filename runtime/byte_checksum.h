#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/byte_tap.h"

struct XXH3_state_s;

namespace zorvik::runtime {

// XXH3 of the bytes taken and how many they were: two readings of a file that give the same
// sum read the same bytes. Its state lives on the heap (xxhash keeps its layout private); when
// it cannot be had, Take fails with ENOMEM, which fails the reading it taps, and Reset tries
// again.
class ByteChecksum : public ByteTap {
  public:
    struct Sum {
        std::uint64_t bytes = 0;
        std::uint64_t digest = 0;
        bool operator==(const Sum&) const = default;
    };

    ByteChecksum();
    ~ByteChecksum() override;
    ByteChecksum(const ByteChecksum&) = delete;
    ByteChecksum& operator=(const ByteChecksum&) = delete;

    // Starts a new sum.
    void Reset();
    int Take(const char* data, std::size_t size) override;
    Sum Result() const;

  private:
    XXH3_state_s* state_;
    std::uint64_t bytes_ = 0;
};

}  // namespace zorvik::runtime
