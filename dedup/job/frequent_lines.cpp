#include "dedup/job/frequent_lines.h"

#include <algorithm>
#include <utility>

namespace zorvik::dedup {
namespace {

// The heap's order: an entry ahead of another counts as the lesser, so that the worst is on top
// and a sorted heap puts the most frequent first.
template <typename Entry>
bool AheadOf(const Entry& a, const Entry& b) noexcept {
    return a.count != b.count ? a.count > b.count : a.position < b.position;
}

}  // namespace

void FrequentLines::Take(std::uint64_t count, std::uint64_t position, std::string_view line) {
    if (heap_.size() == CountSummary::kMostLines) {
        std::pop_heap(heap_.begin(), heap_.end(), AheadOf<Entry>);
        // The bytes of the line it replaces are reused.
        Entry& entry = heap_.back();
        entry.count = count;
        entry.position = position;
        entry.line.assign(line);
    } else {
        heap_.push_back({count, position, std::string(line)});
    }
    std::push_heap(heap_.begin(), heap_.end(), AheadOf<Entry>);
}

CountSummary FrequentLines::Summary() {
    std::sort_heap(heap_.begin(), heap_.end(), AheadOf<Entry>);
    CountSummary summary = std::exchange(summary_, {});
    for (Entry& entry : heap_) summary.lines.push_back({entry.count, std::move(entry.line)});
    heap_.clear();
    return summary;
}

}  // namespace zorvik::dedup
