#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>

#include <QEventLoop>
#include <QMetaObject>

#include "app/main_window.h"
#include "app/main_window_job_host.h"
#include "dedup/dedup_job.h"
#include "dedup/sqlite_engine.h"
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
    // The jobs share one connection, cursor, table and dialog: one run at a time.
    SetStartButtonsEnabled(false);
    // The last job's figures do not belong to this one, whether it runs or is cancelled.
    ClearProgress();
    jobHost_->ClearStop();
    try {
        jobThread_ = std::thread(&MainWindow::RunJob, this, kind);
    } catch (const std::system_error&) {
        // No thread, no job: the window stays as it was.
        SetStartButtonsEnabled(true);
        return;
    }
    jobRunning_ = true;
}

// Worker thread.
void MainWindow::RunJob(dedup::JobKind kind) {
    dedup::SqliteEngine engine(database_, cursor_);
    dedup::JobOutcome outcome = dedup::DedupJob(engine, *jobHost_).Run(kind);
    QMetaObject::invokeMethod(
        this, [this, outcome = std::move(outcome)] { OnJobFinished(outcome); },
        Qt::QueuedConnection);
}

void MainWindow::OnJobFinished(const dedup::JobOutcome& outcome) {
    // The thread only returns after posting this; the join does not wait on any work.
    jobThread_.join();
    jobRunning_ = false;
    SetStartButtonsEnabled(true);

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
    const QString counts =
        QStringLiteral("已读 %1 行，已写 %2 行").arg(progress.linesRead).arg(progress.linesWritten);
    // The line is too narrow for both: the encodings read and written, once known, and the
    // counts under the pointer.
    if (progress.encodings.empty()) {
        ui_->标签_进度->setText(counts);
        ui_->标签_进度->setToolTip(QString());
    } else {
        ui_->标签_进度->setText(QString::fromStdString(progress.encodings));
        ui_->标签_进度->setToolTip(counts);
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
}

}  // namespace zorvik::app
