#include "app/main_window.h"

#include "app/batch_dialog.h"
#include "app/count_bar_delegate.h"
#include "app/count_result_dialog.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QAbstractFileIconProvider>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTableWidget>
#include <QTextLayout>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include "dedup/job/dedup_job.h"
#include "runtime/events.h"
#include "tests/app/window_test_support.h"
#include "tests/db/temp_folder.h"

namespace zorvik::app {
namespace {

using testing::TempFolder;

using testing::Accept;
using testing::ModalScript;
using testing::RunCli;
using testing::TypeFileName;
using testing::WaitUntil;

// True when the button shows its caption whole: the style clips what is wider than the button's
// contents.
bool CaptionFits(const QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    const int room =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    return QFontMetrics(button->font()).horizontalAdvance(button->text()) <= room;
}

// The lines a word-wrapping label shows, laid out as the label lays out its plain text.
QStringList WrappedLines(const QLabel* label) {
    QStringList lines;
    for (const QString& paragraph : label->text().split(QChar('\n'))) {
        QTextLayout layout(paragraph, label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(label->contentsRect().width());
            lines << paragraph.mid(line.textStart(), line.textLength());
        }
        layout.endLayout();
    }
    return lines;
}

struct MessageSeen {
    QString text;
    QString informativeText;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool hasOwner = false;
    bool startButtonsEnabled = true;
    QString mergeCaption;
    QString okText;
    int barValue = -1;
    QString status;
    QString counts;
    QString extraButton;  // a button beside OK, by its text
};

using testing::ReadFile;
using testing::WriteFile;

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { window_ = std::make_unique<MainWindow>(folder_.Path().string()); }
    void TearDown() override { window_.reset(); }

    template <typename T>
    T* Child(const char* name) const {
        T* child = window_->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QLineEdit* Field(int n) const { return Child<QLineEdit>(n == 1 ? "编辑框1" : "编辑框2"); }
    QPushButton* StartButton(dedup::JobKind kind) const {
        return Child<QPushButton>(kind == dedup::JobKind::kMerge ? "按钮_去重复1" : "按钮_去重复2");
    }
    bool StartButtonsEnabled() const {
        return StartButton(dedup::JobKind::kMerge)->isEnabled() &&
               StartButton(dedup::JobKind::kSubtract)->isEnabled();
    }
    // The item `text` of the menu titled `menu`.
    QAction* MenuAction(const char* menu, const char* text) const {
        for (const QAction* top : window_->findChild<QMenuBar*>()->actions()) {
            if (top->text() != QString::fromUtf8(menu) || top->menu() == nullptr) {
                continue;
            }
            for (QAction* action : top->menu()->actions()) {
                if (action->text() == QString::fromUtf8(text)) {
                    return action;
                }
            }
        }
        ADD_FAILURE() << "no item " << text << " in " << menu;
        return nullptr;
    }
    bool StartButtonsDisabled() const {
        return !StartButton(dedup::JobKind::kMerge)->isEnabled() &&
               !StartButton(dedup::JobKind::kSubtract)->isEnabled();
    }

    // A step that records the message box and confirms it.
    std::function<void(QMessageBox*)> Confirm(MessageSeen& seen) {
        return [this, &seen](QMessageBox* box) {
            if (box->button(QMessageBox::Ok) == nullptr) {
                ADD_FAILURE() << "a message with no OK: " << box->text().toStdString();
                box->close();
                return;
            }
            seen.text = box->text();
            seen.title = box->windowTitle();
            seen.icon = box->icon();
            seen.buttons = box->standardButtons();
            seen.hasOwner = box->parentWidget() != nullptr;
            seen.startButtonsEnabled = StartButtonsEnabled();
            seen.mergeCaption = StartButton(dedup::JobKind::kMerge)->text();
            seen.okText = box->button(QMessageBox::Ok)->text();
            seen.barValue = Child<QProgressBar>("进度条1")->value();
            seen.status = Child<QLabel>("标签_进度")->text();
            seen.counts = Child<QLabel>("标签_计数")->text();
            for (QAbstractButton* button : box->buttons()) {
                if (box->buttonRole(button) == QMessageBox::ActionRole) {
                    seen.extraButton = button->text();
                }
            }
            box->button(QMessageBox::Ok)->click();
        };
    }

    TempFolder folder_;
    std::unique_ptr<MainWindow> window_;
};

// What the user reads on a control: a label's text, a button's caption, a box's title.
QString Caption(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return button->text();
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) {
        return edit->text();
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
        return group->title();
    }
    return {};
}

// True when the label shows its text whole: its lines fit its height, and a label that does not
// wrap shows the ink of each line within its width (a full-width colon's blank half may pass
// its edge).
bool TextFits(const QLabel* label) {
    const QRect room = label->contentsRect();
    const int flags =
        static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
    const QFontMetrics metrics = label->fontMetrics();
    if (metrics.boundingRect(room, flags, label->text()).height() > room.height()) {
        return false;
    }
    if (label->wordWrap()) {
        return true;
    }
    for (const QString& line : label->text().split(QChar('\n'))) {
        if (metrics.tightBoundingRect(line).right() >= room.width()) {
            return false;
        }
    }
    return true;
}

// The controls of the form a user reads or uses (the boxes only hold them).
struct FormControl {
    const char* name;
    const char* kind;
    const char* inside;  // nullptr: the form itself
    const char* text;
};
constexpr FormControl kFormControls[] = {
    {"分组框1", "QGroupBox", nullptr, ""},
    {"标签1", "QLabel", "分组框1", "文件1："},
    {"编辑框1", "QLineEdit", "分组框1", ""},
    {"按钮_浏览文件1", "QPushButton", "分组框1", "浏览文件"},
    {"标签2", "QLabel", "分组框1", "文件2："},
    {"编辑框2", "QLineEdit", "分组框1", ""},
    {"按钮_浏览文件2", "QPushButton", "分组框1", "浏览文件"},
    {"分组框2", "QGroupBox", nullptr, ""},
    {"标签3", "QLabel", "分组框2", "将文件1和文件2合并并去重复\n保存为一个文件"},
    {"按钮_去重复1", "QPushButton", "分组框2", "去重复并保存"},
    {"分组框3", "QGroupBox", nullptr, ""},
    {"标签4", "QLabel", "分组框3",
     "固定文件1,将文件2中与文件1重复的去掉\n保存文件2中剩下的不重复的"},
    {"按钮_去重复2", "QPushButton", "分组框3", "去重复并保存"},
    {"标签5", "QLabel", nullptr, "Zorvik软件：https://zorvik.example/"},
    {"进度条1", "QProgressBar", nullptr, ""},
};

// Every control of the form (and the job's lines) lies whole inside its box and the window,
// shows its words whole, and overlaps no other control; failures name the control.
void ExpectControlsWholeAndApart(const QWidget& window) {
    std::vector<std::pair<std::string, QRect>> placed;
    for (const FormControl& control : kFormControls) {
        const auto* widget = window.findChild<const QWidget*>(QString::fromUtf8(control.name));
        ASSERT_NE(widget, nullptr) << control.name;
        EXPECT_TRUE(widget->isVisible()) << control.name;
        EXPECT_TRUE(widget->parentWidget()->rect().contains(widget->geometry())) << control.name;
        const QRect onWindow(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        EXPECT_TRUE(window.rect().contains(onWindow)) << control.name;
        if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
            EXPECT_TRUE(CaptionFits(button)) << control.name;
        }
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            EXPECT_TRUE(TextFits(label)) << control.name;
        }
        // A field lower than its text would cut the path off.
        EXPECT_GE(widget->height(), widget->fontMetrics().height()) << control.name;
        if (qobject_cast<const QGroupBox*>(widget) == nullptr) {
            for (const auto& [other, rect] : placed) {
                EXPECT_FALSE(rect.intersects(onWindow)) << control.name << " overlaps " << other;
            }
            placed.emplace_back(control.name, onWindow);
        }
    }
    for (const char* name : {"标签_进度", "标签_计数"}) {
        const auto* label = window.findChild<const QLabel*>(QString::fromUtf8(name));
        ASSERT_NE(label, nullptr) << name;
        const QRect onWindow(label->mapTo(&window, QPoint(0, 0)), label->size());
        EXPECT_TRUE(window.rect().contains(onWindow)) << name;
        for (const auto& [other, rect] : placed) {
            EXPECT_FALSE(rect.intersects(onWindow)) << name << " overlaps " << other;
        }
    }
}

// Runs this program's tests `filter` again, at QT_SCALE_FACTOR=2; true when they pass.
bool PassAtScaleTwo(const char* filter) {
    std::vector<std::string> args{std::filesystem::read_symlink("/proc/self/exe").string(),
                                  std::string("--gtest_filter=") + filter};
    std::vector<char*> argv;
    for (std::string& argument : args) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables{"QT_SCALE_FACTOR=2"};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (!std::string_view(*variable).starts_with("QT_SCALE_FACTOR=")) {
            variables.emplace_back(*variable);
        }
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return false;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The window opens where it did, with its title and icon: the menu bar on top, the form below
// it and the job's lines below that, each as wide as the window, which is as high as they are
// and no higher. Every control shows its words whole, inside its box, apart from the others,
// and the window fits 640 by 400 (a 1280 by 800 screen at scale 2).
TEST_F(MainWindowTest, ControlsShowWholeAndApart) {
    window_->show();
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Zorvik 文本去重复"));
    EXPECT_FALSE(window_->windowIcon().isNull());
    EXPECT_EQ(window_->pos(), QPoint(50, 50));
    auto* menuBar = window_->findChild<QMenuBar*>();
    auto* form = Child<QWidget>("MainWindowForm");
    auto* jobLines = Child<QWidget>("进度区");
    ASSERT_TRUE(menuBar != nullptr && form != nullptr && jobLines != nullptr);
    EXPECT_GT(menuBar->height(), 0);
    EXPECT_EQ(menuBar->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(form->geometry().top(), menuBar->geometry().bottom() + 1);
    EXPECT_EQ(jobLines->geometry().top(), form->geometry().bottom() + 1);
    EXPECT_EQ(jobLines->geometry().bottom() + 1, window_->height());
    for (const QWidget* part : {static_cast<QWidget*>(menuBar), form, jobLines}) {
        EXPECT_EQ(part->width(), window_->width()) << part->objectName().toStdString();
    }
    // The job's two lines have their room before a job starts: the window does not jump.
    EXPECT_GE(jobLines->height(), 2 * jobLines->fontMetrics().height());
    EXPECT_EQ(window_->minimumSize(), window_->size());
    EXPECT_EQ(window_->maximumHeight(), window_->height());
    EXPECT_LE(window_->frameGeometry().width(), 640);
    EXPECT_LE(window_->frameGeometry().height(), 400);

    for (const FormControl& control : kFormControls) {
        SCOPED_TRACE(control.name);
        QWidget* widget = Child<QWidget>(control.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_STREQ(widget->metaObject()->className(), control.kind);
        EXPECT_EQ(widget->parentWidget(),
                  control.inside == nullptr ? form : Child<QWidget>(control.inside));
        EXPECT_EQ(Caption(widget), QString::fromUtf8(control.text));
    }
    ExpectControlsWholeAndApart(*window_);
    // The progress bar comes last, below every other control of the form.
    const QWidget* bar = Child<QWidget>("进度条1");
    for (const FormControl& control : kFormControls) {
        const QWidget* widget = Child<QWidget>(control.name);
        if (widget != bar) {
            EXPECT_LT(widget->mapTo(form, QPoint(0, widget->height())).y(),
                      bar->geometry().top() + 1)
                << control.name;
        }
    }

    // Before the first job the progress line shows no figures, not even 0%.
    EXPECT_EQ(Child<QLabel>("标签_进度")->text(), QString());
    EXPECT_EQ(Child<QProgressBar>("进度条1")->text(), QString());

    // The two-line labels break where their text does and nowhere else, so no character is
    // left alone on a line.
    for (const char* name : {"标签3", "标签4"}) {
        EXPECT_EQ(WrappedLines(Child<QLabel>(name)), Child<QLabel>(name)->text().split('\n'))
            << name;
    }

    auto* dialog = Child<QFileDialog>("通用对话框1");
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    // Qt reads the pattern from the ASCII parentheses; the user sees the name once.
    EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("文本文件（*.txt）(*.txt)")});
    auto* fileTypes = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(fileTypes, nullptr);
    ASSERT_EQ(fileTypes->count(), 1);
    EXPECT_EQ(fileTypes->itemText(0), QStringLiteral("文本文件（*.txt）"));
}

// Wider, the path fields, the boxes and the lines below them grow by as much, and the buttons
// keep to the right edge; the height stays, and nothing overlaps. Narrowed back, every control
// is where it was.
TEST_F(MainWindowTest, WideningGrowsThePathFields) {
    window_->show();
    const int width = window_->width();
    const int height = window_->height();
    std::map<std::string, QRect> before;
    for (const FormControl& control : kFormControls) {
        before[control.name] = Child<QWidget>(control.name)->geometry();
    }
    const int wider = 120;
    window_->resize(width + wider, height + 50);
    ASSERT_TRUE(WaitUntil([&] { return window_->width() == width + wider; }));
    EXPECT_EQ(window_->height(), height);
    for (const char* name :
         {"编辑框1", "编辑框2", "分组框1", "分组框2", "分组框3", "标签5", "进度条1"}) {
        const QRect now = Child<QWidget>(name)->geometry();
        EXPECT_EQ(now, before[name].adjusted(0, 0, wider, 0)) << name;
    }
    for (const char* name : {"按钮_浏览文件1", "按钮_浏览文件2", "按钮_去重复1", "按钮_去重复2"}) {
        const QRect now = Child<QWidget>(name)->geometry();
        EXPECT_EQ(now, before[name].translated(wider, 0)) << name;
    }
    for (const char* name : {"标签1", "标签2", "标签3", "标签4"}) {
        EXPECT_EQ(Child<QWidget>(name)->geometry(), before[name]) << name;
    }
    ExpectControlsWholeAndApart(*window_);
    window_->resize(width, height);
    ASSERT_TRUE(WaitUntil([&] { return window_->width() == width; }));
    for (const FormControl& control : kFormControls) {
        EXPECT_EQ(Child<QWidget>(control.name)->geometry(), before[control.name]) << control.name;
    }
}

// The window, its menus and the About box at scale 2: the tests above, run again.
TEST_F(MainWindowTest, ControlsShowWholeAndApartAtScaleTwo) {
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == QStringLiteral("2")) {
        GTEST_SKIP() << "already at scale 2";
    }
    EXPECT_TRUE(
        PassAtScaleTwo("MainWindowTest.ControlsShowWholeAndApart:"
                       "MainWindowTest.WideningGrowsThePathFields:"
                       "MainWindowTest.MenuEntriesDoWhatTheySay"));
}

// Enter presses a focused button; a field's tooltip is its whole path; the two start buttons,
// which share a caption, have names that tell them apart.
TEST_F(MainWindowTest, KeyboardAndAccessibleNames) {
    window_->show();
    ASSERT_TRUE(window_->OnMainWindowCreated());
    QPushButton* browse = Child<QPushButton>("按钮_浏览文件1");
    browse->setFocus();
    ModalScript script;
    script.Then<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(browse, &enter);
    EXPECT_TRUE(script.Done());

    const QString merge = StartButton(dedup::JobKind::kMerge)->accessibleName();
    const QString subtract = StartButton(dedup::JobKind::kSubtract)->accessibleName();
    EXPECT_FALSE(merge.isEmpty());
    EXPECT_FALSE(subtract.isEmpty());
    EXPECT_NE(merge, subtract);

    const QString path = QStringLiteral("/一个/很长的/路径/") + QString(60, QChar('x')) + ".txt";
    Field(1)->setText(path);
    EXPECT_EQ(Field(1)->toolTip(), path);
}

// The entries of the menu titled `title`: separators and section headings left out.
std::vector<QAction*> MenuEntries(const QMenuBar* bar, const QString& title) {
    std::vector<QAction*> entries;
    for (const QAction* top : bar->actions()) {
        if (top->text() == title && top->menu() != nullptr) {
            for (QAction* action : top->menu()->actions()) {
                if (!action->isSeparator()) {
                    entries.push_back(action);
                }
            }
        }
    }
    return entries;
}

// The keys do what the menus say. Every menu and every entry has a mnemonic of its own in its
// menu, and no two entries share a shortcut. Ctrl+1 to Ctrl+6 start the six jobs, which check
// their paths as the form's buttons do; Alt+F then 2 browses for file 2; Ctrl+O picks many
// files; 逐个文件去重复 opens the batch; Esc does nothing without a job; the About box tells
// what the program is and fits 640 by 400 (a 1280 by 800 screen at scale 2); Ctrl+Q closes
// the window.
TEST_F(MainWindowTest, MenuEntriesDoWhatTheySay) {
    ASSERT_TRUE(window_->OnMainWindowCreated());
    window_->show();
    // Keys reach the window that is active, which a closing dialog may leave to none.
    const auto press = [this](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        QTest::keyClick(window_.get(), key, modifiers);
    };
    const auto* bar = window_->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);

    QStringList titles;
    for (const QAction* top : bar->actions()) {
        titles << top->text();
    }
    EXPECT_EQ(titles, (QStringList{"文件(&F)", "任务(&T)", "选项(&O)", "帮助(&H)"}));
    std::map<QKeySequence, QString> shortcuts;
    std::map<QString, QString> triggered;  // by menu: the text of the entry last triggered
    for (const QString& title : titles) {
        QSet<QKeySequence> mnemonics;
        for (QAction* entry : MenuEntries(bar, title)) {
            SCOPED_TRACE(entry->text().toStdString());
            const QKeySequence mnemonic = QKeySequence::mnemonic(entry->text());
            EXPECT_FALSE(mnemonic.isEmpty());
            EXPECT_FALSE(mnemonics.contains(mnemonic));
            mnemonics.insert(mnemonic);
            if (!entry->shortcut().isEmpty()) {
                EXPECT_FALSE(shortcuts.contains(entry->shortcut()));
                shortcuts[entry->shortcut()] = entry->text();
            }
            // Without a job everything is there to choose but stopping.
            EXPECT_EQ(entry->isEnabled(), entry->text() != QStringLiteral("停止(&S)"));
            QObject::connect(
                entry, &QAction::triggered, window_.get(),
                [&triggered, title, text = entry->text()] { triggered[title] = text; });
        }
    }

    // The jobs by their keys, in the menu's order; file 1 left empty.
    ModalScript script;
    Field(2)->setText(QStringLiteral("b.txt"));
    const std::pair<const char*, const char*> jobs[] = {
        {"合并去重复(&M)…", "请设置文件1路径！"},   {"固定文件1去重复(&D)…", "请设置文件路径！"},
        {"统计次数(&C)…", "请设置文件1路径！"},     {"只留重复行(&R)…", "请设置文件1路径！"},
        {"只留不重复行(&U)…", "请设置文件1路径！"}, {"两文件共有(&B)…", "请设置文件路径！"},
    };
    int key = Qt::Key_1;
    for (const auto& [entry, message] : jobs) {
        SCOPED_TRACE(entry);
        MessageSeen seen;
        script.Then<QMessageBox>(Confirm(seen));
        press(static_cast<Qt::Key>(key++), Qt::ControlModifier);
        ASSERT_TRUE(WaitUntil([&] { return script.Done(); }));
        EXPECT_EQ(triggered[QStringLiteral("任务(&T)")], QString::fromUtf8(entry));
        EXPECT_EQ(seen.text, QString::fromUtf8(message));
    }

    // Alt+F, 2: the open dialog, whose file fills field 2.
    const TempFolder files;
    WriteFile(files.File("二.txt"), "x\r\n");
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        TypeFileName(dialog, QString::fromStdString(files.File("二.txt")));
        Accept(dialog);
    });
    press(Qt::Key_F, Qt::AltModifier);
    ASSERT_TRUE(WaitUntil([] { return QApplication::activePopupWidget() != nullptr; }));
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_2);
    ASSERT_TRUE(WaitUntil([&] { return script.Done(); }));
    EXPECT_EQ(Field(2)->text(), QString::fromStdString(files.File("二.txt")));

    // Ctrl+O: many files to pick.
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        mode = dialog->fileMode();
        dialog->reject();
    });
    press(Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(WaitUntil([&] { return script.Done(); }));
    EXPECT_EQ(mode, QFileDialog::ExistingFiles);

    QString batch;
    script.Then<QDialog>([&](QDialog* dialog) {
        batch = dialog->objectName();
        dialog->reject();
    });
    MenuAction("文件(&F)", "逐个文件去重复(&E)…")->trigger();
    ASSERT_TRUE(WaitUntil([&] { return script.Done(); }));
    EXPECT_EQ(batch, QStringLiteral("逐个文件去重复"));

    // Esc without a job: no message, nothing stopped.
    press(Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(StartButtonsEnabled());

    QString about;
    QSize aboutSize;
    script.Then<QMessageBox>([&](QMessageBox* box) {
        about = box->text();
        aboutSize = box->frameGeometry().size();
        box->accept();
    });
    MenuAction("帮助(&H)", "关于(&A)")->trigger();
    EXPECT_TRUE(script.Done());
    for (const char* part : {"1.0", "MIT", "https://zorvik.example/", "标准引擎",
                             "快速引擎（默认）", "GBK、UTF-8、UTF-16", "约快 65 倍"}) {
        EXPECT_TRUE(about.contains(QString::fromUtf8(part))) << part;
    }
    EXPECT_LE(aboutSize.width(), 640);
    EXPECT_LE(aboutSize.height(), 400);
    QString aboutQt;
    script.Then<QMessageBox>([&](QMessageBox* box) {
        aboutQt = box->windowTitle();
        box->accept();
    });
    MenuAction("帮助(&H)", "关于 Qt(&Q)")->trigger();
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(aboutQt.contains(QStringLiteral("Qt"))) << aboutQt.toStdString();

    press(Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(WaitUntil([&] { return !window_->isVisible(); }));
}

// The engine is the fast one until the user chooses, the output in file 1's encoding; the
// choices hold for later starts.
TEST_F(MainWindowTest, EngineAndOutputEncodingChoicesAreRemembered) {
    EXPECT_EQ(window_->JobEngine(), MainWindow::Engine::kFast);
    EXPECT_TRUE(MenuAction("选项(&O)", "快速（内存散列表，默认）(&F)")->isChecked());
    EXPECT_EQ(window_->OutputEncoding(), std::nullopt);
    EXPECT_TRUE(MenuAction("选项(&O)", "与文件1相同(&1)")->isChecked());
    MenuAction("选项(&O)", "标准（逐行查询工作数据库，慢）(&S)")->trigger();
    MenuAction("选项(&O)", "UTF-16LE(&L)")->trigger();
    EXPECT_EQ(window_->JobEngine(), MainWindow::Engine::kStandard);
    EXPECT_EQ(window_->OutputEncoding(), runtime::TextEncoding::kUtf16Le);
    {
        TempFolder other;
        MainWindow later(other.Path().string());
        EXPECT_EQ(later.JobEngine(), MainWindow::Engine::kStandard);
        EXPECT_EQ(later.OutputEncoding(), runtime::TextEncoding::kUtf16Le);
        later.SetJobEngine(MainWindow::Engine::kFast);
        later.SetOutputEncoding(std::nullopt);
    }
    TempFolder third;
    const MainWindow third_window(third.Path().string());
    EXPECT_EQ(third_window.JobEngine(), MainWindow::Engine::kFast);
    EXPECT_EQ(third_window.OutputEncoding(), std::nullopt);
}

TEST_F(MainWindowTest, StartWithAnEmptyPathOnlyShowsAMessage) {
    ASSERT_TRUE(window_->OnMainWindowCreated());
    struct Case {
        dedup::JobKind kind;
        const char* path1;
        const char* path2;
        const char* message;
    };
    const Case cases[] = {
        {dedup::JobKind::kMerge, "", "", "请设置文件1路径！"},
        {dedup::JobKind::kMerge, "", "b.txt", "请设置文件1路径！"},
        {dedup::JobKind::kSubtract, "", "", "请设置文件路径！"},
        {dedup::JobKind::kSubtract, "a.txt", "", "请设置文件路径！"},
        {dedup::JobKind::kSubtract, "", "b.txt", "请设置文件路径！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path1) + "|" + c.path2);
        Field(1)->setText(QString::fromUtf8(c.path1));
        Field(2)->setText(QString::fromUtf8(c.path2));
        MessageSeen seen;
        ModalScript script;
        script.Then<QMessageBox>(Confirm(seen));
        StartButton(c.kind)->click();
        ASSERT_TRUE(WaitUntil([&] { return script.Done(); }));
        EXPECT_EQ(seen.text, QString::fromUtf8(c.message));
        EXPECT_EQ(seen.title, QStringLiteral("提示"));
        EXPECT_EQ(seen.icon, QMessageBox::Information);
        EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // Qt's own texts are Chinese too.
        EXPECT_EQ(seen.okText, QStringLiteral("确定"));
        EXPECT_FALSE(window_->JobRunning());
        EXPECT_TRUE(StartButtonsEnabled());
    }
}

// An empty field's dialog proposes the dialog's last name; a field with a path opens at it.
TEST_F(MainWindowTest, BrowsingFillsThePathAndTheDialogCarriesItsFileNameOver) {
    ASSERT_TRUE(window_->OnMainWindowCreated());
    const QString file1 = QString::fromStdString(folder_.File("一.txt"));
    WriteFile(folder_.File("一.txt"), "1\r\n");

    ModalScript script;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptSave;
    QFileDialog::FileMode fileMode = QFileDialog::AnyFile;
    QString openText;
    QString lookIn;
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        mode = dialog->acceptMode();
        fileMode = dialog->fileMode();
        openText = dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->text();
        lookIn = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"))->text();
        TypeFileName(dialog, file1);
        Accept(dialog);
    });
    Child<QPushButton>("按钮_浏览文件1")->click();
    ASSERT_TRUE(WaitUntil([&] { return script.Done(); }));
    EXPECT_EQ(mode, QFileDialog::AcceptOpen);
    EXPECT_EQ(fileMode, QFileDialog::ExistingFile);
    EXPECT_EQ(openText, QStringLiteral("打开(&O)"));
    EXPECT_EQ(lookIn, QStringLiteral("查找范围："));
    EXPECT_EQ(Field(1)->text(), file1);

    // Browsing for file 2 proposes the path chosen for file 1; cancelling leaves the field.
    QString proposed;
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        proposed = dialog->selectedFiles().value(0);
        dialog->reject();
    });
    Child<QPushButton>("按钮_浏览文件2")->click();
    ASSERT_TRUE(WaitUntil([&] { return script.Done(); }));
    EXPECT_EQ(proposed, file1);
    EXPECT_EQ(Field(2)->text(), QString());

    // A job's save dialog proposes its default name; cancelled, nothing runs and the next
    // browse dialog proposes that name.
    bool confirmsReplace = false;
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        mode = dialog->acceptMode();
        confirmsReplace = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        proposed = dialog->selectedFiles().value(0);
        dialog->reject();
    });
    StartButton(dedup::JobKind::kMerge)->click();
    EXPECT_TRUE(StartButtonsDisabled());
    ASSERT_TRUE(WaitUntil([&] { return script.Done() && !window_->JobRunning(); }));
    EXPECT_EQ(mode, QFileDialog::AcceptSave);
    EXPECT_TRUE(confirmsReplace);
    EXPECT_TRUE(proposed.endsWith(QStringLiteral("/去重复后的数据.txt"))) << proposed.toStdString();
    EXPECT_TRUE(StartButtonsEnabled());
    EXPECT_EQ(StartButton(dedup::JobKind::kMerge)->text(), QStringLiteral("去重复并保存"));

    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        proposed = dialog->selectedFiles().value(0);
        dialog->reject();
    });
    Child<QPushButton>("按钮_浏览文件2")->click();
    ASSERT_TRUE(WaitUntil([&] { return script.Done(); }));
    EXPECT_TRUE(proposed.endsWith(QStringLiteral("/去重复后的数据.txt"))) << proposed.toStdString();

    // A field that holds a path opens the dialog at its own file.
    Field(2)->setText(file1);
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        proposed = dialog->selectedFiles().value(0);
        dialog->reject();
    });
    Child<QPushButton>("按钮_浏览文件2")->click();
    ASSERT_TRUE(WaitUntil([&] { return script.Done(); }));
    EXPECT_EQ(proposed, file1);
}

TEST_F(MainWindowTest, SaveDialogRefusesAFolderThatDoesNotExist) {
    ASSERT_TRUE(window_->OnMainWindowCreated());
    WriteFile(folder_.File("1.txt"), "1\r\n");
    Field(1)->setText(QString::fromStdString(folder_.File("1.txt")));
    const QString missing = QString::fromStdString(folder_.File("没有"));
    ModalScript script;
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        TypeFileName(dialog, missing + QStringLiteral("/out.txt"));
        Accept(dialog);
    });
    MessageSeen seen;
    script.Then<QMessageBox>(Confirm(seen));
    bool stillOpen = false;
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        stillOpen = dialog->isVisible();
        dialog->reject();
    });
    StartButton(dedup::JobKind::kMerge)->click();
    ASSERT_TRUE(WaitUntil([&] { return script.Done() && !window_->JobRunning(); }));
    EXPECT_EQ(seen.title, QStringLiteral("提示"));
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.text, QStringLiteral("文件夹不存在：“%1”").arg(missing));
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(std::filesystem::exists(folder_.File("没有")));
    EXPECT_TRUE(StartButtonsEnabled());
}

// Both engines give the same bytes; the fast one leaves no work folder behind. The save dialog
// proposes the job's name in file 1's folder, and after the first save in the last output's.
TEST_F(MainWindowTest, JobsWriteTheirOutputAndReportTheEnd) {
    ASSERT_TRUE(window_->OnMainWindowCreated());
    std::filesystem::create_directory(folder_.Path() / "in");
    std::filesystem::create_directory(folder_.Path() / "out");
    WriteFile(folder_.File("in/1.txt"), "1\r\n2\r\n2\r\n3\r\n");
    WriteFile(folder_.File("in/2.txt"), "3\n4\n1\n5");
    struct Case {
        dedup::JobKind kind;
        MainWindow::Engine engine;
        const char* proposed;  // under the temporary folder
        bool outputExists;     // replacing it asks first
        const char* output;
        const char* counts;  // the line below the encodings
    };
    const Case cases[] = {
        {dedup::JobKind::kMerge, MainWindow::Engine::kStandard, "in/去重复后的数据.txt", false,
         "1\r\n2\r\n3\r\n4\r\n5\r\n", "读入 8 行，写出 5 行"},
        {dedup::JobKind::kSubtract, MainWindow::Engine::kStandard, "out/文件2去重复后的数据.txt",
         true, "4\r\n5\r\n", "读入 8 行，写出 2 行"},
        {dedup::JobKind::kMerge, MainWindow::Engine::kFast, "out/去重复后的数据.txt", true,
         "1\r\n2\r\n3\r\n4\r\n5\r\n", "读入 8 行，写出 5 行"},
        {dedup::JobKind::kSubtract, MainWindow::Engine::kFast, "out/文件2去重复后的数据.txt", true,
         "4\r\n5\r\n", "读入 8 行，写出 2 行"},
    };
    Field(1)->setText(QString::fromStdString(folder_.File("in/1.txt")));
    Field(2)->setText(QString::fromStdString(folder_.File("in/2.txt")));
    const std::string output = folder_.File("out/输出.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proposed);
        window_->SetJobEngine(c.engine);
        if (c.outputExists) {
            WriteFile(output, "old contents\r\n");
        } else {
            std::remove(output.c_str());
        }
        ModalScript script;
        QString proposed;
        bool disabledAtDialog = false;
        script.Then<QFileDialog>([&](QFileDialog* dialog) {
            proposed = dialog->selectedFiles().value(0);
            disabledAtDialog = StartButtonsDisabled();
            TypeFileName(dialog, QString::fromStdString(output));
            Accept(dialog);
        });
        bool askedToReplace = false;
        QString replacePrompt;
        if (c.outputExists) {
            script.Then<QMessageBox>([&](QMessageBox* box) {
                askedToReplace = true;
                replacePrompt = box->text() + "|" + box->button(QMessageBox::Yes)->text();
                box->button(QMessageBox::Yes)->click();
            });
        }
        MessageSeen seen;
        script.Then<QMessageBox>(Confirm(seen));
        StartButton(c.kind)->click();
        ASSERT_TRUE(WaitUntil([&] { return script.Done() && !window_->JobRunning(); }));

        EXPECT_EQ(proposed, QString::fromStdString(folder_.File(c.proposed)));
        EXPECT_TRUE(disabledAtDialog);
        EXPECT_EQ(askedToReplace, c.outputExists);
        if (c.outputExists) {
            EXPECT_EQ(replacePrompt, QStringLiteral("输出.txt 已存在。\n您想要替换它吗？|是(&Y)"));
        }
        EXPECT_EQ(seen.text, QStringLiteral("去重复完毕！"));
        // The bar is full under the end message of a job that succeeded.
        EXPECT_EQ(seen.barValue, 100);
        EXPECT_EQ(seen.status, QStringLiteral("文件1：ASCII　文件2：ASCII　输出：ASCII"));
        EXPECT_EQ(seen.counts, QString::fromUtf8(c.counts));
        EXPECT_EQ(seen.extraButton, QStringLiteral("打开所在文件夹"));
        EXPECT_EQ(seen.title, QStringLiteral("提示"));
        EXPECT_EQ(seen.icon, QMessageBox::Information);
        EXPECT_TRUE(seen.hasOwner);
        // Both start buttons stay disabled until the end message has been confirmed.
        EXPECT_FALSE(seen.startButtonsEnabled);
        EXPECT_EQ(seen.mergeCaption, QStringLiteral("去重复并保存"));
        EXPECT_TRUE(StartButtonsEnabled());

        EXPECT_EQ(ReadFile(output), c.output);
        EXPECT_EQ(Child<QLabel>("标签_进度")->text(),
                  QStringLiteral("文件1：ASCII　文件2：ASCII　输出：ASCII"));
        EXPECT_EQ(Child<QLabel>("标签_计数")->text(), QString::fromUtf8(c.counts));
        EXPECT_EQ(Child<QProgressBar>("进度条1")->value(), 100);
        // The standard engine's rows are gone with the job.
        EXPECT_EQ(window_->Work().Connection().GetRecordCount("kx"), 0);
        // Only the work database is left in the run folder: no work folder of the fast engine.
        for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
            EXPECT_FALSE(entry.path().filename().string().starts_with("zorvik-dedup-"))
                << entry.path();
        }
    }

    // Another path clears the last job's figures.
    Field(2)->setText(Field(2)->text() + QStringLiteral(" "));
    EXPECT_EQ(Child<QLabel>("标签_进度")->text(), QString());
    EXPECT_EQ(Child<QLabel>("标签_计数")->text(), QString());
    EXPECT_EQ(Child<QProgressBar>("进度条1")->text(), QString());
    Field(2)->setText(QString::fromStdString(folder_.File("in/2.txt")));

    // A job whose save dialog is cancelled leaves no figures of the last one behind.
    MessageSeen seen;
    ModalScript script;
    script.Then<QFileDialog>([](QFileDialog* dialog) {
        TypeFileName(dialog, QStringLiteral("x.txt"));
        Accept(dialog);
    });
    script.Then<QMessageBox>(Confirm(seen));
    StartButton(dedup::JobKind::kMerge)->click();
    ASSERT_TRUE(WaitUntil([&] { return script.Done() && !window_->JobRunning(); }));
    script.Then<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    StartButton(dedup::JobKind::kMerge)->click();
    ASSERT_TRUE(WaitUntil([&] { return script.Done() && !window_->JobRunning(); }));
    EXPECT_EQ(Child<QLabel>("标签_进度")->text(), QString());
    EXPECT_EQ(Child<QProgressBar>("进度条1")->text(), QString());
}

// A text that a NUL ended early says so first, above the encodings; an input left mostly unread
// turns the end message into a warning that names it.
TEST_F(MainWindowTest, TextEndedEarlyIsToldOnTheProgressLine) {
    ASSERT_TRUE(window_->OnMainWindowCreated());
    const std::string input = folder_.File("1.txt");
    Field(1)->setText(QString::fromStdString(input));
    Field(2)->setText(QString());
    const struct {
        std::string bytes;
        QString notice;
        QString end;
        QMessageBox::Icon icon;
    } cases[] = {
        {std::string("1\n2\0t\n", 6),
         QStringLiteral("文件1在第 2 行后遇到 NUL（或 Ctrl-Z），其后 2 字节未读"),
         QStringLiteral("去重复完毕！"), QMessageBox::Information},
        {std::string("1\n2\0tail\n", 9),
         QStringLiteral("文件1在第 2 行后遇到 NUL（或 Ctrl-Z），其后 5 字节未读"),
         QStringLiteral("去重复完毕，但文件1“%1”大半未读，可能不是文本或编码不符："
                        "文件1在第 2 行后遇到 NUL（或 Ctrl-Z），其后 5 字节未读")
             .arg(QString::fromStdString(input)),
         QMessageBox::Warning},
    };
    for (const auto& c : cases) {
        WriteFile(input, c.bytes);
        const std::string output = folder_.File("out" + std::to_string(&c - cases) + ".txt");
        MessageSeen seen;
        ModalScript script;
        script.Then<QFileDialog>([&](QFileDialog* dialog) {
            TypeFileName(dialog, QString::fromStdString(output));
            Accept(dialog);
        });
        script.Then<QMessageBox>(Confirm(seen));
        StartButton(dedup::JobKind::kMerge)->click();
        ASSERT_TRUE(WaitUntil([&] { return script.Done() && !window_->JobRunning(); }));
        EXPECT_EQ(seen.text, c.end);
        EXPECT_EQ(seen.icon, c.icon);
        EXPECT_EQ(seen.title, QStringLiteral("提示"));
        EXPECT_EQ(ReadFile(output), "1\r\n2\r\n");
        EXPECT_EQ(Child<QLabel>("标签_进度")->text(), c.notice + "\n文件1：ASCII　输出：ASCII");
        EXPECT_EQ(Child<QLabel>("标签_计数")->text(), QStringLiteral("读入 2 行，写出 2 行"));
    }
}

// A large input on the standard engine gets a word on the fast one as the job starts; not on
// the fast engine, nor on small inputs.
TEST_F(MainWindowTest, LargeInputsOnTheStandardEngineGetAWordOnTheFastEngine) {
    ASSERT_TRUE(window_->OnMainWindowCreated());
    // Large on disk, quick to read: the input text ends at its first NUL byte.
    const std::string large = folder_.File("large.txt");
    WriteFile(large, "1\r\n");
    std::filesystem::resize_file(large, MainWindow::kFastEngineHintBytes + 1);
    WriteFile(folder_.File("small.txt"), "1\r\n");
    struct Case {
        const char* input;
        MainWindow::Engine engine;
        bool hint;
    };
    const Case cases[] = {
        {"large.txt", MainWindow::Engine::kStandard, true},
        {"large.txt", MainWindow::Engine::kFast, false},
        {"small.txt", MainWindow::Engine::kStandard, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + (c.hint ? " hint" : ""));
        window_->SetJobEngine(c.engine);
        Field(1)->setText(QString::fromStdString(folder_.File(c.input)));
        std::filesystem::remove(folder_.File("out.txt"));
        ModalScript script;
        script.Then<QFileDialog>([&](QFileDialog* dialog) {
            TypeFileName(dialog, QString::fromStdString(folder_.File("out.txt")));
            Accept(dialog);
        });
        bool hintSeen = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            hintSeen =
                hintSeen ||
                Child<QLabel>("标签_提示")->text().contains(QStringLiteral("快速引擎结果相同"));
        });
        watch.start(1);
        MessageSeen seen;
        script.Then<QMessageBox>(Confirm(seen));
        StartButton(dedup::JobKind::kMerge)->click();
        ASSERT_TRUE(WaitUntil([&] { return script.Done() && !window_->JobRunning(); }));
        EXPECT_EQ(hintSeen, c.hint);
        EXPECT_EQ(ReadFile(folder_.File("out.txt")), "1\r\n");
        // The word stays for the whole job, on a line of its own beside the figures.
        EXPECT_EQ(!Child<QLabel>("标签_提示")->isHidden(), c.hint);
        EXPECT_EQ(Child<QLabel>("标签_计数")->text(), QStringLiteral("读入 1 行，写出 1 行"));
    }
    window_->SetJobEngine(MainWindow::Engine::kFast);
}

// An input that cannot be read is reported before the save dialog, in the job's words; nothing
// runs. A job that fails once running ends with its message and frees the buttons; the progress
// line shows the failure under the message already, never a full bar.
TEST_F(MainWindowTest, InputsAreCheckedFirstAndAFailedJobEndsWithItsMessage) {
    ASSERT_TRUE(window_->OnMainWindowCreated());
    WriteFile(folder_.File("1.txt"), "1\r\n2\r\n");
    struct Case {
        dedup::JobKind kind;
        const char* file1;
        const char* file2;
        const char* messageStart;
    };
    const Case cases[] = {
        {dedup::JobKind::kMerge, "不存在.txt", "", "无法打开文件1："},
        {dedup::JobKind::kSubtract, "1.txt", "不存在.txt", "无法打开文件2："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file2);
        Field(1)->setText(QString::fromStdString(folder_.File(c.file1)));
        Field(2)->setText(*c.file2 == '\0' ? QString()
                                           : QString::fromStdString(folder_.File(c.file2)));
        ModalScript script;
        MessageSeen seen;
        script.Then<QMessageBox>(Confirm(seen));
        StartButton(c.kind)->click();
        ASSERT_TRUE(WaitUntil([&] { return script.Done() && !window_->JobRunning(); }));
        EXPECT_EQ(seen.title, QStringLiteral("提示"));
        EXPECT_EQ(seen.icon, QMessageBox::Warning);
        EXPECT_TRUE(seen.text.startsWith(QString::fromUtf8(c.messageStart)))
            << seen.text.toStdString();
        EXPECT_TRUE(StartButtonsEnabled());
    }
    Field(2)->clear();

    // A read-only output is refused once the job runs (also for root).
    const std::string output = folder_.File("只读.txt");
    WriteFile(output, "old\r\n");
    std::filesystem::permissions(output, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::group_read |
                                             std::filesystem::perms::others_read);
    ModalScript script;
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        TypeFileName(dialog, QString::fromStdString(output));
        Accept(dialog);
    });
    script.Then<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    MessageSeen seen;
    script.Then<QMessageBox>(Confirm(seen));
    StartButton(dedup::JobKind::kMerge)->click();
    ASSERT_TRUE(WaitUntil([&] { return script.Done() && !window_->JobRunning(); }));
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_FALSE(seen.text.isEmpty());
    EXPECT_EQ(seen.barValue, 0);
    EXPECT_EQ(seen.counts, QStringLiteral("未完成"));
    EXPECT_FALSE(seen.startButtonsEnabled);
    EXPECT_TRUE(StartButtonsEnabled());
    EXPECT_EQ(StartButton(dedup::JobKind::kMerge)->text(), QStringLiteral("去重复并保存"));
    EXPECT_EQ(Child<QLabel>("标签_计数")->text(), QStringLiteral("未完成"));
    EXPECT_EQ(Child<QProgressBar>("进度条1")->value(), 0);
    EXPECT_EQ(ReadFile(output), "old\r\n");
}

// The fast engine's work folder goes into the run directory: when it cannot be made, the window
// says what the command line says for its temporary folder.
TEST_F(MainWindowTest, WorkFolderFailureIsToldAsACommandLineTemporaryFolderFailure) {
    ASSERT_TRUE(window_->OnMainWindowCreated());
    TempFolder files;
    WriteFile(files.File("1.txt"), "1\r\n");
    Field(1)->setText(QString::fromStdString(files.File("1.txt")));
    // The run directory goes away under the running window (its work database stays open).
    const std::filesystem::path moved = folder_.Path().string() + "-moved";
    std::filesystem::rename(folder_.Path(), moved);
    // The folder is made before the save dialog would come up.
    ModalScript script;
    MessageSeen seen;
    script.Then<QMessageBox>(Confirm(seen));
    StartButton(dedup::JobKind::kMerge)->click();
    const bool ended = WaitUntil([&] { return script.Done() && !window_->JobRunning(); });
    std::filesystem::rename(moved, folder_.Path());
    ASSERT_TRUE(ended);
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    EXPECT_EQ(seen.text, QString::fromStdString("无法创建临时文件夹：“" + folder_.Path().string() +
                                                "”（没有这个文件或文件夹）"));
    EXPECT_EQ(Child<QLabel>("标签_计数")->text(), QStringLiteral("未完成"));
    EXPECT_TRUE(StartButtonsEnabled());
}

// A job long enough to be watched while it runs.
class MainWindowLongJobTest : public MainWindowTest {
  protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        std::ostringstream lines;
        for (int i = 0; i < 200000; ++i) {
            lines << i << "\r\n";
        }
        WriteFile(folder_.File("big.txt"), lines.str());
        output_ = folder_.File("out.txt");
    }

    // Starts the merge job and returns once it is past its save dialog and working.
    void StartAndWaitUntilBusy() {
        ASSERT_TRUE(window_->OnMainWindowCreated());
        Field(1)->setText(QString::fromStdString(folder_.File("big.txt")));
        script_.Then<QFileDialog>([&](QFileDialog* dialog) {
            TypeFileName(dialog, QString::fromStdString(output_));
            Accept(dialog);
        });
        // As a user presses it: the button has the focus.
        StartButton(dedup::JobKind::kMerge)->setFocus();
        StartButton(dedup::JobKind::kMerge)->click();
        ASSERT_TRUE(WaitUntil([&] {
            return StartButton(dedup::JobKind::kMerge)->text() ==
                   QStringLiteral("正在去重复中。。。");
        }));
        EXPECT_TRUE(StartButtonsDisabled());
        EXPECT_TRUE(window_->JobRunning());
        // The busy caption is longer than the idle one and still shows whole.
        EXPECT_TRUE(CaptionFits(StartButton(dedup::JobKind::kMerge)));
    }

    std::string output_;
    // No end message is expected: any message box fails the test.
    ModalScript script_;
};

// Closing during a job asks first; 否 (the default) keeps the job, 是 stops it and closes.
TEST_F(MainWindowLongJobTest, ClosingTheWindowAsksThenStopsTheJobAndWaitsForIt) {
    window_->show();
    ASSERT_NO_FATAL_FAILURE(StartAndWaitUntilBusy());

    for (QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        QString question;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QMessageBox::StandardButtons buttons;
        script_.Then<QMessageBox>([&](QMessageBox* box) {
            question = box->text();
            buttons = box->standardButtons();
            defaultButton = box->standardButton(box->defaultButton());
            box->button(answer)->click();
        });
        EXPECT_FALSE(window_->close());
        ASSERT_TRUE(WaitUntil([&] { return script_.Done(); }));
        EXPECT_EQ(question, QStringLiteral("正在去重复，确定要退出吗？"));
        EXPECT_EQ(buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(defaultButton, QMessageBox::No);
        EXPECT_TRUE(window_->isVisible());
        if (answer == QMessageBox::No) {
            EXPECT_TRUE(window_->JobRunning());
        }
    }
    ASSERT_TRUE(WaitUntil([&] { return !window_->JobRunning(); }));
    EXPECT_FALSE(window_->isVisible());
    EXPECT_FALSE(std::filesystem::exists(output_));
    EXPECT_EQ(Child<QLabel>("标签_计数")->text(), QStringLiteral("已停止"));
}

// From the click until the job ends, the paths cannot change: typing, browsing, the menu and
// drops are refused; paths handed over by a second start are filled in when the job ends.
// 停止 (Esc) stops the job; its output goes, the button gets its caption and the focus back, and
// the paths are free again.
TEST_F(MainWindowLongJobTest, PathsAreLockedWhileTheJobRunsAndEscStopsIt) {
    window_->show();
    ASSERT_NO_FATAL_FAILURE(StartAndWaitUntilBusy());
    const QString path = Field(1)->text();
    EXPECT_TRUE(Field(1)->isReadOnly());
    EXPECT_TRUE(Field(2)->isReadOnly());
    EXPECT_FALSE(Child<QPushButton>("按钮_浏览文件1")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>("按钮_浏览文件2")->isEnabled());
    EXPECT_FALSE(MenuAction("文件(&F)", "选择文件1(&1)…")->isEnabled());
    EXPECT_FALSE(MenuAction("任务(&T)", "合并去重复(&M)…")->isEnabled());
    EXPECT_FALSE(MenuAction("任务(&T)", "统计次数(&C)…")->isEnabled());
    EXPECT_FALSE(MenuAction("文件(&F)", "合并多个文件(&M)…")->isEnabled());
    EXPECT_TRUE(MenuAction("任务(&T)", "停止(&S)")->isEnabled());

    QKeyEvent typed(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(Field(1), &typed);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder_.File("other.txt")))});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Field(1), &drop);
    EXPECT_FALSE(window_->OpenPaths({QStringLiteral("/elsewhere.txt")}));
    EXPECT_EQ(Field(1)->text(), path);

    MenuAction("任务(&T)", "停止(&S)")->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !window_->JobRunning(); }));
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(script_.Done());
    EXPECT_FALSE(std::filesystem::exists(output_));
    EXPECT_EQ(Child<QLabel>("标签_计数")->text(), QStringLiteral("已停止"));
    EXPECT_EQ(StartButton(dedup::JobKind::kMerge)->text(), QStringLiteral("去重复并保存"));
    EXPECT_EQ(window_->focusWidget(), StartButton(dedup::JobKind::kMerge));
    EXPECT_EQ(Field(1)->text(), QStringLiteral("/elsewhere.txt"));
    EXPECT_FALSE(Field(1)->isReadOnly());
    EXPECT_TRUE(Child<QPushButton>("按钮_浏览文件1")->isEnabled());
    EXPECT_FALSE(MenuAction("任务(&T)", "停止(&S)")->isEnabled());
    EXPECT_TRUE(window_->OpenPaths({QStringLiteral("/a.txt"), QStringLiteral("/b.txt")}));
    EXPECT_EQ(Field(1)->text(), QStringLiteral("/a.txt"));
    EXPECT_EQ(Field(2)->text(), QStringLiteral("/b.txt"));
}

TEST_F(MainWindowLongJobTest, DestroyingTheWindowStopsTheJobFirst) {
    ASSERT_NO_FATAL_FAILURE(StartAndWaitUntilBusy());
    window_.reset();
    EXPECT_FALSE(std::filesystem::exists(output_));
}

TEST_F(MainWindowTest, DroppingOneLocalFileFillsThePathField) {
    QLineEdit* field = Field(2);
    const QString path = QString::fromStdString(folder_.File("拖放.txt"));
    struct Case {
        QList<QUrl> urls;
        bool accepted;
    };
    const Case cases[] = {
        {{QUrl::fromLocalFile(path)}, true},
        {{QUrl(QStringLiteral("https://zorvik.example/a.txt"))}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.urls.front().toString().toStdString());
        field->setText(QStringLiteral("before"));
        QMimeData data;
        data.setUrls(c.urls);
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(field, &drop);
        EXPECT_EQ(field->text(), c.accepted ? path : QStringLiteral("before"));
    }
}

// One local file dropped on a widget.
void DropFile(QWidget* target, const std::string& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

// The items of 最近使用, each as "section|caption|+" ("-" when disabled), and "|path" for a file.
std::vector<std::string> RecentItems(const MainWindow& window) {
    auto* menu = window.findChild<QMenu*>(QStringLiteral("最近使用"));
    EXPECT_NE(menu, nullptr);
    QStringList items;
    QString section;
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            section = action->text();
            continue;
        }
        QString item = QStringLiteral("%1|%2|%3")
                           .arg(section, action->text(), action->isEnabled() ? "+" : "-");
        if (!action->data().toString().isEmpty()) {
            item += QStringLiteral("|") + action->toolTip();
        }
        items << item;
    }
    std::vector<std::string> strings;
    for (const QString& item : items) {
        strings.push_back(item.toStdString());
    }
    return strings;
}

// The file item `row` (from 0) under `section`, or the item captioned `section`.
QAction* RecentAction(const MainWindow& window, const QString& section, int row = 0) {
    auto* menu = window.findChild<QMenu*>(QStringLiteral("最近使用"));
    QString at;
    int seen = 0;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            at = action->text();
        } else if (action->text() == section || (at == section && seen++ == row)) {
            return action;
        }
    }
    ADD_FAILURE() << "no item " << row << " under " << section.toStdString();
    return nullptr;
}

// 最近使用 holds the last ten files of each field, newest first and each once, picked in the
// dialog, dropped or typed for a job, and for later starts too. An item fills its field; one
// whose file is gone is told and dropped; the list clears.
TEST_F(MainWindowTest, RecentFilesAreKeptPerFieldAndFillTheirField) {
    ASSERT_TRUE(window_->OnMainWindowCreated());
    // The settings are the whole test run's: other tests' jobs are in the lists.
    RecentAction(*window_, QStringLiteral("清除最近使用(&C)"))->trigger();
    const std::vector<std::string> none{"|（无）|-", "|清除最近使用(&C)|-"};
    EXPECT_EQ(RecentItems(*window_), none);

    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i) {
        files.push_back(folder_.File("最近" + std::to_string(i) + "&.txt"));
        WriteFile(files.back(), std::to_string(i) + "\r\n");
    }
    for (const std::string& file : files) {
        DropFile(Field(2), file);
    }

    DropFile(Field(2), files[3]);
    // Typed paths count once a job starts on them.
    Field(1)->setText(QString::fromStdString(files[0]));
    ModalScript script;
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        TypeFileName(dialog, QString::fromStdString(folder_.File("out.txt")));
        Accept(dialog);
    });
    MessageSeen seen;
    script.Then<QMessageBox>(Confirm(seen));
    StartButton(dedup::JobKind::kMerge)->click();
    ASSERT_TRUE(WaitUntil([&] { return script.Done() && !window_->JobRunning(); }));

    const auto item = [&](const char* section, int number, int file) {
        const QString path = QString::fromStdString(files[static_cast<std::size_t>(file)]);
        QString caption = path;
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        return QStringLiteral("%1|&%2 %3|+|%4")
            .arg(section)
            .arg(number % 10)
            .arg(caption, path)
            .toStdString();
    };
    std::vector<std::string> expected{item("文件1", 1, 0)};
    const int field2[] = {3, 11, 10, 9, 8, 7, 6, 5, 4, 2};
    for (int i = 0; i < 10; ++i) {
        expected.push_back(item("文件2", i + 1, field2[i]));
    }
    expected.push_back("|清除最近使用(&C)|+");
    EXPECT_EQ(RecentItems(*window_), expected);
    {
        TempFolder other;
        const MainWindow later(other.Path().string());
        EXPECT_EQ(RecentItems(later), expected);
    }

    Field(1)->clear();
    RecentAction(*window_, QStringLiteral("文件1"), 0)->trigger();
    EXPECT_EQ(Field(1)->text(), QString::fromStdString(files[0]));
    RecentAction(*window_, QStringLiteral("文件2"), 4)->trigger();
    EXPECT_EQ(Field(2)->text(), QString::fromStdString(files[8]));
    EXPECT_EQ(RecentItems(*window_).at(1), item("文件2", 1, 8));

    std::filesystem::remove(files[11]);
    Field(2)->setText(QStringLiteral("before"));
    script.Then<QMessageBox>(Confirm(seen));
    RecentAction(*window_, QStringLiteral("文件2"), 2)->trigger();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(seen.text, QStringLiteral("文件“%1”已不存在，已从最近使用中去掉。")
                             .arg(QString::fromStdString(files[11])));
    EXPECT_EQ(Field(2)->text(), QStringLiteral("before"));
    EXPECT_EQ(RecentItems(*window_).size(), 11);

    RecentAction(*window_, QStringLiteral("清除最近使用(&C)"))->trigger();
    EXPECT_EQ(RecentItems(*window_), none);
    const TempFolder other;
    const MainWindow later(other.Path().string());
    EXPECT_EQ(RecentItems(later), none);
}

TEST_F(MainWindowTest, PendingEventHookServesOnlyTheGuiThread) {
    bool served = false;
    QTimer::singleShot(0, window_.get(), [&] { served = true; });
    std::thread other([] { runtime::ProcessPendingEvents(); });
    other.join();
    EXPECT_FALSE(served);
    runtime::ProcessPendingEvents();
    EXPECT_TRUE(served);
}

// Start-up failures: the message has no owner and the caller ends the process.
class StartupFailureTest : public ::testing::Test {
  protected:
    // Builds a window on `runDirectory`; returns the message it showed.
    MessageSeen CreateAndFail(const std::string& runDirectory) {
        MessageSeen seen;
        {
            MainWindow window(runDirectory);
            ModalScript script;
            script.Then<QMessageBox>([&](QMessageBox* box) {
                seen.text = box->text();
                seen.informativeText = box->informativeText();
                seen.title = box->windowTitle();
                seen.icon = box->icon();
                seen.buttons = box->standardButtons();
                seen.hasOwner = box->parentWidget() != nullptr;
                box->button(QMessageBox::Ok)->click();
            });
            EXPECT_FALSE(window.OnMainWindowCreated());
            EXPECT_TRUE(script.Done());
        }
        return seen;
    }

    static void ExpectStartupMessage(const MessageSeen& seen, const char* text) {
        EXPECT_EQ(seen.text, QString::fromUtf8(text));
        EXPECT_EQ(seen.title, QStringLiteral("提示"));
        EXPECT_EQ(seen.icon, QMessageBox::Information);
        EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_FALSE(seen.hasOwner);
    }
};

TEST_F(StartupFailureTest, SecondCopyInTheSameFolderEndsWithAMessage) {
    TempFolder folder;
    MainWindow first(folder.Path().string());
    ASSERT_TRUE(first.OnMainWindowCreated());

    ExpectStartupMessage(CreateAndFail(folder.Path().string()), "抱歉！主数据库连接失败！");
    // The first copy's work database is still there and still its own.
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "vex.db"));
    EXPECT_TRUE(first.Work().Connection().TableExists("kx"));
}

TEST_F(StartupFailureTest, UnusableRunDirectoryEndsWithAMessageNamingTheFileAndWhy) {
    TempFolder folder;
    const std::string missing = (folder.Path() / "missing").string();
    const MessageSeen seen = CreateAndFail(missing);
    ExpectStartupMessage(seen, "数据库链接失败");
    EXPECT_EQ(seen.informativeText,
              QString::fromStdString("“" + missing + "/vex.db”（没有这个文件或文件夹）"));
}

TEST_F(StartupFailureTest, RunDirectoryNamedOutsideGbkStarts) {
    TempFolder folder;
    const std::filesystem::path odd = folder.Path() / "\xF0\x9F\x98\x80\xFF";
    std::filesystem::create_directory(odd);
    MainWindow window(odd.string());
    ASSERT_TRUE(window.OnMainWindowCreated());
    EXPECT_TRUE(window.Work().Connection().TableExists("kx"));
    EXPECT_TRUE(std::filesystem::exists(odd / "vex.db"));
}

TEST_F(StartupFailureTest, StartLeavesAnEmptyWorkDatabaseInTheRunDirectory) {
    TempFolder folder;
    WriteFile(folder.File("vex.db"), "an old file that is no database");
    MainWindow window(folder.Path().string());
    ASSERT_TRUE(window.OnMainWindowCreated());
    EXPECT_EQ(window.Work().Connection().GetRecordCount("kx"), 0);
}

// The same words in UTF-8 and in GBK.
struct Words {
    const char* name;
    std::string apple, banana, pear, item, blank, wide;
};
const Words kUtf8Words{"UTF-8", "苹果", "香蕉", "梨", "条目", "　", "ＡＢＣ"};
const Words kGbkWords{
    "GBK",      "\xC6\xBB\xB9\xFB",        "\xCF\xE3\xBD\xB6", "\xC0\xE6", "\xCC\xF5\xC4\xBF",
    "\xA1\xA1", "\xA3\xC1\xA3\xC2\xA3\xC3"};

// Three inputs with repeats inside and across them, integers written two ways, blank lines,
// full-width blanks, a word in full width and in ASCII, and both line ends; files 1 and 2 hold
// 1,110 lines together.
void WriteInputs(const Words& w, const TempFolder& folder) {
    std::string a =
        w.apple + "\r\n007\r\n" + w.banana + "\n" + w.blank + w.apple + w.blank + "\r\n7\r\n";
    for (int i = 0; i < 600; ++i) {
        a += w.item + std::to_string(i % 450) + "\r\n";
    }
    std::string b = w.pear + "\r\n 7\n" + w.banana + "\r\n" + w.wide + "\r\nabc\r\n";
    for (int i = 0; i < 500; ++i) {
        b += w.item + std::to_string(i * 3 % 700) + "\n";
    }
    WriteFile(folder.File("a.txt"), a);
    WriteFile(folder.File("b.txt"), b);
    WriteFile(folder.File("c.txt"), w.pear + "\r\n12\r\n" + w.blank + " \r\n" + w.apple);
}

// Lines written: line ends in the output's bytes.
std::string WrittenLines(const std::string& bytes) {
    const bool utf16 = bytes.starts_with("\xFF\xFE");
    const std::string end = utf16 ? std::string("\r\0\n\0", 4) : std::string("\r\n");
    std::size_t lines = 0;
    for (std::size_t at = bytes.find(end); at != std::string::npos;
         at = bytes.find(end, at + end.size())) {
        ++lines;
    }
    return QLocale(QLocale::English).toString(static_cast<qulonglong>(lines)).toStdString();
}

// Each job of the form and of the menu, on UTF-8 and on GBK inputs, writes the bytes the command
// line writes; the repeated job asks its least count (2 at first, then the last one given).
TEST_F(MainWindowTest, EveryJobWritesWhatTheCommandLineWrites) {
    ASSERT_TRUE(window_->OnMainWindowCreated());
    struct Case {
        const char* item;  // in 任务; nullptr: the form's button of `kind`
        dedup::JobKind kind;
        std::vector<std::string> cli;
        int atLeast;  // typed into the repeated job's dialog
        std::optional<runtime::TextEncoding> encoding;
        bool fold = false;
    };
    const Case cases[] = {
        {nullptr, dedup::JobKind::kMerge, {"merge", "a.txt", "b.txt"}, 0, std::nullopt},
        {nullptr, dedup::JobKind::kSubtract, {"subtract", "a.txt", "b.txt"}, 0, std::nullopt},
        {"统计次数(&C)…", dedup::JobKind::kCount, {"count", "a.txt", "b.txt"}, 0, std::nullopt},
        {"只留重复行(&R)…",
         dedup::JobKind::kRepeated,
         {"repeated", "a.txt", "b.txt", "--at-least", "3"},
         3,
         std::nullopt},
        {"只留不重复行(&U)…",
         dedup::JobKind::kUnique,
         {"unique", "a.txt", "b.txt"},
         0,
         std::nullopt},
        {"两文件共有(&B)…", dedup::JobKind::kCommon, {"common", "a.txt", "b.txt"}, 0, std::nullopt},
        {nullptr,
         dedup::JobKind::kMerge,
         {"merge", "a.txt", "b.txt", "--output-encoding", "utf-16le"},
         0,
         runtime::TextEncoding::kUtf16Le},
        {nullptr,
         dedup::JobKind::kMerge,
         {"merge", "a.txt", "b.txt", "--fold"},
         0,
         std::nullopt,
         true},
    };
    int askedFor = 0;
    for (const Words& words : {kUtf8Words, kGbkWords}) {
        TempFolder files;
        WriteInputs(words, files);
        Field(1)->setText(QString::fromStdString(files.File("a.txt")));
        Field(2)->setText(QString::fromStdString(files.File("b.txt")));
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(words.name) + " " + c.cli.front());
            window_->SetOutputEncoding(c.encoding);
            window_->SetFold(c.fold);
            const std::string output = files.File("窗口.txt");
            std::filesystem::remove(output);
            ModalScript script;
            int proposedAtLeast = 0;
            if (c.atLeast != 0) {
                script.Then<QInputDialog>([&](QInputDialog* dialog) {
                    proposedAtLeast = dialog->intValue();
                    dialog->setIntValue(c.atLeast);
                    dialog->accept();
                });
            }
            script.Then<QFileDialog>([&](QFileDialog* dialog) {
                TypeFileName(dialog, QString::fromStdString(output));
                Accept(dialog);
            });
            MessageSeen seen;
            script.Then<QMessageBox>(Confirm(seen));
            if (c.item == nullptr) {
                StartButton(c.kind)->click();
            } else {
                MenuAction("任务(&T)", c.item)->trigger();
            }
            ASSERT_TRUE(WaitUntil([&] { return script.Done() && !window_->JobRunning(); }));
            if (c.atLeast != 0) {
                EXPECT_EQ(proposedAtLeast, askedFor == 0 ? 2 : c.atLeast);
                ++askedFor;
            }
            EXPECT_EQ(seen.text, QStringLiteral("去重复完毕！"));

            std::vector<std::string> arguments = c.cli;
            const std::string expected = files.File("命令行.txt");
            arguments.insert(arguments.end(), {"-o", expected});
            for (std::string& argument : arguments) {
                if (argument.ends_with(".txt") && argument != expected) {
                    argument = files.File(argument);
                }
            }
            ASSERT_EQ(RunCli(arguments), 0);
            const std::string written = ReadFile(output);
            EXPECT_EQ(written, ReadFile(expected));
            EXPECT_EQ(seen.counts.toStdString(),
                      "读入 1,110 行，写出 " + WrittenLines(written) + " 行");
            EXPECT_TRUE(seen.status.startsWith(
                QStringLiteral("文件1：%1").arg(QString::fromUtf8(words.name))))
                << seen.status.toStdString();
        }
    }
    window_->SetOutputEncoding(std::nullopt);
    window_->SetFold(false);

    // Cancelling the least count runs nothing.
    WriteInputs(kUtf8Words, folder_);
    Field(1)->setText(QString::fromStdString(folder_.File("a.txt")));
    Field(2)->clear();
    ModalScript script;
    script.Then<QInputDialog>([](QInputDialog* dialog) { dialog->reject(); });
    MenuAction("任务(&T)", "只留重复行(&R)…")->trigger();
    ASSERT_TRUE(WaitUntil([&] { return script.Done(); }));
    EXPECT_FALSE(window_->JobRunning());
    EXPECT_TRUE(StartButtonsEnabled());
}

// A job over many files: picked in the file dialog (or dropped on the window), put in order and
// given its kind in the list dialog; it writes what the command line writes over the same files
// in that order.
TEST_F(MainWindowTest, JobOverManyFilesWritesWhatTheCommandLineWrites) {
    ASSERT_TRUE(window_->OnMainWindowCreated());
    for (const Words& words : {kUtf8Words, kGbkWords}) {
        SCOPED_TRACE(words.name);
        TempFolder files;
        WriteInputs(words, files);
        const QString folder = QString::fromStdString(files.Path().string());
        const std::string output = files.File("窗口.txt");

        // From the menu: a, b, c chosen; c moved to the top; merged.
        ModalScript script;
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        script.Then<QFileDialog>([&](QFileDialog* dialog) {
            mode = dialog->fileMode();
            dialog->setDirectory(folder);
            TypeFileName(dialog, QStringLiteral("\"a.txt\" \"b.txt\" \"c.txt\""));
            Accept(dialog);
        });
        QStringList listed;
        script.Then<QDialog>([&](QDialog* dialog) {
            auto* list = dialog->findChild<QListWidget*>(QStringLiteral("文件列表"));
            for (int row = 0; row < list->count(); ++row) {
                listed << QFileInfo(list->item(row)->text()).fileName();
            }
            list->setCurrentRow(2);
            dialog->findChild<QPushButton*>(QStringLiteral("上移"))->click();
            dialog->findChild<QPushButton*>(QStringLiteral("上移"))->click();
            dialog->findChild<QComboBox*>(QStringLiteral("任务"))->setCurrentIndex(0);
            dialog->findChild<QPushButton*>(QStringLiteral("开始"))->click();
        });
        script.Then<QFileDialog>([&](QFileDialog* dialog) {
            TypeFileName(dialog, QString::fromStdString(output));
            Accept(dialog);
        });
        MessageSeen seen;
        script.Then<QMessageBox>(Confirm(seen));
        MenuAction("文件(&F)", "合并多个文件(&M)…")->trigger();
        ASSERT_TRUE(WaitUntil([&] { return script.Done() && !window_->JobRunning(); }));
        EXPECT_EQ(mode, QFileDialog::ExistingFiles);
        EXPECT_EQ(listed, (QStringList{"a.txt", "b.txt", "c.txt"}));
        EXPECT_EQ(seen.text, QStringLiteral("去重复完毕！"));
        ASSERT_EQ(RunCli({"merge", files.File("c.txt"), files.File("a.txt"), files.File("b.txt"),
                          "-o", files.File("命令行.txt")}),
                  0);
        EXPECT_EQ(ReadFile(output), ReadFile(files.File("命令行.txt")));

        // Dropped on the window: a and c, counted.
        std::filesystem::remove(output);
        script.Then<QDialog>([&](QDialog* dialog) {
            dialog->findChild<QComboBox*>(QStringLiteral("任务"))->setCurrentIndex(1);
            dialog->findChild<QPushButton*>(QStringLiteral("开始"))->click();
        });
        script.Then<QFileDialog>([&](QFileDialog* dialog) {
            TypeFileName(dialog, QString::fromStdString(output));
            Accept(dialog);
        });
        script.Then<QMessageBox>(Confirm(seen));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(files.File("a.txt"))),
                      QUrl::fromLocalFile(QString::fromStdString(files.File("c.txt")))});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window_.get(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window_.get(), &drop);
        ASSERT_TRUE(WaitUntil([&] { return script.Done() && !window_->JobRunning(); }));
        ASSERT_EQ(RunCli({"count", files.File("a.txt"), files.File("c.txt"), "-o",
                          files.File("命令行.txt")}),
                  0);
        EXPECT_FALSE(ReadFile(output).empty());
        EXPECT_EQ(ReadFile(output), ReadFile(files.File("命令行.txt")));
    }
}

// The rows of the batch's table, "file|encoding|read|written" each, file by its name.
std::vector<std::string> BatchRows(const QDialog* dialog) {
    auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("结果表"));
    std::vector<std::string> rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells{table->item(row, 0)->text()};
        for (int column = 1; column < table->columnCount(); ++column) {
            const QTableWidgetItem* cell = table->item(row, column);
            // A failure spans both counts.
            if (table->columnSpan(row, column) > 1) {
                cells << cell->text();
                break;
            }
            cells << (cell == nullptr ? QString() : cell->text());
        }
        rows.push_back(cells.join(QLatin1Char('|')).toStdString());
    }
    return rows;
}

QPushButton* DialogButton(const QDialog* dialog, const char* name) {
    auto* button = dialog->findChild<QPushButton*>(QString::fromUtf8(name));
    EXPECT_NE(button, nullptr) << name;
    return button;
}

// 逐个文件去重复 runs each checked file as a job of its own. A folder's text files are listed,
// all checked; the three left checked are de-duplicated beside themselves as the command line
// does it, and the table tells each file's encoding and counts. In place, after a warning, a
// count replaces each file, and a file gone since it was listed fails alone. A stop ends the
// batch: the file under way leaves no output, the one finished stays, the rest are not run.
TEST_F(MainWindowTest, BatchRunsEachFileAsAJobOfItsOwn) {
    ASSERT_TRUE(window_->OnMainWindowCreated());
    const TempFolder files;
    WriteInputs(kUtf8Words, files);
    WriteFile(files.File("d.txt"), "d\r\n");
    WriteFile(files.File("notes.md"), "not listed\r\n");
    const QString folder = QString::fromStdString(files.Path().string());
    std::map<std::string, std::string> merged;
    for (const char* name : {"a", "b", "c"}) {
        const std::string expected = files.File(std::string(name) + ".命令行");
        ASSERT_EQ(RunCli({"merge", files.File(std::string(name) + ".txt"), "-o", expected}), 0);
        merged[name] = ReadFile(expected);
        std::filesystem::remove(expected);
    }

    ModalScript script;
    QStringList listed;
    std::vector<std::string> rows;
    QString status;
    int bar = 0;
    script.Then<QDialog>([&](QDialog* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("逐个文件去重复"));
        DialogButton(dialog, "添加文件夹")->click();
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("文件列表"));
        for (int row = 0; row < list->count(); ++row) {
            listed << QFileInfo(list->item(row)->text()).fileName() +
                          (list->item(row)->checkState() == Qt::Checked ? "+" : "-");
        }
        list->item(3)->setCheckState(Qt::Unchecked);
        dialog->findChild<QComboBox*>(QStringLiteral("任务"))->setCurrentIndex(0);
        DialogButton(dialog, "开始")->click();
        WaitUntil([&] { return DialogButton(dialog, "关闭")->isEnabled(); });
        rows = BatchRows(dialog);
        status = dialog->findChild<QLabel*>(QStringLiteral("批量状态"))->text();
        bar = dialog->findChild<QProgressBar*>(QStringLiteral("批量进度条"))->value();
        DialogButton(dialog, "关闭")->click();
    });
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        TypeFileName(dialog, folder);
        Accept(dialog);
    });
    MenuAction("文件(&F)", "逐个文件去重复(&E)…")->trigger();
    ASSERT_TRUE(WaitUntil([&] { return script.Done(); }));
    EXPECT_EQ(listed, (QStringList{"a.txt+", "b.txt+", "c.txt+", "d.txt+"}));
    std::vector<std::string> expectedRows;
    for (const char* name : {"a", "b", "c"}) {
        const std::string output = files.File(std::string(name) + ".去重复.txt");
        EXPECT_EQ(ReadFile(output), merged[name]) << name;
        const int read = std::string(name) == "a" ? 605 : std::string(name) == "b" ? 505 : 4;
        expectedRows.push_back(std::string(name) + ".txt|UTF-8|" + std::to_string(read) + "|" +
                               WrittenLines(merged[name]));
    }
    EXPECT_EQ(rows, expectedRows);
    EXPECT_EQ(status, QStringLiteral("全部处理完毕：3 个文件完成"));
    EXPECT_EQ(bar, 100);
    EXPECT_FALSE(std::filesystem::exists(files.File("d.去重复.txt")));

    // In place, counted; c.txt is gone by the start.
    std::map<std::string, std::string> counted;
    for (const char* name : {"a", "b"}) {
        const std::string expected = files.File(std::string(name) + ".命令行");
        ASSERT_EQ(RunCli({"count", files.File(std::string(name) + ".txt"), "-o", expected}), 0);
        counted[name] = ReadFile(expected);
    }
    QString warning;
    script.Then<QDialog>([&](QDialog* dialog) {
        qobject_cast<BatchDialog*>(dialog)->AddPaths(
            {folder + "/a.txt", folder + "/b.txt", folder + "/c.txt"});
        dialog->findChild<QComboBox*>(QStringLiteral("任务"))->setCurrentIndex(1);
        dialog->findChild<QRadioButton*>(QStringLiteral("覆盖原文件"))->click();
        EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("覆盖提示"))->isVisible());
        std::filesystem::remove(files.File("c.txt"));
        DialogButton(dialog, "开始")->click();
        WaitUntil([&] { return DialogButton(dialog, "关闭")->isEnabled(); });
        rows = BatchRows(dialog);
        status = dialog->findChild<QLabel*>(QStringLiteral("批量状态"))->text();
        DialogButton(dialog, "关闭")->click();
    });
    script.Then<QMessageBox>([&](QMessageBox* box) {
        warning = box->text();
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        box->button(QMessageBox::Yes)->click();
    });
    MenuAction("文件(&F)", "逐个文件去重复(&E)…")->trigger();
    ASSERT_TRUE(WaitUntil([&] { return script.Done(); }));
    EXPECT_EQ(warning,
              QStringLiteral("将用去重复后的内容替换 3 个原文件，原来的内容不再保留。确定吗？"));
    EXPECT_EQ(ReadFile(files.File("a.txt")), counted["a"]);
    EXPECT_EQ(ReadFile(files.File("b.txt")), counted["b"]);
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0], "a.txt|UTF-8|605|" + WrittenLines(counted["a"]));
    // The failure in the job's own words, naming the file.
    EXPECT_TRUE(rows[2].starts_with("c.txt||")) << rows[2];
    EXPECT_NE(rows[2].find(files.File("c.txt")), std::string::npos) << rows[2];
    EXPECT_EQ(status, QStringLiteral("全部处理完毕：2 个文件完成，1 个失败"));

    // Into a folder, stopped while the second file is under way.
    std::filesystem::create_directory(files.Path() / "out");
    std::ostringstream lines;
    for (int i = 0; i < 1500000; ++i) {
        lines << i << "\r\n";
    }
    WriteFile(files.File("big.txt"), lines.str());
    script.Then<QDialog>([&](QDialog* dialog) {
        qobject_cast<BatchDialog*>(dialog)->AddPaths(
            {folder + "/d.txt", folder + "/big.txt", folder + "/a.txt"});
        dialog->findChild<QRadioButton*>(QStringLiteral("放到文件夹"))->click();
        dialog->findChild<QLineEdit*>(QStringLiteral("输出文件夹"))->setText(folder + "/out");
        DialogButton(dialog, "开始")->click();
        auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("结果表"));
        WaitUntil([&] {
            return table->item(1, 2)->text() != QStringLiteral("等待") &&
                   table->item(1, 2)->text() != QStringLiteral("正在处理…");
        });
        DialogButton(dialog, "停止")->click();
        WaitUntil([&] { return DialogButton(dialog, "关闭")->isEnabled(); });
        rows = BatchRows(dialog);
        status = dialog->findChild<QLabel*>(QStringLiteral("批量状态"))->text();
        DialogButton(dialog, "关闭")->click();
    });
    MenuAction("文件(&F)", "逐个文件去重复(&E)…")->trigger();
    ASSERT_TRUE(WaitUntil([&] { return script.Done(); }));
    EXPECT_EQ(ReadFile(files.File("out/d.txt")), "d\r\n");
    EXPECT_FALSE(std::filesystem::exists(files.File("out/big.txt")));
    EXPECT_FALSE(std::filesystem::exists(files.File("out/a.txt")));
    ASSERT_EQ(rows.size(), 3U);
    EXPECT_EQ(rows[0], "d.txt|ASCII|1|1");
    EXPECT_EQ(rows[1], "big.txt|ASCII|已停止，未写输出");
    EXPECT_EQ(rows[2], "a.txt||未处理|");
    EXPECT_EQ(status, QStringLiteral("已停止：1 个文件完成，2 个未完成"));
    // Only the outputs: nothing half-written is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(files.Path() / "out"),
                            std::filesystem::directory_iterator{}),
              1);
}

// Outputs that would take the place of another file of the batch are refused before anything
// runs.
TEST_F(MainWindowTest, BatchRefusesOutputsOverItsOwnFiles) {
    const TempFolder files;
    WriteFile(files.File("a.txt"), "1\r\n");
    WriteFile(files.File("a.去重复.txt"), "2\r\n");
    std::filesystem::create_directory(files.Path() / "x");
    WriteFile(files.File("x/a.txt"), "3\r\n");
    const QString folder = QString::fromStdString(files.Path().string());
    EXPECT_EQ(BatchDialog::OutputBeside(QStringLiteral("/d/名单.2024.txt")),
              QStringLiteral("/d/名单.2024.去重复.txt"));
    EXPECT_EQ(BatchDialog::OutputBeside(QStringLiteral("/d/名单")),
              QStringLiteral("/d/名单.去重复"));
    EXPECT_EQ(BatchDialog::OutputBeside(QStringLiteral("/d/.list")),
              QStringLiteral("/d/.list.去重复"));
    struct Case {
        QStringList paths;
        const char* output;  // the radio button
        const char* clash;
    };
    const Case cases[] = {
        {{"a.txt", "a.去重复.txt"}, "文件旁边", "a.去重复.txt"},
        {{"a.txt", "x/a.txt"}, "放到文件夹", "x/a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clash);
        QStringList paths;
        for (const QString& path : c.paths) {
            paths << folder + "/" + path;
        }
        ModalScript script;
        QString refusal;
        script.Then<QDialog>([&](QDialog* dialog) {
            qobject_cast<BatchDialog*>(dialog)->AddPaths(paths);
            dialog->findChild<QRadioButton*>(QString::fromUtf8(c.output))->click();
            dialog->findChild<QLineEdit*>(QStringLiteral("输出文件夹"))->setText(folder + "/x");
            DialogButton(dialog, "开始")->click();
            dialog->reject();
        });
        script.Then<QMessageBox>([&](QMessageBox* box) {
            refusal = box->text();
            box->accept();
        });
        MenuAction("文件(&F)", "逐个文件去重复(&E)…")->trigger();
        ASSERT_TRUE(WaitUntil([&] { return script.Done(); }));
        EXPECT_EQ(refusal,
                  QStringLiteral("输出“%1/%2”会替换另一个输出或输入文件。请换一个输出位置，"
                                 "或选“覆盖原文件”。")
                      .arg(folder, QString::fromUtf8(c.clash)));
    }
    EXPECT_EQ(ReadFile(files.File("a.去重复.txt")), "2\r\n");
    EXPECT_EQ(ReadFile(files.File("x/a.txt")), "3\r\n");
}

// After a count the done message offers 查看结果: the most frequent lines with their counts (ties
// in first-seen order), a bar each to scale, and the totals. The filter
// keeps each line's rank; copy gives the selected rows as the command line writes them.
TEST_F(MainWindowTest, CountResultViewShowsTheMostFrequentLines) {
    ASSERT_TRUE(window_->OnMainWindowCreated());
    // 150 distinct lines, line i (i % 7) + 1 times, interleaved so that ties are told apart by
    // where each line first occurs; "007" and "7" count as one.
    std::string text = "007\r\n";
    for (int round = 0; round < 7; ++round) {
        for (int i = 149; i >= 0; --i) {
            if (round <= i % 7) {
                text += "词" + std::to_string(i) + "\r\n";
            }
        }
    }
    text += "7\r\n\r\n";
    WriteFile(folder_.File("词.txt"), text);
    Field(1)->setText(QString::fromStdString(folder_.File("词.txt")));
    Field(2)->clear();
    ModalScript script;
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        TypeFileName(dialog, QString::fromStdString(folder_.File("次数.txt")));
        Accept(dialog);
    });
    QStringList buttons;
    script.Then<QMessageBox>([&](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons()) {
            buttons << button->text();
            if (button->text() == QStringLiteral("查看结果")) {
                button->click();
            }
        }
    });
    MenuAction("任务(&T)", "统计次数(&C)…")->trigger();
    ASSERT_TRUE(WaitUntil([&] { return script.Done() && !window_->JobRunning(); }));
    EXPECT_TRUE(buttons.contains(QStringLiteral("查看结果"))) << buttons.join(',').toStdString();
    auto* view = window_->findChild<CountResultDialog*>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->isVisible());

    // The command line's counts in first-seen order, the more frequent first.
    ASSERT_EQ(RunCli({"count", folder_.File("词.txt"), "-o", folder_.File("命令行.txt")}), 0);
    std::vector<std::string> expected;
    std::istringstream cli(ReadFile(folder_.File("命令行.txt")));
    for (std::string line; std::getline(cli, line);) {
        expected.push_back(line.substr(0, line.size() - 1));
    }
    std::stable_sort(
        expected.begin(), expected.end(),
        [](const std::string& a, const std::string& b) { return std::stoull(a) > std::stoull(b); });
    expected.resize(std::min<std::size_t>(expected.size(), 100));
    auto* table = view->findChild<QTableView*>(QStringLiteral("结果表"));
    const QAbstractItemModel* model = table->model();
    std::vector<std::string> shown;
    for (int row = 0; row < model->rowCount(); ++row) {
        shown.push_back(
            (model->index(row, CountResultDialog::kCount).data().toString().remove(',') + "\t" +
             model->index(row, CountResultDialog::kLine).data().toString())
                .toStdString());
    }
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("合计"))->text(),
              QStringLiteral("行数 596　不同行数 151　只出现一次的行数 22"));
    // Bars to scale: the first is whole, the others its share.
    const double top = model->index(0, CountResultDialog::kCount).data(Qt::UserRole).toDouble();
    for (int row = 0; row < model->rowCount(); ++row) {
        EXPECT_DOUBLE_EQ(
            model->index(row, CountResultDialog::kBar)
                .data(CountBarDelegate::kShareRole)
                .toDouble(),
            model->index(row, CountResultDialog::kCount).data(Qt::UserRole).toDouble() / top);
    }

    view->findChild<QLineEdit*>(QStringLiteral("筛选"))->setText(QStringLiteral("词14"));
    QStringList filtered;
    for (int row = 0; row < model->rowCount(); ++row) {
        filtered << model->headerData(row, Qt::Vertical).toString() + " " +
                        model->index(row, CountResultDialog::kLine).data().toString();
    }
    QStringList expectedFiltered;
    for (std::size_t rank = 0; rank < expected.size(); ++rank) {
        const std::string& line = expected[rank];
        if (line.find("词14") != std::string::npos) {
            expectedFiltered << QStringLiteral("%1 %2").arg(rank + 1).arg(
                QString::fromStdString(line.substr(line.find('\t') + 1)));
        }
    }
    EXPECT_FALSE(expectedFiltered.isEmpty());
    EXPECT_EQ(filtered, expectedFiltered);

    table->selectRow(0);
    table->selectionModel()->select(model->index(model->rowCount() - 1, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QString copied = QString::fromStdString(
        expected[static_cast<std::size_t>(expectedFiltered.front().section(' ', 0, 0).toInt() -
                                          1)] +
        "\n" +
        expected[static_cast<std::size_t>(expectedFiltered.back().section(' ', 0, 0).toInt() - 1)] +
        "\n");
    EXPECT_EQ(view->SelectedText(), copied);
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
    QApplication::sendEvent(table, &copy);
    EXPECT_EQ(QApplication::clipboard()->text(), copied);
    view->close();
}

// Subtract and common over the list keep lines of its last file, which the list marks wherever
// the files are moved; they need two files, and write what the command line writes, subtract on
// either engine, in UTF-8 and in GBK.
TEST_F(MainWindowTest, SubtractAndCommonOverManyFilesKeepLinesOfTheLastFile) {
    ASSERT_TRUE(window_->OnMainWindowCreated());
    struct Job {
        dedup::JobKind kind;
        MainWindow::Engine engine;
        const char* command;
    };
    const Job jobs[] = {{dedup::JobKind::kSubtract, MainWindow::Engine::kFast, "subtract"},
                        {dedup::JobKind::kSubtract, MainWindow::Engine::kStandard, "subtract"},
                        {dedup::JobKind::kCommon, MainWindow::Engine::kFast, "common"}};
    for (const Words& words : {kUtf8Words, kGbkWords}) {
        const TempFolder files;
        WriteInputs(words, files);
        // Lines that a.txt and b.txt hold as well, so that common keeps some.
        WriteFile(files.File("c.txt"), words.banana + "\r\n12\r\n" + words.item + "3\r\n");
        const QStringList paths{QString::fromStdString(files.File("a.txt")),
                                QString::fromStdString(files.File("b.txt")),
                                QString::fromStdString(files.File("c.txt"))};
        const std::string output = files.File("窗口.txt");
        for (const Job& job : jobs) {
            SCOPED_TRACE(std::string(words.name) + " " + job.command +
                         (job.engine == MainWindow::Engine::kStandard ? " standard" : ""));
            window_->SetJobEngine(job.engine);
            // The last round's output would bring Qt's question whether to replace it.
            std::filesystem::remove(output);
            ModalScript script;
            QStringList before;
            QStringList after;
            QString note;
            bool startWithOne = false;
            script.Then<QDialog>([&](QDialog* dialog) {
                auto* list = dialog->findChild<QListWidget*>(QStringLiteral("文件列表"));
                auto* kinds = dialog->findChild<QComboBox*>(QStringLiteral("任务"));
                kinds->setCurrentIndex(kinds->findData(static_cast<int>(job.kind)));
                const auto names = [list] {
                    QStringList names;
                    for (int row = 0; row < list->count(); ++row) {
                        names << QFileInfo(list->item(row)->text()).fileName();
                    }
                    return names;
                };
                before = names();
                note = dialog->findChild<QLabel*>(QStringLiteral("保留说明"))->text();
                list->setCurrentRow(2);
                DialogButton(dialog, "上移")->click();
                after = names();
                QListWidgetItem* last = list->takeItem(2);
                QListWidgetItem* middle = list->takeItem(1);
                startWithOne = DialogButton(dialog, "开始")->isEnabled();
                list->insertItem(1, middle);
                list->insertItem(2, last);
                DialogButton(dialog, "开始")->click();
            });
            script.Then<QFileDialog>([&](QFileDialog* dialog) {
                TypeFileName(dialog, QString::fromStdString(output));
                Accept(dialog);
            });
            MessageSeen seen;
            script.Then<QMessageBox>(Confirm(seen));
            window_->OpenPaths(paths);
            ASSERT_TRUE(WaitUntil([&] { return script.Done() && !window_->JobRunning(); }));
            EXPECT_EQ(before, (QStringList{"a.txt", "b.txt", "c.txt　← 保留此文件的行"}));
            EXPECT_EQ(after, (QStringList{"a.txt", "c.txt", "b.txt　← 保留此文件的行"}));
            EXPECT_EQ(
                note,
                job.kind == dedup::JobKind::kSubtract
                    ? QStringLiteral("最后一个文件是保留的文件：写出它的行中前面各文件都没有的。")
                    : QStringLiteral("最后一个文件是保留的文件：写出它的行中前面各文件都有的。"));
            EXPECT_FALSE(startWithOne);
            EXPECT_EQ(seen.text, QStringLiteral("去重复完毕！"));
            ASSERT_EQ(RunCli({job.command, files.File("a.txt"), files.File("c.txt"),
                              files.File("b.txt"), "-o", files.File("命令行.txt")}),
                      0);
            EXPECT_FALSE(ReadFile(output).empty());
            EXPECT_EQ(ReadFile(output), ReadFile(files.File("命令行.txt")));
        }
    }
    window_->SetJobEngine(MainWindow::Engine::kFast);
}

// After a job on the standard engine the work tables are empty and the work database is back
// at its size at start, its index there again: a large job leaves no large file behind.
TEST_F(MainWindowTest, StandardEngineGivesTheWorkDatabaseSpaceBack) {
    ASSERT_TRUE(window_->OnMainWindowCreated());
    window_->SetJobEngine(MainWindow::Engine::kStandard);
    const auto pages = [this] {
        db::CellTable cells;
        window_->Work().Connection().QueryToTable("PRAGMA page_count", cells);
        return cells.rows > 0 ? std::stoi(cells.At(1, 0)) : -1;
    };
    const int pagesAtStart = pages();
    std::string lines;
    for (int i = 0; i < 30000; ++i) {
        lines += std::to_string(i) + "\r\n行" + std::to_string(i) + "\r\n";
    }
    WriteFile(folder_.File("1.txt"), lines);
    Field(1)->setText(QString::fromStdString(folder_.File("1.txt")));
    int pagesAtEnd = 0;
    ModalScript script;
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        TypeFileName(dialog, QString::fromStdString(folder_.File("out.txt")));
        Accept(dialog);
    });
    script.Then<QMessageBox>([&](QMessageBox* box) {
        pagesAtEnd = pages();
        box->button(QMessageBox::Ok)->click();
    });
    StartButton(dedup::JobKind::kMerge)->click();
    ASSERT_TRUE(WaitUntil([&] { return script.Done() && !window_->JobRunning(); }));
    window_->SetJobEngine(MainWindow::Engine::kFast);
    EXPECT_EQ(ReadFile(folder_.File("out.txt")), lines);
    // The job had filled the file; the end gave it back.
    EXPECT_GT(pagesAtEnd, pagesAtStart + 100);
    EXPECT_EQ(pages(), pagesAtStart);
    EXPECT_EQ(window_->Work().Connection().GetRecordCount("kx"), 0);
    EXPECT_EQ(window_->Work().Connection().GetRecordCount("kt"), 0);
    EXPECT_FALSE(window_->Work().Connection().GetIndexSql("kx", "sy1").empty());
}

// The done message opens the output's folder with the desktop's file manager.
class UrlCatcher : public QObject {
    Q_OBJECT

  public:
    QList<QUrl> opened;

  public slots:
    void Open(const QUrl& url) { opened << url; }
};

TEST_F(MainWindowTest, DoneMessageOpensTheOutputsFolder) {
    ASSERT_TRUE(window_->OnMainWindowCreated());
    std::filesystem::create_directory(folder_.Path() / "输出");
    WriteFile(folder_.File("1.txt"), "1\r\n");
    Field(1)->setText(QString::fromStdString(folder_.File("1.txt")));
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "Open");
    ModalScript script;
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        TypeFileName(dialog, QString::fromStdString(folder_.File("输出/out.txt")));
        Accept(dialog);
    });
    script.Then<QMessageBox>([](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QStringLiteral("打开所在文件夹")) {
                button->click();
            }
        }
    });
    StartButton(dedup::JobKind::kMerge)->click();
    ASSERT_TRUE(WaitUntil([&] { return script.Done() && !window_->JobRunning(); }));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(catcher.opened,
              QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(folder_.File("输出")))});
}

// Without a program to open folders with (no xdg-open), the done message's button says so,
// naming the folder, instead of doing nothing.
TEST_F(MainWindowTest, AFolderThatCannotBeOpenedIsSaid) {
    ASSERT_TRUE(window_->OnMainWindowCreated());
    WriteFile(folder_.File("1.txt"), "1\r\n");
    Field(1)->setText(QString::fromStdString(folder_.File("1.txt")));
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(QString::fromStdString(folder_.File("no-programs"))));
    const QByteArray browser = qgetenv("BROWSER");
    const QByteArray defaultBrowser = qgetenv("DEFAULT_BROWSER");
    qunsetenv("BROWSER");
    qunsetenv("DEFAULT_BROWSER");
    ModalScript script;
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        TypeFileName(dialog, QString::fromStdString(folder_.File("out.txt")));
        Accept(dialog);
    });
    script.Then<QMessageBox>([](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QStringLiteral("打开所在文件夹")) {
                button->click();
            }
        }
    });
    QString warning;
    QString title;
    script.Then<QMessageBox>([&](QMessageBox* box) {
        warning = box->text();
        title = box->windowTitle();
        box->button(QMessageBox::Ok)->click();
    });
    StartButton(dedup::JobKind::kMerge)->click();
    const bool done = WaitUntil([&] { return script.Done() && !window_->JobRunning(); });
    qputenv("PATH", path);
    if (!browser.isNull()) qputenv("BROWSER", browser);
    if (!defaultBrowser.isNull()) qputenv("DEFAULT_BROWSER", defaultBrowser);
    ASSERT_TRUE(done);
    EXPECT_EQ(title, QStringLiteral("提示"));
    EXPECT_TRUE(warning.contains(
        QStringLiteral("无法打开文件夹“%1”").arg(QString::fromStdString(folder_.Path().string()))))
        << warning.toStdString();
    EXPECT_TRUE(warning.contains(QStringLiteral("xdg-utils"))) << warning.toStdString();
}

// An output chosen to be one of the inputs is named as that input before it is replaced, in
// place of Qt's general question; 否 leaves the dialog open and the file as it was.
TEST_F(MainWindowTest, AnOutputThatIsAnInputIsNamedBeforeItIsReplaced) {
    ASSERT_TRUE(window_->OnMainWindowCreated());
    WriteFile(folder_.File("1.txt"), "1\r\n2\r\n");
    WriteFile(folder_.File("2.txt"), "2\r\n3\r\n3\r\n");
    Field(1)->setText(QString::fromStdString(folder_.File("1.txt")));
    Field(2)->setText(QString::fromStdString(folder_.File("2.txt")));
    const QString second = QString::fromStdString(folder_.File("2.txt"));
    ModalScript script;
    QStringList asked;
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        script.Then<QFileDialog>([&](QFileDialog* dialog) {
            TypeFileName(dialog, second);
            Accept(dialog);
        });
        script.Then<QMessageBox>([&, answer](QMessageBox* box) {
            asked << box->windowTitle() + "|" + box->text();
            box->button(answer)->click();
        });
    }
    MessageSeen seen;
    script.Then<QMessageBox>(Confirm(seen));
    StartButton(dedup::JobKind::kSubtract)->click();
    ASSERT_TRUE(WaitUntil([&] { return script.Done() && !window_->JobRunning(); }));
    const QString question =
        QStringLiteral(
            "提示|“%1”是文件2：去重复的结果将替换文件2，它原来的内容不再保留。\n要替换吗？")
            .arg(second);
    EXPECT_EQ(asked, (QStringList{question, question}));
    EXPECT_EQ(seen.text, QStringLiteral("去重复完毕！"));
    EXPECT_EQ(ReadFile(folder_.File("2.txt")), "3\r\n");
}

// Past the window's width, the progress line breaks between its items, never inside one
// ("文件" on one line and its "5" on the next).
TEST_F(MainWindowTest, TheProgressLineBreaksBetweenWholeItems) {
    window_->show();
    ASSERT_TRUE(window_->OnMainWindowCreated());
    QList<QUrl> urls;
    for (int i = 1; i <= 12; ++i) {
        const std::string name = folder_.File(std::to_string(i) + ".txt");
        // UTF-16 with its mark: the longest encoding name.
        WriteFile(name,
                  std::string("\xff\xfe") + std::string{char('0' + i % 10), '\0', '\n', '\0'});
        urls << QUrl::fromLocalFile(QString::fromStdString(name));
    }
    ModalScript script;
    script.Then<QDialog>([&](QDialog* dialog) {
        dialog->findChild<QComboBox*>(QStringLiteral("任务"))->setCurrentIndex(0);
        dialog->findChild<QPushButton*>(QStringLiteral("开始"))->click();
    });
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        TypeFileName(dialog, QString::fromStdString(folder_.File("out.txt")));
        Accept(dialog);
    });
    MessageSeen seen;
    script.Then<QMessageBox>(Confirm(seen));
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &enter);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &drop);
    ASSERT_TRUE(WaitUntil([&] { return script.Done() && !window_->JobRunning(); }));
    EXPECT_EQ(seen.text, QStringLiteral("去重复完毕！"));
    const QLabel* line = Child<QLabel>("标签_进度");
    const QStringList lines = WrappedLines(line);
    EXPECT_GT(lines.size(), 1) << line->text().toStdString();
    // The label breaks nowhere but where the text does, and each line holds whole items.
    EXPECT_EQ(lines, line->text().split('\n'));
    QStringList items;
    for (const QString& text : lines) {
        items << text.split(QChar(0x3000));
    }
    EXPECT_EQ(items.size(), 13);
    for (const QString& item : items) {
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^(文件\\d+|输出)：UTF-\\d+(LE)?$"))
                        .match(item)
                        .hasMatch())
            << item.toStdString();
    }
}

// The file dialog in Chinese and whole: a folder's type is 文件夹, the type and size columns
// show whole, and the dialog fits its screen. The proposed name is selected, so that what the
// user types replaces it; a completion list goes with the dialog.
TEST_F(MainWindowTest, FileDialogIsChineseWholeAndLeavesNothingBehind) {
    window_->show();
    WriteFile(folder_.File("一.txt"), "1\r\n");
    Field(1)->setText(QString::fromStdString(folder_.File("一.txt")));
    QString folderType;
    bool columnsWhole = false;
    bool onScreen = false;
    QString selected;
    QWidget* popup = nullptr;
    ModalScript script;
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        folderType = dialog->iconProvider()->type(
            QFileInfo(QString::fromStdString(folder_.Path().string())));
        dialog->setViewMode(QFileDialog::Detail);
        auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        WaitUntil([&] { return details->model()->rowCount(details->rootIndex()) > 0; }, 5000);
        QCoreApplication::processEvents();
        columnsWhole = true;
        for (int column = 1; column < 3; ++column) {
            columnsWhole = columnsWhole &&
                           static_cast<QAbstractItemView*>(details)->sizeHintForColumn(column) <=
                               details->header()->sectionSize(column);
        }
        onScreen = dialog->screen()->availableGeometry().contains(dialog->frameGeometry());
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        selected = name->selectedText();
        popup = name->completer()->popup();
        popup->show();
        dialog->reject();
    });
    Child<QPushButton>("按钮_浏览文件1")->click();
    ASSERT_TRUE(WaitUntil([&] { return script.Done(); }));
    EXPECT_EQ(folderType, QStringLiteral("文件夹"));
    EXPECT_TRUE(columnsWhole);
    EXPECT_TRUE(onScreen);
    EXPECT_EQ(selected, QStringLiteral("一.txt"));
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(popup->isVisible());
}

}  // namespace
}  // namespace zorvik::app

#include "main_window_test.moc"
