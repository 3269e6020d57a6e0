#pragma once

#include <QFileDialog>
#include <QString>

namespace zorvik::app {

// The window's one file dialog, shared by the two browse buttons and the two jobs' save
// dialogs. Its file name carries over from one use to the next: the last path confirmed, or the
// name proposed to a use that was cancelled. Qt's own dialog (not the desktop's) so that it
// behaves the same everywhere, the offscreen platform included.
class MainWindowFileDialog : public QFileDialog {
    Q_OBJECT

  public:
    enum class Kind { kOpen = 0, kSave = 1 };

    explicit MainWindowFileDialog(QWidget* parent);

    void SetKind(Kind kind) noexcept { kind_ = kind; }
    Kind GetKind() const noexcept { return kind_; }
    void SetFileName(const QString& name) { fileName_ = name; }
    const QString& FileName() const noexcept { return fileName_; }

    // Runs the dialog modally, proposing the file name. True when the user confirmed; the file
    // name is then the full path chosen. Open: the file must exist; save: the folder must exist,
    // and replacing an existing file asks first.
    bool Show();

  protected:
    // Save: the chosen folder must exist; otherwise the user is told and the dialog stays.
    void accept() override;

  private:
    Kind kind_ = Kind::kOpen;
    QString fileName_;
};

}  // namespace zorvik::app
