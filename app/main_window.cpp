#include "app/main_window.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFont>
#include <QFontMetrics>
#include <QList>
#include <QMessageBox>
#include <QMimeData>
#include <QStyle>
#include <QStyleOptionButton>
#include <QThread>
#include <QUrl>

#include "app/main_window_job_host.h"
#include "app/run_directory.h"
#include "runtime/events.h"
#include "runtime/text_file_handle.h"
#include "ui_main_window.h"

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

// The single local file a drag carries, or an empty text.
QString DroppedLocalFile(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) {
        return {};
    }
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile()) {
        return {};
    }
    return urls.front().toLocalFile();
}

}  // namespace

MainWindow::MainWindow(db::Database& database, db::RecordSet& cursor, std::string runDirectory,
                       QWidget* parent)
    : QWidget(parent),
      database_(database),
      cursor_(cursor),
      runDirectory_(runDirectory.empty() ? RunDirectoryFor(ProgramFolder())
                                         : std::move(runDirectory)),
      ui_(std::make_unique<Ui::MainWindowForm>()),
      jobHost_(std::make_unique<MainWindowJobHost>(*this)) {
    ui_->setupUi(this);
    move(50, 50);
    通用对话框1 = new MainWindowFileDialog(this);
    ClearProgress();

    connect(ui_->按钮_浏览文件1, &QPushButton::clicked, this, &MainWindow::OnBrowseFile1);
    connect(ui_->按钮_浏览文件2, &QPushButton::clicked, this, &MainWindow::OnBrowseFile2);
    connect(ui_->按钮_去重复1, &QPushButton::clicked, this, &MainWindow::OnStartMerge);
    connect(ui_->按钮_去重复2, &QPushButton::clicked, this, &MainWindow::OnStartSubtract);

    for (QLineEdit* field : {ui_->编辑框1, ui_->编辑框2}) {
        field->setAcceptDrops(true);
        field->installEventFilter(this);
    }
    runtime::SetPendingEventHook(&ProcessGuiEvents);
}

MainWindow::~MainWindow() {
    StopJobAndWait();
    OnMainWindowDestroying();
}

bool MainWindow::OnMainWindowCreated() {
    const char* failure = nullptr;
    switch (setup_.Build(database_, cursor_, runDirectory_ + "/vex.db")) {
        case dedup::WorkDatabaseSetup::Result::kReady:
            return true;
        case dedup::WorkDatabaseSetup::Result::kOpenFailed:
            failure = dedup::kOpenFailedMessage;
            break;
        case dedup::WorkDatabaseSetup::Result::kCreateTableFailed:
            failure = dedup::kCreateTableFailedMessage;
            break;
    }
    // No owner: the window has not been shown and is about to go with the process.
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), QString::fromUtf8(failure),
                    QMessageBox::Ok);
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
    通用对话框1->SetKind(MainWindowFileDialog::Kind::kOpen);
    if (通用对话框1->Show()) {
        field->setText(通用对话框1->FileName());
    }
}

void MainWindow::ShowInformation(const QString& text) {
    QMessageBox box(QMessageBox::Information, QStringLiteral("提示"), text, QMessageBox::Ok, this);
    box.exec();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!jobRunning_) {
        event->accept();
        return;
    }
    // The job stops at its next line and removes its unfinished output; the window closes when
    // it has ended (OnJobFinished), serving the job's calls meanwhile.
    jobHost_->RequestStop();
    closeAfterJob_ = true;
    ui_->标签_进度->setText(QStringLiteral("正在停止……"));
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

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->编辑框1 || watched == ui_->编辑框2) {
        if (AcceptFileDrop(static_cast<QLineEdit*>(watched), event)) {
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// A file dragged from a file manager onto a path field fills the field with its path. Drags of
// several files or of non-local URLs are refused; plain text falls through to the field itself.
bool MainWindow::AcceptFileDrop(QLineEdit* field, QEvent* event) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!drag->mimeData()->hasUrls()) {
                return false;
            }
            if (DroppedLocalFile(drag->mimeData()).isEmpty()) {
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
            const QString path = DroppedLocalFile(drop->mimeData());
            if (path.isEmpty()) {
                drop->ignore();
            } else {
                field->setText(path);
                drop->acceptProposedAction();
            }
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
