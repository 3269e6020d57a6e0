/*
 * Lets the user put together an ordered list of files and pick the job to run on them. The list
 * widget holds the state: each item keeps its path in Qt::UserRole, and its visible text is
 * derived from that. Adding, removing, moving and dragging files or changing the job leads to
 * UpdateButtons, which recomputes buttons, note and mark from the list and the combo box. The
 * start button only accepts the dialog; the outcome is read through Paths and Kind.
 */
#include "app/multi_file_dialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QListWidgetItem>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/job_choices.h"
#include "app/main_window_file_dialog.h"

namespace zorvik::app {

namespace {

// What the list says of the file whose lines a subtract or common keeps.
const QString kKeptMark = QStringLiteral("　← 保留此文件的行");

}  // namespace

MultiFileDialog::MultiFileDialog(MainWindowFileDialog& files, QWidget* parent)
    : QDialog(parent), files_(files) {
    setObjectName(QStringLiteral("合并多个文件"));
    setWindowTitle(QStringLiteral("合并多个文件"));

    auto* explanation =
        new QLabel(QStringLiteral("按下列顺序读各文件；拖动或用“上移”“下移”改变顺序："), this);
    explanation->setWordWrap(true);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("文件列表"));
    list_->setDragDropMode(QAbstractItemView::InternalMove);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setMinimumSize(360, 160);

    auto* add = new QPushButton(QStringLiteral("添加(&A)…"), this);
    add->setObjectName(QStringLiteral("添加"));
    remove_ = new QPushButton(QStringLiteral("移除(&R)"), this);
    remove_->setObjectName(QStringLiteral("移除"));
    up_ = new QPushButton(QStringLiteral("上移(&U)"), this);
    up_->setObjectName(QStringLiteral("上移"));
    down_ = new QPushButton(QStringLiteral("下移(&D)"), this);
    down_->setObjectName(QStringLiteral("下移"));
    auto* side = new QVBoxLayout;
    for (QPushButton* button : {add, remove_, up_, down_}) {
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then
        // press one of these instead of 开始.
        button->setAutoDefault(false);
        side->addWidget(button);
    }
    side->addStretch();

    auto* jobLabel = new QLabel(QStringLiteral("任务(&T)："), this);
    job_ = new QComboBox(this);
    job_->setObjectName(QStringLiteral("任务"));
    // The choices must be in place before the first UpdateButtons, because Kind reads the data of
    // the current entry.
    AddJobChoices(*job_, false);
    jobLabel->setBuddy(job_);
    keptNote_ = new QLabel(this);
    keptNote_->setObjectName(QStringLiteral("保留说明"));
    keptNote_->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(this);
    start_ = buttons->addButton(QStringLiteral("开始(&S)"), QDialogButtonBox::AcceptRole);
    start_->setObjectName(QStringLiteral("开始"));
    buttons->addButton(QDialogButtonBox::Cancel);

    auto* grid = new QGridLayout(this);
    grid->addWidget(explanation, 0, 0, 1, 2);
    grid->addWidget(list_, 1, 0);
    grid->addLayout(side, 1, 1);
    auto* jobRow = new QHBoxLayout;
    jobRow->addWidget(jobLabel);
    jobRow->addWidget(job_, 1);
    grid->addLayout(jobRow, 2, 0, 1, 2);
    grid->addWidget(keptNote_, 3, 0, 1, 2);
    grid->addWidget(buttons, 4, 0, 1, 2);

    connect(add, &QPushButton::clicked, this, &MultiFileDialog::AddFiles);
    connect(remove_, &QPushButton::clicked, this, &MultiFileDialog::RemoveSelected);
    connect(up_, &QPushButton::clicked, this, [this] { MoveCurrent(-1); });
    connect(down_, &QPushButton::clicked, this, [this] { MoveCurrent(1); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list_, &QListWidget::currentRowChanged, this, &MultiFileDialog::UpdateButtons);
    // A drag changes the model without passing through MoveCurrent, so the model itself is
    // watched. UpdateButtons alters item texts only, which emits no row signal, so it does not set
    // itself off again.
    connect(list_->model(), &QAbstractItemModel::rowsInserted, this,
            &MultiFileDialog::UpdateButtons);
    connect(list_->model(), &QAbstractItemModel::rowsRemoved, this,
            &MultiFileDialog::UpdateButtons);
    connect(list_->model(), &QAbstractItemModel::rowsMoved, this, &MultiFileDialog::UpdateButtons);
    connect(job_, &QComboBox::currentIndexChanged, this, &MultiFileDialog::UpdateButtons);
    UpdateButtons();
}

void MultiFileDialog::SetPaths(const QStringList& paths) {
    list_->clear();
    for (const QString& path : paths) {
        auto* item = new QListWidgetItem(QDir::toNativeSeparators(path), list_);
        item->setData(Qt::UserRole, path);
        item->setToolTip(item->text());
    }
    list_->setCurrentRow(0);
    // Inserting an item already runs UpdateButtons, before that item has its path in Qt::UserRole.
    // This last call derives the texts again once each item has its path.
    UpdateButtons();
}

QStringList MultiFileDialog::Paths() const {
    QStringList paths;
    for (int row = 0; row < list_->count(); ++row) {
        // Reads the stored path and not the text, which has native separators and may end in
        // kKeptMark.
        paths << list_->item(row)->data(Qt::UserRole).toString();
    }
    return paths;
}

dedup::JobKind MultiFileDialog::Kind() const {
    return static_cast<dedup::JobKind>(job_->currentData().toInt());
}

void MultiFileDialog::AddFiles() {
    QStringList chosen;
    if (!files_.ShowMany(chosen)) {
        return;
    }
    // Paths is evaluated before SetPaths clears the list, so the old files stay in front of the
    // new ones. Nothing filters duplicates: choosing a listed file again lists it twice.
    SetPaths(Paths() + chosen);
    list_->setCurrentRow(list_->count() - 1);
}

void MultiFileDialog::RemoveSelected() {
    // Deleting a QListWidgetItem also takes it out of its list. selectedItems returns a separate
    // list of pointers, so the deletions do not disturb the iteration.
    qDeleteAll(list_->selectedItems());
    UpdateButtons();
}

void MultiFileDialog::MoveCurrent(int step) {
    const int row = list_->currentRow();
    const int target = row + step;
    // The test on row is needed besides those on target: with no current row, -1 + 1 = 0 would
    // pass as a valid target.
    if (row < 0 || target < 0 || target >= list_->count()) {
        return;
    }
    // takeItem hands ownership to this method and insertItem gives it back. The target needs no
    // correction for the gap: moving A down in A, B, C leaves B, C, and inserting at 1 gives B, A,
    // C.
    QListWidgetItem* item = list_->takeItem(row);
    list_->insertItem(target, item);
    // Taking the item out made another row current, so the moved one is selected again and
    // repeated clicks carry the same file along.
    list_->setCurrentRow(target);
}

void MultiFileDialog::UpdateButtons() {
    const int row = list_->currentRow();
    remove_->setEnabled(row >= 0);
    up_->setEnabled(row > 0);
    // With three files and row 2 current, 2 + 1 is not below 3, so the last file cannot move down.
    down_->setEnabled(row >= 0 && row + 1 < list_->count());
    const bool keepsLast = dedup::InfoOf(Kind()).keepsLast;
    // A job that keeps the last file needs at least one more to compare it with; the others can
    // start with a single file.
    start_->setEnabled(list_->count() >= (keepsLast ? 2 : 1));
    keptNote_->setVisible(keepsLast);
    keptNote_->setText(
        Kind() == dedup::JobKind::kCommon
            ? QStringLiteral("最后一个文件是保留的文件：写出它的行中前面各文件都有的。")
            : QStringLiteral("最后一个文件是保留的文件：写出它的行中前面各文件都没有的。"));
    // The mark follows the last file wherever the files are moved.
    for (int at = 0; at < list_->count(); ++at) {
        QListWidgetItem* item = list_->item(at);
        const QString path = QDir::toNativeSeparators(item->data(Qt::UserRole).toString());
        // The text is rebuilt from the stored path each time, so a file that is no longer last
        // loses its mark and marks never pile up.
        item->setText(keepsLast && at + 1 == list_->count() ? path + kKeptMark : path);
    }
}

}  // namespace zorvik::app
