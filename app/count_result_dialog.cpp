/*
 * Shows a finished count in a dialog: totals on top, then a filter and a table of the most
 * frequent lines. ResultOf turns a job's outcome into a Result, and the constructor copies that
 * into a source model, which the table sees through a filtering proxy. Row numbers from the table
 * are therefore proxy rows and must be mapped back before they index the source model. The copy
 * button and the copy shortcut both go through CopySelected, which takes its text from
 * SelectedText.
 */
#include "app/count_result_dialog.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include "app/count_bar_delegate.h"
#include "dedup/job/job_outcome.h"

namespace zorvik::app {

namespace {

// The English locale is fixed so that the grouping does not vary with the system's: 1234567 is
// always "1,234,567".
QString Grouped(std::uint64_t number) {
    return QLocale(QLocale::English).toString(static_cast<qulonglong>(number));
}

}  // namespace

CountResultDialog::CountResultDialog(const Result& result, QWidget* parent)
    : QDialog(parent), rows_(result.top.size()) {
    setObjectName(QStringLiteral("查看结果"));
    setWindowTitle(QStringLiteral("统计结果"));
    // The dialog deletes itself when closed, so it must be created with new, and a plain pointer
    // to it dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* totals =
        new QLabel(QStringLiteral("行数 %1　不同行数 %2　只出现一次的行数 %3")
                       .arg(Grouped(result.lines), Grouped(result.distinct), Grouped(result.once)),
                   this);
    totals->setObjectName(QStringLiteral("合计"));
    totals->setTextInteractionFlags(Qt::TextSelectableByMouse);
    totals->setWordWrap(true);

    auto* filterLabel = new QLabel(QStringLiteral("筛选(&F)："), this);
    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("筛选"));
    filter_->setPlaceholderText(QStringLiteral("含有此文字的行"));
    filter_->setClearButtonEnabled(true);
    filterLabel->setBuddy(filter_);
    shown_ = new QLabel(this);
    shown_->setObjectName(QStringLiteral("显示行数"));

    model_ = new QStandardItemModel(0, kColumns, this);
    model_->setHorizontalHeaderLabels(
        {QStringLiteral("行"), QStringLiteral("次数"), QStringLiteral("图示")});
    // Takes the first row as the largest, so `top` must arrive sorted by falling count. With 200
    // in front, a count of 50 gets the share 0.25; an empty result or a largest count of 0 never
    // leads to a division.
    const std::uint64_t largest = result.top.empty() ? 0 : result.top.front().count;
    for (const Row& row : result.top) {
        auto* line = new QStandardItem(row.line);
        line->setToolTip(row.line);
        auto* count = new QStandardItem(Grouped(row.count));
        count->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The plain number is stored beside the grouped text, because SelectedText needs it
        // without separators.
        count->setData(static_cast<qulonglong>(row.count), Qt::UserRole);
        auto* bar = new QStandardItem;
        bar->setData(
            largest == 0 ? 0.0 : static_cast<double>(row.count) / static_cast<double>(largest),
            CountBarDelegate::kShareRole);
        bar->setToolTip(Grouped(row.count));
        model_->appendRow({line, count, bar});
    }
    filtered_ = new QSortFilterProxyModel(this);
    filtered_->setSourceModel(model_);
    // Only the line's text is matched, so typing digits does not find counts.
    filtered_->setFilterKeyColumn(kLine);
    filtered_->setFilterCaseSensitivity(Qt::CaseInsensitive);

    table_ = new QTableView(this);
    table_->setObjectName(QStringLiteral("结果表"));
    table_->setModel(filtered_);
    // A view does not take ownership of its delegate; making the table its parent gets it freed.
    table_->setItemDelegateForColumn(kBar, new CountBarDelegate(table_));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideMiddle);
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    // The rank in the row header: the place stays the line's while the filter hides others.
    table_->verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(kLine, QHeaderView::Interactive);
    header->setSectionResizeMode(kCount, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(kBar, QHeaderView::Stretch);
    table_->setColumnWidth(kLine, table_->fontMetrics().averageCharWidth() * 24);
    table_->setMinimumSize(300, 120);
    // Key presses for the table now pass through eventFilter first, before the view applies its
    // own copy handling.
    table_->installEventFilter(this);

    auto* buttons = new QDialogButtonBox(this);
    auto* copy = buttons->addButton(QStringLiteral("复制所选(&C)"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("复制"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter in the filter
    // could then trigger a copy.
    copy->setAutoDefault(false);
    buttons->addButton(QDialogButtonBox::Close);

    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(filter_, 1);
    filterRow->addWidget(shown_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(totals);
    layout->addLayout(filterRow);
    layout->addWidget(table_, 1);
    layout->addWidget(buttons);

    // Compares the proxy's row count with the full number of rows: 7 matches out of 100 show as "7
    // / 100 行", while a filter that hides nothing gives the same text as no filter.
    const auto showCount = [this] {
        const int visible = filtered_->rowCount();
        shown_->setText(static_cast<std::size_t>(visible) == rows_
                            ? QStringLiteral("出现最多的 %1 行").arg(rows_)
                            : QStringLiteral("%1 / %2 行").arg(visible).arg(rows_));
    };
    // The filter has to be set before the label is refreshed, since the label reads the proxy's
    // new row count. The text is matched literally, so "." finds a dot and not any character.
    connect(filter_, &QLineEdit::textChanged, this, [this, showCount](const QString& text) {
        filtered_->setFilterFixedString(text);
        showCount();
    });
    connect(copy, &QPushButton::clicked, this, &CountResultDialog::CopySelected);
    // Close has the reject role, so the button box reports it through this signal.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    showCount();
    // Room for a good part of the list, within the screen (at scale 2 a 1280×800 screen is
    // 640×400).
    QSize size(std::max(sizeHint().width(), 560), std::max(sizeHint().height(), 420));
    const QScreen* where = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    if (where != nullptr) {
        const QRect room = where->availableGeometry();
        // Leaves a margin around the dialog: an available area of 640×400 limits it to 600×340, so
        // 560×420 becomes 560×340.
        size = size.boundedTo(QSize(room.width() - 40, room.height() - 60));
    }
    resize(size);
}

std::optional<CountResultDialog::Result> CountResultDialog::ResultOf(
    const dedup::JobOutcome& outcome) {
    // Both conditions are needed: a job that did not end as done yields nothing even if it carries
    // a summary, and a done job may have none.
    if (outcome.end != dedup::JobOutcome::End::kDone || !outcome.countSummary) {
        return std::nullopt;
    }
    const dedup::CountSummary& summary = *outcome.countSummary;
    Result result;
    result.top.reserve(summary.lines.size());
    // The summary's order is kept as it is, and the constructor relies on it for the scale of the
    // bars.
    for (const dedup::CountSummary::Line& line : summary.lines) {
        result.top.push_back({line.count, QString::fromStdString(line.text)});
    }
    result.lines = summary.linesCounted;
    result.distinct = summary.distinct;
    result.once = summary.once;
    return result;
}

QString CountResultDialog::SelectedText() const {
    // One index per selected row, in no promised order, hence the sort by the row shown.
    QModelIndexList rows = table_->selectionModel()->selectedRows(kLine);
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QString text;
    for (const QModelIndex& row : rows) {
        // With a filter active, the table's row 0 may be row 7 of the source model, and the items
        // are looked up there.
        const QModelIndex source = filtered_->mapToSource(row);
        // The count is written without grouping, "1234" and not "1,234". The line is substituted
        // last, so a "%1" or "%2" within its text stays as it is.
        text += QStringLiteral("%1\t%2\n")
                    .arg(model_->item(source.row(), kCount)->data(Qt::UserRole).toULongLong())
                    .arg(model_->item(source.row(), kLine)->text());
    }
    return text;
}

void CountResultDialog::CopySelected() {
    // With nothing selected the clipboard keeps what it held.
    const QString text = SelectedText();
    if (!text.isEmpty()) {
        QApplication::clipboard()->setText(text);
    }
}

bool CountResultDialog::eventFilter(QObject* watched, QEvent* event) {
    // Ctrl+C in the table copies the selected rows, not only the current cell.
    if (watched == table_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
        CopySelected();
        // Marks the key press as handled, so the table does not go on to replace the clipboard
        // with its current cell.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace zorvik::app
