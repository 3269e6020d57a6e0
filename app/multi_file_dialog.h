#pragma once

#include <QDialog>
#include <QStringList>

#include "dedup/job/job_host.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace zorvik::app {

class MainWindowFileDialog;

// The files of a job over many files, in the order the job reads them, and the job: merge,
// count, repeated, unique, or subtract and common, which keep lines of the last file (the list
// marks it). The user adds files (through the window's file dialog) and removes them, and
// changes their order by dragging or with 上移 and 下移, before starting.
class MultiFileDialog : public QDialog {
    Q_OBJECT

  public:
    MultiFileDialog(MainWindowFileDialog& files, QWidget* parent);

    void SetPaths(const QStringList& paths);
    QStringList Paths() const;
    dedup::JobKind Kind() const;

  private:
    void AddFiles();
    void RemoveSelected();
    // Moves the current file one place up (-1) or down (+1).
    void MoveCurrent(int step);
    void UpdateButtons();

    MainWindowFileDialog& files_;
    QListWidget* list_ = nullptr;
    QComboBox* job_ = nullptr;
    QLabel* keptNote_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* up_ = nullptr;
    QPushButton* down_ = nullptr;
    QPushButton* start_ = nullptr;
};

}  // namespace zorvik::app
