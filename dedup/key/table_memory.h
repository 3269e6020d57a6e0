#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "dedup/key/zeroed_array.h"

// How the job engines' hash tables (KeyTable, CountTable) size their slot arrays, in one place
// so that both grow alike; their arrays are ZeroedArrays and their byte keys live in a KeyArena.
namespace zorvik::dedup::table_memory {

constexpr std::size_t kFirstCapacity = 16;

// The table of the first reading stays this small even under a larger budget: measured at 10 M
// phone numbers, a table of 128 MiB cost twice the CPU of partitioning past 16 MiB (nearly every
// probe of a large table misses the caches), and 1 M lines still fit. The hash engine's table
// stays smaller still in a job of more than a few MiB of input (HashEngine::kLargeJobTable).
constexpr std::size_t kFirstReadingTable = std::size_t{16} << 20;

// Whether `keys` keys are more than a table of `capacity` slots holds: it holds three quarters.
// Linear probing slows sharply as it fills (a key not in the table probes ½(1 + 1/(1 − load)²)
// slots on average: 8.5 at three quarters, 50 at nine tenths); a lower load would double the
// array sooner for little gain.
constexpr bool Overloaded(std::uint64_t keys, std::size_t capacity) {
    return keys > capacity - capacity / 4;
}

// The capacity that holds `keys`.
inline std::size_t CapacityFor(std::uint64_t keys) {
    std::size_t capacity = kFirstCapacity;
    while (Overloaded(keys, capacity)) capacity *= 2;
    return capacity;
}

// Moves the slots of `table` into a new array of `capacity` slots (more than it has), when that
// many take no more than `roomBytes` and the memory is there; false, `table` as it was, if not.
// A slot is free where its `tag` is 0; it probes from its tag shifted right by `flagBits` (the
// bits below are flags).
template <typename Slot>
bool GrowSlots(ZeroedArray<Slot>& table, std::size_t capacity, std::size_t roomBytes,
               std::uint64_t Slot::*tag, int flagBits) {
    if (capacity * sizeof(Slot) > roomBytes) return false;
    ZeroedArray<Slot> grown;
    if (!grown.Allocate(capacity)) return false;
    const std::size_t mask = capacity - 1;
    for (std::size_t at = 0; at < table.Size(); ++at) {
        const Slot& slot = table[at];
        if (slot.*tag == 0) continue;
        std::size_t i = (slot.*tag >> flagBits) & mask;
        while (grown[i].*tag != 0) i = (i + 1) & mask;
        grown[i] = slot;
    }
    table = std::move(grown);
    return true;
}

}  // namespace zorvik::dedup::table_memory
