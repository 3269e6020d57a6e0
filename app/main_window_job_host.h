#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "dedup/job/job_host.h"
#include "dedup/job/job_outcome.h"
#include "runtime/status.h"

namespace zorvik::app {

class MainWindow;

// The window's side of a job. The job calls it on its worker thread; every step that touches a
// control or shows a dialog runs on the GUI thread and the job waits for it. Progress is the
// exception: the job never waits for the display, the window shows the latest counts when it
// gets to them.
class MainWindowJobHost : public dedup::JobHost {
  public:
    explicit MainWindowJobHost(MainWindow& window) : window_(window) {}

    std::optional<std::string> AskOutputPath(std::string_view defaultName) override;
    void SetJobButtonBusy(dedup::JobKind kind, bool busy) override;
    void ShowEnd(const dedup::JobOutcome& outcome) override;
    void ReportProgress(const dedup::JobProgress& progress) override;
    bool StopRequested() const override { return stop_.load(std::memory_order_acquire); }

    // A failure around the job (its work folder, emptying the work database) shown as a
    // failed job's.
    void ShowFailure(const runtime::Status& failure);

    // GUI thread: before a job starts, and when the window closes under it.
    void ClearStop() noexcept { stop_.store(false, std::memory_order_release); }
    void RequestStop() noexcept { stop_.store(true, std::memory_order_release); }

  private:
    // Runs `step` on the GUI thread and returns when it has run.
    template <typename Step>
    void OnGuiThread(Step&& step);
    void ShowLatestProgress();

    MainWindow& window_;
    std::atomic<bool> stop_{false};
    std::mutex progressMutex_;
    dedup::JobProgress latestProgress_;
    bool progressPosted_ = false;
};

}  // namespace zorvik::app
