#include "dedup/job/counting_plan.h"

#include <charconv>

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
    role_ = !PairJob() ? Role::kBoth : field == 1 ? Role::kCounted : Role::kCandidate;
    return ReadsWholeAgain(field);
}

bool CountingPlan::Settle(std::uint64_t) {
    const std::uint64_t least = job_ == CountingJob::kRepeated && atLeast_ > 0 ? atLeast_ : 1;
    const std::uint64_t most = job_ == CountingJob::kUnique ? 1 : TallyEngine::kNoLimit;
    return engine_.Settle(least, most) && engine_.Next(next_);
}

bool CountingPlan::Kept(std::uint64_t position, std::string_view& line) {
    if (position != next_.position) return false;
    // The count job writes each line as "N<TAB>line".
    if (job_ == CountingJob::kCount) {
        char digits[24];
        counted_.assign(digits, std::to_chars(digits, digits + sizeof digits, next_.count).ptr);
        counted_ += '\t';
        counted_ += line;
        line = counted_;
    }
    return true;
}

}  // namespace zorvik::dedup
