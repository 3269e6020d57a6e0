#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "app/count_result_dialog.h"
#include "app/main_window_file_dialog.h"
#include "app/recent_files.h"
#include "dedup/job/job_host.h"
#include "dedup/job/job_request.h"
#include "dedup/workdb/work_database.h"
#include "runtime/text_encoding.h"

class QAction;
class QActionGroup;
class QCloseEvent;
class QEventLoop;
class QLabel;
class QLineEdit;
class QMenu;
class QSettings;
class QMenuBar;
class QPushButton;

namespace Ui {
class MainWindowForm;
}

namespace zorvik::dedup {
struct JobOutcome;
}

namespace zorvik::app {

class BatchDialog;
class MainWindowJobHost;

// The program's one window: a menu bar above the form, which holds two path fields with their
// browse buttons, the two start buttons and a progress bar, the job's lines below the form, and
// the shared file dialog. The menus hold every job: the form's two, the four counting jobs, and
// jobs over any number of files. A job runs on a worker thread of its own and reaches the
// controls only through MainWindowJobHost, which hands every step to the GUI thread. One job at
// a time: both start buttons stay disabled, and the paths locked, from the click until the job
// has ended.
class MainWindow : public QWidget {
    Q_OBJECT

  public:
    // How the merge and subtract jobs find duplicate lines: a hash table in memory that spills
    // to a private work folder beside the work database (the default), or the work database.
    // Same output. The counting jobs always count in memory.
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
    // The output's encoding of the next job; nullopt: file 1's. Kept in the user's settings.
    std::optional<runtime::TextEncoding> OutputEncoding() const noexcept { return outputEncoding_; }
    void SetOutputEncoding(std::optional<runtime::TextEncoding> encoding);
    // Whether the next job compares lines by their folded form (width, letter case, invisible
    // characters make no difference). Kept in the user's settings.
    bool Fold() const noexcept { return fold_; }
    void SetFold(bool fold);
    // What makes two lines the same in the next job (by default the whole line). Kept in the
    // user's settings, shown on the line below the form.
    const dedup::LineComparison& Comparison() const noexcept { return comparison_; }
    void SetComparison(const dedup::LineComparison& comparison);
    // Whether a merge keeps each line's last copy rather than its first. Kept in the settings.
    bool KeepLast() const noexcept { return keepLast_; }
    void SetKeepLast(bool keepLast);
    // Whether a job writes the lines it did not write beside its output (RemovedLinesPath).
    // Kept in the settings.
    bool SavesRemovedLines() const noexcept { return savesRemovedLines_; }
    void SetSavesRemovedLines(bool saves);
    // How the next job's lines end. Kept in the settings.
    dedup::JobSettings::LineEnding LineEnding() const noexcept { return lineEnding_; }
    void SetLineEnding(dedup::JobSettings::LineEnding ending);
    // The file of removed lines for the output `output`: "名单.删除的行.txt" beside "名单.txt".
    static QString RemovedLinesPath(const QString& output);

    // Paths named on the command line (or handed over by a second start) go into file 1 and
    // file 2; more than two open the many-files dialog. While a job runs the fields are locked:
    // the paths are kept and filled in when it ends (false then).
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
    void OnStartCount();
    void OnStartRepeated();
    void OnStartUnique();
    void OnStartCommon();
    // Picks any number of files, then lets the user order them and choose the job.
    void OnJobOverManyFiles();
    // A job of its own for each of many files (BatchDialog).
    void OnBatch();
    // Stops the running job as closing the window does: its unfinished output goes.
    void StopJob();
    void ShowAbout();
    // 比较方式: the dialog that chooses the comparison, with file 1's first lines as preview.
    void ChooseComparison();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class MainWindowJobHost;

    void BuildMenu();
    // The items of 最近使用, after every change to the lists.
    void FillRecentMenu();
    // Fills field `field` with a recent file; one that is gone is told and dropped from the list.
    void OpenRecent(int field, const QString& path);
    void RememberRecent(QLineEdit* field);
    void BuildJobLines();
    // The comparison's items in the options menu, as the settings left them.
    void BuildComparisonItems(QMenu* options, const QSettings& settings);
    // The line below the form that names the comparison in force; hidden for the default one.
    void BuildComparisonLine();
    void ShowComparisonInForce();
    // What the done message adds for the job that ended: lines without their key, the file of
    // removed lines.
    QString DoneNotes() const;
    // Fits the job's lines below the form to their text: the window grows rather than cut one.
    void FitJobLines();
    // Fits the form's controls to its width: the path fields and the group boxes grow, the
    // buttons keep to the right edge.
    void LayOutForm();
    void SetPathsLocked(bool locked);
    void OnPathChanged(QLineEdit* field);
    void BrowseInto(QLineEdit* field);
    // The folder and name the save dialog proposes for a job's output.
    QString ProposedOutput(const QString& defaultName) const;
    // The order of files and the job over them; nothing runs when the user cancels.
    void RunOverFiles(const QStringList& paths);
    // `paths`: the job's inputs in order; empty: the two path fields.
    void StartJob(dedup::JobKind kind, const QStringList& paths = {});
    // False, after telling the user, when an input of the job cannot be read.
    bool InputsReadable(const QStringList& paths);
    // Asks how often a line of the repeated job occurs at least; false when cancelled.
    bool AskAtLeast();
    // The job of `kind` over `inputs` as the window's options stand now.
    dedup::JobRequest JobRequestFor(dedup::JobKind kind, const QStringList& inputs);
    void RunJob();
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
    // The end message of a job that succeeded, with a button that opens the output's folder,
    // and for a count one that shows what it found; `warning`: with the warning's icon.
    void ShowDoneMessage(const QString& text, bool warning,
                         const std::optional<CountResultDialog::Result>& found = std::nullopt);
    void ShowWarning(const QString& text);
    // The progress line as a job starts: no figures yet, or the word on the fast engine.
    void ShowJobStarted();
    // Waits for a running job to stop, serving its calls to the window meanwhile.
    void StopJobAndWait();
    bool AcceptFileDrop(QLineEdit* field, QEvent* event);
    bool AcceptFilesDrop(QEvent* event);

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
    // Every item that starts a job or changes a path: disabled while a job runs.
    std::vector<QAction*> jobActions_;
    QAction* actionStop_ = nullptr;
    QAction* actionStandard_ = nullptr;
    QAction* actionFast_ = nullptr;
    std::vector<std::pair<QAction*, std::optional<runtime::TextEncoding>>> encodingActions_;
    QAction* actionFold_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    RecentFiles recent_;
    QAction* actionKeepLast_ = nullptr;
    QAction* actionRemovedLines_ = nullptr;
    QAction* actionCrLf_ = nullptr;
    QAction* actionLf_ = nullptr;
    Engine engine_ = Engine::kFast;
    Engine jobEngine_ = Engine::kFast;
    std::optional<runtime::TextEncoding> outputEncoding_;
    bool fold_ = false;
    dedup::LineComparison comparison_;
    bool keepLast_ = false;
    bool savesRemovedLines_ = false;
    dedup::JobSettings::LineEnding lineEnding_ = dedup::JobSettings::LineEnding::kCrLf;
    // Whether the running job sets its removed lines aside (not for count), and where they went.
    bool jobSavesRemovedLines_ = false;
    QString lastRemoved_;
    std::uint64_t atLeast_ = 2;
    // The running job, set before its thread starts: what it reads, and how.
    dedup::JobRequest jobRequest_;
    qint64 jobInputBytes_ = 0;
    // The figures on the job's lines: the done line's counts are the last shown.
    dedup::JobProgress shownProgress_;
    // Below the form: what was read and written in which encodings, the counts, and the word on
    // the fast engine for large inputs on the standard one (hidden otherwise).
    QWidget* jobLines_ = nullptr;
    QLabel* 标签_进度 = nullptr;
    QString progressLine_;  // 标签_进度's text before it is broken into lines
    QLabel* 标签_计数 = nullptr;
    QLabel* 标签_提示 = nullptr;
    QLabel* 标签_比较 = nullptr;
    // Where the last confirmed save went; empty before the first.
    QString lastOutputFolder_;
    QString lastOutput_;
    // Paths handed over while a job ran, filled in when it ends.
    std::optional<QStringList> pendingPaths_;
    // The control that had the focus when the job started: it gets it back at the end.
    QPointer<QWidget> focusBeforeJob_;
    bool closeWithoutAsking_ = false;
    // The batch dialog while it is open.
    QPointer<BatchDialog> batch_;
    // The last count's result view while it is open; a new one takes its place.
    QPointer<CountResultDialog> countResult_;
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
