#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <utility>

namespace zorvik::dedup {

// An owned array of zero-initialised T (trivial types only) for the slots of the engines' hash
// tables. Large arrays come straight from the kernel, their pages cleared on first touch instead
// of up front, and in huge pages where the system allows, so that a probe rarely misses the TLB
// as well as the cache; small ones come from the heap.
template <typename T>
class ZeroedArray {
  public:
    ZeroedArray() = default;
    ZeroedArray(ZeroedArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    ZeroedArray& operator=(ZeroedArray&& other) noexcept {
        if (this != &other) {
            Free();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ~ZeroedArray() { Free(); }

    // Replaces the array by `size` zeroed elements; false (and nothing held) when memory ran out.
    bool Allocate(std::size_t size) {
        Free();
        const std::size_t bytes = size * sizeof(T);
        void* memory = nullptr;
        if (bytes < kHugePage) {
            memory = std::calloc(bytes, 1);
        } else {
            memory =
                ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (memory == MAP_FAILED) memory = nullptr;
            if (memory != nullptr) ::madvise(memory, bytes, MADV_HUGEPAGE);
        }
        if (memory == nullptr) return false;
        data_ = static_cast<T*>(memory);
        size_ = size;
        return true;
    }
    void Free() noexcept {
        if (data_ == nullptr) return;
        const std::size_t bytes = size_ * sizeof(T);
        if (bytes < kHugePage) {
            std::free(data_);
        } else {
            ::munmap(data_, bytes);
        }
        data_ = nullptr;
        size_ = 0;
    }

    T* Data() const noexcept { return data_; }
    T& operator[](std::size_t i) const noexcept { return data_[i]; }
    std::size_t Size() const noexcept { return size_; }
    std::size_t Bytes() const noexcept { return size_ * sizeof(T); }

  private:
    static constexpr std::size_t kHugePage = std::size_t{2} << 20;

    T* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace zorvik::dedup
