#include <algorithm>
#include <cstdint>
#include <memory>
#include <system_error>
#include <utility>

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMetaObject>
#include <QVBoxLayout>

#include "app/batch_dialog.h"
#include "app/main_window.h"
#include "app/main_window_job_host.h"
#include "app/multi_file_dialog.h"
#include "dedup/job/dedup_job.h"
#include "dedup/job/status_message.h"
#include "runtime/text_file_handle.h"
#include "runtime/text_file_reader.h"
#include "ui_main_window.h"

namespace zorvik::app {

namespace {

// Digits in groups of three, as the figures of large files are read best: 10,000,000.
QString Grouped(std::uint64_t number) {
    return QLocale(QLocale::English).toString(static_cast<qulonglong>(number));
}

// The progress line's items ("文件5：UTF-8", a sentence on a text that ended early) stand
// between ideographic spaces; a label wraps CJK text between any two characters, "文件" apart
// from its "5". Each line here holds whole items, as many as fit in `width`; an item wider than
// that alone is left to the label.
QString BrokenAtItems(const QString& text, const QFontMetricsF& metrics, int width) {
    const QChar separator(0x3000);
    QStringList lines;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QString line;
        for (const QString& item : paragraph.split(separator)) {
            if (line.isEmpty()) {
                line = item;
            } else if (metrics.horizontalAdvance(line + separator + item) <= width) {
                line += separator + item;
            } else {
                lines << line;
                line = item;
            }
        }
        lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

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

// The counting jobs take their paths as the two jobs of the form do: count, repeated and unique
// as merge (file 2 where set), common as subtract (both).
void MainWindow::OnStartCount() {
    if (ui_->编辑框1->text().isEmpty()) {
        ShowInformation(QStringLiteral("请设置文件1路径！"));
        return;
    }
    StartJob(dedup::JobKind::kCount);
}

void MainWindow::OnStartRepeated() {
    if (ui_->编辑框1->text().isEmpty()) {
        ShowInformation(QStringLiteral("请设置文件1路径！"));
        return;
    }
    StartJob(dedup::JobKind::kRepeated);
}

void MainWindow::OnStartUnique() {
    if (ui_->编辑框1->text().isEmpty()) {
        ShowInformation(QStringLiteral("请设置文件1路径！"));
        return;
    }
    StartJob(dedup::JobKind::kUnique);
}

void MainWindow::OnStartCommon() {
    if (ui_->编辑框1->text().isEmpty() || ui_->编辑框2->text().isEmpty()) {
        ShowInformation(QStringLiteral("请设置文件路径！"));
        return;
    }
    StartJob(dedup::JobKind::kCommon);
}

void MainWindow::OnJobOverManyFiles() {
    if (jobRunning_) {
        return;
    }
    QStringList paths;
    if (通用对话框1->ShowMany(paths)) {
        RunOverFiles(paths);
    }
}

void MainWindow::OnBatch() {
    if (jobRunning_ || batch_ != nullptr) {
        return;
    }
    BatchDialog dialog(
        *通用对话框1,
        [this](dedup::JobKind kind, const QString& input) {
            dedup::JobRequest request = JobRequestFor(kind, {input});
            // The window's work database serves one job at a time; each file's job has its own.
            request.workDatabase = nullptr;
            return request;
        },
        [this](dedup::JobKind kind) { return kind != dedup::JobKind::kRepeated || AskAtLeast(); },
        this);
    batch_ = &dialog;
    dialog.exec();
    batch_ = nullptr;
}

void MainWindow::RunOverFiles(const QStringList& paths) {
    if (jobRunning_) {
        return;
    }
    MultiFileDialog dialog(*通用对话框1, this);
    dialog.SetPaths(paths);
    if (dialog.exec() != QDialog::Accepted || dialog.Paths().isEmpty()) {
        return;
    }
    StartJob(dialog.Kind(), dialog.Paths());
}

bool MainWindow::InputsReadable(const QStringList& paths) {
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (paths.at(i).isEmpty()) {
            continue;
        }
        const std::string path = QFile::encodeName(paths.at(i)).toStdString();
        runtime::TextFileHandle file;
        const runtime::FileError error = runtime::TextFileReader::OpenFile(path, file);
        if (error.Failed()) {
            // The words the job would have said, before the user picks an output.
            ShowWarning(QString::fromStdString(dedup::StatusMessage(runtime::Status::OfInput(
                runtime::Status::What::kOpenInput, static_cast<int>(i) + 1, error, path))));
            return false;
        }
    }
    return true;
}

void MainWindow::StartJob(dedup::JobKind kind, const QStringList& paths) {
    if (jobRunning_) {
        return;
    }
    const QStringList inputs =
        paths.isEmpty() ? QStringList{ui_->编辑框1->text(), ui_->编辑框2->text()} : paths;
    if (!InputsReadable(inputs)) {
        return;
    }
    if (kind == dedup::JobKind::kRepeated && !AskAtLeast()) {
        return;
    }
    // A path typed into a field is used as one picked in the dialog is.
    if (paths.isEmpty()) {
        RememberRecent(ui_->编辑框1);
        RememberRecent(ui_->编辑框2);
    }
    focusBeforeJob_ = focusWidget();
    // The jobs share one connection, cursor, table and dialog: one run at a time. The paths are
    // locked as well, so that the job reads the files the user started it on.
    SetStartButtonsEnabled(false);
    SetPathsLocked(true);
    // The last job's figures do not belong to this one, whether it runs or is cancelled.
    ClearProgress();
    jobHost_->ClearStop();
    jobEngine_ = engine_;
    jobRequest_ = JobRequestFor(kind, inputs);
    jobInputBytes_ = 0;
    for (const QString& path : inputs) {
        const QFileInfo input(path);
        if (!path.isEmpty() && input.isFile()) {
            jobInputBytes_ += input.size();
        }
    }
    try {
        jobThread_ = std::thread(&MainWindow::RunJob, this);
    } catch (const std::system_error&) {
        // No thread, no job: the window stays as it was.
        SetStartButtonsEnabled(true);
        SetPathsLocked(false);
        return;
    }
    jobRunning_ = true;
}

dedup::JobRequest MainWindow::JobRequestFor(dedup::JobKind kind, const QStringList& inputs) {
    dedup::JobRequest request;
    request.kind = kind;
    for (const QString& input : inputs) {
        request.settings.inputs.push_back(QFile::encodeName(input).toStdString());
    }
    request.settings.outputEncoding = outputEncoding_;
    request.settings.fold = fold_;
    request.settings.comparison = comparison_;
    request.settings.lineEnding = lineEnding_;
    request.keepLast = keepLast_ && kind == dedup::JobKind::kMerge;
    // Count writes every kind of line: it removes none. The file is named once the output is.
    jobSavesRemovedLines_ = savesRemovedLines_ && kind != dedup::JobKind::kCount;
    lastRemoved_.clear();
    request.engine = engine_ == Engine::kStandard ? dedup::JobRequest::Engine::kSqlite
                                                  : dedup::JobRequest::Engine::kHash;
    request.atLeast = atLeast_;
    // A private, locked folder beside the work database for the spill files, removed when the
    // job ends.
    request.workParent = runDirectory_;
    request.workDatabase = &work_;
    return request;
}

// Worker thread.
void MainWindow::RunJob() {
    dedup::JobOutcome outcome = jobRequest_.Run(*jobHost_);
    // The job's rows would keep the work database large until the next start.
    if (jobRequest_.engine == dedup::JobRequest::Engine::kSqlite &&
        !dedup::InfoOf(jobRequest_.kind).counting && !work_.Rewind()) {
        jobHost_->ShowFailure(runtime::Status::Sqlite(work_.Connection().GetErrorCode(),
                                                      work_.Connection().GetErrorMessage(),
                                                      runtime::Status::What::kClearWorkDatabase));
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
    // A stopped job makes no further call on the window: its button gets its caption here.
    SetStartCaption(ui_->按钮_去重复1, QString::fromUtf8(dedup::kIdleCaption));
    SetStartCaption(ui_->按钮_去重复2, QString::fromUtf8(dedup::kIdleCaption));
    // Before the job's end is shown: the handed paths would clear it.
    if (pendingPaths_ && !closeAfterJob_) {
        const QStringList handed = std::move(*pendingPaths_);
        pendingPaths_.reset();
        OpenPaths(handed);
    }

    switch (outcome.end) {
        case dedup::JobOutcome::End::kDone:
            ShowProgress(outcome.counts);
            ShowDone();
            break;
        case dedup::JobOutcome::End::kStopped:
            标签_计数->setText(QStringLiteral("已停止"));
            ui_->进度条1->setValue(0);
            break;
        case dedup::JobOutcome::End::kFailed:
            ShowFailed();
            break;
        case dedup::JobOutcome::End::kCancelled:
            break;
    }
    FitJobLines();

    if (jobEndLoop_ != nullptr) {
        jobEndLoop_->quit();
    }
    if (closeAfterJob_) {
        closeAfterJob_ = false;
        close();
        return;
    }
    if (focusBeforeJob_ != nullptr && focusBeforeJob_->isEnabled() &&
        focusBeforeJob_->isVisible()) {
        focusBeforeJob_->setFocus(Qt::OtherFocusReason);
    }
    focusBeforeJob_ = nullptr;
}

void MainWindow::SetStartButtonsEnabled(bool enabled) {
    ui_->按钮_去重复1->setEnabled(enabled);
    ui_->按钮_去重复2->setEnabled(enabled);
}

void MainWindow::BuildJobLines() {
    jobLines_ = new QWidget(this);
    jobLines_->setObjectName(QStringLiteral("进度区"));
    jobLines_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* lines = new QVBoxLayout(jobLines_);
    // The form's own margin either side, and the same below as between its controls.
    lines->setContentsMargins(8, 0, 8, 6);
    lines->setSpacing(2);
    // As high as its lines and no higher: the window's height follows them.
    lines->setSizeConstraint(QLayout::SetMinAndMaxSize);
    标签_进度 = new QLabel(jobLines_);
    标签_进度->setObjectName(QStringLiteral("标签_进度"));
    标签_计数 = new QLabel(jobLines_);
    标签_计数->setObjectName(QStringLiteral("标签_计数"));
    标签_提示 = new QLabel(jobLines_);
    标签_提示->setObjectName(QStringLiteral("标签_提示"));
    for (QLabel* label : {标签_进度, 标签_计数, 标签_提示}) {
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(label);
    }
    标签_提示->hide();
}

void MainWindow::FitJobLines() {
    if (jobLines_ == nullptr) {
        return;
    }
    const QMargins margins = jobLines_->layout()->contentsMargins();
    const int width = form_->width() - margins.left() - margins.right();
    标签_进度->setText(BrokenAtItems(progressLine_, QFontMetricsF(标签_进度->font()), width));
    for (QLabel* label : {标签_比较, 标签_进度, 标签_计数, 标签_提示}) {
        // An empty line keeps its room: the window does not jump as a job starts.
        const int height = std::max(label->heightForWidth(width), label->fontMetrics().height());
        label->setFixedHeight(height);
    }
}

void MainWindow::ShowProgress(const dedup::JobProgress& progress) {
    shownProgress_ = progress;
    // All input read is not a job done: the full bar waits for the job's success (ShowDone).
    const int percent = progress.bytesTotal == 0
                            ? 0
                            : static_cast<int>(std::min<std::uint64_t>(
                                  99, progress.bytesRead * 100 / progress.bytesTotal));
    ui_->进度条1->setValue(percent);
    // A text that ended early comes first: the user must see that bytes were left unread.
    QString read = QString::fromStdString(progress.textEnds);
    const std::string encodings = dedup::EncodingsMessage(progress);
    if (!read.isEmpty() && !encodings.empty()) {
        read += QLatin1Char('\n');
    }
    progressLine_ = read + QString::fromStdString(encodings);
    标签_计数->setText(QStringLiteral("已读 %1 行，已写 %2 行")
                           .arg(Grouped(progress.linesRead), Grouped(progress.linesWritten)));
    FitJobLines();
}

void MainWindow::ShowJobStarted() {
    ShowProgress(dedup::JobProgress{});
    if (jobEngine_ == Engine::kStandard && jobInputBytes_ > kFastEngineHintBytes) {
        // For the whole job, on a line of its own.
        标签_提示->setText(QStringLiteral(
            "文件较大：选项菜单中的快速引擎结果相同，快得多（1000 万行约快 65 倍）"));
        标签_提示->show();
        FitJobLines();
    }
}

void MainWindow::ShowDone() {
    ui_->进度条1->setValue(ui_->进度条1->maximum());
    标签_计数->setText(
        QStringLiteral("读入 %1 行，写出 %2 行")
            .arg(Grouped(shownProgress_.linesRead), Grouped(shownProgress_.linesWritten)));
    FitJobLines();
}

void MainWindow::ShowFailed() {
    // The encodings stay: they often tell why.
    标签_计数->setText(QStringLiteral("未完成"));
    ui_->进度条1->setValue(0);
    FitJobLines();
}

void MainWindow::ClearProgress() {
    shownProgress_ = {};
    ui_->进度条1->reset();
    progressLine_.clear();
    标签_计数->clear();
    标签_提示->clear();
    标签_提示->hide();
    FitJobLines();
}

}  // namespace zorvik::app
