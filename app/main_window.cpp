#include "app/main_window.h"

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <system_error>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QList>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QStyle>
#include <QStyleOptionButton>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/batch_dialog.h"
#include "app/main_window_job_host.h"
#include "app/run_directory.h"
#include "dedup/job/status_message.h"
#include "runtime/events.h"
#include "runtime/text_file_handle.h"
#include "ui_main_window.h"

// The icon is in the library's resources; a static library's need registering by hand.
static void InitialiseResources() {
    Q_INIT_RESOURCE(app);
}

namespace zorvik::app {

namespace {

// Below this a caption is no longer readable; none of the window's captions comes near it.
constexpr double kSmallestCaptionPoints = 6.0;

std::string ProgramFolder() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string(".") : program.parent_path().string();
}

// Long cursor walks call this between steps; only the GUI thread may serve the window's events.
void ProcessGuiEvents() {
    const QCoreApplication* application = QCoreApplication::instance();
    if (application != nullptr && QThread::currentThread() == application->thread()) {
        QCoreApplication::processEvents();
    }
}

// The local files a drag carries, in its order; empty when it carries anything else.
QStringList DroppedLocalFiles(const QMimeData* data) {
    QStringList files;
    if (data == nullptr || !data->hasUrls()) {
        return files;
    }
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) {
            return {};
        }
        files << url.toLocalFile();
    }
    return files;
}

}  // namespace

MainWindow::MainWindow(std::string runDirectory, QWidget* parent)
    : QWidget(parent),
      runDirectory_(runDirectory.empty() ? RunDirectoryFor(ProgramFolder())
                                         : std::move(runDirectory)),
      ui_(std::make_unique<Ui::MainWindowForm>()),
      jobHost_(std::make_unique<MainWindowJobHost>(*this)) {
    InitialiseResources();
    form_ = new QWidget(this);
    ui_->setupUi(form_);
    setWindowTitle(form_->windowTitle());
    setWindowIcon(QIcon(QStringLiteral(":/icons/example.zorvik.dedup.png")));
    designedWidth_ = form_->width();
    for (QWidget* widget :
         std::initializer_list<QWidget*>{ui_->分组框1, ui_->编辑框1, ui_->编辑框2, ui_->分组框2,
                                         ui_->分组框3, ui_->标签5, ui_->进度条1}) {
        designed_.push_back({widget, widget->geometry(), true});
    }
    for (QWidget* widget : std::initializer_list<QWidget*>{ui_->按钮_浏览文件1, ui_->按钮_浏览文件2,
                                                           ui_->按钮_去重复1, ui_->按钮_去重复2}) {
        designed_.push_back({widget, widget->geometry(), false});
    }
    form_->installEventFilter(this);

    // The menu bar sits above the form, which keeps its size; the window grows by the bar's
    // height, and only in width beyond that.
    menuBar_ = new QMenuBar(this);
    BuildMenu();
    BuildJobLines();
    BuildComparisonLine();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menuBar_);
    layout->addWidget(form_);
    layout->addWidget(jobLines_);
    layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
    layout->activate();
    resize(minimumSize());
    move(50, 50);
    通用对话框1 = new MainWindowFileDialog(this);
    ClearProgress();
    // Several files dropped anywhere on the window start a job over them.
    setAcceptDrops(true);

    connect(ui_->按钮_浏览文件1, &QPushButton::clicked, this, &MainWindow::OnBrowseFile1);
    connect(ui_->按钮_浏览文件2, &QPushButton::clicked, this, &MainWindow::OnBrowseFile2);
    connect(ui_->按钮_去重复1, &QPushButton::clicked, this, &MainWindow::OnStartMerge);
    connect(ui_->按钮_去重复2, &QPushButton::clicked, this, &MainWindow::OnStartSubtract);

    // Enter on a focused button presses it, as in a dialog.
    for (QPushButton* button : form_->findChildren<QPushButton*>()) {
        button->setAutoDefault(true);
    }
    ui_->按钮_浏览文件1->setAccessibleName(QStringLiteral("浏览文件1"));
    ui_->按钮_浏览文件2->setAccessibleName(QStringLiteral("浏览文件2"));
    ui_->按钮_去重复1->setAccessibleName(QStringLiteral("合并文件1和文件2，去重复并保存"));
    ui_->按钮_去重复2->setAccessibleName(QStringLiteral("从文件2中去掉文件1已有的行并保存"));
    ui_->标签1->setBuddy(ui_->编辑框1);
    ui_->标签2->setBuddy(ui_->编辑框2);
    for (QLineEdit* field : {ui_->编辑框1, ui_->编辑框2}) {
        field->setAccessibleName(field == ui_->编辑框1 ? QStringLiteral("文件1")
                                                       : QStringLiteral("文件2"));
        field->setAcceptDrops(true);
        field->installEventFilter(this);
        connect(field, &QLineEdit::textChanged, this, [this, field] { OnPathChanged(field); });
    }
    runtime::SetPendingEventHook(&ProcessGuiEvents);
}

MainWindow::~MainWindow() {
    StopJobAndWait();
    OnMainWindowDestroying();
}

// The name is the form's own event handler's, kept for that; what it does is open the work
// database, without which the window cannot run a job.
bool MainWindow::OnMainWindowCreated() {
    const char* failure = nullptr;
    switch (work_.Open(runDirectory_ + "/vex.db")) {
        case dedup::WorkDatabase::Result::kReady:
            return true;
        case dedup::WorkDatabase::Result::kOpenFailed:
            failure = dedup::kOpenFailedMessage;
            break;
        case dedup::WorkDatabase::Result::kCreateTableFailed:
        case dedup::WorkDatabase::Result::kHeldByAnotherCopy:
            failure = dedup::kWorkTablesFailedMessage;
            break;
    }
    // No owner: the window has not been shown and is about to go with the process.
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), QString::fromUtf8(failure),
                    QMessageBox::Ok);
    // The message stays as it always was; which file and why go beneath it.
    if (!work_.Failure().Ok()) {
        box.setInformativeText(QString::fromStdString(dedup::StatusWhere(work_.Failure())));
    }
    box.exec();
    return false;
}

void MainWindow::OnMainWindowDestroying() {
    runtime::CloseAllTextFiles();
}

void MainWindow::OnBrowseFile1() {
    BrowseInto(ui_->编辑框1);
}

void MainWindow::OnBrowseFile2() {
    BrowseInto(ui_->编辑框2);
}

void MainWindow::BrowseInto(QLineEdit* field) {
    if (jobRunning_) {
        return;
    }
    通用对话框1->SetKind(MainWindowFileDialog::Kind::kOpen);
    // The dialog opens at the field's own file; an empty field keeps what the dialog last had.
    if (!field->text().isEmpty()) {
        通用对话框1->SetFileName(QFileInfo(field->text()).absoluteFilePath());
    }
    if (通用对话框1->Show()) {
        field->setText(通用对话框1->FileName());
        RememberRecent(field);
    }
}

void MainWindow::ShowInformation(const QString& text) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), text, QMessageBox::Ok, this);
    box.exec();
}

void MainWindow::ShowDoneMessage(const QString& text, bool warning,
                                 const std::optional<CountResultDialog::Result>& found) {
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information,
                    QStringLiteral("提示"), text + DoneNotes(), QMessageBox::Ok, this);
    QPushButton* openFolder =
        lastOutput_.isEmpty()
            ? nullptr
            : box.addButton(QStringLiteral("打开所在文件夹"), QMessageBox::ActionRole);
    QPushButton* view =
        found ? box.addButton(QStringLiteral("查看结果"), QMessageBox::ActionRole) : nullptr;
    QPushButton* openRemoved =
        lastRemoved_.isEmpty()
            ? nullptr
            : box.addButton(QStringLiteral("打开删除的行"), QMessageBox::ActionRole);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    if (openFolder != nullptr && box.clickedButton() == openFolder) {
        // The desktop's file manager, at the output's folder. Qt finds none where xdg-open is
        // missing (a desktop without xdg-utils), and would say so only on standard error.
        const QString folder = QFileInfo(lastOutput_).absolutePath();
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) {
            ShowWarning(QStringLiteral("无法打开文件夹“%1”：没有找到打开它的程序"
                                       "（xdg-open，在 xdg-utils 软件包中）。")
                            .arg(QDir::toNativeSeparators(folder)));
        }
    }
    if (view != nullptr && box.clickedButton() == view) {
        // Beside the window rather than in front of it: the job's end does not wait for it.
        if (countResult_ != nullptr) {
            countResult_->close();
        }
        countResult_ = new CountResultDialog(*found, this);
        countResult_->show();
    }
    if (openRemoved != nullptr && box.clickedButton() == openRemoved) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(lastRemoved_))) {
            ShowWarning(QStringLiteral("无法打开“%1”：没有找到打开它的程序"
                                       "（xdg-open，在 xdg-utils 软件包中）。")
                            .arg(QDir::toNativeSeparators(lastRemoved_)));
        }
    }
}

void MainWindow::ShowWarning(const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("提示"), text, QMessageBox::Ok, this);
    box.exec();
}

QString MainWindow::ProposedOutput(const QString& defaultName) const {
    QString folder = lastOutputFolder_;
    if (folder.isEmpty() && !ui_->编辑框1->text().isEmpty()) {
        folder = QFileInfo(ui_->编辑框1->text()).absolutePath();
    }
    return folder.isEmpty() ? defaultName : QDir(folder).filePath(defaultName);
}

void MainWindow::OnPathChanged(QLineEdit* field) {
    // The whole path, also where the field is too narrow to show it.
    field->setToolTip(field->text());
    // The last job's figures belong to the paths it ran on.
    if (!jobRunning_) {
        ClearProgress();
    }
}

void MainWindow::SetPathsLocked(bool locked) {
    // Read-only rather than disabled: the paths stay readable and can be copied.
    ui_->编辑框1->setReadOnly(locked);
    ui_->编辑框2->setReadOnly(locked);
    ui_->按钮_浏览文件1->setEnabled(!locked);
    ui_->按钮_浏览文件2->setEnabled(!locked);
    for (QAction* action : jobActions_) {
        action->setEnabled(!locked);
    }
    actionStop_->setEnabled(locked);
}

bool MainWindow::OpenPaths(const QStringList& paths) {
    if (jobRunning_) {
        // The last hand-over wins, as it would have in the fields.
        if (!paths.isEmpty()) {
            pendingPaths_ = paths;
        }
        return false;
    }
    if (paths.size() > 2) {
        // After the caller has shown the window: the dialog needs it as its owner.
        QTimer::singleShot(0, this, [this, paths] { RunOverFiles(paths); });
        return true;
    }
    if (paths.size() >= 1) {
        ui_->编辑框1->setText(paths.at(0));
    }
    if (paths.size() >= 2) {
        ui_->编辑框2->setText(paths.at(1));
    }
    return true;
}

void MainWindow::BringForward() {
    if (isMinimized()) {
        showNormal();
    } else {
        show();
    }
    raise();
    activateWindow();
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != this) {
        modal->raise();
        modal->activateWindow();
    }
}

void MainWindow::StopJob() {
    if (!jobRunning_) {
        return;
    }
    // The job stops at its next line and removes its unfinished output.
    jobHost_->RequestStop();
    标签_计数->setText(QStringLiteral("正在停止……"));
    FitJobLines();
}

void MainWindow::CloseWithoutAsking() {
    closeWithoutAsking_ = true;
    close();
    closeWithoutAsking_ = false;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (batch_ != nullptr && batch_->Running()) {
        if (!closeWithoutAsking_) {
            QMessageBox box(QMessageBox::Question, QStringLiteral("提示"),
                            QStringLiteral("正在去重复，确定要退出吗？"),
                            QMessageBox::Yes | QMessageBox::No, batch_);
            box.setDefaultButton(QMessageBox::No);
            if (box.exec() != QMessageBox::Yes) {
                event->ignore();
                return;
            }
        }
        // The file under way loses its unfinished output, as a job's does.
        if (batch_ != nullptr) {
            batch_->StopAndWait();
            batch_->done(QDialog::Rejected);
        }
    }
    if (!jobRunning_) {
        event->accept();
        return;
    }
    if (!closeWithoutAsking_) {
        QMessageBox box(QMessageBox::Question, QStringLiteral("提示"),
                        QStringLiteral("正在去重复，确定要退出吗？"),
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes) {
            event->ignore();
            return;
        }
        // The job may have ended while the question was up.
        if (!jobRunning_) {
            event->accept();
            return;
        }
    }
    // The window closes when the job has ended (OnJobFinished), serving its calls meanwhile.
    StopJob();
    closeAfterJob_ = true;
    event->ignore();
}

void MainWindow::StopJobAndWait() {
    if (!jobRunning_) {
        return;
    }
    jobHost_->RequestStop();
    QEventLoop loop;
    jobEndLoop_ = &loop;
    loop.exec();
    jobEndLoop_ = nullptr;
}

void MainWindow::LayOutForm() {
    const int extra = std::max(0, form_->width() - designedWidth_);
    for (const DesignedGeometry& item : designed_) {
        QRect geometry = item.geometry;
        if (item.grows) {
            geometry.setWidth(geometry.width() + extra);
        } else {
            geometry.translate(extra, 0);
        }
        item.widget->setGeometry(geometry);
    }
    FitJobLines();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == form_ && event->type() == QEvent::Resize) {
        LayOutForm();
    }
    if (watched == ui_->编辑框1 || watched == ui_->编辑框2) {
        if (AcceptFileDrop(static_cast<QLineEdit*>(watched), event)) {
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool MainWindow::event(QEvent* event) {
    if (AcceptFilesDrop(event)) {
        return true;
    }
    return QWidget::event(event);
}

// A file dragged from a file manager onto a path field fills the field with its path; several
// files go to the job over many files, as when dropped elsewhere on the window. Non-local URLs
// are refused; plain text falls through to the field itself.
bool MainWindow::AcceptFileDrop(QLineEdit* field, QEvent* event) {
    const bool drag = event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
                      event->type() == QEvent::Drop;
    // Locked while a job runs: neither a file nor a text may land on a path field.
    if (drag && jobRunning_) {
        event->ignore();
        return true;
    }
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!drag->mimeData()->hasUrls()) {
                return false;
            }
            if (DroppedLocalFiles(drag->mimeData()).isEmpty()) {
                drag->ignore();
            } else {
                drag->acceptProposedAction();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!drop->mimeData()->hasUrls()) {
                return false;
            }
            const QStringList paths = DroppedLocalFiles(drop->mimeData());
            if (paths.isEmpty()) {
                drop->ignore();
            } else if (paths.size() == 1) {
                field->setText(paths.front());
                RememberRecent(field);
                drop->acceptProposedAction();
            } else {
                drop->acceptProposedAction();
                // Not inside the drop: the file manager waits for it to end.
                QTimer::singleShot(0, this, [this, paths] { RunOverFiles(paths); });
            }
            return true;
        }
        default:
            return false;
    }
}

// Several local files dropped on the window outside the path fields.
bool MainWindow::AcceptFilesDrop(QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!jobRunning_ && DroppedLocalFiles(drag->mimeData()).size() > 1) {
                drag->acceptProposedAction();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            const QStringList paths = DroppedLocalFiles(drop->mimeData());
            if (jobRunning_ || paths.size() < 2) {
                drop->ignore();
                return true;
            }
            drop->acceptProposedAction();
            QTimer::singleShot(0, this, [this, paths] { RunOverFiles(paths); });
            return true;
        }
        default:
            return false;
    }
}

void MainWindow::SetStartCaption(QPushButton* button, const QString& caption) {
    button->setText(caption);
    QStyleOptionButton option;
    option.initFrom(button);
    // The style clips the caption to the button's contents; two pixels either side keep it off
    // the frame. The style's own button margin would cost the busy caption a whole point size.
    const int room =
        style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width() - 4;
    // The window's font where the caption fits, a smaller one where it would be cut.
    QFont captionFont = font();
    while (QFontMetrics(captionFont).horizontalAdvance(caption) > room &&
           captionFont.pointSizeF() > kSmallestCaptionPoints) {
        captionFont.setPointSizeF(captionFont.pointSizeF() - 0.5);
    }
    button->setFont(captionFont);
}

}  // namespace zorvik::app
