/*
 * Runs a job for each checked file from a dialog of two pages: one to set the batch up, one to
 * watch it. Start asks prepare_, has Plan turn the checked rows into items_, and starts a thread
 * on Run, which takes the items in order and posts OnBegin, OnEnd and at last OnFinished to the
 * GUI thread. Counts reach OnProgress by way of the BatchJobHost. items_ is filled before the
 * thread starts and keeps its size while the thread runs, so both threads may index it without a
 * lock; widgets and counters are touched on the GUI thread alone. Running() holds until the thread
 * is joined, by OnFinished or by StopAndWait.
 */
#include "app/batch_dialog.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QListWidgetItem>
#include <QLocale>
#include <QMessageBox>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSet>
#include <QStackedWidget>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/batch_job_host.h"
#include "app/job_choices.h"
#include "app/main_window_file_dialog.h"
#include "dedup/job/status_message.h"
#include "runtime/text_encoding.h"

namespace zorvik::app {

namespace {

// Column numbers of the result table; kColumns comes last and so is their count. kWritten has to
// follow kRead directly, because SetRow spans a failure's words from kRead over the next column.
enum Column { kFile, kEncoding, kRead, kWritten, kColumns };

// The locale is fixed, so the digits are grouped the same way whatever the system's settings:
// 1234567 becomes "1,234,567".
QString Grouped(std::uint64_t number) {
    return QLocale(QLocale::English).toString(static_cast<qulonglong>(number));
}

// Nothing before the file's first line was read: a file that could not be opened has none.
QString EncodingText(const dedup::JobProgress& counts) {
    // These checks also guard the lines below: outputEncoding is dereferenced and front() is
    // taken, and neither is allowed on an empty one.
    if (!counts.outputEncoding || counts.inputEncodings.empty() || counts.linesRead == 0) {
        return {};
    }
    const auto name = [](runtime::TextEncoding encoding) {
        const std::string_view text = runtime::EncodingName(encoding);
        return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    };
    const QString output = name(*counts.outputEncoding);
    const QString input = name(counts.inputEncodings.front().second);
    // One name when both sides agree, else both with an arrow between them.
    return input == output ? input : QStringLiteral("%1 → %2").arg(input, output);
}

// Keys of paths as the file system tells them apart.
QString PathKey(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

}  // namespace

// `files` is kept as a reference and has to outlive the dialog; the two functions are moved in and
// kept. UpdateSetup comes last because it reads the list, the radio buttons and the start button
// that BuildSetupPage makes.
BatchDialog::BatchDialog(MainWindowFileDialog& files, RequestFor requestFor, Prepare prepare,
                         QWidget* parent)
    : QDialog(parent),
      files_(files),
      requestFor_(std::move(requestFor)),
      prepare_(std::move(prepare)) {
    setObjectName(QStringLiteral("逐个文件去重复"));
    setWindowTitle(QStringLiteral("逐个文件去重复"));
    pages_ = new QStackedWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);
    // The order gives the pages their indexes: setup becomes 0, the page shown at first, and the
    // run page becomes 1, which Start switches to by number.
    BuildSetupPage();
    BuildRunPage();
    UpdateSetup();
}

// Run works on this object's items_ and host_, so its thread must be over before the members go;
// destroying a std::thread that is still joinable would also end the program. Calls still queued
// for the dialog are dropped by Qt together with it.
BatchDialog::~BatchDialog() {
    StopAndWait();
}

// Signals are connected at the very end, after the first radio button is checked, so that
// UpdateSetup is never run by a signal while some of the widgets it reads are still null.
void BatchDialog::BuildSetupPage() {
    auto* page = new QWidget(pages_);
    auto* explanation =
        new QLabel(QStringLiteral("每个勾选的文件单独去重复，各写一个输出文件："), page);
    explanation->setWordWrap(true);
    list_ = new QListWidget(page);
    list_->setObjectName(QStringLiteral("文件列表"));
    // The selection serves the remove button only; which files run is decided by the check marks.
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setMinimumSize(280, 100);

    auto* add = new QPushButton(QStringLiteral("添加文件(&A)…"), page);
    add->setObjectName(QStringLiteral("添加文件"));
    auto* addFolder = new QPushButton(QStringLiteral("添加文件夹(&F)…"), page);
    addFolder->setObjectName(QStringLiteral("添加文件夹"));
    remove_ = new QPushButton(QStringLiteral("移除(&R)"), page);
    remove_->setObjectName(QStringLiteral("移除"));
    auto* side = new QVBoxLayout;
    for (QPushButton* button : {add, addFolder, remove_}) {
        // Push buttons in a QDialog are auto-default, so Enter could press one of them; with this
        // off Enter does not open a file dialog or remove rows.
        button->setAutoDefault(false);
        side->addWidget(button);
    }
    side->addStretch();

    auto* jobLabel = new QLabel(QStringLiteral("任务(&T)："), page);
    job_ = new QComboBox(page);
    job_->setObjectName(QStringLiteral("任务"));
    // Start reads the chosen entry's item data as the number of a JobKind, so each entry needs to
    // carry it.
    AddJobChoices(*job_, true);
    jobLabel->setBuddy(job_);

    auto* where = new QGroupBox(QStringLiteral("输出"), page);
    auto* beside =
        new QRadioButton(QStringLiteral("各文件旁边，名为“名称.去重复.扩展名”(&B)"), where);
    beside->setObjectName(QStringLiteral("文件旁边"));
    auto* intoFolder = new QRadioButton(QStringLiteral("放到文件夹(&O)："), where);
    intoFolder->setObjectName(QStringLiteral("放到文件夹"));
    auto* inPlace = new QRadioButton(QStringLiteral("覆盖原文件(&I)"), where);
    inPlace->setObjectName(QStringLiteral("覆盖原文件"));
    // The ids are the values of Outputs, so checkedId() can be cast straight back. The group is
    // exclusive and one button is checked below, which keeps checkedId() from being -1, a value no
    // case in Plan handles.
    outputs_ = new QButtonGroup(this);
    outputs_->addButton(beside, static_cast<int>(Outputs::kBeside));
    outputs_->addButton(intoFolder, static_cast<int>(Outputs::kFolder));
    outputs_->addButton(inPlace, static_cast<int>(Outputs::kInPlace));
    beside->setChecked(true);
    folder_ = new QLineEdit(where);
    folder_->setObjectName(QStringLiteral("输出文件夹"));
    folder_->setAccessibleName(QStringLiteral("输出文件夹"));
    browseFolder_ = new QPushButton(QStringLiteral("浏览(&W)…"), where);
    browseFolder_->setAutoDefault(false);
    inPlaceWarning_ =
        new QLabel(QStringLiteral("每个文件写完后才替换原文件，但原来的内容不再保留。"), where);
    inPlaceWarning_->setObjectName(QStringLiteral("覆盖提示"));
    inPlaceWarning_->setWordWrap(true);
    QPalette warning = inPlaceWarning_->palette();
    warning.setColor(QPalette::WindowText, QColor(0xB0, 0x30, 0x00));
    inPlaceWarning_->setPalette(warning);
    auto* whereGrid = new QGridLayout(where);
    whereGrid->addWidget(beside, 0, 0, 1, 3);
    whereGrid->addWidget(intoFolder, 1, 0);
    whereGrid->addWidget(folder_, 1, 1);
    whereGrid->addWidget(browseFolder_, 1, 2);
    whereGrid->addWidget(inPlace, 2, 0, 1, 3);
    whereGrid->addWidget(inPlaceWarning_, 3, 0, 1, 3);
    whereGrid->setColumnStretch(1, 1);

    auto* buttons = new QDialogButtonBox(page);
    start_ = buttons->addButton(QStringLiteral("开始(&S)"), QDialogButtonBox::AcceptRole);
    start_->setObjectName(QStringLiteral("开始"));
    buttons->addButton(QDialogButtonBox::Cancel);

    auto* grid = new QGridLayout(page);
    grid->addWidget(explanation, 0, 0, 1, 2);
    grid->addWidget(list_, 1, 0);
    grid->addLayout(side, 1, 1);
    auto* jobRow = new QHBoxLayout;
    jobRow->addWidget(jobLabel);
    jobRow->addWidget(job_, 1);
    grid->addLayout(jobRow, 2, 0, 1, 2);
    grid->addWidget(where, 3, 0, 1, 2);
    grid->addWidget(buttons, 4, 0, 1, 2);
    grid->setRowStretch(1, 1);
    pages_->addWidget(page);

    connect(add, &QPushButton::clicked, this, &BatchDialog::AddFiles);
    connect(addFolder, &QPushButton::clicked, this, &BatchDialog::ChooseFolder);
    // Deleting a list item also takes it out of its list widget. That sends no itemChanged, so the
    // count on the start button is brought up to date by hand.
    connect(remove_, &QPushButton::clicked, this, [this] {
        qDeleteAll(list_->selectedItems());
        UpdateSetup();
    });
    connect(browseFolder_, &QPushButton::clicked, this, &BatchDialog::ChooseOutputFolder);
    // A switch of radio buttons sends this twice, for the one going off and the one going on.
    // UpdateSetup works everything out afresh, so an extra call does no harm.
    connect(outputs_, &QButtonGroup::idToggled, this, [this] { UpdateSetup(); });
    connect(list_, &QListWidget::itemChanged, this, [this] { UpdateSetup(); });
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] { UpdateSetup(); });
    connect(folder_, &QLineEdit::textChanged, this, [this] { UpdateSetup(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &BatchDialog::Start);
    connect(buttons, &QDialogButtonBox::rejected, this, &BatchDialog::reject);
}

void BatchDialog::BuildRunPage() {
    auto* page = new QWidget(pages_);
    status_ = new QLabel(page);
    status_->setObjectName(QStringLiteral("批量状态"));
    status_->setWordWrap(true);
    bar_ = new QProgressBar(page);
    bar_->setObjectName(QStringLiteral("批量进度条"));
    // The bar counts in percent, and OnProgress holds it at 99 at most while files are running.
    bar_->setRange(0, 100);
    table_ = new QTableWidget(0, kColumns, page);
    table_->setObjectName(QStringLiteral("结果表"));
    table_->setHorizontalHeaderLabels({QStringLiteral("文件"), QStringLiteral("编码"),
                                       QStringLiteral("读入行数"), QStringLiteral("写出行数")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    table_->setWordWrap(false);
    // Each column as wide as its text; the last takes what is left, and a failure's words
    // span both counts.
    QHeaderView* header = table_->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setStretchLastSection(true);
    table_->setMinimumSize(280, 100);

    auto* buttons = new QDialogButtonBox(page);
    // With ActionRole the button box neither accepts nor rejects on a click, so stopping leaves
    // the dialog open; the button's own clicked signal is connected below.
    stop_ = buttons->addButton(QStringLiteral("停止(&S)"), QDialogButtonBox::ActionRole);
    stop_->setObjectName(QStringLiteral("停止"));
    close_ = buttons->addButton(QStringLiteral("关闭(&C)"), QDialogButtonBox::AcceptRole);
    close_->setObjectName(QStringLiteral("关闭"));
    auto* column = new QVBoxLayout(page);
    column->addWidget(status_);
    column->addWidget(bar_);
    column->addWidget(table_, 1);
    column->addWidget(buttons);
    pages_->addWidget(page);

    connect(stop_, &QPushButton::clicked, this, &BatchDialog::Stop);
    connect(close_, &QPushButton::clicked, this, &QDialog::accept);
}

QString BatchDialog::OutputBeside(const QString& input) {
    const QFileInfo file(input);
    const QString name = file.fileName();
    // The last suffix keeps its place, so that the output opens as its input does; a name that
    // only starts with a dot has none.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString output = dot > 0 ? name.left(dot) + QStringLiteral(".去重复") + name.mid(dot)
                                   : name + QStringLiteral(".去重复");
    return file.dir().filePath(output);
}

// Leaves out files that are listed already as well as repeats within `paths`, since each key goes
// into `listed` as soon as its file is taken. New rows go to the end in the order given.
void BatchDialog::AddPaths(const QStringList& paths) {
    QSet<QString> listed;
    for (int row = 0; row < list_->count(); ++row) {
        listed.insert(PathKey(list_->item(row)->data(Qt::UserRole).toString()));
    }
    for (const QString& path : paths) {
        const QString key = PathKey(path);
        if (listed.contains(key)) {
            continue;
        }
        listed.insert(key);
        // Naming list_ as the parent appends the item at once, so the changes below already send
        // itemChanged. The shown text has native separators; the path as it was given is kept
        // under Qt::UserRole, which is where Plan takes it from.
        auto* item = new QListWidgetItem(QDir::toNativeSeparators(path), list_);
        item->setData(Qt::UserRole, path);
        item->setToolTip(item->text());
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
    }
    UpdateSetup();
}

// Looks in the folder itself, not in folders below it. QDir matches name filters without regard to
// case unless told otherwise, so "A.TXT" is taken too. The files are added in order of name, and a
// folder without a match is reported, as nothing would seem to happen otherwise.
void BatchDialog::AddFolder(const QString& folder) {
    const QDir dir(folder);
    QStringList paths;
    for (const QFileInfo& file :
         dir.entryInfoList({QStringLiteral("*.txt")}, QDir::Files | QDir::Readable, QDir::Name)) {
        paths << file.absoluteFilePath();
    }
    if (paths.isEmpty()) {
        QMessageBox box(
            QMessageBox::Information, QStringLiteral("提示"),
            QStringLiteral("文件夹“%1”中没有 .txt 文件。").arg(QDir::toNativeSeparators(folder)),
            QMessageBox::Ok, this);
        box.exec();
        return;
    }
    AddPaths(paths);
}

void BatchDialog::AddFiles() {
    QStringList chosen;
    if (files_.ShowMany(chosen)) {
        AddPaths(chosen);
    }
}

void BatchDialog::ChooseFolder() {
    QString folder;
    if (files_.ShowFolder(folder)) {
        AddFolder(folder);
    }
}

void BatchDialog::ChooseOutputFolder() {
    // The text typed so far is handed over in `folder`, and the same variable brings back the
    // choice.
    QString folder = folder_->text();
    if (files_.ShowFolder(folder)) {
        folder_->setText(folder);
        // Picking a folder means the outputs should go there, so that radio button is checked as
        // well.
        outputs_->button(static_cast<int>(Outputs::kFolder))->setChecked(true);
    }
}

// Sets the state of the page from the widgets alone and keeps nothing between calls, so any change
// may call it, in any order.
void BatchDialog::UpdateSetup() {
    int checked = 0;
    for (int row = 0; row < list_->count(); ++row) {
        checked += list_->item(row)->checkState() == Qt::Checked ? 1 : 0;
    }
    remove_->setEnabled(!list_->selectedItems().isEmpty());
    const auto chosen = static_cast<Outputs>(outputs_->checkedId());
    inPlaceWarning_->setVisible(chosen == Outputs::kInPlace);
    // Needs a checked file and, for output into a folder, some text other than blanks. Whether
    // that folder exists is looked at only in Plan, not on each key typed.
    start_->setEnabled(checked > 0 &&
                       (chosen != Outputs::kFolder || !folder_->text().trimmed().isEmpty()));
    start_->setText(checked > 0 ? QStringLiteral("开始（%1 个文件）(&S)").arg(checked)
                                : QStringLiteral("开始(&S)"));
}

// Works in steps: the output folder is checked, an Item is made for each checked row, the outputs
// are compared for clashes, and an overwrite is confirmed. Each refusal returns an empty vector,
// upon which Start leaves the setup page as it is. No file is written here.
std::vector<BatchDialog::Item> BatchDialog::Plan(dedup::JobKind kind) {
    const auto chosen = static_cast<Outputs>(outputs_->checkedId());
    const QString folder = folder_->text().trimmed();
    if (chosen == Outputs::kFolder && !QFileInfo(folder).isDir()) {
        ShowWarning(QStringLiteral("文件夹不存在：“%1”").arg(QDir::toNativeSeparators(folder)));
        return {};
    }
    std::vector<Item> items;
    QSet<QString> inputs;
    for (int row = 0; row < list_->count(); ++row) {
        const QListWidgetItem* entry = list_->item(row);
        if (entry->checkState() != Qt::Checked) {
            continue;
        }
        Item item;
        item.input = entry->data(Qt::UserRole).toString();
        const QFileInfo input(item.input);
        switch (chosen) {
            case Outputs::kBeside:
                item.output = OutputBeside(item.input);
                break;
            case Outputs::kFolder:
                // Only the name is kept, so inputs of the same name clash: "/a/x.txt" and
                // "/b/x.txt" both go to "/out/x.txt". The check of outputs below refuses that.
                item.output = QDir(folder).filePath(input.fileName());
                break;
            case Outputs::kInPlace:
                item.output = item.input;
                break;
        }
        // The size only weighs the file in the progress bar. A file that is not there counts as 0
        // and is still planned.
        item.bytes = input.isFile() ? static_cast<std::uint64_t>(input.size()) : 0;
        // Made here, on the GUI thread, from the window's options as they stand.
        item.request = requestFor_(kind, item.input);
        inputs.insert(PathKey(item.input));
        items.push_back(std::move(item));
    }
    // No output may take the place of another output, nor of an input other than its own: a
    // file read later would be gone by then.
    QSet<QString> outputs;
    // A second loop, because an output may clash with an input further down the list; `inputs` is
    // complete only now.
    for (const Item& item : items) {
        const QString key = PathKey(item.output);
        const bool own = key == PathKey(item.input);
        // Refused are an output named twice, an output that is the input of another item, and an
        // output that is its own input though overwriting was not chosen. The last happens when
        // the output folder is the one the file lies in.
        if (outputs.contains(key) || (inputs.contains(key) && !own) ||
            (own && chosen != Outputs::kInPlace)) {
            ShowWarning(QStringLiteral("输出“%1”会替换另一个输出或输入文件。请换一个输出位置，"
                                       "或选“覆盖原文件”。")
                            .arg(QDir::toNativeSeparators(item.output)));
            return {};
        }
        outputs.insert(key);
    }
    if (chosen == Outputs::kInPlace) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("提示"),
                        QStringLiteral("将用去重复后的内容替换 %1 个原文件，原来的内容不再保留。"
                                       "确定吗？")
                            .arg(items.size()),
                        QMessageBox::Yes | QMessageBox::No, this);
        // Enter chooses No, and so does closing the box with Esc, so that the originals are
        // replaced only after an explicit Yes.
        box.setDefaultButton(QMessageBox::No);
        if (box.exec() != QMessageBox::Yes) {
            return {};
        }
    }
    return items;
}

// Runs on the GUI thread. The state of the batch is changed only after prepare_ and Plan have both
// gone through, so backing out of either leaves everything as it was.
void BatchDialog::Start() {
    // Going on would swap items_ under the running thread, and assigning to a joinable std::thread
    // ends the program.
    if (Running()) {
        return;
    }
    const auto kind = static_cast<dedup::JobKind>(job_->currentData().toInt());
    // The least count first: each file's request takes it.
    if (!prepare_(kind)) {
        return;
    }
    std::vector<Item> items = Plan(kind);
    if (items.empty()) {
        return;
    }
    items_ = std::move(items);
    totalBytes_ = 0;
    for (const Item& item : items_) {
        totalBytes_ += item.bytes;
    }
    doneBytes_ = 0;
    current_ = 0;
    succeeded_ = failed_ = 0;
    stopped_ = false;
    table_->setRowCount(static_cast<int>(items_.size()));
    for (std::size_t i = 0; i < items_.size(); ++i) {
        // The name, and where it is and where its output goes when pointed at.
        auto* file = new QTableWidgetItem(QFileInfo(items_[i].input).fileName());
        // Both paths go in with one call of arg(): a chain of two would take a "%2" within the
        // first path for the place of the second.
        file->setToolTip(QStringLiteral("%1\n输出：%2")
                             .arg(QDir::toNativeSeparators(items_[i].input),
                                  QDir::toNativeSeparators(items_[i].output)));
        table_->setItem(static_cast<int>(i), kFile, file);
        // OnFinished knows the files that were never begun by this very text, so the two must stay
        // the same.
        SetRow(i, {}, QStringLiteral("等待"), {});
    }
    bar_->setValue(0);
    status_->setText(QStringLiteral("共 %1 个文件").arg(items_.size()));
    stop_->setEnabled(true);
    // Closing has to wait until the thread is joined; OnFinished enables the button again.
    close_->setEnabled(false);
    pages_->setCurrentIndex(1);
    // Room for the counts and a failure's words, within the screen.
    if (const QScreen* where = screen()) {
        const QRect room = where->availableGeometry();
        // At least 640 by 400, but 40 and 60 pixels less than the screen's free area at most. With
        // 1024 by 600 free, a dialog 500 wide grows to 640 and could not go beyond 984 by 540.
        resize(std::min(std::max(width(), 640), room.width() - 40),
               std::min(std::max(height(), 400), room.height() - 60));
    }
    // Has to be there before the thread starts, as Run uses host_ from its first step.
    host_ = std::make_unique<BatchJobHost>(
        *this, [this](std::size_t index, const dedup::JobProgress& progress) {
            OnProgress(index, progress);
        });
    try {
        thread_ = std::thread(&BatchDialog::Run, this);
    } catch (const std::system_error&) {
        status_->setText(QStringLiteral("无法开始：没有可用的线程"));
        stop_->setEnabled(false);
        close_->setEnabled(true);
    }
}

// Batch thread: only posts to the GUI thread, never waits for it.
void BatchDialog::Run() {
    // The stop flag is looked at before each file; the job under way can see the same flag through
    // the host. Queued calls from one thread to one object arrive in the order they were posted,
    // so OnBegin(i) comes before OnEnd(i) and OnFinished after them.
    for (std::size_t i = 0; i < items_.size() && !host_->StopRequested(); ++i) {
        QMetaObject::invokeMethod(
            this, [this, i] { OnBegin(i); }, Qt::QueuedConnection);
        // Must come before the job runs: AskOutputPath hands out the path set here, and progress
        // is reported under this index.
        host_->Begin(i, QFile::encodeName(items_[i].output).toStdString());
        dedup::JobOutcome outcome = items_[i].request.Run(*host_);
        QMetaObject::invokeMethod(
            this, [this, i, outcome = std::move(outcome)] { OnEnd(i, outcome); },
            Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(
        this, [this] { OnFinished(); }, Qt::QueuedConnection);
}

void BatchDialog::OnBegin(std::size_t index) {
    // From here on OnProgress takes counts of this file only.
    current_ = index;
    // The file name is filled in last, so a "%1" within it is not taken for a place still to be
    // filled.
    status_->setText(QStringLiteral("正在处理第 %1 个，共 %2 个：%3")
                         .arg(index + 1)
                         .arg(items_.size())
                         .arg(QFileInfo(items_[index].input).fileName()));
    SetRow(index, {}, QStringLiteral("正在处理…"), {});
    table_->scrollToItem(table_->item(static_cast<int>(index), kFile));
}

void BatchDialog::OnProgress(std::size_t index, const dedup::JobProgress& progress) {
    // Counts of a file whose end is shown already.
    if (index != current_ || index >= items_.size()) {
        return;
    }
    // Nothing to divide by when the total is 0; the upper bound keeps a file from counting for
    // more than its own share when more bytes are read than were expected.
    const double fraction = progress.bytesTotal == 0
                                ? 0.0
                                : std::min(1.0, static_cast<double>(progress.bytesRead) /
                                                    static_cast<double>(progress.bytesTotal));
    // Weighs files by size: with 300 bytes done and half of a file of 100 read, (300 + 0.5 * 100)
    // / 400 gives 0.875, shown as 87. When the sizes add up to 0 the files count alike: at the
    // start of the second of three, 1 / 3 gives 33.
    const double done =
        totalBytes_ == 0
            ? (static_cast<double>(current_) + fraction) / static_cast<double>(items_.size())
            : (static_cast<double>(doneBytes_) +
               fraction * static_cast<double>(items_[current_].bytes)) /
                  static_cast<double>(totalBytes_);
    // The full bar is the batch's end.
    bar_->setValue(std::min(99, static_cast<int>(done * 100)));
    SetRow(current_, EncodingText(progress), Grouped(progress.linesRead),
           Grouped(progress.linesWritten));
}

void BatchDialog::OnEnd(std::size_t index, const dedup::JobOutcome& outcome) {
    // Added however the file ended, so that the bar also moves past files that failed.
    doneBytes_ += items_[index].bytes;
    const QString encoding = EncodingText(outcome.counts);
    switch (outcome.end) {
        case dedup::JobOutcome::End::kDone:
            ++succeeded_;
            SetRow(index, encoding, Grouped(outcome.counts.linesRead),
                   Grouped(outcome.counts.linesWritten));
            break;
        case dedup::JobOutcome::End::kFailed:
            ++failed_;
            SetRow(index, encoding, QString::fromStdString(dedup::StatusMessage(outcome.failure)),
                   {}, true);
            break;
        case dedup::JobOutcome::End::kStopped:
            stopped_ = true;
            SetRow(index, encoding, QStringLiteral("已停止，未写输出"), {}, true);
            break;
        // The job was told to end before it had an output path: AskOutputPath gives none once a
        // stop is requested.
        case dedup::JobOutcome::End::kCancelled:
            stopped_ = true;
            SetRow(index, {}, QStringLiteral("未处理"), {});
            break;
    }
}

void BatchDialog::OnFinished() {
    // StopAndWait may have joined the thread while this call was still queued, and join() on a
    // thread that is not joinable throws. After this Running() is false, so reject() closes the
    // dialog again.
    if (thread_.joinable()) {
        thread_.join();
    }
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (table_->item(static_cast<int>(i), kRead)->text() == QStringLiteral("等待")) {
            SetRow(i, {}, QStringLiteral("未处理"), {});
        }
    }
    QString text = QStringLiteral("%1：%2 个文件完成")
                       .arg(stopped_ ? QStringLiteral("已停止") : QStringLiteral("全部处理完毕"))
                       .arg(succeeded_);
    if (failed_ > 0) {
        text += QStringLiteral("，%1 个失败").arg(failed_);
    }
    // Whatever neither succeeded nor failed: of 5 files with 1 done and 1 failed, 3 are left, one
    // that was stopped midway included.
    const int notRun = static_cast<int>(items_.size()) - succeeded_ - failed_;
    if (stopped_ && notRun > 0) {
        text += QStringLiteral("，%1 个未完成").arg(notRun);
    }
    status_->setText(text);
    if (!stopped_) {
        bar_->setValue(bar_->maximum());
    }
    stop_->setEnabled(false);
    close_->setEnabled(true);
    // The batch is over, so Enter now closes the dialog.
    close_->setDefault(true);
    close_->setFocus(Qt::OtherFocusReason);
}

// Fills the cells beside the file name, making them on first use, which is why Start creates only
// the name's cell. With `failed`, `read` holds words instead of a count and is shown in red across
// both count columns.
void BatchDialog::SetRow(std::size_t index, const QString& encoding, const QString& read,
                         const QString& written, bool failed) {
    const int row = static_cast<int>(index);
    // Cells joined for an earlier failure are parted again. The check is there because Qt warns
    // when a span of one cell is set where there is none.
    if (table_->columnSpan(row, kRead) > 1) {
        table_->setSpan(row, kRead, 1, 1);
    }
    for (const auto& [column, text] :
         {std::pair{kEncoding, encoding}, std::pair{kRead, read}, std::pair{kWritten, written}}) {
        QTableWidgetItem* cell = table_->item(row, column);
        if (cell == nullptr) {
            cell = new QTableWidgetItem;
            table_->setItem(row, column, cell);
        }
        cell->setText(text);
        // A long message may not fit the columns, so it can be read in full by pointing at it.
        cell->setToolTip(failed && column == kRead ? text : QString());
        cell->setForeground(failed ? QBrush(QColor(0xB0, 0x00, 0x00)) : QBrush());
        cell->setTextAlignment(column == kRead || column == kWritten
                                   ? (failed ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter
                                   : Qt::AlignLeft | Qt::AlignVCenter);
    }
    // What went wrong, in the room of both counts.
    if (failed) {
        table_->setSpan(row, kRead, 1, 2);
    }
}

// Only asks for the stop and returns. The thread ends on its own, and OnFinished then joins it and
// sets the final text; until then the button stays off.
void BatchDialog::Stop() {
    if (!Running() || host_ == nullptr) {
        return;
    }
    host_->RequestStop();
    stop_->setEnabled(false);
    status_->setText(QStringLiteral("正在停止……"));
}

// Blocks the caller until the thread is over. The flag is set first, or the wait would last
// through the remaining files. The batch thread only posts queued calls and never waits for the
// GUI thread, so the two cannot block each other.
void BatchDialog::StopAndWait() {
    if (host_ != nullptr) {
        host_->RequestStop();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

// QDialog sends the window's close button here as well, and the window stays open when this
// returns without hiding it. A later Esc closes the dialog, once OnFinished has joined the thread.
void BatchDialog::reject() {
    if (Running()) {
        Stop();
        return;
    }
    QDialog::reject();
}

void BatchDialog::ShowWarning(const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("提示"), text, QMessageBox::Ok, this);
    box.exec();
}

}  // namespace zorvik::app
