#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <QDialog>
#include <QString>
#include <QStringList>

#include "dedup/job/job_outcome.h"
#include "dedup/job/job_request.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableWidget;

namespace zorvik::app {

class BatchJobHost;
class MainWindowFileDialog;

// A job of its own for each of many files: the user lists files (or a folder's text files) and
// checks those to run, picks the job and where the outputs go, then watches one bar for the
// whole batch and reads a table of what each file gave. Each file runs as a JobRequest on the
// batch's thread, one after the other; a file that fails does not stop the others, a stop ends
// the batch after the file under way has lost its unfinished output.
class BatchDialog : public QDialog {
    Q_OBJECT

  public:
    // The job of `kind` over `input` as the window's options stand.
    using RequestFor = std::function<dedup::JobRequest(dedup::JobKind kind, const QString& input)>;
    // What the job needs asked before it starts (the repeated job's least count); false when
    // the user cancelled.
    using Prepare = std::function<bool(dedup::JobKind kind)>;
    enum class Outputs { kBeside, kFolder, kInPlace };

    BatchDialog(MainWindowFileDialog& files, RequestFor requestFor, Prepare prepare,
                QWidget* parent);
    // Stops a batch still running and waits for its thread.
    ~BatchDialog() override;

    // Lists the files, checked.
    void AddPaths(const QStringList& paths);
    // Lists the folder's .txt files, checked.
    void AddFolder(const QString& folder);
    bool Running() const noexcept { return thread_.joinable(); }
    // The file under way loses its unfinished output; the files after it are not run.
    void Stop();
    // Stops and waits for the batch's thread.
    void StopAndWait();

    // NAME.去重复.EXT beside `input`.
    static QString OutputBeside(const QString& input);

  protected:
    // Esc and the close button stop a running batch; the table stays to be read.
    void reject() override;

  private:
    struct Item {
        QString input;
        QString output;
        std::uint64_t bytes = 0;
        dedup::JobRequest request;
    };

    void BuildSetupPage();
    void BuildRunPage();
    void AddFiles();
    void ChooseFolder();
    void ChooseOutputFolder();
    void UpdateSetup();
    void Start();
    // The outputs of the checked files; empty, after telling the user, when they cannot be run.
    std::vector<Item> Plan(dedup::JobKind kind);
    // The batch's thread.
    void Run();
    void OnBegin(std::size_t index);
    void OnProgress(std::size_t index, const dedup::JobProgress& progress);
    void OnEnd(std::size_t index, const dedup::JobOutcome& outcome);
    void OnFinished();
    void SetRow(std::size_t index, const QString& encoding, const QString& read,
                const QString& written, bool failed = false);
    void ShowWarning(const QString& text);

    MainWindowFileDialog& files_;
    RequestFor requestFor_;
    Prepare prepare_;
    QStackedWidget* pages_ = nullptr;

    QListWidget* list_ = nullptr;
    QPushButton* remove_ = nullptr;
    QComboBox* job_ = nullptr;
    QButtonGroup* outputs_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QPushButton* browseFolder_ = nullptr;
    QLabel* inPlaceWarning_ = nullptr;
    QPushButton* start_ = nullptr;

    QLabel* status_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QTableWidget* table_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* close_ = nullptr;

    std::vector<Item> items_;
    std::uint64_t totalBytes_ = 0;
    std::uint64_t doneBytes_ = 0;
    std::size_t current_ = 0;
    int succeeded_ = 0;
    int failed_ = 0;
    bool stopped_ = false;
    std::unique_ptr<BatchJobHost> host_;
    std::thread thread_;
};

}  // namespace zorvik::app
