#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dedup/engine/tally_engine.h"
#include "dedup/job/frequent_lines.h"
#include "dedup/job/job_plan.h"
#include "dedup/spill/count_sort.h"

namespace zorvik::dedup {

// The jobs that count every line before they write one; kKeepLast is the merge that keeps each
// line's last copy, at its place.
enum class CountingJob { kCount, kRepeated, kUnique, kCommon, kKeepLast };
// The counting job of that kind; nullopt for a deciding job's kind.
std::optional<CountingJob> CountingJobOf(JobKind kind) noexcept;

// A counting job over a TallyEngine: the first reading counts every line, the tallies settle,
// and the second reading writes the lines the engine names, in their order; every input whose
// lines may be written is read again.
class CountingPlan final : public JobPlan {
  public:
    static constexpr std::uint64_t kDefaultAtLeast = 2;

    // `atLeast`: how often a line of the repeated job occurs at least (0 counts as 1).
    CountingPlan(TallyEngine& engine, CountingJob job, std::uint64_t atLeast = kDefaultAtLeast)
        : engine_(engine), job_(job), atLeast_(atLeast) {}

    // The count job writes its lines most frequent first, ties in first-seen order, and only
    // the `top` most frequent (0: all). The lines are sorted in `limitBytes` of memory, past it
    // in runs in `folder` (see CountSort).
    void SortByCount(std::uint64_t top, std::size_t limitBytes, std::string folder);

    JobKind Kind() const noexcept override;
    bool Begin(std::uint64_t /*inputBytes*/, bool integerRule) override {
        if (!engine_.Reset()) return false;
        engine_.SetRules(integerRule, job_ == CountingJob::kKeepLast);
        return true;
    }
    bool StartInput(int field) override;
    Next Take(std::string_view line, std::uint64_t position) override {
        return engine_.Add(line, position, role_) ? Next::kOn : Next::kFailed;
    }
    bool ReadsAgain() const noexcept override { return true; }
    // Every line that may be written is read again: every input but a reference.
    bool ReadsWholeAgain(int field) const noexcept override { return !Reference(field); }
    bool Settle(std::uint64_t end) override;
    bool Kept(std::uint64_t position, std::string_view& line) override;
    bool Written() override { return Advance(); }
    bool Hold(std::string_view line) override;
    Next NextHeld(std::string_view& line) override;
    std::optional<CountSummary> TakeSummary() override;
    runtime::Status Failure() const override;

  private:
    using PositionCount = TallyEngine::PositionCount;

    // The `top` most frequent of the lines to write, in position order, instead of the engine's
    // pairs, when they are few enough to keep (see Settle).
    bool SelectTop();
    // The next line to write, from the engine or the selection.
    bool Advance();
    // "N<TAB>line", in counted_.
    std::string_view Counted(std::uint64_t count, std::string_view line);

    TallyEngine& engine_;
    CountingJob job_;
    std::uint64_t atLeast_;
    TallyEngine::Role role_ = TallyEngine::Role::kBoth;  // of the current input
    PositionCount next_{TallyEngine::kNoPosition, 0};    // the next line to write
    std::string counted_;  // the count job's line with its count, reused from line to line
    FrequentLines frequent_;
    // Sorting by count.
    std::uint64_t top_ = 0;
    std::size_t sortBytes_ = 0;
    std::string sortFolder_;
    std::optional<CountSort> sort_;
    std::vector<PositionCount> selected_;  // see SelectTop
    bool fromSelection_ = false;
    std::size_t nextSelected_ = 0;
    bool sortFinished_ = false;
    std::uint64_t heldWritten_ = 0;
};

}  // namespace zorvik::dedup
