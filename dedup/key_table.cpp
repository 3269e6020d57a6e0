/*
 * Keeps distinct line keys in memory under a byte limit and answers each insert with new, found or
 * full. Integers sit by value in one open-addressed array; byte keys sit as hash and reference in
 * another, their bytes packed into chunks. An insert looks the key up first and grows an array
 * only for a new key. Arrays and chunks share one budget, bytesHeld_. Integer hashes must come
 * from the same secret as hash_, which hashes them again on growth.
 */
#include "dedup/key_table.h"

#include "dedup/table_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace zorvik::dedup {

using namespace table_memory;

KeyTable::KeyTable(const LineHash& hash, std::size_t limitBytes) : hash_(hash) {
    SetLimit(limitBytes);
}

void KeyTable::SetLimit(std::size_t limitBytes) {
    limit_ = limitBytes;
    // Chunks small beside the limit, so that the last one wastes little of it.
    chunkSize_ = std::clamp<std::size_t>(limitBytes / 64, 1024, std::size_t{1} << 20);
}

void KeyTable::Clear() {
    Unmap(ints_, intCapacity_ * sizeof(std::uint64_t));
    Unmap(byteSlots_, byteCapacity_ * sizeof(ByteSlot));
    for (const Chunk& chunk : chunks_) std::free(chunk.data);
    chunks_.clear();
    ints_ = nullptr;
    byteSlots_ = nullptr;
    intCapacity_ = byteCapacity_ = 0;
    intCount_ = byteCount_ = 0;
    hasZero_ = false;
    bytesHeld_ = 0;
}

// An empty table may pass the limit, so that a first key of whatever length gets in while memory
// lasts. The first comparison keeps the subtraction from wrapping after the limit was lowered
// below what is held.
bool KeyTable::Affords(std::size_t moreBytes) const noexcept {
    return Size() == 0 || (bytesHeld_ <= limit_ && moreBytes <= limit_ - bytesHeld_);
}

KeyTable::Add KeyTable::Insert(const LineKey& key) {
    return key.isInteger ? InsertInteger(key) : InsertBytes(key);
}

KeyTable::Add KeyTable::InsertInteger(const LineKey& key) {
    const auto value = static_cast<std::uint64_t>(key.integer);
    // Zero marks a free slot in ints_, so the key 0 is kept as a flag and takes no slot.
    if (value == 0) {
        if (hasZero_) return Add::kFound;
        hasZero_ = true;
        return Add::kNew;
    }
    std::size_t mask = intCapacity_ - 1;
    std::size_t i = key.hash & mask;
    if (intCapacity_ != 0) {
        for (std::uint64_t slot; (slot = ints_[i]) != 0; i = (i + 1) & mask) {
            if (slot == value) return Add::kFound;
        }
    }
    // Of 16 slots 12 may be taken; the 13th key doubles the array. The quarter left free is what
    // ends the probe loops. With no array yet, 1 > 0 leads here before the wrapped mask is used.
    if (intCount_ + 1 > intCapacity_ - intCapacity_ / 4) {
        if (!GrowIntegers(intCapacity_ == 0 ? kFirstCapacity : intCapacity_ * 2)) {
            return Add::kFull;
        }
        mask = intCapacity_ - 1;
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
        return bytesHeld_ <= limit_ && bytes <= limit_ - bytesHeld_;
    };
    // For 13 keys this gives 32, as 16 slots hold only 12. A failed growth is ignored here: the
    // array stays as it was and inserts try again.
    const std::size_t intCapacity = CapacityFor(integers);
    if (integers > 0 && intCapacity > intCapacity_ && fits(intCapacity * sizeof(std::uint64_t))) {
        GrowIntegers(intCapacity);
    }
    const std::size_t byteCapacity = CapacityFor(byteKeys);
    if (byteKeys > 0 && byteCapacity > byteCapacity_ && fits(byteCapacity * sizeof(ByteSlot))) {
        GrowBytes(byteCapacity);
    }
}

bool KeyTable::GrowIntegers(std::size_t capacity) {
    const std::size_t bytes = capacity * sizeof(std::uint64_t);
    // The old array still counts in bytesHeld_, since both exist during the copy: going from 16 to
    // 32 slots needs 256 bytes beside the 128 held.
    if (!Affords(bytes)) return false;
    auto* grown = static_cast<std::uint64_t*>(MapZeroed(bytes));
    if (grown == nullptr) return false;
    const std::size_t mask = capacity - 1;
    // Slots a few keys ahead are fetched early: in a large array nearly every store misses.
    constexpr std::size_t kAhead = 16;
    for (std::size_t from = 0; from < intCapacity_; ++from) {
        if (from + kAhead < intCapacity_ && ints_[from + kAhead] != 0) {
            const auto ahead = static_cast<std::int64_t>(ints_[from + kAhead]);
            __builtin_prefetch(&grown[hash_.Integer(ahead) & mask], 1);
        }
        const std::uint64_t value = ints_[from];
        if (value == 0) continue;
        std::size_t i = hash_.Integer(static_cast<std::int64_t>(value)) & mask;
        while (grown[i] != 0) i = (i + 1) & mask;
        grown[i] = value;
    }
    const std::size_t oldBytes = intCapacity_ * sizeof(std::uint64_t);
    Unmap(ints_, oldBytes);
    ints_ = grown;
    intCapacity_ = capacity;
    bytesHeld_ += bytes - oldBytes;
    return true;
}

// The high bits of a reference pick the chunk, the low bits the offset of a length prefix: seven
// bits a byte, lowest first, the top bit set on all but the last. AC 02 reads as 44 + (2 << 7) =
// 300. The view dies with Clear.
std::string_view KeyTable::Stored(std::uint64_t reference) const noexcept {
    const char* p = chunks_[reference >> kChunkShift].data + (reference & kOffsetMask);
    std::uint64_t length = 0;
    for (int shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*p++);
        length |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if (byte < 0x80) break;
    }
    return std::string_view(p, length);
}

bool KeyTable::Store(std::string_view bytes, std::uint64_t& reference) {
    const std::size_t need = VarintSize(bytes.size()) + bytes.size();
    if (chunks_.empty() || chunks_.back().size - chunks_.back().used < need) {
        const std::size_t size = std::max(chunkSize_, need);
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

KeyTable::Add KeyTable::InsertBytes(const LineKey& key) {
    // Bit 0 is set so that no stored hash is 0, the mark of a free slot; probing starts from the
    // bits above it. Hashes 6 and 7 both become 7 and start at 3, so a match still needs the bytes
    // compared.
    const std::uint64_t hash = key.hash | 1;
    std::size_t mask = byteCapacity_ - 1;
    std::size_t i = (hash >> 1) & mask;
    if (byteCapacity_ != 0) {
        for (; byteSlots_[i].hash != 0; i = (i + 1) & mask) {
            if (byteSlots_[i].hash == hash && Stored(byteSlots_[i].reference) == key.bytes) {
                return Add::kFound;
            }
        }
    }
    if (byteCount_ + 1 > byteCapacity_ - byteCapacity_ / 4) {
        if (!GrowBytes(byteCapacity_ == 0 ? kFirstCapacity : byteCapacity_ * 2)) {
            return Add::kFull;
        }
        mask = byteCapacity_ - 1;
        i = (hash >> 1) & mask;
        while (byteSlots_[i].hash != 0) i = (i + 1) & mask;
    }
    // The bytes go in before the slot is filled, so a failed Store leaves no slot pointing at
    // nothing. Store moves no slots, so i stays right.
    std::uint64_t reference = 0;
    if (!Store(key.bytes, reference)) return Add::kFull;
    byteSlots_[i] = ByteSlot{hash, reference};
    ++byteCount_;
    return Add::kNew;
}

bool KeyTable::GrowBytes(std::size_t capacity) {
    const std::size_t bytes = capacity * sizeof(ByteSlot);
    if (!Affords(bytes)) return false;
    auto* grown = static_cast<ByteSlot*>(MapZeroed(bytes));
    if (grown == nullptr) return false;
    const std::size_t mask = capacity - 1;
    for (std::size_t from = 0; from < byteCapacity_; ++from) {
        const ByteSlot slot = byteSlots_[from];
        if (slot.hash == 0) continue;
        // The stored hash is enough to place a slot again; the key bytes stay in their chunks, so
        // references remain valid.
        std::size_t i = (slot.hash >> 1) & mask;
        while (grown[i].hash != 0) i = (i + 1) & mask;
        grown[i] = slot;
    }
    const std::size_t oldBytes = byteCapacity_ * sizeof(ByteSlot);
    Unmap(byteSlots_, oldBytes);
    byteSlots_ = grown;
    byteCapacity_ = capacity;
    bytesHeld_ += bytes - oldBytes;
    return true;
}

}  // namespace zorvik::dedup
