/*
 * Holds a set of keys in separate stores: integers, byte keys and identities. An insert first
 * probes for the key, so one already present is found even when the limit is reached; only a new
 * key may make an array grow or the arena take a chunk. Room, taken from the bytes held by all the
 * stores, decides whether that growth may happen. Capacities must be powers of two, since the
 * probes wrap with a mask, and an array must keep a free slot, since that is what ends a probe.
 */
#include "dedup/key/key_table.h"

#include "dedup/key/table_memory.h"

namespace zorvik::dedup {

using table_memory::CapacityFor;
using table_memory::kFirstCapacity;
using table_memory::Overloaded;

KeyTable::KeyTable(const LineHash& hash, std::size_t limitBytes) : hash_(hash) {
    SetLimit(limitBytes);
}

void KeyTable::SetLimit(std::size_t limitBytes) {
    limit_ = limitBytes;
    arena_.SetLimit(limitBytes);
}

void KeyTable::Clear() {
    Forget();
    arena_.Clear();
    identities_.Clear();
}

void KeyTable::Forget() {
    ints_.Free();
    byteSlots_.Free();
    arena_.Forget();
    identities_.Forget();
    intCount_ = byteCount_ = 0;
    hasZero_ = false;
}

std::size_t KeyTable::Room() const noexcept {
    const std::size_t held = BytesHeld();
    // Judged by keys, not by bytes: after Forget the table counts as empty although chunks may
    // still be held. Once the key 0 is in, the limit applies, even though no array exists yet.
    if (Size() == 0) return kNoLimit;
    return held <= limit_ ? limit_ - held : 0;
}

KeyTable::Add KeyTable::Insert(const LineKey& key) {
    return key.isInteger ? InsertInteger(key) : InsertBytes(key);
}

KeyTable::Add KeyTable::Insert(const KeyIdentity& key) {
    if (key.isInteger) return InsertInteger(LineKey::Integer(key.integer, key.hash));
    // The identities grow within what the rest of the table leaves of the limit.
    const std::size_t others = ints_.Bytes() + byteSlots_.Bytes() + arena_.BytesHeld();
    // The identities' own bytes are left out of `others`, as this limit is for the whole of what
    // they hold. It is set anew at each insert because the other stores may have grown.
    identities_.SetLimit(limit_ > others ? limit_ - others : 0);
    bool added = false;
    if (identities_.FindOrAdd(key, Seen{}, added) == nullptr) return Add::kFull;
    return added ? Add::kNew : Add::kFound;
}

KeyTable::Add KeyTable::InsertInteger(const LineKey& key) {
    const auto value = static_cast<std::uint64_t>(key.integer);
    // A 0 in the array means a free slot, so the key 0 is kept as a flag and takes no slot.
    if (value == 0) {
        if (hasZero_) return Add::kFound;
        hasZero_ = true;
        return Add::kNew;
    }
    std::size_t capacity = ints_.Size();
    // With no array yet the mask wraps to all ones; it is not used to index until growth has set
    // it again.
    std::size_t mask = capacity - 1;
    std::size_t i = key.hash & mask;
    if (capacity != 0) {
        for (std::uint64_t slot; (slot = ints_[i]) != 0; i = (i + 1) & mask) {
            if (slot == value) return Add::kFound;
        }
    }
    if (Overloaded(intCount_ + 1, capacity)) {
        if (!GrowIntegers(capacity == 0 ? kFirstCapacity : capacity * 2)) return Add::kFull;
        // Growth moved the keys, so the place found before is void. The key is known to be absent,
        // and the first free slot on its new path will do.
        mask = ints_.Size() - 1;
        i = key.hash & mask;
        while (ints_[i] != 0) i = (i + 1) & mask;
    }
    ints_[i] = value;
    ++intCount_;
    return Add::kNew;
}

void KeyTable::Reserve(std::uint64_t integers, std::uint64_t byteKeys) {
    // Unlike growth on insert, a reservation never passes the limit, not even in an empty table.
    const auto fits = [this](std::size_t bytes) {
        // The first test keeps the unsigned subtraction from wrapping when the table already holds
        // more than its limit.
        return BytesHeld() <= limit_ && bytes <= limit_ - BytesHeld();
    };
    const std::size_t intCapacity = CapacityFor(integers);
    if (integers > 0 && intCapacity > ints_.Size() && fits(intCapacity * sizeof(std::uint64_t))) {
        // The result can be ignored: a failed reservation leaves the old array as it was, and
        // inserts grow it later as usual.
        GrowIntegers(intCapacity);
    }
    const std::size_t byteCapacity = CapacityFor(byteKeys);
    if (byteKeys > 0 && byteCapacity > byteSlots_.Size() && fits(byteCapacity * sizeof(ByteSlot))) {
        GrowBytes(byteCapacity);
    }
}

void KeyTable::ReserveIdentities(std::uint64_t integers, std::uint64_t identities) {
    Reserve(integers, 0);
    const std::size_t held = BytesHeld() - identities_.BytesHeld();
    identities_.SetLimit(limit_ > held ? limit_ - held : 0);
    identities_.Reserve(identities);
}

bool KeyTable::GrowIntegers(std::size_t capacity) {
    // The old array still counts as held, so the new one must fit beside it: going from 1024 to
    // 2048 slots needs 16 KiB of room on top of the 8 KiB in use.
    if (capacity * sizeof(std::uint64_t) > Room()) return false;
    ZeroedArray<std::uint64_t> grown;
    if (!grown.Allocate(capacity)) return false;
    const std::size_t mask = capacity - 1;
    const std::size_t from = ints_.Size();
    // Slots a few keys ahead are fetched early: in a large array nearly every store misses.
    constexpr std::size_t kAhead = 16;
    for (std::size_t at = 0; at < from; ++at) {
        if (at + kAhead < from && ints_[at + kAhead] != 0) {
            const auto ahead = static_cast<std::int64_t>(ints_[at + kAhead]);
            __builtin_prefetch(&grown[hash_.Integer(ahead) & mask], 1);
        }
        const std::uint64_t value = ints_[at];
        if (value == 0) continue;
        // The slots keep no hash, so it is computed again. It must equal the hash the keys arrive
        // with, or later probes would start elsewhere and miss them.
        std::size_t i = hash_.Integer(static_cast<std::int64_t>(value)) & mask;
        while (grown[i] != 0) i = (i + 1) & mask;
        grown[i] = value;
    }
    ints_ = std::move(grown);
    return true;
}

KeyTable::Add KeyTable::InsertBytes(const LineKey& key) {
    // Hashes 6 and 7 both become 7 and start at the same slot, 3 before masking. The comparison of
    // the stored bytes tells such keys apart.
    const std::uint64_t hash = key.hash | 1;
    std::size_t capacity = byteSlots_.Size();
    std::size_t mask = capacity - 1;
    std::size_t i = (hash >> 1) & mask;
    if (capacity != 0) {
        for (; byteSlots_[i].hash != 0; i = (i + 1) & mask) {
            if (byteSlots_[i].hash == hash && arena_.Stored(byteSlots_[i].reference) == key.bytes) {
                return Add::kFound;
            }
        }
    }
    if (Overloaded(byteCount_ + 1, capacity)) {
        if (!GrowBytes(capacity == 0 ? kFirstCapacity : capacity * 2)) return Add::kFull;
        mask = byteSlots_.Size() - 1;
        i = (hash >> 1) & mask;
        while (byteSlots_[i].hash != 0) i = (i + 1) & mask;
    }
    std::uint64_t reference = 0;
    // byteCount_ rises only after this, so for a table's first key both the slots and the chunk
    // are taken without a limit. If it fails here, a grown array stays, but its slot is still free
    // and the key is not in the set.
    if (!arena_.Store(key.bytes, Room(), reference)) return Add::kFull;
    byteSlots_[i] = ByteSlot{hash, reference};
    ++byteCount_;
    return Add::kNew;
}

bool KeyTable::GrowBytes(std::size_t capacity) {
    return table_memory::GrowSlots(byteSlots_, capacity, Room(), &ByteSlot::hash, 1);
}

}  // namespace zorvik::dedup
