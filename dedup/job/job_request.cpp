/*
 * Turns a request into a running job: makes a private work folder, picks an engine and a plan that
 * fits it, and hands the plan to a DedupJob. Control tries the counting, hash and SQLite branches
 * in that order, and the branch taken returns its job's outcome. A set-up failure is shown to the
 * host and returned as a failed outcome before a DedupJob exists.
 */
#include "dedup/job/job_request.h"

#include <memory>
#include <optional>
#include <utility>

#include "dedup/engine/sqlite_engine.h"
#include "dedup/engine/tally_engine.h"
#include "dedup/job/deciding_plan.h"
#include "dedup/job/dedup_job.h"
#include "dedup/workdb/work_database.h"
#include "dedup/workdb/work_folder.h"

namespace zorvik::dedup {
namespace {

JobOutcome SetUpFailed(JobHost& host, runtime::Status failure) {
    JobOutcome outcome;
    outcome.end = JobOutcome::End::kFailed;
    outcome.failure = std::move(failure);
    host.ShowEnd(outcome);
    return outcome;
}

}  // namespace

JobOutcome JobRequest::Run(JobHost& host) const {
    WorkFolder::RemoveAbandoned(workParent);
    // Declared before the engines and plans, so it is destroyed after them, once the job using its
    // path has ended.
    WorkFolder folder;
    if (!folder.Create(workParent)) {
        return SetUpFailed(host, runtime::Status(runtime::Status::What::kCreateTemporaryFolder,
                                                 folder.Error(), workParent));
    }
    JobSettings jobSettings = settings;
    // A stream read again is copied into the locked folder, and a second thread's lines go
    // there, so that a later run also removes what a killed run left there.
    jobSettings.scratchFolder = folder.Path();
    const int threads = static_cast<int>(jobSettings.threads);

    std::optional<CountingJob> counting = CountingJobOf(kind);
    if (keepLast && kind == JobKind::kMerge) counting = CountingJob::kKeepLast;
    if (counting) {
        TallyEngine tally(memoryBudget, folder.Path(), threads);
        CountingPlan plan(tally, *counting, atLeast);
        if (sortByCount && kind == JobKind::kCount) {
            plan.SortByCount(top, memoryBudget / 2, folder.Path());
        }
        return DedupJob(plan, jobSettings, host).Run();
    }
    // Kinds with a counting job have returned by now, so only subtract and a merge without
    // keepLast come here, and the optional must hold a value for both.
    const DecidingJob deciding = *DecidingJobOf(kind);
    if (engine == Engine::kHash) {
        HashEngine hash(memoryBudget, folder.Path(), threads);
        DecidingPlan plan(hash, deciding);
        return DedupJob(plan, jobSettings, host).Run();
    }
    // Stays empty when the caller supplies a database; otherwise it holds the new one until the
    // engine using its connection is gone.
    std::optional<WorkDatabase> own;
    WorkDatabase* work = workDatabase;
    if (work == nullptr) {
        work = &own.emplace();
        switch (work->Open(folder.Path() + "/vex.db")) {
            case WorkDatabase::Result::kReady:
                break;
            case WorkDatabase::Result::kOpenFailed:
                return SetUpFailed(host, work->Failure());
            case WorkDatabase::Result::kCreateTableFailed:
            case WorkDatabase::Result::kHeldByAnotherCopy:
                return SetUpFailed(host, runtime::Status(runtime::Status::What::kWorkTables, 0));
        }
    }
    SqliteEngine sqlite(work->Connection(), work->Cursor());
    DecidingPlan plan(sqlite, deciding);
    return DedupJob(plan, jobSettings, host).Run();
}

// A stopped or cancelled job gives false; the kind tested is the one JobOutput::Failure returns
// for EPIPE on a stream.
bool EndsSilently(const JobOutcome& outcome) noexcept {
    return outcome.end == JobOutcome::End::kFailed &&
           outcome.failure.Kind() == runtime::Status::What::kOutputClosed;
}

}  // namespace zorvik::dedup
