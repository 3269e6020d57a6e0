#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zorvik::dedup {

// The verdicts an engine deferred in a job's first pass, as it settles them after that pass:
// which of the deferred lines are kept, a bit a line position from the first deferred line to
// the end of the first pass. The job's second pass writes the lines kept.
class DeferredVerdicts {
  public:
    // Covers the positions first .. end - 1, none kept. False when the bits do not fit in
    // memory.
    bool Cover(std::uint64_t first, std::uint64_t end);
    std::uint64_t First() const noexcept { return first_; }
    std::size_t Bytes() const noexcept { return bits_.size() * sizeof(std::uint64_t); }

    void Keep(std::uint64_t position) noexcept {
        const std::uint64_t bit = position - first_;
        if (position >= first_ && bit < count_) bits_[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
    // As Keep, where several threads keep lines at once.
    void KeepShared(std::uint64_t position) noexcept {
        const std::uint64_t bit = position - first_;
        if (position >= first_ && bit < count_) {
            std::atomic_ref<std::uint64_t>(bits_[bit / 64])
                .fetch_or(std::uint64_t{1} << (bit % 64), std::memory_order_relaxed);
        }
    }
    bool IsKept(std::uint64_t position) const noexcept {
        const std::uint64_t bit = position - first_;
        return position >= first_ && bit < count_ && (bits_[bit / 64] >> (bit % 64) & 1) != 0;
    }

  private:
    std::uint64_t first_ = 0;
    std::uint64_t count_ = 0;
    std::vector<std::uint64_t> bits_;
};

}  // namespace zorvik::dedup
