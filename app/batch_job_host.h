#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dedup/job/job_host.h"
#include "dedup/job/job_outcome.h"

class QObject;

namespace zorvik::app {

// The host of each file's job in a batch: the output is named before the job starts, nothing is
// asked, and the end goes to the batch's table rather than into a message. No call waits for the
// GUI thread, so the batch's thread can be joined from it at any time.
class BatchJobHost : public dedup::JobHost {
  public:
    // `show` runs on `receiver`'s thread with the latest counts of the job under way and the
    // job's index.
    using Show = std::function<void(std::size_t index, const dedup::JobProgress&)>;
    BatchJobHost(QObject& receiver, Show show) : receiver_(receiver), show_(std::move(show)) {}

    // Before each job: its index in the batch and where its output goes.
    void Begin(std::size_t index, std::string output);

    std::optional<std::string> AskOutputPath(std::string_view defaultName) override;
    void SetJobButtonBusy(dedup::JobKind, bool) override {}
    void ShowEnd(const dedup::JobOutcome&) override {}
    void ReportProgress(const dedup::JobProgress& progress) override;
    bool StopRequested() const override { return stop_.load(std::memory_order_acquire); }

    void RequestStop() noexcept { stop_.store(true, std::memory_order_release); }

  private:
    void ShowLatest();

    QObject& receiver_;
    Show show_;
    std::string output_;
    std::atomic<bool> stop_{false};
    std::mutex progressMutex_;
    std::size_t index_ = 0;
    // The last counts reported, and the index of the job that reported them.
    dedup::JobProgress latest_;
    std::size_t latestIndex_ = 0;
    bool posted_ = false;
};

}  // namespace zorvik::app
