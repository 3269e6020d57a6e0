/*
 * Carries paths to the batch thread and progress back to the GUI thread. ReportProgress overwrites
 * latest_ and keeps at most one ShowLatest queued, so a slow GUI skips counts instead of piling
 * them up. Begin must precede each job, and progressMutex_ guards what both threads touch.
 */
#include "app/batch_job_host.h"

#include <utility>

#include <QMetaObject>
#include <QObject>

namespace zorvik::app {

void BatchJobHost::Begin(std::size_t index, std::string output) {
    std::lock_guard lock(progressMutex_);
    index_ = index;
    output_ = std::move(output);
}

std::optional<std::string> BatchJobHost::AskOutputPath(std::string_view) {
    // A stop before the job began: it ends as cancelled, with nothing touched.
    if (StopRequested()) {
        return std::nullopt;
    }
    std::lock_guard lock(progressMutex_);
    return output_;
}

void BatchJobHost::ReportProgress(const dedup::JobProgress& progress) {
    std::lock_guard lock(progressMutex_);
    latest_ = progress;
    latestIndex_ = index_;
    if (posted_) {
        return;
    }
    posted_ = true;
    QMetaObject::invokeMethod(
        &receiver_, [this] { ShowLatest(); }, Qt::QueuedConnection);
}

void BatchJobHost::ShowLatest() {
    dedup::JobProgress progress;
    std::size_t index = 0;
    {
        std::lock_guard lock(progressMutex_);
        progress = latest_;
        index = latestIndex_;
        posted_ = false;
    }
    // Called without the lock, so drawing does not hold up the job's next report.
    show_(index, progress);
}

}  // namespace zorvik::app
