#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "dedup/job/job_input.h"
#include "dedup/job/job_plan.h"
#include "dedup/job/job_settings.h"
#include "dedup/job/lane_reading.h"
#include "dedup/job/line_form.h"
#include "runtime/status.h"
#include "runtime/text_file_reader.h"

namespace zorvik::dedup {

// The first reading of a large file input in two: once the job's reader is a buffer in, a lane
// (LaneReading) reads the file's later half on a second thread into a set of spill files of the
// plan's, while the job's reader reads on up to the line where the lane began. There the job
// waits for the lane, and the plan takes its lines as if the job had read them (JoinLane); where
// the lane gave up, the job reads the stretch itself. The job asks one thing a line: whether
// the line read is Due, which is true at two lines at most.
//
// The output is the same whether or not a file is split: a lane reads only what the job's own
// reading would read alike (lines compared as they are trimmed, in a byte encoding known when it
// begins), and each input read again checks the lane's bytes too (SplitSums).
class SplitReading {
  public:
    // `plan`, `settings` and `form` outlive the reading.
    SplitReading(JobPlan& plan, const JobSettings& settings, const LineForm& form)
        : plan_(plan), settings_(settings), form_(form) {}
    SplitReading(const SplitReading&) = delete;
    SplitReading& operator=(const SplitReading&) = delete;

    // The first reading of `input` by `reader` (both outliving it) begins, after its first
    // look: whether a lane is to start, and where.
    void Begin(JobInput& input, const runtime::TextFileReader& reader);
    // Whether the line just read, which starts at `offset`, is where the reading turns.
    bool Due(std::uint64_t offset) const noexcept { return offset >= mark_; }

    enum class Turn {
        kReadOn,  // the job's reader reads on
        kJoined,  // the lane's lines were taken: the input's first reading is over
        kStopped,
        kFailed,  // see Failure
    };
    // At a Due line: starts the lane, or at the lane's first line waits for it and has the plan
    // take its lines at positions from `position` on, which is moved past them. `waiting` is
    // called while the lane reads on: false to stop.
    Turn At(std::uint64_t& position, const std::function<bool()>& waiting);
    // After kJoined: how many lines the lane read, blank ones too.
    std::uint64_t LinesJoined() const noexcept { return linesJoined_; }
    const runtime::Status& Failure() const noexcept { return failure_; }
    // After the input's first reading: a lane not joined is stopped (the text ended before its
    // stretch, or the job ends).
    void End() noexcept;

    // What a running lane adds to the progress of the job's reader, `bytes` in.
    std::uint64_t BytesRead(std::uint64_t bytes) const noexcept;
    std::uint64_t LinesRead() const noexcept { return lane_ ? lane_->LinesRead() : 0; }

  private:
    static constexpr std::uint64_t kNever = UINT64_MAX;

    void Start();
    Turn Join(std::uint64_t& position);

    JobPlan& plan_;
    const JobSettings& settings_;
    const LineForm& form_;
    JobInput* input_ = nullptr;
    const runtime::TextFileReader* reader_ = nullptr;
    // The offset from which a line read turns to the lane: to start one, then to join it.
    std::uint64_t mark_ = kNever;
    std::unique_ptr<LaneReading> lane_;
    std::uint64_t linesJoined_ = 0;
    runtime::Status failure_;
};

}  // namespace zorvik::dedup
