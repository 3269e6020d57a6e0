#include "app/main_window_file_dialog.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

namespace zorvik::app {

namespace {
// Qt takes the pattern from the ASCII parentheses at the end; the dialog hides that part
// (HideNameFilterDetails), so the user reads the name once.
const QString kTextFileFilter = QStringLiteral("文本文件（*.txt）(*.txt)");
}  // namespace

MainWindowFileDialog::MainWindowFileDialog(QWidget* parent) : QFileDialog(parent) {
    setObjectName(QStringLiteral("通用对话框1"));
    setOption(QFileDialog::DontUseNativeDialog);
    setOption(QFileDialog::HideNameFilterDetails);
    setNameFilter(kTextFileFilter);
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
        }
    }
    QFileDialog::accept();
}

}  // namespace zorvik::app
