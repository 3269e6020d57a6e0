#include "app/main_window_job_host.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

#include "app/main_window.h"
#include "dedup/job/status_message.h"
#include "ui_main_window.h"

namespace zorvik::app {

template <typename Step>
void MainWindowJobHost::OnGuiThread(Step&& step) {
    if (QThread::currentThread() == window_.thread()) {
        step();
        return;
    }
    QMetaObject::invokeMethod(&window_, std::forward<Step>(step), Qt::BlockingQueuedConnection);
}

std::optional<std::string> MainWindowJobHost::AskOutputPath(std::string_view defaultName) {
    std::optional<std::string> chosen;
    OnGuiThread([&] {
        // A window closing before the dialog came up: the job ends as if cancelled.
        if (StopRequested()) {
            return;
        }
        MainWindowFileDialog& dialog = *window_.通用对话框1;
        dialog.SetKind(MainWindowFileDialog::Kind::kSave);
        QStringList inputs;
        for (const std::string& input : window_.jobRequest_.settings.inputs) {
            inputs << QFile::decodeName(QByteArray::fromStdString(input));
        }
        dialog.SetInputs(inputs);
        dialog.SetFileName(window_.ProposedOutput(
            QString::fromUtf8(defaultName.data(), static_cast<qsizetype>(defaultName.size()))));
        if (dialog.Show()) {
            chosen = QFile::encodeName(dialog.FileName()).toStdString();
            window_.lastOutput_ = dialog.FileName();
            window_.lastOutputFolder_ = QFileInfo(dialog.FileName()).absolutePath();
        }
    });
    return chosen;
}

std::string MainWindowJobHost::RemovedPathFor(const std::string& outputPath) {
    std::string removed;
    OnGuiThread([&] {
        if (!window_.jobSavesRemovedLines_) {
            return;
        }
        window_.lastRemoved_ = MainWindow::RemovedLinesPath(QFile::decodeName(outputPath.c_str()));
        removed = QFile::encodeName(window_.lastRemoved_).toStdString();
    });
    return removed;
}

void MainWindowJobHost::SetJobButtonBusy(dedup::JobKind kind, bool busy) {
    OnGuiThread([&] {
        // Both start buttons stay disabled until the job has ended (MainWindow::OnJobFinished).
        if (busy) {
            window_.ShowJobStarted();
        }
        // The jobs of the menus alone have no button of their own.
        QPushButton* button = kind == dedup::JobKind::kMerge      ? window_.ui_->按钮_去重复1
                              : kind == dedup::JobKind::kSubtract ? window_.ui_->按钮_去重复2
                                                                  : nullptr;
        if (button != nullptr) {
            if (busy) {
                button->setEnabled(false);
            }
            window_.SetStartCaption(
                button, QString::fromUtf8(busy ? dedup::kBusyCaption : dedup::kIdleCaption));
        }
    });
}

void MainWindowJobHost::ShowEnd(const dedup::JobOutcome& outcome) {
    if (outcome.end == dedup::JobOutcome::End::kFailed) {
        ShowFailure(outcome.failure);
        return;
    }
    // The end message is the job's last word, and the progress line shows the job's end under
    // it: the bar is full only under the message of a job that succeeded.
    if (outcome.end != dedup::JobOutcome::End::kDone) {
        return;
    }
    std::optional<CountResultDialog::Result> found;
    if (window_.jobRequest_.kind == dedup::JobKind::kCount) {
        found = CountResultDialog::ResultOf(outcome);
    }
    OnGuiThread([&] {
        window_.ShowDone();
        window_.ShowDoneMessage(QString::fromUtf8(dedup::EndMessage(outcome)),
                                dedup::EndIsWarning(outcome), found);
    });
}

void MainWindowJobHost::ShowFailure(const runtime::Status& failure) {
    const std::string text = dedup::StatusMessage(failure);
    // The window writes no stream, so every failure has its words; the progress line shows the
    // failure under the warning.
    OnGuiThread([&] {
        window_.ShowFailed();
        window_.ShowWarning(QString::fromStdString(text));
    });
}

void MainWindowJobHost::ReportProgress(const dedup::JobProgress& progress) {
    std::lock_guard lock(progressMutex_);
    latestProgress_ = progress;
    if (progressPosted_) {
        return;
    }
    progressPosted_ = true;
    QMetaObject::invokeMethod(
        &window_, [this] { ShowLatestProgress(); }, Qt::QueuedConnection);
}

void MainWindowJobHost::ShowLatestProgress() {
    dedup::JobProgress progress;
    {
        std::lock_guard lock(progressMutex_);
        progress = latestProgress_;
        progressPosted_ = false;
    }
    window_.ShowProgress(progress);
}

}  // namespace zorvik::app
