#include "app/main_window_file_dialog.h"

#include <QStringList>

namespace zorvik::app {

namespace {
const QString kTextFileFilter = QStringLiteral("文本文件（*.txt）(*.txt)");
}

MainWindowFileDialog::MainWindowFileDialog(QWidget* parent) : QFileDialog(parent) {
    setObjectName(QStringLiteral("通用对话框1"));
    setOption(QFileDialog::DontUseNativeDialog);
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

}  // namespace zorvik::app
