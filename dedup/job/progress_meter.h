#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "dedup/job/job_host.h"
#include "dedup/job/job_plan.h"
#include "dedup/job/job_settings.h"

namespace zorvik::dedup {

// The counts of a running job for its host, and when to hand them over: every so often, never
// so often that the looks at the clock cost more than the lines.
class ProgressMeter {
  public:
    // The size of each of the host's inputs as it stands before the job reads it, twice for an
    // input `plan` reads again whole, so that the total counts every reading from the start and
    // the bar never moves back. A second reading that only some verdicts call for is not
    // counted: how much of an input it reads is not known before.
    void CountTotals(const JobSettings& settings, const JobPlan& plan);
    // What CountTotals found the inputs to come to, LineEngine::kUnknownSize where one is read as
    // a stream (one that is not a regular file, or standard input).
    std::uint64_t InputBytes() const noexcept { return inputBytes_; }
    // Input `field`'s size as its reading found it.
    void SetSize(int field, std::uint64_t size);
    // Whether the second reading of `field` is counted in the total.
    bool CountsSecondReading(int field) const noexcept {
        return field >= 1 && static_cast<std::size_t>(field) <= readsTwice_.size() &&
               readsTwice_[field - 1];
    }
    // The bytes of a reading that ended.
    void AddClosed(std::uint64_t bytes) noexcept { bytesOfClosedInputs_ += bytes; }
    void CountLine() noexcept { ++linesRead_; }
    void CountLines(std::uint64_t lines) noexcept { linesRead_ += lines; }

    // Whether a report is due; called once a line.
    bool Due() {
        if (++ticks_ % kLinesPerClockCheck != 0) return false;
        const Clock::time_point now = Clock::now();
        if (now - lastReport_ < kInterval) return false;
        lastReport_ = now;
        return true;
    }
    // `bytesInReading`: read so far in the reading under way, if it is counted.
    JobProgress Progress(std::uint64_t bytesInReading, std::uint64_t linesWritten) const;

  private:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kInterval = std::chrono::milliseconds(100);
    // Lines between two looks at the clock: a look per line would cost more than the line.
    static constexpr std::uint64_t kLinesPerClockCheck = 1024;

    std::vector<std::uint64_t> sizes_;  // of each field's file, as known so far
    std::vector<bool> readsTwice_;      // whether each field's file is read whole twice
    std::uint64_t inputBytes_ = 0;
    std::uint64_t bytesOfClosedInputs_ = 0;
    std::uint64_t linesRead_ = 0;
    std::uint64_t ticks_ = 0;
    Clock::time_point lastReport_ = Clock::now();
};

}  // namespace zorvik::dedup
