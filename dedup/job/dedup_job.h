#pragma once

#include "dedup/job/counting_plan.h"
#include "dedup/job/deciding_plan.h"
#include "dedup/job/job_host.h"
#include "dedup/job/job_outcome.h"
#include "dedup/job/job_plan.h"
#include "dedup/job/job_settings.h"

namespace zorvik::dedup {

// The frame of every job from the save dialog to the host's showing its end: it reads the inputs
// through the plan's engine (a DecidingPlan or a CountingPlan) and writes the lines the plan keeps.
// GUI-free: the window and the command line drive it through a JobHost, with the
// JobSettings they read before it starts.
class DedupJob {
  public:
    // `settings` and `host` outlive the job.
    DedupJob(JobPlan& plan, const JobSettings& settings, JobHost& host)
        : plan_(plan), settings_(settings), host_(host) {}

    JobOutcome Run();

  private:
    JobPlan& plan_;
    const JobSettings& settings_;
    JobHost& host_;
};

}  // namespace zorvik::dedup
