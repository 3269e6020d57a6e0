#pragma once

#include <cstdint>
#include <string_view>

namespace zorvik::dedup {

// The key of a line, as the jobs compare lines: the integer SQLite reads it as, or else its
// trimmed bytes, with its hash (made by LineHash). Integers and byte keys never equal each
// other. `bytes` is a view that lives no longer than the line it was made from.
struct LineKey {
    bool isInteger = false;
    std::int64_t integer = 0;
    std::string_view bytes;
    std::uint64_t hash = 0;

    static LineKey Integer(std::int64_t value, std::uint64_t hash) noexcept {
        LineKey key;
        key.isInteger = true;
        key.integer = value;
        key.hash = hash;
        return key;
    }
    static LineKey Bytes(std::string_view text, std::uint64_t hash) noexcept {
        LineKey key;
        key.bytes = text;
        key.hash = hash;
        return key;
    }
};

}  // namespace zorvik::dedup
