#pragma once

#include <optional>

#include "dedup/job/count_summary.h"
#include "dedup/job/job_host.h"
#include "runtime/status.h"

namespace zorvik::dedup {

// How a job ended, for its host to show in its own words (EndMessage).
struct JobOutcome {
    enum class End {
        kCancelled,  // the save dialog was cancelled: nothing touched
        kDone,       // output written
        kFailed,     // stopped at `failure`; no output left behind
        kStopped,    // StopRequested(): stopped at a line; no output left behind
    };
    End end = End::kCancelled;
    // What failed, for kFailed; success otherwise.
    runtime::Status failure;
    // Lines read; lines written is 0 unless the output was committed.
    JobProgress counts;
    // The output was a stream (standard output, a device, FIFO or socket): lines written before
    // a failure or a stop have gone out already.
    bool streamed = false;
    // Of a count job that is done: its totals and its most frequent lines (see CountSummary),
    // gathered as it wrote, so that a view of the result needs no reading of the output.
    std::optional<CountSummary> countSummary;
};

}  // namespace zorvik::dedup
