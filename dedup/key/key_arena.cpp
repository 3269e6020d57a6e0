/*
 * Packs keys back to back into chunks and hands out a reference to each. current_ moves only
 * forwards, until Forget or Clear starts again from the first chunk. Store writes a length seven
 * bits at a time, lowest first, and Stored in the header decodes just that form, so the two must
 * change together.
 */
#include "dedup/key/key_arena.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zorvik::dedup {
namespace {

std::size_t VarintSize(std::uint64_t value) {
    std::size_t size = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++size;
    }
    return size;
}

}  // namespace

void KeyArena::SetLimit(std::size_t limitBytes) noexcept {
    // A limit of 16 MiB gives chunks of 256 KiB; limits up to 64 KiB give 1 KiB, and those from 64
    // MiB give 1 MiB.
    chunkSize_ = std::clamp<std::size_t>(limitBytes / 64, 1024, std::size_t{1} << 20);
}

void KeyArena::Clear() noexcept {
    chunks_.clear();
    current_ = 0;
    bytesHeld_ = 0;
}

void KeyArena::Forget() noexcept {
    for (Chunk& chunk : chunks_) chunk.used = 0;
    current_ = 0;
}

bool KeyArena::Store(std::string_view bytes, std::size_t roomBytes, std::uint64_t& reference) {
    const std::size_t need = VarintSize(bytes.size()) + bytes.size();
    // A kept chunk too small for the key is passed over, empty, for this round of keys.
    while (current_ < chunks_.size() && chunks_[current_].size - chunks_[current_].used < need) {
        ++current_;
    }
    if (current_ == chunks_.size()) {
        const std::size_t size = std::max(chunkSize_, need);
        // The room bounds new chunks alone: a key that fits in a chunk already held is stored even
        // when roomBytes is 0.
        if (size > roomBytes) return false;
        std::unique_ptr<char[]> data(new (std::nothrow) char[size]);
        if (data == nullptr) return false;
        chunks_.push_back(Chunk{std::move(data), size, 0});
        bytesHeld_ += size;
    }
    Chunk& chunk = chunks_[current_];
    reference = (static_cast<std::uint64_t>(current_) << kChunkShift) | chunk.used;
    char* p = chunk.data.get() + chunk.used;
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

}  // namespace zorvik::dedup
