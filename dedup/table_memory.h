#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// The memory of the job engines' hash tables (KeyTable, CountTable): slot arrays and the arena
// references of their byte keys. One copy, so that both tables size and map alike.
namespace zorvik::dedup::table_memory {

constexpr std::size_t kFirstCapacity = 16;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr int kChunkShift = 40;  // a reference: chunk index above, offset below
constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << kChunkShift) - 1;

// Large tables come zeroed straight from the kernel (pages cleared on first touch, not up
// front) and in huge pages where the system allows; small ones from the heap.
inline void* MapZeroed(std::size_t bytes) {
    if (bytes < kHugePage) return std::calloc(bytes, 1);
    void* memory =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    ::madvise(memory, bytes, MADV_HUGEPAGE);
    return memory;
}

inline void Unmap(void* memory, std::size_t bytes) {
    if (memory == nullptr) return;
    if (bytes < kHugePage) {
        std::free(memory);
    } else {
        ::munmap(memory, bytes);
    }
}

// The capacity that holds `keys` below the load limit of three quarters.
inline std::size_t CapacityFor(std::uint64_t keys) {
    std::size_t capacity = kFirstCapacity;
    while (keys > capacity - capacity / 4) capacity *= 2;
    return capacity;
}

inline std::size_t VarintSize(std::uint64_t value) {
    std::size_t size = 1;
    while (value >= 0x80) {
        value >>= 7;
        ++size;
    }
    return size;
}

}  // namespace zorvik::dedup::table_memory
