#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <span>

namespace zorvik::runtime {

// The buffer of a text-file reader or writer. Its bytes are not zeroed when it is made or grows:
// they are always filled before they are read, and zeroing would cost a pass over all of it, and
// a fault on every page of a large one, for each reader and writer made, whatever the file's
// size. Its members are named as std::vector's, whose place it takes.
class ByteBuffer {
  public:
    explicit ByteBuffer(std::size_t size)
        : bytes_(std::make_unique_for_overwrite<char[]>(size)), size_(size) {}

    char* data() noexcept { return bytes_.get(); }
    const char* data() const noexcept { return bytes_.get(); }
    std::size_t size() const noexcept { return size_; }
    char& operator[](std::size_t at) noexcept { return bytes_[at]; }
    char operator[](std::size_t at) const noexcept { return bytes_[at]; }
    operator std::span<char>() noexcept { return {bytes_.get(), size_}; }

    // Grows to `size` bytes, keeping those held; a smaller size leaves it as it is.
    void resize(std::size_t size) {
        if (size <= size_) return;
        auto grown = std::make_unique_for_overwrite<char[]>(size);
        std::memcpy(grown.get(), bytes_.get(), size_);
        bytes_ = std::move(grown);
        size_ = size;
    }

  private:
    std::unique_ptr<char[]> bytes_;
    std::size_t size_;
};

}  // namespace zorvik::runtime
