#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dedup/engine/tally_engine.h"
#include "dedup/job/job_plan.h"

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
    // Every line that may be written is read again: every input but a pair job's file 1.
    bool ReadsWholeAgain(int field) const noexcept override { return !PairJob() || field != 1; }
    bool Settle(std::uint64_t end) override;
    bool Kept(std::uint64_t position, std::string_view& line) override;
    bool Written() override { return engine_.Next(next_); }
    runtime::Status Failure() const override { return engine_.Failure(); }

  private:
    TallyEngine& engine_;
    CountingJob job_;
    std::uint64_t atLeast_;
    TallyEngine::Role role_ = TallyEngine::Role::kBoth;             // of the current input
    TallyEngine::PositionCount next_{TallyEngine::kNoPosition, 0};  // the next line to write
    std::string counted_;  // the count job's line with its count, reused from line to line
};

}  // namespace zorvik::dedup
