#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QDeadlineTimer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "app/main_window_file_dialog.h"
#include "dedup/job_host.h"
#include "dedup/work_database.h"

class QAction;
class QActionGroup;
class QCloseEvent;
class QEventLoop;
class QLineEdit;
class QMenuBar;
class QPushButton;

namespace Ui {
class MainWindowForm;
}

namespace zorvik::dedup {
struct JobOutcome;
}

namespace zorvik::app {

class MainWindowJobHost;

// The program's one window: a menu bar above the form, which holds two path fields with their
// browse buttons, the two start buttons and a progress line, and the shared file dialog. A job
// runs on a worker thread of its own and reaches the controls only through MainWindowJobHost,
// which hands every step to the GUI thread. One job at a time: both start buttons stay disabled,
// and the paths locked, from the click until the job has ended.
class MainWindow : public QWidget {
    Q_OBJECT

  public:
    // How a job finds duplicate lines: the work database (the default), or a hash table in
    // memory that spills to a private work folder beside the work database. Same output.
    enum class Engine { kStandard, kFast };
    // Inputs above this size on the standard engine get a word on the fast one.
    static constexpr qint64 kFastEngineHintBytes = 50'000'000;

    // `runDirectory` (native path, no trailing separator) holds the work database; empty means
    // the folder of the program file, or the user's cache folder when that one is not writable.
    explicit MainWindow(std::string runDirectory = {}, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Builds the work database. On failure it shows the reason in a message box without an
    // owner and returns false: the process is then to end with exit code 0.
    bool OnMainWindowCreated();
    // Closes every text file still open.
    void OnMainWindowDestroying();

    bool JobRunning() const noexcept { return jobRunning_; }
    const std::string& RunDirectory() const noexcept { return runDirectory_; }
    const dedup::WorkDatabase& Work() const noexcept { return work_; }
    // The engine of the next job; the choice is kept in the user's settings.
    Engine JobEngine() const noexcept { return engine_; }
    void SetJobEngine(Engine engine);

    // Paths named on the command line (or handed over by a second start) go into file 1 and
    // file 2. Ignored while a job runs: the fields are locked then. False when ignored.
    bool OpenPaths(const QStringList& paths);
    // Shows the window in front of the others, with its dialog if one is open.
    void BringForward();
    // Closes as the close button does, without asking first (a signal).
    void CloseWithoutAsking();

  public slots:
    void OnBrowseFile1();
    void OnBrowseFile2();
    void OnStartMerge();
    void OnStartSubtract();
    // Stops the running job as closing the window does: its unfinished output goes.
    void StopJob();
    void ShowAbout();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class MainWindowJobHost;

    void BuildMenu();
    // Fits the form's controls to its width: the path fields and the group boxes grow, the
    // buttons keep to the right edge.
    void LayOutForm();
    void SetPathsLocked(bool locked);
    void OnPathChanged(QLineEdit* field);
    void BrowseInto(QLineEdit* field);
    // The folder and name the save dialog proposes for a job's output.
    QString ProposedOutput(const QString& defaultName) const;
    void StartJob(dedup::JobKind kind);
    void RunJob(dedup::JobKind kind, Engine engine);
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
    void ShowWarning(const QString& text);
    // The progress line as a job starts: no figures yet, or the word on the fast engine.
    void ShowJobStarted();
    // Waits for a running job to stop, serving its calls to the window meanwhile.
    void StopJobAndWait();
    bool AcceptFileDrop(QLineEdit* field, QEvent* event);

    std::string runDirectory_;
    // The form's controls, under the form's names (编辑框1, 按钮_去重复1, ...), inside `form_`.
    std::unique_ptr<Ui::MainWindowForm> ui_;
    QWidget* form_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    // The form's geometries as designed, at its narrowest.
    struct DesignedGeometry {
        QWidget* widget;
        QRect geometry;
        bool grows;  // wider with the window; otherwise moves with its right edge
    };
    std::vector<DesignedGeometry> designed_;
    int designedWidth_ = 0;
    QAction* actionBrowse1_ = nullptr;
    QAction* actionBrowse2_ = nullptr;
    QAction* actionMerge_ = nullptr;
    QAction* actionSubtract_ = nullptr;
    QAction* actionStop_ = nullptr;
    QAction* actionStandard_ = nullptr;
    QAction* actionFast_ = nullptr;
    Engine engine_ = Engine::kStandard;
    Engine jobEngine_ = Engine::kStandard;
    qint64 jobInputBytes_ = 0;
    // The word on the fast engine stays on the progress line until then.
    QDeadlineTimer hintShownUntil_;
    // Where the last confirmed save went; empty before the first.
    QString lastOutputFolder_;
    bool closeWithoutAsking_ = false;
    // The work database, owned by the window: closed after the job thread has ended.
    dedup::WorkDatabase work_;
    MainWindowFileDialog* 通用对话框1;
    std::unique_ptr<MainWindowJobHost> jobHost_;
    std::thread jobThread_;
    bool jobRunning_ = false;
    bool closeAfterJob_ = false;
    QEventLoop* jobEndLoop_ = nullptr;
};

}  // namespace zorvik::app
