#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

namespace zorvik::app {

// The window's one file dialog, shared by the two browse buttons, the jobs' save dialogs and the
// choice of many files. Its file name carries over from one use to the next: the last path
// confirmed, or the name proposed to a use that was cancelled. Qt's own dialog (not the
// desktop's) so that it behaves the same everywhere, the offscreen platform included.
class MainWindowFileDialog : public QFileDialog {
    Q_OBJECT

  public:
    enum class Kind { kOpen = 0, kSave = 1 };

    explicit MainWindowFileDialog(QWidget* parent);

    void SetKind(Kind kind) noexcept { kind_ = kind; }
    Kind GetKind() const noexcept { return kind_; }
    void SetFileName(const QString& name) { fileName_ = name; }
    // Save: the job's inputs, file 1 first (empty for a field not set). An output chosen to be
    // one of them is confirmed in words that name that file, instead of Qt's general question.
    void SetInputs(const QStringList& inputs) { inputs_ = inputs; }
    const QString& FileName() const noexcept { return fileName_; }

    // Runs the dialog modally, proposing the file name. True when the user confirmed; the file
    // name is then the full path chosen. Open: the file must exist; save: the folder must exist,
    // and replacing an existing file asks first.
    bool Show();
    // Runs the dialog to open any number of existing files, in the folder of the file name.
    // True when the user confirmed; `chosen` then holds the files' full paths.
    bool ShowMany(QStringList& chosen);
    // Runs the dialog to pick an existing folder, opening at `chosen` where set. True when the
    // user confirmed; `chosen` then holds the folder's full path.
    bool ShowFolder(QString& chosen);

  protected:
    // Save: the chosen folder must exist; otherwise the user is told and the dialog stays. An
    // output that is one of the inputs replaces it only once the user agrees.
    void accept() override;
    void done(int result) override;
    void showEvent(QShowEvent* event) override;

  private:
    // Fits the dialog to its screen and its columns to their contents.
    void FitToScreen();
    // The input (from 1) that `file` is, by the file it leads to; 0 for none.
    int InputNumber(const QString& file) const;

    Kind kind_ = Kind::kOpen;
    QString fileName_;
    QStringList inputs_;
};

}  // namespace zorvik::app
