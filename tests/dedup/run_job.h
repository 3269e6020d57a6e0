#pragma once

#include <cstdint>

#include "dedup/engine/line_engine.h"
#include "dedup/engine/tally_engine.h"
#include "dedup/job/counting_plan.h"
#include "dedup/job/deciding_plan.h"
#include "dedup/job/dedup_job.h"

namespace zorvik::dedup::testing {

// A job of `kind` over `engine`, for tables of cases that name the kind; a kind the engine
// cannot do is a fault of the test.
inline JobOutcome RunDedupJob(LineEngine& engine, JobHost& host, JobKind kind) {
    DecidingPlan plan(engine, DecidingJobOf(kind).value());
    return DedupJob(plan, host).Run();
}

inline JobOutcome RunDedupJob(TallyEngine& engine, JobHost& host, JobKind kind,
                              std::uint64_t atLeast = CountingPlan::kDefaultAtLeast) {
    CountingPlan plan(engine, CountingJobOf(kind).value(), atLeast);
    return DedupJob(plan, host).Run();
}

}  // namespace zorvik::dedup::testing
