#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "dedup/key/key_arena.h"
#include "dedup/key/line_key.h"
#include "dedup/key/zeroed_array.h"

namespace zorvik::dedup {

// The tally of each line key within a byte limit: how often the key was counted and the position
// of its first line that may be written. One array of 32-byte slots, open addressing
// with linear probing; a slot holds the key's hash (so growth never hashes again), the integer or
// a reference to the key's bytes in an arena of length-prefixed copies, and the tally. Nothing is
// allocated per key: the array doubles, the arena grows by chunks.
class CountTable {
  public:
    static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

    // A tally's `first` from here up is no position: kNone, or a key counted only so far, by
    // reference files, the last of which it holds (FileMark), so that a file counts once.
    static constexpr std::uint64_t kMarks = std::uint64_t{1} << 63;
    static constexpr std::uint64_t FileMark(std::uint64_t file) noexcept { return kMarks + file; }

    struct Tally {
        std::uint64_t first;  // position of the first line that may be written; see kMarks
        std::uint64_t count;

        // A line that counts, of reference file `file`: once a file.
        void CountOnceIn(std::uint64_t file, std::uint64_t add) noexcept {
            if (first == FileMark(file)) return;
            first = FileMark(file);
            count += add;
        }
    };
    // A line to write: the position of the key's first line and the key's count.
    struct PositionCount {
        std::uint64_t position;
        std::uint64_t count;
    };

    explicit CountTable(std::size_t limitBytes);
    CountTable(const CountTable&) = delete;
    CountTable& operator=(const CountTable&) = delete;

    // The most memory the table may hold, growth (old and new array together) included.
    void SetLimit(std::size_t limitBytes) noexcept {
        limit_ = limitBytes;
        arena_.SetLimit(limitBytes);
    }
    // The key's tally, added as {kNone, 0} when the key is new; null when a new key would take
    // the table past its limit (or memory ran out). An empty table takes its first key whatever
    // its limit. Valid until the next call that changes the table.
    Tally* FindOrAdd(const LineKey& key);
    // Fetches the slot where the key's probe starts, ahead of its FindOrAdd: the misses of
    // several keys then overlap.
    void Prefetch(const LineKey& key) const noexcept {
        if (slots_.Size() != 0)
            __builtin_prefetch(&slots_[(TagOf(key) >> 2) & (slots_.Size() - 1)]);
    }
    // Forgets every key and frees the memory.
    void Clear();
    // Makes room, as far as the limit allows, for this many keys: no growth on the way there.
    void Reserve(std::uint64_t keys);

    std::uint64_t Size() const noexcept { return count_; }
    std::size_t BytesHeld() const noexcept { return slots_.Bytes() + arena_.BytesHeld(); }

    // Calls visit(const LineKey&, const Tally&) for every key, in no particular order; the
    // keys' hashes lack their two lowest bits.
    template <typename Visit>
    void ForEach(Visit visit) const {
        for (std::size_t i = 0; i < slots_.Size(); ++i) {
            const Slot& slot = slots_[i];
            if (slot.tag == 0) continue;
            // The hash without its two lowest bits: enough to choose a partition by its top.
            const std::uint64_t hash = slot.tag & ~std::uint64_t{3};
            if ((slot.tag & kBytesTag) != 0) {
                visit(LineKey::Bytes(arena_.Stored(slot.word), hash), slot.tally);
            } else {
                visit(LineKey::Integer(static_cast<std::int64_t>(slot.word), hash), slot.tally);
            }
        }
    }

    // The keys with a first line and a count from `atLeast` to `atMost`, as (position, count)
    // pairs in position order. They are made in place of the slots, so the table holds no key
    // afterwards (only Clear may follow); the span lives until then.
    std::span<const PositionCount> Positions(std::uint64_t atLeast, std::uint64_t atMost);

  private:
    // tag: 0 for a free slot; else the key's hash with bit 0 set and bit 1 for a byte key.
    struct Slot {
        std::uint64_t tag;
        std::uint64_t word;  // the integer, or the reference of the key's bytes
        Tally tally;
    };
    static constexpr std::uint64_t kBytesTag = 2;

    static std::uint64_t TagOf(const LineKey& key) noexcept {
        return (key.hash & ~std::uint64_t{3}) | 1 | (key.isInteger ? 0 : kBytesTag);
    }
    bool Grow(std::size_t capacity);
    // The bytes the table may still take: any for its first key.
    std::size_t Room() const noexcept;

    std::size_t limit_;
    ZeroedArray<Slot> slots_;
    std::uint64_t count_ = 0;
    KeyArena arena_;
};

}  // namespace zorvik::dedup
