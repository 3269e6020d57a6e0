#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

namespace zorvik::dedup {

// The key of a line, as the jobs compare lines: the integer SQLite reads it as, or else its
// trimmed bytes. Integers and byte keys never equal each other. `bytes` is a view that lives no
// longer than the line it was made from.
struct LineKey {
    bool isInteger = false;
    std::int64_t integer = 0;
    std::string_view bytes;
    std::uint64_t hash = 0;

    // A bijection with full avalanche (splitmix64's finalizer): consecutive numbers spread over
    // every bit, the high bits that choose a partition included.
    static std::uint64_t HashInteger(std::int64_t value) noexcept {
        std::uint64_t z = static_cast<std::uint64_t>(value);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    // Eight bytes at a time, each step a 64x64->128-bit multiply folded to 64 bits.
    static std::uint64_t HashBytes(std::string_view text) noexcept {
        const char* p = text.data();
        std::size_t n = text.size();
        std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ (n * 0xA0761D6478BD642FULL);
        while (n >= 8) {
            h = Fold(Load(p, 8) ^ 0xE7037ED1A0B428DBULL, h ^ 0x8EBC6AF09C88C6E3ULL);
            p += 8;
            n -= 8;
        }
        h = Fold(Load(p, n) ^ 0x589965CC75374CC3ULL, h ^ 0x1D8E4E27C47D124FULL);
        return HashInteger(static_cast<std::int64_t>(h));
    }

    static LineKey Integer(std::int64_t value) noexcept {
        LineKey key;
        key.isInteger = true;
        key.integer = value;
        key.hash = HashInteger(value);
        return key;
    }
    static LineKey Bytes(std::string_view text) noexcept {
        LineKey key;
        key.bytes = text;
        key.hash = HashBytes(text);
        return key;
    }

  private:
    static std::uint64_t Load(const char* p, std::size_t n) noexcept {
        std::uint64_t v = 0;
        std::memcpy(&v, p, n);
        return v;
    }
    static std::uint64_t Fold(std::uint64_t a, std::uint64_t b) noexcept {
        const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
        return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
    }
};

}  // namespace zorvik::dedup
