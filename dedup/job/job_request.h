#pragma once

#include <cstdint>
#include <string>

#include "dedup/engine/hash_engine.h"
#include "dedup/job/counting_plan.h"
#include "dedup/job/job_host.h"
#include "dedup/job/job_kind.h"
#include "dedup/job/job_outcome.h"
#include "dedup/job/job_settings.h"

namespace zorvik::dedup {

class WorkDatabase;

// One job as the window, the command line and the tests start it: the one place that picks its
// engine and plan and makes its private work folder.
struct JobRequest {
    enum class Engine { kHash, kSqlite };

    JobKind kind = JobKind::kMerge;
    JobSettings settings;
    // Of merge and subtract; the counting jobs always count on the tally engine.
    Engine engine = Engine::kHash;
    std::uint64_t memoryBudget = HashEngine::kDefaultMemoryBudget;
    // Of the repeated job: how often a line occurs at least.
    std::uint64_t atLeast = CountingPlan::kDefaultAtLeast;
    // Of the count job: the lines most frequent first (ties in first-seen order), and of them
    // only the `top` most frequent (0: all); sorted within half the memory budget.
    bool sortByCount = false;
    std::uint64_t top = 0;
    // Of merge: each line's last copy is kept, at its place, instead of its first. Counted as
    // the counting jobs count, on the tally engine whatever `engine` says.
    bool keepLast = false;
    // Where the job's private, locked work folder is made (spill files, copies of streams, the
    // sqlite engine's work database); one left there by a run that was killed is removed first.
    std::string workParent;
    // The sqlite engine's work database when the caller keeps one (the window's, emptied by the
    // window after the job); null: a new one in the work folder.
    WorkDatabase* workDatabase = nullptr;

    // Runs the job on `host`. A failure to set the job up (its work folder, its work database)
    // is shown as a failed job's end.
    JobOutcome Run(JobHost& host) const;
};

// True when a failed job has nothing to say: the reader of its output stream went away.
bool EndsSilently(const JobOutcome& outcome) noexcept;

}  // namespace zorvik::dedup
