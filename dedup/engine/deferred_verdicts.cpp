/*
 * Sizes and zeroes the bitmap that marks and lookups index by position.
 */
#include "dedup/engine/deferred_verdicts.h"

#include <new>

namespace zorvik::dedup {

bool DeferredVerdicts::Cover(std::uint64_t first, std::uint64_t end) {
    first_ = first;
    count_ = end > first ? end - first : 0;
    try {
        // Rounds up: 65 positions take two words.
        bits_.assign(static_cast<std::size_t>((count_ + 63) / 64), 0);
    } catch (const std::bad_alloc&) {
        // At zero, Keep ignores every position.
        count_ = 0;
        std::vector<std::uint64_t>().swap(bits_);
        return false;
    }
    return true;
}

}  // namespace zorvik::dedup
