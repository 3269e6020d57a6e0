#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dedup/key/key_identity.h"
#include "dedup/key/line_key.h"

namespace zorvik::dedup {

// The keyed hash of line keys: XXH3 with a secret drawn from the system's random source, so
// that nobody who hands the program a file can know which keys collide. Integers enter as
// their eight bytes and byte keys as their bytes, through the same secret; every bit of the
// hash depends on it. A key that goes to the spill files gets a wider hash of its own, its
// identity (XXH3's 128 bits through the same secret), which stands for its bytes there.
class LineHash {
  public:
    static constexpr std::size_t kSecretSize = 192;
    using Secret = std::array<unsigned char, kSecretSize>;

    // A secret drawn now.
    LineHash() { Redraw(); }
    // A known secret: for tests and benchmarks only, which craft keys against it.
    explicit LineHash(const Secret& secret) noexcept : secret_(secret) { KeyIntegers(); }

    // Draws a new secret (getrandom), as for a new job.
    void Redraw();

    // XXH3 of the value's eight bytes (little-endian), written out so that it inlines: its steps
    // for a key of 4 to 8 bytes, with the secret's part folded in ahead.
    std::uint64_t Integer(std::int64_t value) const noexcept {
        constexpr std::uint64_t kPrime = 0x9FB21C651E98DF25ULL;
        std::uint64_t h = std::rotl(static_cast<std::uint64_t>(value), 32) ^ integerFlip_;
        h ^= std::rotl(h, 49) ^ std::rotl(h, 24);
        h *= kPrime;
        h ^= (h >> 35) + sizeof value;
        h *= kPrime;
        return h ^ (h >> 28);
    }
    std::uint64_t Bytes(std::string_view bytes) const noexcept;

    LineKey KeyOfInteger(std::int64_t value) const noexcept {
        return LineKey::Integer(value, Integer(value));
    }
    LineKey KeyOfBytes(std::string_view bytes) const noexcept {
        return LineKey::Bytes(bytes, Bytes(bytes));
    }

    KeyIdentity IdentityOfBytes(std::string_view bytes) const noexcept;
    KeyIdentity IdentityOfInteger(std::int64_t value) const noexcept {
        return KeyIdentity::Integer(value, Integer(value));
    }
    KeyIdentity IdentityOf(const LineKey& key) const noexcept {
        return key.isInteger ? IdentityOfInteger(key.integer) : IdentityOfBytes(key.bytes);
    }

  private:
    void KeyIntegers() noexcept;

    Secret secret_;
    std::uint64_t integerFlip_ = 0;  // what XXH3 takes of the secret for a key of 8 bytes
};

}  // namespace zorvik::dedup
