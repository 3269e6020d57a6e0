#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "dedup/key/identity_table.h"
#include "dedup/key/key_arena.h"
#include "dedup/key/key_identity.h"
#include "dedup/key/line_hash.h"
#include "dedup/key/line_key.h"
#include "dedup/key/zeroed_array.h"

namespace zorvik::dedup {

// A set of line keys in a byte limit: open addressing with linear probing, integers inline in
// an array of their own, byte keys as (hash, reference) pairs into an arena of length-prefixed
// copies. Nothing is allocated per key; the arrays double and the arena grows by chunks.
// Arrays of 2 MiB and more ask for huge pages: a probe then rarely misses the TLB as well.
class KeyTable {
  public:
    enum class Add { kNew, kFound, kFull };
    static constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

    // `hash`: the hash the keys were made with, for their new places as the table grows; it
    // must outlive the table.
    explicit KeyTable(const LineHash& hash, std::size_t limitBytes = kNoLimit);
    KeyTable(const KeyTable&) = delete;
    KeyTable& operator=(const KeyTable&) = delete;

    // The most memory the table may hold, growth (old and new array together) included.
    void SetLimit(std::size_t limitBytes);
    // kFull: the key is new but would take the table past its limit (or memory ran out); it was
    // not added. An empty table takes its first key whatever its limit.
    Add Insert(const LineKey& key);
    // The same for a key as the spill files hold it: an integer as above, a byte key's identity
    // in slots of its own. A table holds byte keys in one form or the other, never both.
    Add Insert(const KeyIdentity& key);
    // Fetches the slot where the key's probe starts, ahead of its Insert: the misses of several
    // keys then overlap.
    void Prefetch(const LineKey& key) const noexcept {
        if (key.isInteger) {
            if (ints_.Size() != 0) __builtin_prefetch(&ints_[key.hash & (ints_.Size() - 1)]);
        } else if (byteSlots_.Size() != 0) {
            __builtin_prefetch(&byteSlots_[((key.hash | 1) >> 1) & (byteSlots_.Size() - 1)]);
        }
    }
    void Prefetch(const KeyIdentity& key) const noexcept {
        if (key.isInteger) {
            if (ints_.Size() != 0) __builtin_prefetch(&ints_[key.hash & (ints_.Size() - 1)]);
        } else {
            identities_.Prefetch(key);
        }
    }
    // Forgets every key and frees the memory.
    void Clear();
    // Forgets every key, but keeps the byte keys' chunks and the identities' slots (still held)
    // for the next ones.
    void Forget();
    // Makes room, as far as the limit allows, for this many keys of each kind: no growth on the
    // way there.
    void Reserve(std::uint64_t integers, std::uint64_t byteKeys);
    // As Reserve, for integers and identities.
    void ReserveIdentities(std::uint64_t integers, std::uint64_t identities);

    std::uint64_t Size() const noexcept {
        return intCount_ + (hasZero_ ? 1 : 0) + byteCount_ + identities_.Size();
    }
    std::size_t BytesHeld() const noexcept {
        return ints_.Bytes() + byteSlots_.Bytes() + arena_.BytesHeld() + identities_.BytesHeld();
    }

    // Calls visit(const LineKey&) for every key but the identities, in no particular order.
    template <typename Visit>
    void ForEach(Visit visit) const {
        if (hasZero_) visit(hash_.KeyOfInteger(0));
        for (std::size_t i = 0; i < ints_.Size(); ++i) {
            if (ints_[i] != 0) visit(hash_.KeyOfInteger(static_cast<std::int64_t>(ints_[i])));
        }
        for (std::size_t i = 0; i < byteSlots_.Size(); ++i) {
            if (byteSlots_[i].hash != 0) {
                visit(LineKey::Bytes(arena_.Stored(byteSlots_[i].reference), byteSlots_[i].hash));
            }
        }
    }

  private:
    struct ByteSlot {
        std::uint64_t hash;  // the key's hash, lowest bit set (0: free); probes use the bits above
        std::uint64_t reference;
    };
    Add InsertInteger(const LineKey& key);
    Add InsertBytes(const LineKey& key);
    bool GrowIntegers(std::size_t capacity);
    bool GrowBytes(std::size_t capacity);
    // The bytes the table may still take: any for its first key.
    std::size_t Room() const noexcept;

    const LineHash& hash_;
    std::size_t limit_;

    ZeroedArray<std::uint64_t> ints_;  // 0: free; the key 0 is hasZero_
    std::uint64_t intCount_ = 0;
    bool hasZero_ = false;

    ZeroedArray<ByteSlot> byteSlots_;
    std::uint64_t byteCount_ = 0;
    KeyArena arena_;

    struct Seen {};
    IdentityTable<Seen> identities_;
};

}  // namespace zorvik::dedup
