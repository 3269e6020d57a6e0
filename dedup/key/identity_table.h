#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <type_traits>

#include "dedup/key/key_identity.h"
#include "dedup/key/table_memory.h"
#include "dedup/key/zeroed_array.h"

namespace zorvik::dedup {

// A Value for each key identity within a byte limit, where the spill files settle: one array of
// slots, open addressing with linear probing. A slot holds the whole identity (an integer, or a
// byte key's 128 bits and length) beside its value, so that a key is found, and the array grows,
// without touching anything else: nothing is allocated per key and nothing hashed again.
// `Value` is trivial; an empty one takes no room.
template <typename Value>
class IdentityTable {
    static_assert(std::is_trivially_copyable_v<Value>);

  public:
    static constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

    explicit IdentityTable(std::size_t limitBytes = kNoLimit) : limit_(limitBytes) {}
    IdentityTable(const IdentityTable&) = delete;
    IdentityTable& operator=(const IdentityTable&) = delete;

    // The most memory the table may hold, growth (old and new array together) included.
    void SetLimit(std::size_t limitBytes) noexcept { limit_ = limitBytes; }
    // The key's value, added as `fresh` (and `added` set) when the key is new; null when a new
    // key would take the table past its limit (or memory ran out). An empty table takes its
    // first key whatever its limit. Valid until the next call that changes the table.
    Value* FindOrAdd(const KeyIdentity& key, const Value& fresh, bool& added) {
        added = false;
        const std::uint64_t tag = key.hash | 1;
        const std::uint64_t word =
            key.isInteger ? static_cast<std::uint64_t>(key.integer) : key.low;
        const std::uint64_t form = FormOf(key);
        std::size_t capacity = slots_.Size();
        std::size_t mask = capacity - 1;
        std::size_t i = (tag >> 1) & mask;
        if (capacity != 0) {
            for (; slots_[i].tag != 0; i = (i + 1) & mask) {
                Slot& slot = slots_[i];
                if (slot.tag == tag && slot.word == word && slot.form == form) return &slot.value;
            }
        }
        if (table_memory::Overloaded(count_ + 1, capacity)) {
            if (!Grow(capacity == 0 ? table_memory::kFirstCapacity : capacity * 2)) return nullptr;
            mask = slots_.Size() - 1;
            i = (tag >> 1) & mask;
            while (slots_[i].tag != 0) i = (i + 1) & mask;
        }
        Slot& slot = slots_[i];
        slot.tag = tag;
        slot.word = word;
        slot.form = form;
        slot.value = fresh;
        ++count_;
        added = true;
        return &slot.value;
    }
    // Fetches the slot where the key's probe starts, ahead of its FindOrAdd: the misses of
    // several keys then overlap.
    void Prefetch(const KeyIdentity& key) const noexcept {
        if (slots_.Size() != 0) __builtin_prefetch(&slots_[(key.hash >> 1) & (slots_.Size() - 1)]);
    }
    // Forgets every key and frees the memory.
    void Clear() noexcept {
        slots_.Free();
        count_ = 0;
    }
    // Forgets every key but keeps the array, cleared, for the next ones: a settle's table serves
    // file after file, and an array given back and taken again costs a page fault every few
    // slots where it does not come in huge pages.
    void Forget() noexcept {
        if (slots_.Size() != 0) std::memset(static_cast<void*>(slots_.Data()), 0, slots_.Bytes());
        count_ = 0;
    }
    // Makes room, as far as the limit allows, for this many keys: no growth on the way there.
    void Reserve(std::uint64_t keys) {
        const std::size_t capacity = table_memory::CapacityFor(keys);
        const std::size_t held = BytesHeld();
        // Unlike growth on a new key, a reservation never passes the limit.
        if (keys > 0 && capacity > slots_.Size() && held <= limit_ &&
            capacity * sizeof(Slot) <= limit_ - held) {
            Grow(capacity);
        }
    }

    std::uint64_t Size() const noexcept { return count_; }
    std::size_t BytesHeld() const noexcept { return slots_.Bytes(); }

    // Turns the values into Outs in place of the slots, in no particular order: make(value, out)
    // writes one and says whether it is kept. The table holds no key afterwards (only Clear or
    // Forget may follow); the span lives until then.
    template <typename Out, typename Make>
    std::span<Out> TakeAll(Make make) {
        static_assert(sizeof(Out) <= sizeof(Value) + 3 * sizeof(std::uint64_t) &&
                      std::is_trivially_copyable_v<Out>);
        // The n-th Out takes the bytes of slot n or an earlier one: never a slot not read yet.
        auto* outs = reinterpret_cast<Out*>(static_cast<void*>(slots_.Data()));
        std::size_t kept = 0;
        for (std::size_t i = 0; i < slots_.Size(); ++i) {
            Slot slot;
            std::memcpy(&slot, &slots_[i], sizeof slot);
            Out out;
            if (slot.tag == 0 || !make(slot.value, out)) continue;
            std::memcpy(&outs[kept++], &out, sizeof out);
        }
        count_ = 0;
        return {outs, kept};
    }

  private:
    // tag: 0 for a free slot, else the hash with bit 0 set; probes use the bits above. form: the
    // hash's bit 0, the length and the kind, so that all 128 bits of an identity are compared.
    struct Slot {
        std::uint64_t tag;
        std::uint64_t word;  // the integer, or the identity's low half
        std::uint64_t form;
        [[no_unique_address]] Value value;
    };

    static std::uint64_t FormOf(const KeyIdentity& key) noexcept {
        return key.isInteger ? 1 : (key.length << 2 | (key.hash & 1) << 1);
    }
    bool Grow(std::size_t capacity) {
        const std::size_t held = BytesHeld();
        const std::size_t room =
            count_ == 0 ? kNoLimit : (held <= limit_ ? limit_ - held : std::size_t{0});
        return table_memory::GrowSlots(slots_, capacity, room, &Slot::tag, 1);
    }

    std::size_t limit_;
    ZeroedArray<Slot> slots_;
    std::uint64_t count_ = 0;
};

}  // namespace zorvik::dedup
