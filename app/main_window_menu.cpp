/*
 * Builds the main window's menu bar and holds the handlers behind it: recent files, engine, output
 * encoding, folding, the repeat threshold and the about box. BuildMenu reads saved settings into
 * member fields and check marks; the Set methods and AskAtLeast later change the same fields and
 * write them back under the same keys, so the reader and writer of a key must agree on its format.
 * The recent submenu works differently: recent_ holds the lists, and FillRecentMenu rebuilds the
 * submenu from them after a change.
 */
#include <algorithm>
#include <climits>
#include <cstdint>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QInputDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSettings>
#include <QSpacerItem>

#include "app/main_window.h"
#include "ui_main_window.h"

namespace zorvik::app {

namespace {

constexpr const char* kEngineKey = "engine";
constexpr const char* kStandardValue = "standard";
// Written but not compared on reading: BuildMenu takes anything other than kStandardValue, a
// missing value included, as the fast engine.
constexpr const char* kFastValue = "fast";
constexpr const char* kOutputEncodingKey = "outputEncoding";
constexpr const char* kAtLeastKey = "atLeast";
constexpr const char* kFoldKey = "fold";

}  // namespace

// Setting the initial marks here saves nothing: setChecked emits toggled but not triggered, and
// the toggled connection of actionFold_ is made only after its mark is set. Keep that order when
// adding items.
void MainWindow::BuildMenu() {
    QMenu* file = menuBar_->addMenu(QStringLiteral("文件(&F)"));
    QAction* browse1 =
        file->addAction(QStringLiteral("选择文件1(&1)…"), this, &MainWindow::OnBrowseFile1);
    QAction* browse2 =
        file->addAction(QStringLiteral("选择文件2(&2)…"), this, &MainWindow::OnBrowseFile2);
    QAction* many =
        file->addAction(QStringLiteral("合并多个文件(&M)…"), this, &MainWindow::OnJobOverManyFiles);
    many->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    QAction* batch =
        file->addAction(QStringLiteral("逐个文件去重复(&E)…"), this, &MainWindow::OnBatch);
    recentMenu_ = file->addMenu(QStringLiteral("最近使用(&R)"));
    recentMenu_->setObjectName(QStringLiteral("最近使用"));
    recentMenu_->setToolTipsVisible(true);
    // Load comes first because FillRecentMenu shows only what recent_ already holds.
    recent_.Load();
    FillRecentMenu();
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("退出(&Q)"), this, &QWidget::close);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    // Ctrl+1 .. Ctrl+6 in the menu's order; no shortcut a path field needs (Ctrl+C, Ctrl+V ...).
    QMenu* jobs = menuBar_->addMenu(QStringLiteral("任务(&T)"));
    struct JobItem {
        const char* text;
        void (MainWindow::*start)();
    };
    // A row inserted in the middle moves the shortcuts of the rows after it, and a tenth row would
    // run past Qt::Key_9.
    const JobItem items[] = {
        {"合并去重复(&M)…", &MainWindow::OnStartMerge},
        {"固定文件1去重复(&D)…", &MainWindow::OnStartSubtract},
        {"统计次数(&C)…", &MainWindow::OnStartCount},
        {"只留重复行(&R)…", &MainWindow::OnStartRepeated},
        {"只留不重复行(&U)…", &MainWindow::OnStartUnique},
        {"两文件共有(&B)…", &MainWindow::OnStartCommon},
    };
    // The assignment replaces the whole list, so it must stand before the loop that appends the
    // job starters. The recent submenu is included through its menuAction, which stands for the
    // submenu as a whole; Stop and Quit are left out.
    jobActions_ = {browse1, browse2, many, batch, recentMenu_->menuAction()};
    // An int, because the Qt::Key enum has no ++. The digit keys have consecutive values, so Key_1
    // plus 5 is Key_6.
    int key = Qt::Key_1;
    for (const JobItem& item : items) {
        QAction* action = jobs->addAction(QString::fromUtf8(item.text), this, item.start);
        action->setShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(key++)));
        jobActions_.push_back(action);
    }
    jobs->addSeparator();
    actionStop_ = jobs->addAction(QStringLiteral("停止(&S)"), this, &MainWindow::StopJob);
    actionStop_->setShortcut(QKeySequence(Qt::Key_Escape));
    actionStop_->setEnabled(false);

    QMenu* options = menuBar_->addMenu(QStringLiteral("选项(&O)"));
    options->setToolTipsVisible(true);
    options->addSection(QStringLiteral("引擎"));
    // A QActionGroup is exclusive by default, so checking one engine unchecks the other.
    auto* engines = new QActionGroup(this);
    actionFast_ = options->addAction(QStringLiteral("快速（内存散列表，默认）(&F)"));
    actionFast_->setToolTip(
        QStringLiteral("在内存中用散列表判断重复行，超出内存限额时分区写到工作文件夹"));
    actionStandard_ = options->addAction(QStringLiteral("标准（逐行查询工作数据库，慢）(&S)"));
    actionStandard_->setToolTip(QStringLiteral(
        "每一行都在工作数据库 vex.db 中查询和插入；结果与快速引擎相同，大文件慢几十倍"));
    for (QAction* action : {actionFast_, actionStandard_}) {
        action->setCheckable(true);
        engines->addAction(action);
    }
    // The fast engine unless the user chose the standard one: same bytes, many times faster.
    const QSettings settings;
    engine_ = settings.value(kEngineKey).toString() == QLatin1String(kStandardValue)
                  ? Engine::kStandard
                  : Engine::kFast;
    (engine_ == Engine::kFast ? actionFast_ : actionStandard_)->setChecked(true);
    // The connection uses triggered, which setChecked does not emit, so SetJobEngine can set the
    // mark without being called again.
    connect(actionStandard_, &QAction::triggered, this,
            [this] { SetJobEngine(Engine::kStandard); });
    connect(actionFast_, &QAction::triggered, this, [this] { SetJobEngine(Engine::kFast); });

    options->addSection(QStringLiteral("输出编码"));
    auto* encodings = new QActionGroup(this);
    // std::nullopt stands for "the same as file 1". Each choice is stored with its action in
    // encodingActions_, which SetOutputEncoding walks to move the mark.
    const std::pair<const char*, std::optional<runtime::TextEncoding>> choices[] = {
        {"与文件1相同(&1)", std::nullopt},
        {"GBK(&G)", runtime::TextEncoding::kGbk},
        {"UTF-8(&U)", runtime::TextEncoding::kUtf8},
        {"UTF-16LE(&L)", runtime::TextEncoding::kUtf16Le},
    };
    for (const auto& [text, encoding] : choices) {
        QAction* action = options->addAction(QString::fromUtf8(text));
        action->setCheckable(true);
        encodings->addAction(action);
        encodingActions_.emplace_back(action, encoding);
        // The lambda copies the encoding, since the choices array is local and gone by the time
        // the user clicks.
        connect(action, &QAction::triggered, this,
                [this, encoding = encoding] { SetOutputEncoding(encoding); });
    }
    // Relies on the "same as file 1" entry being the first of the choices.
    encodingActions_.front().first->setToolTip(
        QStringLiteral("文件1的编码；文件1全是 ASCII 时，第一个非 ASCII 文件的"));
    const std::string saved = settings.value(kOutputEncodingKey).toString().toStdString();
    outputEncoding_ = runtime::ParseEncodingName(saved);
    for (const auto& [action, encoding] : encodingActions_) {
        // Optionals are compared here, and two empty ones are equal: the first entry gets the mark
        // when outputEncoding_ holds no encoding.
        action->setChecked(encoding == outputEncoding_);
    }
    options->addSection(QStringLiteral("比较"));
    actionFold_ = options->addAction(QStringLiteral("忽略全角半角与大小写(&W)"));
    actionFold_->setCheckable(true);
    actionFold_->setToolTip(QStringLiteral(
        "１３８ 与 138、ＡＢＣ 与 abc 算同一行，不可见字符不算；写出先出现的那种写法"));
    fold_ = settings.value(kFoldKey).toBool();
    actionFold_->setChecked(fold_);
    connect(actionFold_, &QAction::toggled, this, &MainWindow::SetFold);
    BuildComparisonItems(options, settings);
    bool atLeastRead = false;
    const qulonglong atLeast = settings.value(kAtLeastKey).toULongLong(&atLeastRead);
    // toULongLong reports failure for a missing or non-numeric value; that and a saved 0 both fall
    // back to 2. A saved 3 stays 3.
    atLeast_ = atLeastRead && atLeast > 0 ? atLeast : 2;

    QMenu* help = menuBar_->addMenu(QStringLiteral("帮助(&H)"));
    help->addAction(QStringLiteral("关于(&A)"), this, &MainWindow::ShowAbout);
    help->addAction(QStringLiteral("关于 Qt(&Q)"), qApp, &QApplication::aboutQt);
}

// Rebuilds the submenu from recent_ instead of patching it, so a caller changes recent_ first and
// calls this afterwards.
void MainWindow::FillRecentMenu() {
    recentMenu_->clear();
    // Long paths keep their start and their file name; the tooltip has them whole.
    const QFontMetrics metrics(recentMenu_->font());
    // This is a width in pixels, not a count of characters: an average character of 7 pixels gives
    // 420.
    const int width = metrics.averageCharWidth() * 60;
    for (int field = 1; field <= RecentFiles::kFields; ++field) {
        const QStringList& list = recent_.Of(field);
        if (list.isEmpty()) {
            continue;
        }
        recentMenu_->addSection(field == 1 ? QStringLiteral("文件1") : QStringLiteral("文件2"));
        // Numbering restarts in each section, so the same digit can be the mnemonic of an entry in
        // both.
        int number = 0;
        for (const QString& path : list) {
            ++number;
            const QString shown = QDir::toNativeSeparators(path);
            QString caption = metrics.elidedText(shown, Qt::ElideMiddle, width);
            // A single & in a menu caption marks the mnemonic, so one in a path is doubled: A&B
            // becomes A&&B. This follows the eliding, which could split a pair, and precedes the
            // entry's own &, which must stay single.
            caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
            // 1 to 9, then 0 for the tenth, as the keys lie.
            caption = QStringLiteral("&%1 %2").arg(number % 10).arg(caption);
            QAction* action = recentMenu_->addAction(caption);
            action->setToolTip(shown);
            action->setData(path);
            // Field and path are captured by value, because the entry outlives this loop and the
            // list may change before the click.
            connect(action, &QAction::triggered, this,
                    [this, field, path] { OpenRecent(field, path); });
        }
    }
    if (recent_.Empty()) {
        recentMenu_->addAction(QStringLiteral("（无）"))->setEnabled(false);
    }
    recentMenu_->addSeparator();
    QAction* clear = recentMenu_->addAction(QStringLiteral("清除最近使用(&C)"), this, [this] {
        recent_.Clear();
        FillRecentMenu();
    });
    clear->setEnabled(!recent_.Empty());
}

// Puts a recent path into its edit box, 编辑框1 for field 1 and 编辑框2 otherwise. While a job runs it
// leaves the fields as they are.
void MainWindow::OpenRecent(int field, const QString& path) {
    if (jobRunning_) {
        return;
    }
    // isFile is false for a folder too, so a path that has since become one is also dropped from
    // the list.
    if (!QFileInfo(path).isFile()) {
        ShowInformation(QStringLiteral("文件“%1”已不存在，已从最近使用中去掉。")
                            .arg(QDir::toNativeSeparators(path)));
        recent_.Remove(path);
        FillRecentMenu();
        return;
    }
    QLineEdit* edit = field == 1 ? ui_->编辑框1 : ui_->编辑框2;
    edit->setText(path);
    RememberRecent(edit);
}

// The widget decides the number: an edit other than 编辑框1 counts as field 2. An empty field is not
// recorded.
void MainWindow::RememberRecent(QLineEdit* field) {
    if (field->text().isEmpty()) {
        return;
    }
    recent_.Add(field == ui_->编辑框1 ? 1 : 2, field->text());
    FillRecentMenu();
}

// Keeps field, check mark and saved value in step. After a click the action is already checked and
// setChecked changes nothing; it matters when the engine is set from code.
void MainWindow::SetJobEngine(Engine engine) {
    engine_ = engine;
    (engine == Engine::kFast ? actionFast_ : actionStandard_)->setChecked(true);
    QSettings settings;
    settings.setValue(kEngineKey, engine == Engine::kFast ? kFastValue : kStandardValue);
    settings.sync();
}

void MainWindow::SetOutputEncoding(std::optional<runtime::TextEncoding> encoding) {
    outputEncoding_ = encoding;
    for (const auto& [action, choice] : encodingActions_) {
        action->setChecked(choice == encoding);
    }
    QSettings settings;
    // The length is passed with the pointer, so the conversion does not depend on a terminating
    // zero after the name.
    settings.setValue(
        kOutputEncodingKey,
        encoding
            ? QString::fromLatin1(runtime::EncodingName(*encoding).data(),
                                  static_cast<qsizetype>(runtime::EncodingName(*encoding).size()))
            : QString());
    settings.sync();
}

// Returns false on cancel, leaving atLeast_ and the saved value untouched. On acceptance both are
// updated before it returns true, so the caller can read the new threshold from atLeast_.
bool MainWindow::AskAtLeast() {
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("至少出现次数"));
    dialog.setWindowTitle(QStringLiteral("只留重复行"));
    dialog.setLabelText(QStringLiteral("只留至少出现 N 次的行（各写一次）。N："));
    dialog.setInputMode(QInputDialog::IntInput);
    dialog.setIntRange(1, INT_MAX);
    // QInputDialog works with int while atLeast_ has 64 bits. The minimum is taken in 64 bits
    // before narrowing, so 5000000000 is offered as 2147483647 instead of being cut to unrelated
    // low bits.
    dialog.setIntValue(static_cast<int>(std::min<std::uint64_t>(atLeast_, INT_MAX)));
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    // The range set above starts at 1, so the cast to unsigned never sees a negative number.
    atLeast_ = static_cast<std::uint64_t>(dialog.intValue());
    QSettings settings;
    settings.setValue(kAtLeastKey, static_cast<qulonglong>(atLeast_));
    settings.sync();
    return true;
}

// setChecked emits toggled when the state changes, so a call from code with a new value enters
// this method a second time. There the mark already matches, which ends the recursion; the same
// value is merely saved twice.
void MainWindow::SetFold(bool fold) {
    fold_ = fold;
    actionFold_->setChecked(fold);
    QSettings settings;
    settings.setValue(kFoldKey, fold);
    settings.sync();
}

namespace {
// The about box's width beside its icon, where the screen has room: few enough lines for a
// screen 400 high.
constexpr int kAboutTextWidth = 520;
}  // namespace

void MainWindow::ShowAbout() {
    const QString text =
        QStringLiteral(
            "<p><b>Zorvik 文本去重复</b> %1</p>"
            "<p>去掉文本文件（GBK、UTF-8、UTF-16）中的重复行：合并两个或更多文件，"
            "从文件2中去掉文件1已有的行，统计各行出现的次数，只留重复或不重复的行，"
            "或找出两个文件共有的行。各文件的编码自动识别。</p>"
            "<p>快速引擎（默认）：在内存中用散列表，超出内存限额时分区写到工作文件夹。<br>"
            "标准引擎：每一行都查询并插入工作数据库。<br>"
            "两种引擎写出的文件逐字节相同；1000 万行时快速引擎约快 65 倍，所以默认用它。"
            "统计次数等四项任务总在内存中计数。</p>"
            "<p>许可证：MIT<br>主页：<a href=\"https://zorvik.example/\">"
            "https://zorvik.example/</a></p>"
            "<p>Copyright © 2026 Zorvik软件</p>")
            .arg(QStringLiteral(ZORVIK_VERSION));
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("关于 Zorvik 文本去重复"), text,
                    QMessageBox::Ok, this);
    box.setIconPixmap(windowIcon().pixmap(64, 64));
    box.setTextFormat(Qt::RichText);
    // A message box wraps its text at half a small screen's width: on a screen of 640 by 400
    // (1280 by 800 at scale 2) this text grew past the screen's foot, 确定 with it. As wide as
    // such a screen allows, it keeps within its height.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        // On a screen 640 wide, room is 640 - 120 = 520, just the full text width. At 600 it is
        // 480, and the smaller value wins.
        const int room = screen()->availableGeometry().width() - 120;
        // The spacer goes into a new row below the existing ones and spans all columns, so its
        // width becomes a minimum for the whole grid while it has no height of its own. The layout
        // takes ownership of it.
        grid->addItem(new QSpacerItem(std::min(kAboutTextWidth, room), 0, QSizePolicy::Minimum,
                                      QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
    box.exec();
}

}  // namespace zorvik::app
