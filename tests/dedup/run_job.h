#pragma once

#include <cstdint>

#include "dedup/engine/line_engine.h"
#include "dedup/engine/tally_engine.h"
#include "dedup/job/counting_plan.h"
#include "dedup/job/deciding_plan.h"
#include "dedup/job/dedup_job.h"

namespace zorvik::dedup::testing {

// A job of `kind` over `engine`, with the settings the host's Settings() gives, for tables of
// cases that name the kind; a kind the engine cannot do is a fault of the test.
template <typename Host>
JobOutcome RunDedupJob(LineEngine& engine, Host& host, JobKind kind) {
    const JobSettings settings = host.Settings();
    DecidingPlan plan(engine, DecidingJobOf(kind).value());
    return DedupJob(plan, settings, host).Run();
}

template <typename Host>
JobOutcome RunDedupJob(TallyEngine& engine, Host& host, JobKind kind,
                       std::uint64_t atLeast = CountingPlan::kDefaultAtLeast) {
    const JobSettings settings = host.Settings();
    CountingPlan plan(engine, CountingJobOf(kind).value(), atLeast);
    return DedupJob(plan, settings, host).Run();
}

}  // namespace zorvik::dedup::testing
