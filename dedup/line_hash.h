#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dedup/line_key.h"

namespace zorvik::dedup {

// The keyed hash of line keys: XXH3 with a secret drawn from the system's random source, so
// that nobody who hands the program a file can know which keys collide. Integers enter as
// their eight bytes and byte keys as their bytes, through the same secret; every bit of the
// hash depends on it, the top bits that choose a spill partition included.
class LineHash {
  public:
    static constexpr std::size_t kSecretSize = 192;
    using Secret = std::array<unsigned char, kSecretSize>;

    // A secret drawn now.
    LineHash() { Redraw(); }
    // A known secret: for tests and benchmarks only, which craft keys against it.
    explicit LineHash(const Secret& secret) noexcept : secret_(secret) {}

    // Draws a new secret (getrandom), as for a new job.
    void Redraw();

    std::uint64_t Integer(std::int64_t value) const noexcept;
    std::uint64_t Bytes(std::string_view bytes) const noexcept;

    LineKey KeyOfInteger(std::int64_t value) const noexcept {
        return LineKey::Integer(value, Integer(value));
    }
    LineKey KeyOfBytes(std::string_view bytes) const noexcept {
        return LineKey::Bytes(bytes, Bytes(bytes));
    }

  private:
    Secret secret_;
};

}  // namespace zorvik::dedup
