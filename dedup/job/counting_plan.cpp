/*
 * Counts every line in the first reading and picks the lines to write by their tallies in the
 * second. Settle closes the counting and loads next_, the one pair of position and count that Kept
 * compares with. Written or Hold then moves on to the following pair, so positions must be asked
 * in ascending order. When sorting by count, accepted lines go through Hold into the sort and come
 * out of NextHeld after the second reading.
 */
#include "dedup/job/counting_plan.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace zorvik::dedup {

std::optional<CountingJob> CountingJobOf(JobKind kind) noexcept {
    switch (kind) {
        case JobKind::kCount:
            return CountingJob::kCount;
        case JobKind::kRepeated:
            return CountingJob::kRepeated;
        case JobKind::kUnique:
            return CountingJob::kUnique;
        case JobKind::kCommon:
            return CountingJob::kCommon;
        case JobKind::kMerge:
        case JobKind::kSubtract:
            break;
    }
    return std::nullopt;
}

// Not the inverse of CountingJobOf: kKeepLast reports kMerge, but kMerge gives no counting job
// there.
JobKind CountingPlan::Kind() const noexcept {
    switch (job_) {
        case CountingJob::kCount:
            return JobKind::kCount;
        case CountingJob::kRepeated:
            return JobKind::kRepeated;
        case CountingJob::kUnique:
            return JobKind::kUnique;
        case CountingJob::kCommon:
            return JobKind::kCommon;
        case CountingJob::kKeepLast:
            return JobKind::kMerge;
    }
    return JobKind::kCount;
}

bool CountingPlan::StartInput(int field) {
    using Role = TallyEngine::Role;
    // Take passes this role with each line, so it has to be set before the input's first line.
    role_ = !KeepsLast() ? Role::kBoth : Reference(field) ? Role::kCounted : Role::kCandidate;
    // A reference counts once however often it has a line: common keeps a line every
    // reference has.
    if (role_ == Role::kCounted) engine_.CountFile(static_cast<std::uint64_t>(field));
    return ReadsWholeAgain(field);
}

void CountingPlan::SortByCount(std::uint64_t top, std::size_t limitBytes, std::string folder) {
    top_ = top;
    sortBytes_ = limitBytes;
    sortFolder_ = std::move(folder);
    HoldLines();
}

bool CountingPlan::Settle(std::uint64_t) {
    // The lower bound is 1 unless the job raises it: an atLeast_ of 0 stays at 1, and common over
    // four inputs has three references and needs 3.
    std::uint64_t least = job_ == CountingJob::kRepeated && atLeast_ > 0 ? atLeast_ : 1;
    // common keeps a line every reference has.
    if (job_ == CountingJob::kCommon && Fields() > 2) {
        least = static_cast<std::uint64_t>(Fields() - 1);
    }
    const std::uint64_t most = job_ == CountingJob::kUnique ? 1 : TallyEngine::kNoLimit;
    if (!engine_.Settle(least, most)) return false;
    if (!Holds()) return Advance();
    sort_.emplace(sortBytes_, sortFolder_);
    // A few most frequent are chosen before the second reading, which then holds only their
    // lines; more than a quarter of the sort's memory of them, and every line is held and
    // sorted, and the first `top` written.
    if (top_ != 0 && top_ <= sortBytes_ / 4 / sizeof(PositionCount)) return SelectTop();
    return Advance();
}

// Keeps a heap of at most top_ pairs. With top_ 2 and counts 5, 3, 9 at positions 0, 1, 2, the 9
// replaces the 3, and the pairs left are those at positions 0 and 2.
bool CountingPlan::SelectTop() {
    // The least frequent of those chosen so far on top.
    const auto ahead = [](const PositionCount& a, const PositionCount& b) {
        return a.count != b.count ? a.count > b.count : a.position < b.position;
    };
    selected_.clear();
    PositionCount pair;
    while (engine_.Next(pair) && pair.position != TallyEngine::kNoPosition) {
        // Counted before the choice, so the summary's totals include pairs that are not selected;
        // Hold must not count these again.
        frequent_.Count(pair.count);
        if (selected_.size() == top_) {
            // On equal counts the earlier position wins, which keeps ties in first-seen order.
            if (!ahead(pair, selected_.front())) continue;
            std::pop_heap(selected_.begin(), selected_.end(), ahead);
            selected_.back() = pair;
        } else {
            selected_.push_back(pair);
        }
        std::push_heap(selected_.begin(), selected_.end(), ahead);
    }
    // The loop ends on a failed Next as well as at the end of the pairs; only the engine's status
    // tells them apart.
    if (!engine_.Failure().Ok()) return false;
    // Back to reading order: Kept looks at one pair at a time and would miss a line whose position
    // had already gone by.
    std::sort(
        selected_.begin(), selected_.end(),
        [](const PositionCount& a, const PositionCount& b) { return a.position < b.position; });
    fromSelection_ = true;
    nextSelected_ = 0;
    return Advance();
}

// A used-up selection yields kNoPosition, the same end mark SelectTop looks for in the engine's
// pairs.
bool CountingPlan::Advance() {
    if (!fromSelection_) return engine_.Next(next_);
    next_ = nextSelected_ < selected_.size() ? selected_[nextSelected_++]
                                             : PositionCount{TallyEngine::kNoPosition, 0};
    return true;
}

// The view points into counted_ and lasts until the next call. 24 characters hold any 64-bit
// count, which has at most 20 digits.
std::string_view CountingPlan::Counted(std::uint64_t count, std::string_view line) {
    char digits[24];
    counted_.assign(digits, std::to_chars(digits, digits + sizeof digits, count).ptr);
    counted_ += '\t';
    counted_ += line;
    return counted_;
}

bool CountingPlan::Kept(std::uint64_t position, std::string_view& line) {
    if (position != next_.position) return false;
    // A held line stays bare; NextHeld puts the count in front once the order is known.
    if (Holds()) return true;
    // The count job writes each line as "N<TAB>line".
    if (job_ == CountingJob::kCount) {
        frequent_.Count(next_.count);
        frequent_.Offer(next_.count, position, line);
        line = Counted(next_.count, line);
    }
    return true;
}

bool CountingPlan::Hold(std::string_view line) {
    if (!fromSelection_) frequent_.Count(next_.count);
    // Add needs the pair of this very line, so next_ moves on only afterwards.
    return sort_->Add(next_.count, next_.position, line) && Advance();
}

JobPlan::Next CountingPlan::NextHeld(std::string_view& line) {
    if (!sortFinished_) {
        sortFinished_ = true;
        if (!sort_->Finish()) return Next::kFailed;
    }
    // Cuts the output at top_ when every line was sorted because the selection would have been too
    // large.
    if (top_ != 0 && heldWritten_ == top_) return Next::kOn;
    CountSort::Entry entry;
    if (!sort_->Next(entry)) return sort_->Failure().Ok() ? Next::kOn : Next::kFailed;
    ++heldWritten_;
    frequent_.Offer(entry.count, entry.position, entry.line);
    line = Counted(entry.count, entry.line);
    return Next::kWrite;
}

std::optional<CountSummary> CountingPlan::TakeSummary() {
    if (job_ != CountingJob::kCount) return std::nullopt;
    return frequent_.Summary();
}

runtime::Status CountingPlan::Failure() const {
    // The sort exists only after a settled count by frequency; without a failure of its own, the
    // engine's status is the answer.
    if (sort_ && !sort_->Failure().Ok()) return sort_->Failure();
    return engine_.Failure();
}

}  // namespace zorvik::dedup
