#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "dedup/engine/deferred_verdicts.h"
#include "dedup/engine/line_engine.h"
#include "dedup/job/job_plan.h"

namespace zorvik::dedup {

// The jobs that decide each line as it comes.
enum class DecidingJob { kMerge, kSubtract };
// The deciding job of that kind; nullopt for a counting job's kind.
inline std::optional<DecidingJob> DecidingJobOf(JobKind kind) noexcept {
    if (kind == JobKind::kMerge) return DecidingJob::kMerge;
    if (kind == JobKind::kSubtract) return DecidingJob::kSubtract;
    return std::nullopt;
}

// A deciding job over a LineEngine: a line is written in the first reading as soon as the
// engine finds it new; once the engine defers a verdict, every later line of the first reading
// waits for its settled verdict and is written in the second reading.
class DecidingPlan final : public JobPlan {
  public:
    DecidingPlan(LineEngine& engine, DecidingJob job) : engine_(engine), job_(job) {}

    JobKind Kind() const noexcept override {
        return job_ == DecidingJob::kMerge ? JobKind::kMerge : JobKind::kSubtract;
    }
    bool Begin(std::uint64_t inputBytes, bool integerRule) override;
    bool StartInput(int field) override;
    Next Take(std::string_view line, std::uint64_t position) override;
    std::unique_ptr<StretchSpill> OpenLane() override { return engine_.OpenLane(!remember_); }
    Next JoinLane(StretchSpill& lane, std::uint64_t position) override;
    bool ReadsAgain() const noexcept override { return Deferred(); }
    bool Settle(std::uint64_t end) override;
    bool Kept(std::uint64_t position, std::string_view&) override {
        return verdicts_.IsKept(position);
    }
    bool Written() override { return true; }
    // The verdicts, settled before the second reading, are only read in it.
    bool KeepsByPosition() const noexcept override { return true; }
    bool KeptAt(std::uint64_t position) const noexcept override {
        return verdicts_.IsKept(position);
    }
    runtime::Status Failure() const override;

  private:
    static constexpr std::uint64_t kNone = UINT64_MAX;

    bool Deferred() const noexcept { return firstDeferred_ != kNone; }

    LineEngine& engine_;
    DecidingJob job_;
    bool remember_ = false;  // the current input is remembered, never written (subtract's file 1)
    std::uint64_t firstDeferred_ = kNone;
    DeferredVerdicts verdicts_;
    bool outOfMemory_ = false;
};

}  // namespace zorvik::dedup
