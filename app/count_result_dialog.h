#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;

namespace zorvik::dedup {
struct JobOutcome;
}

namespace zorvik::app {

// What a count found, at a glance: the most frequent lines with their counts and a bar each to
// scale, the totals, a filter on the lines, and copy of the selected rows. It shows the job's
// result as the job gathered it, never the output file, so it opens at once after any size.
class CountResultDialog : public QDialog {
    Q_OBJECT

  public:
    struct Row {
        std::uint64_t count = 0;
        QString line;
    };
    struct Result {
        // Most frequent first, ties in the order the lines first occurred.
        std::vector<Row> top;
        std::uint64_t lines = 0;
        std::uint64_t distinct = 0;
        std::uint64_t once = 0;
    };
    enum Column { kLine, kCount, kBar, kColumns };
    // How many of the most frequent lines the view shows.
    static constexpr std::size_t kMostLines = 100;

    CountResultDialog(const Result& result, QWidget* parent);

    // What a count job that succeeded found; nullopt when its outcome holds no result.
    static std::optional<Result> ResultOf(const dedup::JobOutcome& outcome);

    // The selected rows in the order shown, "count<TAB>line" each, one a line.
    QString SelectedText() const;
    void CopySelected();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QStandardItemModel* model_ = nullptr;
    QSortFilterProxyModel* filtered_ = nullptr;
    QTableView* table_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QLabel* shown_ = nullptr;
    std::size_t rows_ = 0;
};

}  // namespace zorvik::app
