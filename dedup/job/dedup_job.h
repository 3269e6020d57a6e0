#pragma once

#include "dedup/job/counting_plan.h"
#include "dedup/job/deciding_plan.h"
#include "dedup/job/job_host.h"
#include "dedup/job/job_outcome.h"
#include "dedup/job/job_plan.h"

namespace zorvik::dedup {

// The frame of every job from the save dialog to the host's showing its end: it reads the inputs
// through the plan's engine (a DecidingPlan or a CountingPlan) and writes the lines the plan keeps.
// GUI-free: the window and the command line drive it through a JobHost.
class DedupJob {
  public:
    DedupJob(JobPlan& plan, JobHost& host) : plan_(plan), host_(host) {}

    JobOutcome Run();

  private:
    JobPlan& plan_;
    JobHost& host_;
};

}  // namespace zorvik::dedup
