/*
 * Counts keys in an open-addressing hash table under a byte limit. Find looks a key up or adds it,
 * and the caller updates the tally it points to; integer keys sit in the slot itself, others in
 * chunks the slot refers to. Positions ends the counting by turning the slot array into the sorted
 * result, so Clear must come before another Find.
 */
#include "dedup/count_table.h"

#include "dedup/table_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zorvik::dedup {

using namespace table_memory;

CountTable::CountTable(std::size_t limitBytes) : limit_(limitBytes) {}

void CountTable::Clear() {
    Unmap(slots_, capacity_ * sizeof(Slot));
    for (const Chunk& chunk : chunks_) std::free(chunk.data);
    chunks_.clear();
    slots_ = nullptr;
    capacity_ = 0;
    count_ = 0;
    bytesHeld_ = 0;
}

// An empty table may pass the limit, so that the first key is not refused its slots and chunk
// however small the limit is. Held bytes are compared first because the subtraction would
// otherwise wrap around.
bool CountTable::Affords(std::size_t moreBytes) const noexcept {
    return count_ == 0 || (bytesHeld_ <= limit_ && moreBytes <= limit_ - bytesHeld_);
}

// The pointer holds until the next growth, Positions or Clear. A new key comes back with first at
// kNone and count 0; null means there was no room and the key was not added.
CountTable::Tally* CountTable::Find(const LineKey& key) {
    const std::uint64_t tag = TagOf(key);
    // With no slots yet this wraps to all ones; i then goes unused until growth sets both again.
    std::size_t mask = capacity_ - 1;
    std::size_t i = (tag >> 2) & mask;
    if (capacity_ != 0) {
        for (; slots_[i].tag != 0; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.tag != tag) continue;
            if (key.isInteger ? slot.word == static_cast<std::uint64_t>(key.integer)
                              : Stored(slot.word) == key.bytes) {
                return &slots_[i].tally;
            }
        }
    }
    // At most three quarters are filled: 768 of 1024 slots, and the 769th key doubles the table.
    // An empty slot therefore remains to end each probe.
    if (count_ + 1 > capacity_ - capacity_ / 4) {
        if (!Grow(capacity_ == 0 ? kFirstCapacity : capacity_ * 2)) return nullptr;
        mask = capacity_ - 1;
        i = (tag >> 2) & mask;
        while (slots_[i].tag != 0) i = (i + 1) & mask;
    }
    std::uint64_t word = static_cast<std::uint64_t>(key.integer);
    // Stored before the slot is written, so that a failure leaves no slot without its bytes.
    if (!key.isInteger && !Store(key.bytes, word)) return nullptr;
    slots_[i] = Slot{tag, word, Tally{kNone, 0}};
    ++count_;
    return &slots_[i].tally;
}

void CountTable::Reserve(std::uint64_t keys) {
    const std::size_t capacity = CapacityFor(keys);
    const std::size_t bytes = capacity * sizeof(Slot);
    // Unlike growth on a new key, a reservation never passes the limit.
    if (keys > 0 && capacity > capacity_ && bytesHeld_ <= limit_ && bytes <= limit_ - bytesHeld_) {
        Grow(capacity);
    }
}

// The capacity must be a power of two for the mask to work. Old and new arrays exist together
// while the slots move, so the full new size is checked on top of what is held.
bool CountTable::Grow(std::size_t capacity) {
    const std::size_t bytes = capacity * sizeof(Slot);
    if (!Affords(bytes)) return false;
    auto* grown = static_cast<Slot*>(MapZeroed(bytes));
    if (grown == nullptr) return false;
    const std::size_t mask = capacity - 1;
    for (std::size_t from = 0; from < capacity_; ++from) {
        const Slot& slot = slots_[from];
        if (slot.tag == 0) continue;
        std::size_t i = (slot.tag >> 2) & mask;
        while (grown[i].tag != 0) i = (i + 1) & mask;
        grown[i] = slot;
    }
    const std::size_t oldBytes = capacity_ * sizeof(Slot);
    Unmap(slots_, oldBytes);
    slots_ = grown;
    capacity_ = capacity;
    bytesHeld_ += bytes - oldBytes;
    return true;
}

// The length precedes the bytes, seven bits at a time from the lowest, a set high bit meaning more
// follow: 300 is 0xAC 0x02.
std::string_view CountTable::Stored(std::uint64_t reference) const noexcept {
    const char* p = chunks_[reference >> kChunkShift].data + (reference & kOffsetMask);
    std::uint64_t length = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*p++);
        length |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (byte < 0x80) break;
    }
    return std::string_view(p, length);
}

bool CountTable::Store(std::string_view bytes, std::uint64_t& reference) {
    const std::size_t need = VarintSize(bytes.size()) + bytes.size();
    if (chunks_.empty() || chunks_.back().size - chunks_.back().used < need) {
        // Chunks small beside the limit, so that the last one wastes little of it.
        const std::size_t chunkSize =
            std::clamp<std::size_t>(limit_ / 64, 1024, std::size_t{1} << 20);
        const std::size_t size = std::max(chunkSize, need);
        if (!Affords(size)) return false;
        auto* data = static_cast<char*>(std::malloc(size));
        if (data == nullptr) return false;
        chunks_.push_back(Chunk{data, size, 0});
        bytesHeld_ += size;
    }
    Chunk& chunk = chunks_.back();
    reference = (static_cast<std::uint64_t>(chunks_.size() - 1) << kChunkShift) | chunk.used;
    char* p = chunk.data + chunk.used;
    std::uint64_t length = bytes.size();
    while (length >= 0x80) {
        *p++ = static_cast<char>((length & 0x7F) | 0x80);
        length >>= 7;
    }
    *p++ = static_cast<char>(length);
    std::memcpy(p, bytes.data(), bytes.size());
    chunk.used += need;
    return true;
}

std::span<const CountTable::PositionCount> CountTable::Positions(std::uint64_t atLeast,
                                                                 std::uint64_t atMost) {
    static_assert(sizeof(PositionCount) <= sizeof(Slot));
    // The n-th position takes the bytes of slot n/2 or an earlier one: never a slot not read yet.
    auto* positions = reinterpret_cast<PositionCount*>(slots_);
    std::size_t kept = 0;
    for (std::size_t i = 0; i < capacity_; ++i) {
        Slot slot;
        // Copied out first, since the entry kept may overwrite this very slot.
        std::memcpy(&slot, &slots_[i], sizeof slot);
        if (slot.tag == 0 || slot.tally.first == kNone || slot.tally.count < atLeast ||
            slot.tally.count > atMost) {
            continue;
        }
        const PositionCount position{slot.tally.first, slot.tally.count};
        std::memcpy(&positions[kept++], &position, sizeof position);
    }
    std::sort(positions, positions + kept, [](const PositionCount& a, const PositionCount& b) {
        return a.position < b.position;
    });
    // The keys are no longer needed, but the slots stay mapped: the returned span lies in them.
    for (const Chunk& chunk : chunks_) std::free(chunk.data);
    for (const Chunk& chunk : chunks_) bytesHeld_ -= chunk.size;
    chunks_.clear();
    count_ = 0;
    return {positions, kept};
}

}  // namespace zorvik::dedup
