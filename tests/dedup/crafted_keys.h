#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "dedup/key/line_hash.h"

namespace zorvik::dedup::testing {

// Integers crafted to hash to a chosen value under a known secret (XXH3's steps for 4 to 8
// bytes undone one by one): for tests and benchmarks that need keys sharing chosen hash bits.
class CraftedIntegers {
  public:
    explicit CraftedIntegers(const LineHash::Secret& secret) : secret_(secret) {}

    // The integer whose eight bytes XXH3 hashes to `hash` under the secret.
    std::int64_t HashingTo(std::uint64_t hash) const {
        const std::uint64_t inverse = InverseOf(kMx);
        std::uint64_t h = hash ^ (hash >> 28) ^ (hash >> 56);
        h *= inverse;
        h ^= (h >> 35) + 8;  // the top 35 bits are untouched by the step, so it undoes itself
        h *= inverse;
        // h ^ rotl(h, 49) ^ rotl(h, 24) is a polynomial L over GF(2) modulo x^64 + 1 with
        // L^64 = 1: its inverse is L^63, the product of L^(2^i) for i < 6.
        for (unsigned i = 0; i < 6; ++i) h = h ^ Rotl(h, 49u << i) ^ Rotl(h, 24u << i);
        const std::uint64_t input64 = h ^ (ReadLE64(&secret_[8]) ^ ReadLE64(&secret_[16]));
        return static_cast<std::int64_t>((input64 & 0xFFFFFFFFULL) << 32 | input64 >> 32);
    }

  private:
    static constexpr std::uint64_t kMx = 0x9FB21C651E98DF25ULL;  // XXH3's short-key multiplier

    static std::uint64_t Rotl(std::uint64_t x, unsigned r) {
        r &= 63;
        return r == 0 ? x : (x << r) | (x >> (64 - r));
    }
    static std::uint64_t InverseOf(std::uint64_t odd) {
        std::uint64_t inverse = odd;
        for (int i = 0; i < 6; ++i) inverse *= 2 - odd * inverse;
        return inverse;
    }
    static std::uint64_t ReadLE64(const unsigned char* p) {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
        return v;
    }

    LineHash::Secret secret_;
};

// Text lines that all hash alike under a known secret: 32 bytes whose bytes 0-7 and 16-23 are
// the secret's own cancel XXH3's 16-byte products, so that the other bytes (`k` in hex) do not
// change the hash. The secret's bytes 0-7 and 16-23 must be letters for the lines to be text.
inline std::string SharingTheWholeHash(const LineHash::Secret& secret, int k) {
    char free[17];
    std::snprintf(free, sizeof free, "%016x", k);
    std::string line(reinterpret_cast<const char*>(&secret[0]), 8);
    line.append(free, 8);
    line.append(reinterpret_cast<const char*>(&secret[16]), 8);
    return line.append(free + 8, 8);
}

}  // namespace zorvik::dedup::testing
