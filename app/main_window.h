#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include <QString>
#include <QWidget>

#include "app/main_window_file_dialog.h"
#include "db/database.h"
#include "db/recordset.h"
#include "dedup/job_host.h"
#include "dedup/work_database_setup.h"

class QCloseEvent;
class QEventLoop;
class QLineEdit;
class QPushButton;

namespace Ui {
class MainWindowForm;
}

namespace zorvik::dedup {
struct JobOutcome;
}

namespace zorvik::app {

class MainWindowJobHost;

// The program's one window: two path fields with their browse buttons, the two start buttons,
// the shared file dialog and a progress line. A job runs on a worker thread of its own and
// reaches the controls only through MainWindowJobHost, which hands every step to the GUI thread.
// One job at a time: both start buttons stay disabled from the click until the job has ended.
class MainWindow : public QWidget {
    Q_OBJECT

  public:
    // `runDirectory` (native path, no trailing separator) holds the work database; empty means
    // the folder of the program file, or the user's cache folder when that one is not writable.
    MainWindow(db::Database& database, db::RecordSet& cursor, std::string runDirectory = {},
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // Builds the work database. On failure it shows the reason in a message box without an
    // owner and returns false: the process is then to end with exit code 0.
    bool OnMainWindowCreated();
    // Closes every text file still open.
    void OnMainWindowDestroying();

    bool JobRunning() const noexcept { return jobRunning_; }
    const std::string& RunDirectory() const noexcept { return runDirectory_; }

  public slots:
    void OnBrowseFile1();
    void OnBrowseFile2();
    void OnStartMerge();
    void OnStartSubtract();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class MainWindowJobHost;

    void BrowseInto(QLineEdit* field);
    void StartJob(dedup::JobKind kind);
    void RunJob(dedup::JobKind kind);
    void OnJobFinished(const dedup::JobOutcome& outcome);
    void SetStartButtonsEnabled(bool enabled);
    // Never shows a full bar: that is ShowDone's, for a job that succeeded.
    void ShowProgress(const dedup::JobProgress& progress);
    void ShowDone();
    void ShowFailed();
    // An empty bar and status line: no job's figures.
    void ClearProgress();
    // Sets a start button's caption in a font that shows it whole (the busy caption is long).
    void SetStartCaption(QPushButton* button, const QString& caption);
    void ShowInformation(const QString& text);
    // Waits for a running job to stop, serving its calls to the window meanwhile.
    void StopJobAndWait();
    bool AcceptFileDrop(QLineEdit* field, QEvent* event);

    db::Database& database_;
    db::RecordSet& cursor_;
    std::string runDirectory_;
    // The form's controls, under the form's names (编辑框1, 按钮_去重复1, ...).
    std::unique_ptr<Ui::MainWindowForm> ui_;
    dedup::WorkDatabaseSetup setup_;
    MainWindowFileDialog* 通用对话框1;
    std::unique_ptr<MainWindowJobHost> jobHost_;
    std::thread jobThread_;
    bool jobRunning_ = false;
    bool closeAfterJob_ = false;
    QEventLoop* jobEndLoop_ = nullptr;
};

}  // namespace zorvik::app
