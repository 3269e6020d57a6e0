#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace zorvik::dedup {

// The bytes of a hash table's byte keys (KeyTable, CountTable): length-prefixed copies in
// chunks, each found again by a reference that a slot holds in one word. Nothing is allocated
// per key; the chunks are freed all at once.
class KeyArena {
  public:
    // Chunks small beside the table's limit, so that the last one wastes little of it.
    void SetLimit(std::size_t limitBytes) noexcept;
    // Copies `bytes`; false when a new chunk would take more than `roomBytes` or memory ran out.
    bool Store(std::string_view bytes, std::size_t roomBytes, std::uint64_t& reference);
    std::string_view Stored(std::uint64_t reference) const noexcept {
        const char* p = chunks_[reference >> kChunkShift].data.get() + (reference & kOffsetMask);
        std::uint64_t length = 0;
        for (int shift = 0;; shift += 7) {
            const auto byte = static_cast<unsigned char>(*p++);
            length |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if (byte < 0x80) break;
        }
        return std::string_view(p, length);
    }
    void Clear() noexcept;
    // Forgets every key but keeps the chunks for the next ones, still held: a table filled again
    // and again (one partition after another) then takes no fresh memory, whose pages fault on
    // first touch, and no chunk of the allocator's choosing from the kernel each time.
    void Forget() noexcept;
    std::size_t BytesHeld() const noexcept { return bytesHeld_; }

  private:
    // A reference: the chunk's index above kChunkShift, the offset in it below. 40 bits of
    // offset let one key (which gets a chunk of its own when larger than a chunk) be as long as
    // 1 TiB, and leave 24 bits for 16 M chunks of at least 1 KiB each.
    static constexpr int kChunkShift = 40;
    static constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kChunkShift) - 1;

    struct Chunk {
        std::unique_ptr<char[]> data;
        std::size_t size;
        std::size_t used;
    };

    std::size_t chunkSize_ = 1024;
    std::size_t bytesHeld_ = 0;
    std::vector<Chunk> chunks_;
    std::size_t current_ = 0;  // the chunk keys are stored in; those after it are empty
};

}  // namespace zorvik::dedup
