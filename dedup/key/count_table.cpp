/*
 * Counts line keys in a probed slot array, with the bytes of non-integer keys in an arena, both
 * charged to one limit. FindOrAdd looks a key up and, for a new one, grows the array and stores
 * the bytes within what Room leaves. Positions ends the counting by turning the slots into a
 * sorted list in place.
 */
#include "dedup/key/count_table.h"

#include <algorithm>
#include <cstring>

#include "dedup/key/table_memory.h"

namespace zorvik::dedup {

using table_memory::CapacityFor;
using table_memory::kFirstCapacity;
using table_memory::Overloaded;

CountTable::CountTable(std::size_t limitBytes) {
    SetLimit(limitBytes);
}

void CountTable::Clear() {
    slots_.Free();
    arena_.Clear();
    count_ = 0;
}

std::size_t CountTable::Room() const noexcept {
    const std::size_t held = BytesHeld();
    if (count_ == 0) return std::numeric_limits<std::size_t>::max();
    // The first key is exempt from the limit, so held may exceed it; the subtraction would then
    // wrap.
    return held <= limit_ ? limit_ - held : 0;
}

CountTable::Tally* CountTable::FindOrAdd(const LineKey& key) {
    const std::uint64_t tag = TagOf(key);
    const std::size_t capacity = slots_.Size();
    std::size_t mask = capacity - 1;
    // The two low bits are marks, not hash: tag 45 gives 11, which in 8 slots starts at slot 3.
    std::size_t i = (tag >> 2) & mask;
    if (capacity != 0) {
        for (; slots_[i].tag != 0; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            // The tag includes the key's kind, so past this test both words are integers or both
            // are arena references.
            if (slot.tag != tag) continue;
            if (key.isInteger ? slot.word == static_cast<std::uint64_t>(key.integer)
                              : arena_.Stored(slot.word) == key.bytes) {
                return &slots_[i].tally;
            }
        }
    }
    // Reached only for a new key, so finding a known one never grows the array; growth moves the
    // slots, hence the second probe.
    if (Overloaded(count_ + 1, capacity)) {
        if (!Grow(capacity == 0 ? kFirstCapacity : capacity * 2)) return nullptr;
        mask = slots_.Size() - 1;
        i = (tag >> 2) & mask;
        while (slots_[i].tag != 0) i = (i + 1) & mask;
    }
    std::uint64_t word = static_cast<std::uint64_t>(key.integer);
    // Stored before the slot is filled, so a refusal leaves no half-made key behind.
    if (!key.isInteger && !arena_.Store(key.bytes, Room(), word)) return nullptr;
    slots_[i] = Slot{tag, word, Tally{kNone, 0}};
    ++count_;
    return &slots_[i].tally;
}

void CountTable::Reserve(std::uint64_t keys) {
    const std::size_t capacity = CapacityFor(keys);
    // Old and new array count together: 1024 slots need 32768 bytes, refused under a limit of
    // 40000 with 16384 held.
    const std::size_t bytes = capacity * sizeof(Slot);
    const std::size_t held = BytesHeld();
    // Unlike growth on a new key, a reservation never passes the limit.
    if (keys > 0 && capacity > slots_.Size() && held <= limit_ && bytes <= limit_ - held) {
        Grow(capacity);
    }
}

bool CountTable::Grow(std::size_t capacity) {
    // The 2 agrees with the shift of the tag in FindOrAdd's probes.
    return table_memory::GrowSlots(slots_, capacity, Room(), &Slot::tag, 2);
}

std::span<const CountTable::PositionCount> CountTable::Positions(std::uint64_t atLeast,
                                                                 std::uint64_t atMost) {
    static_assert(sizeof(PositionCount) <= sizeof(Slot));
    // The n-th position takes the bytes of slot n/2 or an earlier one: never a slot not read yet.
    auto* positions = reinterpret_cast<PositionCount*>(slots_.Data());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < slots_.Size(); ++i) {
        Slot slot;
        // Copied out first, because the pair written below may overlay this very slot, as it does
        // for slot 0.
        std::memcpy(&slot, &slots_[i], sizeof slot);
        if (slot.tag == 0 || slot.tally.first >= kMarks || slot.tally.count < atLeast ||
            slot.tally.count > atMost) {
            continue;
        }
        const PositionCount position{slot.tally.first, slot.tally.count};
        std::memcpy(&positions[kept++], &position, sizeof position);
    }
    std::sort(positions, positions + kept, [](const PositionCount& a, const PositionCount& b) {
        return a.position < b.position;
    });
    // The pairs need no key bytes, but they lie in slots_, which therefore stays allocated.
    arena_.Clear();
    count_ = 0;
    return {positions, kept};
}

}  // namespace zorvik::dedup
