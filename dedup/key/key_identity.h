#pragma once

#include <cstdint>

namespace zorvik::dedup {

// A line key as the spill files hold it and their settle compares it: an integer as itself, a
// byte key as its 128-bit keyed identity (LineHash::IdentityOf) and its length, never its bytes.
// Under the job's secret nobody can craft two keys of one identity, and two keys share one by
// chance with odds of about 1e-23 among 100 M distinct keys: equal identities are equal keys.
struct KeyIdentity {
    bool isInteger = false;
    std::int64_t integer = 0;
    // The integer's hash (LineHash::Integer), or the identity's high half: the bits that choose
    // a partition and a slot.
    std::uint64_t hash = 0;
    std::uint64_t low = 0;     // a byte key: the identity's low half
    std::uint64_t length = 0;  // a byte key: its length in bytes

    static KeyIdentity Integer(std::int64_t value, std::uint64_t hash) noexcept {
        KeyIdentity key;
        key.isInteger = true;
        key.integer = value;
        key.hash = hash;
        return key;
    }
    static KeyIdentity Bytes(std::uint64_t high, std::uint64_t low, std::uint64_t length) noexcept {
        KeyIdentity key;
        key.hash = high;
        key.low = low;
        key.length = length;
        return key;
    }
};

}  // namespace zorvik::dedup
