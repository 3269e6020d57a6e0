#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dedup/job/count_summary.h"

namespace zorvik::dedup {

// Gathers a count job's CountSummary as it writes, in bounded memory: its totals, and a heap of
// the kMostLines most frequent lines (their bytes as the job compares them).
class FrequentLines {
  public:
    // One distinct line's count.
    void Count(std::uint64_t count) noexcept {
        summary_.linesCounted += count;
        ++summary_.distinct;
        if (count == 1) ++summary_.once;
    }
    // A line with its count and position, as a candidate for the most frequent.
    void Offer(std::uint64_t count, std::uint64_t position, std::string_view line) {
        if (heap_.size() == CountSummary::kMostLines && !Better(count, position, heap_.front()))
            return;
        Take(count, position, line);
    }
    // The summary, its lines in order and still in the compared form; the gathering starts anew.
    CountSummary Summary();

  private:
    struct Entry {
        std::uint64_t count;
        std::uint64_t position;
        std::string line;
    };
    static bool Better(std::uint64_t count, std::uint64_t position, const Entry& than) noexcept {
        return count != than.count ? count > than.count : position < than.position;
    }
    void Take(std::uint64_t count, std::uint64_t position, std::string_view line);

    std::vector<Entry> heap_;  // the least frequent of them on top
    CountSummary summary_;
};

}  // namespace zorvik::dedup
