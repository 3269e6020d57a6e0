#include <algorithm>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <utility>

#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QMetaObject>

#include "app/main_window.h"
#include "app/main_window_job_host.h"
#include "dedup/dedup_job.h"
#include "dedup/hash_engine.h"
#include "dedup/sqlite_engine.h"
#include "dedup/status_message.h"
#include "dedup/work_folder.h"
#include "runtime/error_text.h"
#include "ui_main_window.h"

namespace zorvik::app {

void MainWindow::OnStartMerge() {
    if (ui_->编辑框1->text().isEmpty()) {
        ShowInformation(QStringLiteral("请设置文件1路径！"));
        return;
    }
    StartJob(dedup::JobKind::kMerge);
}

void MainWindow::OnStartSubtract() {
    if (ui_->编辑框1->text().isEmpty() || ui_->编辑框2->text().isEmpty()) {
        ShowInformation(QStringLiteral("请设置文件路径！"));
        return;
    }
    StartJob(dedup::JobKind::kSubtract);
}

void MainWindow::StartJob(dedup::JobKind kind) {
    if (jobRunning_) {
        return;
    }
    // The jobs share one connection, cursor, table and dialog: one run at a time. The paths are
    // locked as well, so that the job reads the files the user started it on.
    SetStartButtonsEnabled(false);
    SetPathsLocked(true);
    // The last job's figures do not belong to this one, whether it runs or is cancelled.
    ClearProgress();
    jobHost_->ClearStop();
    jobEngine_ = engine_;
    jobInputBytes_ = 0;
    for (const QLineEdit* field : {ui_->编辑框1, ui_->编辑框2}) {
        const QFileInfo input(field->text());
        if (!field->text().isEmpty() && input.isFile()) {
            jobInputBytes_ += input.size();
        }
    }
    try {
        jobThread_ = std::thread(&MainWindow::RunJob, this, kind, jobEngine_);
    } catch (const std::system_error&) {
        // No thread, no job: the window stays as it was.
        SetStartButtonsEnabled(true);
        SetPathsLocked(false);
        return;
    }
    jobRunning_ = true;
}

// Worker thread.
void MainWindow::RunJob(dedup::JobKind kind, Engine engine) {
    dedup::JobOutcome outcome;
    // The window has only the two deciding jobs.
    const dedup::DecidingJob job =
        kind == dedup::JobKind::kMerge ? dedup::DecidingJob::kMerge : dedup::DecidingJob::kSubtract;
    if (engine == Engine::kStandard) {
        dedup::SqliteEngine sqlite(work_.Connection(), work_.Cursor());
        dedup::DecidingPlan plan(sqlite, job);
        outcome = dedup::DedupJob(plan, *jobHost_).Run();
    } else {
        // A private, locked folder beside the work database for the spill files, removed when
        // the job ends; one left by a copy that was killed goes first.
        dedup::WorkFolder::RemoveAbandoned(runDirectory_);
        dedup::WorkFolder folder;
        if (folder.Create(runDirectory_)) {
            dedup::HashEngine hash(dedup::HashEngine::kDefaultMemoryBudget, folder.Path(),
                                   static_cast<int>(jobHost_->Threads()));
            dedup::DecidingPlan plan(hash, job);
            outcome = dedup::DedupJob(plan, *jobHost_).Run();
        } else {
            outcome.status = dedup::JobOutcome::Status::kFailed;
            outcome.message = "无法创建工作文件夹：“" + runDirectory_ + "”（" +
                              runtime::ErrorText(folder.Error()) + "）";
            jobHost_->ShowMessage(outcome.message);
        }
    }
    QMetaObject::invokeMethod(
        this, [this, outcome = std::move(outcome)] { OnJobFinished(outcome); },
        Qt::QueuedConnection);
}

void MainWindow::OnJobFinished(const dedup::JobOutcome& outcome) {
    // The thread only returns after posting this; the join does not wait on any work.
    jobThread_.join();
    jobRunning_ = false;
    SetStartButtonsEnabled(true);
    SetPathsLocked(false);
    // The job's own figures replace the word on the fast engine.
    hintShownUntil_ = QDeadlineTimer();

    switch (outcome.status) {
        case dedup::JobOutcome::Status::kDone:
            ShowProgress(outcome.counts);
            ShowDone();
            break;
        case dedup::JobOutcome::Status::kStopped:
            ui_->标签_进度->setText(QStringLiteral("已停止"));
            ui_->进度条1->setValue(0);
            break;
        case dedup::JobOutcome::Status::kFailed:
            ShowFailed();
            break;
        case dedup::JobOutcome::Status::kCancelled:
            break;
    }

    if (jobEndLoop_ != nullptr) {
        jobEndLoop_->quit();
    }
    if (closeAfterJob_) {
        closeAfterJob_ = false;
        close();
    }
}

void MainWindow::SetStartButtonsEnabled(bool enabled) {
    ui_->按钮_去重复1->setEnabled(enabled);
    ui_->按钮_去重复2->setEnabled(enabled);
}

void MainWindow::ShowProgress(const dedup::JobProgress& progress) {
    // All input read is not a job done: the full bar waits for the job's success (ShowDone).
    const int percent = progress.bytesTotal == 0
                            ? 0
                            : static_cast<int>(std::min<std::uint64_t>(
                                  99, progress.bytesRead * 100 / progress.bytesTotal));
    ui_->进度条1->setValue(percent);
    // The word on the fast engine keeps the line for a while.
    if (!hintShownUntil_.hasExpired()) {
        return;
    }
    const QString counts =
        QStringLiteral("已读 %1 行，已写 %2 行").arg(progress.linesRead).arg(progress.linesWritten);
    // The line is too narrow for both: the encodings read and written, once known, and the
    // counts under the pointer.
    const std::string encodings = dedup::EncodingsMessage(progress);
    // A text that ended early comes first: the user must see that bytes were left unread.
    if (!progress.textEnds.empty()) {
        ui_->标签_进度->setText(QString::fromStdString(progress.textEnds));
        ui_->标签_进度->setToolTip(counts + QLatin1Char('\n') + QString::fromStdString(encodings));
    } else if (encodings.empty()) {
        ui_->标签_进度->setText(counts);
        ui_->标签_进度->setToolTip(QString());
    } else {
        ui_->标签_进度->setText(QString::fromStdString(encodings));
        ui_->标签_进度->setToolTip(counts);
    }
}

void MainWindow::ShowJobStarted() {
    hintShownUntil_ = QDeadlineTimer();
    ShowProgress(dedup::JobProgress{});
    if (jobEngine_ == Engine::kStandard && jobInputBytes_ > kFastEngineHintBytes) {
        ui_->标签_进度->setText(QStringLiteral("文件较大：选项菜单中的快速引擎结果相同，快得多"));
        // Long enough to be read before the figures take the line again.
        hintShownUntil_ = QDeadlineTimer(std::chrono::seconds(6));
    }
}

void MainWindow::ShowDone() {
    ui_->进度条1->setValue(ui_->进度条1->maximum());
}

void MainWindow::ShowFailed() {
    ui_->标签_进度->setText(QStringLiteral("未完成"));
    ui_->进度条1->setValue(0);
}

void MainWindow::ClearProgress() {
    ui_->进度条1->reset();
    ui_->标签_进度->clear();
    ui_->标签_进度->setToolTip(QString());
}

}  // namespace zorvik::app
