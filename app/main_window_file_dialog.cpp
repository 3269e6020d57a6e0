#include "app/main_window_file_dialog.h"

#include <sys/stat.h>

#include <algorithm>

#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QStringList>
#include <QTreeView>

namespace zorvik::app {

namespace {
// Qt takes the pattern from the ASCII parentheses at the end; the dialog hides that part
// (HideNameFilterDetails), so the user reads the name once.
const QString kTextFileFilter = QStringLiteral("文本文件（*.txt）(*.txt)");

// The size the dialog opens at where the screen has room: wide enough for the type and size
// columns beside a name.
constexpr QSize kPreferredSize(760, 480);

// Qt's type names for what is no file come untranslated ("Folder"); files keep the
// desktop's own names of their kinds, which are in the user's language already.
class FileTypeNames : public QFileIconProvider {
  public:
    QString type(const QFileInfo& info) const override {
        if (info.isRoot()) {
            return QStringLiteral("驱动器");
        }
        if (info.isDir()) {
            return QStringLiteral("文件夹");
        }
        if (!info.isFile() && !info.isSymLink()) {
            return QStringLiteral("未知");
        }
        return QFileIconProvider::type(info);
    }
};

// One for every dialog, never destroyed: the file system model's worker thread may still ask
// it while a dialog goes away.
QAbstractFileIconProvider* TypeNames() {
    static QAbstractFileIconProvider* const names = new FileTypeNames;
    return names;
}
}  // namespace

MainWindowFileDialog::MainWindowFileDialog(QWidget* parent) : QFileDialog(parent) {
    setObjectName(QStringLiteral("通用对话框1"));
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::HideNameFilterDetails);
    setNameFilter(kTextFileFilter);
    setIconProvider(TypeNames());
    if (auto* details = findChild<QTreeView*>(QStringLiteral("treeView"))) {
        // The size, type and date columns show whole; the name takes what is left.
        QHeaderView* header = details->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
}

bool MainWindowFileDialog::Show() {
    if (kind_ == Kind::kSave) {
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
    } else {
        setAcceptMode(QFileDialog::AcceptOpen);
        setFileMode(QFileDialog::ExistingFile);
    }
    selectNameFilter(kTextFileFilter);
    selectFile(fileName_);
    if (exec() != QDialog::Accepted) {
        return false;
    }
    const QStringList chosen = selectedFiles();
    if (chosen.isEmpty()) {
        return false;
    }
    fileName_ = chosen.front();
    return true;
}

bool MainWindowFileDialog::ShowMany(QStringList& chosen) {
    kind_ = Kind::kOpen;
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::ExistingFiles);
    selectNameFilter(kTextFileFilter);
    // The folder of the last file, and no name in the field: the user picks several.
    if (!fileName_.isEmpty()) {
        setDirectory(QFileInfo(fileName_).absolutePath());
    }
    selectFile(QString());
    if (exec() != QDialog::Accepted) {
        return false;
    }
    chosen = selectedFiles();
    if (chosen.isEmpty()) {
        return false;
    }
    fileName_ = chosen.front();
    return true;
}

bool MainWindowFileDialog::ShowFolder(QString& chosen) {
    kind_ = Kind::kOpen;
    setAcceptMode(QFileDialog::AcceptOpen);
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly, true);
    if (!chosen.isEmpty() && QFileInfo(chosen).isDir()) {
        setDirectory(chosen);
    } else if (!fileName_.isEmpty()) {
        setDirectory(QFileInfo(fileName_).absolutePath());
    }
    selectFile(QString());
    const bool accepted = exec() == QDialog::Accepted;
    // The other uses list files again.
    setOption(QFileDialog::ShowDirsOnly, false);
    const QStringList selected = selectedFiles();
    if (!accepted || selected.isEmpty()) {
        return false;
    }
    chosen = selected.front();
    return true;
}

void MainWindowFileDialog::accept() {
    if (kind_ == Kind::kSave) {
        const QStringList chosen = selectedFiles();
        if (!chosen.isEmpty()) {
            const QFileInfo file(chosen.front());
            // Qt's own dialog takes a name in a folder that does not exist.
            if (!file.isDir() && !file.dir().exists()) {
                QMessageBox box(QMessageBox::Warning, QStringLiteral("提示"),
                                QStringLiteral("文件夹不存在：“%1”")
                                    .arg(QDir::toNativeSeparators(file.absolutePath())),
                                QMessageBox::Ok, this);
                box.exec();
                return;
            }
            if (const int input = InputNumber(chosen.front()); input > 0) {
                QMessageBox box(QMessageBox::Question, QStringLiteral("提示"),
                                QStringLiteral("“%1”是文件%2：去重复的结果将替换文件%2，"
                                               "它原来的内容不再保留。\n要替换吗？")
                                    .arg(QDir::toNativeSeparators(file.absoluteFilePath()))
                                    .arg(input),
                                QMessageBox::Yes | QMessageBox::No, this);
                box.setDefaultButton(QMessageBox::No);
                if (box.exec() != QMessageBox::Yes) {
                    return;
                }
                // Asked once, in these words: not again in Qt's.
                setOption(QFileDialog::DontConfirmOverwrite, true);
                QFileDialog::accept();
                setOption(QFileDialog::DontConfirmOverwrite, false);
                return;
            }
        }
    }
    QFileDialog::accept();
}

int MainWindowFileDialog::InputNumber(const QString& file) const {
    struct stat chosen {};
    if (::stat(QFile::encodeName(file).constData(), &chosen) != 0) {
        return 0;
    }
    for (qsizetype i = 0; i < inputs_.size(); ++i) {
        struct stat input {};
        if (!inputs_[i].isEmpty() &&
            ::stat(QFile::encodeName(inputs_[i]).constData(), &input) == 0 &&
            input.st_dev == chosen.st_dev && input.st_ino == chosen.st_ino) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

void MainWindowFileDialog::done(int result) {
    // The name field's completion list is a window of its own and would outlive the dialog.
    for (const QCompleter* completer : findChildren<QCompleter*>()) {
        if (completer->popup() != nullptr) {
            completer->popup()->hide();
        }
    }
    QFileDialog::done(result);
}

void MainWindowFileDialog::showEvent(QShowEvent* event) {
    QFileDialog::showEvent(event);
    FitToScreen();
    // The proposed name is selected: what the user types replaces it rather than adding to it.
    if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        name->selectAll();
        name->setFocus(Qt::OtherFocusReason);
    }
}

void MainWindowFileDialog::FitToScreen() {
    const QScreen* where = screen();
    if (where == nullptr) {
        return;
    }
    // Room for the window frame and a panel: the dialog's buttons stay on the screen.
    const QRect room = where->availableGeometry().adjusted(0, 0, 0, -48);
    const QSize size(std::min(std::max(width(), kPreferredSize.width()), room.width()),
                     std::min(std::max(height(), kPreferredSize.height()), room.height()));
    setMinimumSize(std::min(minimumWidth(), size.width()),
                   std::min(minimumHeight(), size.height()));
    resize(size);
    if (!room.contains(frameGeometry())) {
        move(room.center() - rect().center());
    }
}

}  // namespace zorvik::app
