#include "app/main_window.h"

#include <cerrno>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextLayout>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include "dedup/dedup_job.h"
#include "runtime/error_text.h"
#include "runtime/events.h"
#include "tests/db/temp_folder.h"

namespace zorvik::app {
namespace {

using testing::TempFolder;

constexpr int kTimeoutMs = 60000;

// Serves the event loop until `condition` holds; false when the time ran out.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kTimeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(2);
    }
    return true;
}

// Plays the user's part in modal dialogs: each step runs on the next modal widget that comes
// up, in order. A modal widget with no step left for it is a failure (and is closed so that the
// test does not hang).
class ModalScript {
  public:
    using Step = std::function<void(QWidget*)>;

    ModalScript() {
        poll_.setInterval(5);
        QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
        poll_.start();
    }

    // A step for a widget of kind T; another kind fails the test.
    template <typename T>
    ModalScript& Then(std::function<void(T*)> step) {
        steps_.push_back([step = std::move(step)](QWidget* widget) {
            T* typed = qobject_cast<T*>(widget);
            if (typed == nullptr) {
                ADD_FAILURE() << "unexpected modal widget " << widget->metaObject()->className();
                widget->close();
                return;
            }
            step(typed);
        });
        return *this;
    }

    bool Done() const { return steps_.empty() && acting_.isEmpty(); }

  private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible() || acting_.contains(modal)) {
            return;
        }
        if (steps_.empty()) {
            ADD_FAILURE() << "unexpected modal widget " << modal->metaObject()->className() << " \""
                          << modal->windowTitle().toStdString() << "\"";
            modal->close();
            return;
        }
        Step step = std::move(steps_.front());
        steps_.pop_front();
        // Run outside the poll's own call so that the step may open further modal widgets
        // (a confirmation) that the poll then serves.
        acting_.append(modal);
        QTimer::singleShot(0, modal, [this, step = std::move(step), modal] {
            step(modal);
            acting_.removeAll(modal);
        });
    }

    QTimer poll_;
    std::deque<Step> steps_;
    QList<QWidget*> acting_;  // widgets whose step is running
};

// QFileDialog hides its accept(); through QDialog it still runs the file dialog's checks.
void Accept(QDialog* dialog) {
    dialog->accept();
}

// What the user types into the dialog's file name field.
void TypeFileName(QFileDialog* dialog, const QString& path) {
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(path);
}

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
            box->button(QMessageBox::Ok)->click();
        };
    }

    TempFolder folder_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(MainWindowTest, WindowAndControlsHaveTheFormsGeometryAndTexts) {
    window_->show();
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Zorvik 文本去重复"));
    EXPECT_FALSE(window_->windowIcon().isNull());
    EXPECT_EQ(window_->pos(), QPoint(50, 50));
    // The menu bar sits above the form, which keeps its size: the window grows by the bar.
    auto* menuBar = window_->findChild<QMenuBar*>();
    ASSERT_NE(menuBar, nullptr);
    const int barHeight = menuBar->height();
    EXPECT_GT(barHeight, 0);
    EXPECT_EQ(menuBar->geometry(), QRect(0, 0, 380, barHeight));
    auto* form = Child<QWidget>("MainWindowForm");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->geometry(), QRect(0, barHeight, 380, 261));
    EXPECT_EQ(window_->size(), QSize(380, 261 + barHeight));
    EXPECT_EQ(window_->minimumSize(), window_->size());
    EXPECT_EQ(window_->maximumHeight(), window_->height());

    struct Control {
        const char* name;
        const char* kind;
        const char* inside;  // nullptr: the window itself
        QRect geometry;
        const char* text;
    };
    const Control controls[] = {
        {"分组框1", "QGroupBox", nullptr, {8, 8, 360, 80}, ""},
        {"标签1", "QLabel", "分组框1", {8, 16, 40, 16}, "文件1："},
        {"编辑框1", "QLineEdit", "分组框1", {48, 13, 232, 24}, ""},
        {"按钮_浏览文件1", "QPushButton", "分组框1", {282, 12, 70, 24}, "浏览文件"},
        {"标签2", "QLabel", "分组框1", {8, 46, 40, 16}, "文件2："},
        {"编辑框2", "QLineEdit", "分组框1", {48, 43, 232, 24}, ""},
        {"按钮_浏览文件2", "QPushButton", "分组框1", {282, 42, 70, 24}, "浏览文件"},
        {"分组框2", "QGroupBox", nullptr, {8, 80, 360, 56}, ""},
        {"标签3",
         "QLabel",
         "分组框2",
         {8, 16, 240, 32},
         "将文件1和文件2合并并去重复\n保存为一个文件"},
        {"按钮_去重复1", "QPushButton", "分组框2", {256, 15, 97, 32}, "去重复并保存"},
        {"分组框3", "QGroupBox", nullptr, {8, 128, 360, 56}, ""},
        {"标签4",
         "QLabel",
         "分组框3",
         {10, 19, 238, 32},
         "固定文件1,将文件2中与文件1重复的去掉\n保存文件2中剩下的不重复的"},
        {"按钮_去重复2", "QPushButton", "分组框3", {256, 15, 97, 32}, "去重复并保存"},
        {"标签5", "QLabel", nullptr, {8, 189, 360, 40}, "Zorvik软件：https://zorvik.example/"},
    };
    for (const Control& control : controls) {
        SCOPED_TRACE(control.name);
        QWidget* widget = Child<QWidget>(control.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_STREQ(widget->metaObject()->className(), control.kind);
        const QWidget* expectedParent =
            control.inside == nullptr ? form : Child<QWidget>(control.inside);
        EXPECT_EQ(widget->parentWidget(), expectedParent);
        EXPECT_EQ(widget->geometry(), control.geometry);
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            text = button->text();
        } else if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
            text = edit->text();
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            text = group->title();
        }
        EXPECT_EQ(text, QString::fromUtf8(control.text));
    }

    // The progress line sits below the form's controls, inside the client area.
    for (const char* name : {"标签_进度", "进度条1"}) {
        const QRect line = Child<QWidget>(name)->geometry();
        EXPECT_GE(line.top(), 229) << name;
        EXPECT_LE(line.bottom(), 260) << name;
    }

    // Before the first job the progress line shows no figures, not even 0%.
    EXPECT_EQ(Child<QLabel>("标签_进度")->text(), QString());
    EXPECT_EQ(Child<QProgressBar>("进度条1")->text(), QString());

    // Every caption shows whole; the two-line labels break where their text does and nowhere
    // else, so no character is left alone on a line.
    for (const QPushButton* button : window_->findChildren<QPushButton*>()) {
        if (button->window() == window_.get()) {
            EXPECT_TRUE(CaptionFits(button)) << button->objectName().toStdString();
        }
    }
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

// Wider, the path fields grow and the buttons keep to the right edge; the height stays.
TEST_F(MainWindowTest, WideningGrowsThePathFields) {
    window_->show();
    const int height = window_->height();
    window_->resize(500, height + 50);
    ASSERT_TRUE(WaitUntil([&] { return window_->width() == 500; }));
    EXPECT_EQ(window_->height(), height);
    const QRect expected[] = {{48, 13, 352, 24},
                              {402, 12, 70, 24},
                              {8, 8, 480, 80},
                              {376, 15, 97, 32},
                              {8, 189, 480, 40}};
    const char* names[] = {"编辑框1", "按钮_浏览文件1", "分组框1", "按钮_去重复2", "标签5"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Child<QWidget>(names[i])->geometry(), expected[i]) << names[i];
    }
    window_->resize(380, height);
    ASSERT_TRUE(WaitUntil([&] { return window_->width() == 380; }));
    EXPECT_EQ(Field(2)->geometry(), QRect(48, 43, 232, 24));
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

TEST_F(MainWindowTest, MenusHoldTheirItemsWithMnemonicsAndShortcuts) {
    ASSERT_TRUE(window_->OnMainWindowCreated());
    struct Item {
        const char* menu;
        const char* text;
        QKeySequence shortcut;
        bool enabled;
    };
    const Item items[] = {
        {"文件(&F)", "选择文件1(&1)…", {}, true},
        {"文件(&F)", "选择文件2(&2)…", {}, true},
        {"文件(&F)", "退出(&Q)", QKeySequence(Qt::CTRL | Qt::Key_Q), true},
        {"任务(&T)", "合并去重复(&M)…", {}, true},
        {"任务(&T)", "固定文件1去重复(&D)…", {}, true},
        {"任务(&T)", "停止(&S)", QKeySequence(Qt::Key_Escape), false},
        {"选项(&O)", "标准（工作数据库）(&S)", {}, true},
        {"选项(&O)", "快速（内存散列，结果相同）(&F)", {}, true},
        {"帮助(&H)", "关于(&A)", {}, true},
        {"帮助(&H)", "关于 Qt(&Q)", {}, true},
    };
    QStringList titles;
    for (const QAction* top : window_->findChild<QMenuBar*>()->actions()) {
        titles << top->text();
    }
    EXPECT_EQ(titles, (QStringList{"文件(&F)", "任务(&T)", "选项(&O)", "帮助(&H)"}));
    for (const Item& item : items) {
        SCOPED_TRACE(item.text);
        QAction* action = MenuAction(item.menu, item.text);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->shortcut(), item.shortcut);
        EXPECT_EQ(action->isEnabled(), item.enabled);
    }

    // The menu's items do what the buttons do.
    ModalScript script;
    bool open = false;
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        open = dialog->acceptMode() == QFileDialog::AcceptOpen;
        dialog->reject();
    });
    MenuAction("文件(&F)", "选择文件2(&2)…")->trigger();
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(open);
    MessageSeen seen;
    script.Then<QMessageBox>(Confirm(seen));
    MenuAction("任务(&T)", "固定文件1去重复(&D)…")->trigger();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(seen.text, QStringLiteral("请设置文件路径！"));

    QString about;
    script.Then<QMessageBox>([&](QMessageBox* box) {
        about = box->text();
        box->accept();
    });
    MenuAction("帮助(&H)", "关于(&A)")->trigger();
    EXPECT_TRUE(script.Done());
    for (const char* part : {"1.0", "MIT", "https://zorvik.example/", "标准引擎", "快速引擎"}) {
        EXPECT_TRUE(about.contains(QString::fromUtf8(part))) << part;
    }
}

// The engine is the standard one until the user chooses; the choice holds for later starts.
TEST_F(MainWindowTest, EngineChoiceIsRemembered) {
    EXPECT_EQ(window_->JobEngine(), MainWindow::Engine::kStandard);
    EXPECT_TRUE(MenuAction("选项(&O)", "标准（工作数据库）(&S)")->isChecked());
    MenuAction("选项(&O)", "快速（内存散列，结果相同）(&F)")->trigger();
    EXPECT_EQ(window_->JobEngine(), MainWindow::Engine::kFast);
    {
        TempFolder other;
        MainWindow later(other.Path().string());
        EXPECT_EQ(later.JobEngine(), MainWindow::Engine::kFast);
        later.SetJobEngine(MainWindow::Engine::kStandard);
    }
    TempFolder third;
    EXPECT_EQ(MainWindow(third.Path().string()).JobEngine(), MainWindow::Engine::kStandard);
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
    // browse dialog proposes that name. A path of one blank counts as set.
    Field(1)->setText(QStringLiteral(" "));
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
        const char* counts;  // under the pointer; the line names the encodings
    };
    const Case cases[] = {
        {dedup::JobKind::kMerge, MainWindow::Engine::kStandard, "in/去重复后的数据.txt", false,
         "1\r\n2\r\n3\r\n4\r\n5\r\n", "已读 8 行，已写 5 行"},
        {dedup::JobKind::kSubtract, MainWindow::Engine::kStandard, "out/文件2去重复后的数据.txt",
         true, "4\r\n5\r\n", "已读 8 行，已写 2 行"},
        {dedup::JobKind::kMerge, MainWindow::Engine::kFast, "out/去重复后的数据.txt", true,
         "1\r\n2\r\n3\r\n4\r\n5\r\n", "已读 8 行，已写 5 行"},
        {dedup::JobKind::kSubtract, MainWindow::Engine::kFast, "out/文件2去重复后的数据.txt", true,
         "4\r\n5\r\n", "已读 8 行，已写 2 行"},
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
        EXPECT_EQ(Child<QLabel>("标签_进度")->toolTip(), QString::fromUtf8(c.counts));
        EXPECT_EQ(Child<QProgressBar>("进度条1")->value(), 100);
        // Only the work database is left in the run folder: no work folder of the fast engine.
        for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
            EXPECT_FALSE(entry.path().filename().string().starts_with("zorvik-dedup-"))
                << entry.path();
        }
    }

    // Another path clears the last job's figures.
    Field(2)->setText(Field(2)->text() + QStringLiteral(" "));
    EXPECT_EQ(Child<QLabel>("标签_进度")->text(), QString());
    EXPECT_EQ(Child<QLabel>("标签_进度")->toolTip(), QString());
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

// A text that a NUL ended early says so on the progress line; the counts and the encodings go
// under the pointer.
TEST_F(MainWindowTest, TextEndedEarlyIsToldOnTheProgressLine) {
    ASSERT_TRUE(window_->OnMainWindowCreated());
    WriteFile(folder_.File("1.txt"), std::string("1\n2\0tail\n", 9));
    Field(1)->setText(QString::fromStdString(folder_.File("1.txt")));
    Field(2)->setText(QString());
    MessageSeen seen;
    ModalScript script;
    script.Then<QFileDialog>([&](QFileDialog* dialog) {
        TypeFileName(dialog, QString::fromStdString(folder_.File("out.txt")));
        Accept(dialog);
    });
    script.Then<QMessageBox>(Confirm(seen));
    StartButton(dedup::JobKind::kMerge)->click();
    ASSERT_TRUE(WaitUntil([&] { return script.Done() && !window_->JobRunning(); }));
    EXPECT_EQ(seen.text, QStringLiteral("去重复完毕！"));
    EXPECT_EQ(ReadFile(folder_.File("out.txt")), "1\r\n2\r\n");
    EXPECT_EQ(Child<QLabel>("标签_进度")->text(),
              QStringLiteral("文件1在第 2 行后遇到 NUL（或 Ctrl-Z），其后 5 字节未读"));
    EXPECT_EQ(Child<QLabel>("标签_进度")->toolTip(),
              QStringLiteral("已读 2 行，已写 2 行\n文件1：ASCII　输出：ASCII"));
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
                Child<QLabel>("标签_进度")->text().contains(QStringLiteral("快速引擎结果相同"));
        });
        watch.start(1);
        MessageSeen seen;
        script.Then<QMessageBox>(Confirm(seen));
        StartButton(dedup::JobKind::kMerge)->click();
        ASSERT_TRUE(WaitUntil([&] { return script.Done() && !window_->JobRunning(); }));
        EXPECT_EQ(hintSeen, c.hint);
        EXPECT_EQ(ReadFile(folder_.File("out.txt")), "1\r\n");
        // The job's figures come back at its end (behind the NUL's notice, for the large one).
        EXPECT_TRUE(Child<QLabel>("标签_进度")
                        ->toolTip()
                        .startsWith(QStringLiteral("已读 1 行，已写 1 行")));
    }
    window_->SetJobEngine(MainWindow::Engine::kStandard);
}

// A failed job ends with its message and frees the buttons. The progress line shows the failure
// under the message already: never a full bar, also when every byte of the input it had was
// read (the second case).
TEST_F(MainWindowTest, FailedJobEndsWithAMessageFreesTheButtonsAndNeverShowsAFullBar) {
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
        SCOPED_TRACE(c.messageStart);
        Field(1)->setText(QString::fromStdString(folder_.File(c.file1)));
        Field(2)->setText(*c.file2 == '\0' ? QString()
                                           : QString::fromStdString(folder_.File(c.file2)));
        ModalScript script;
        script.Then<QFileDialog>([&](QFileDialog* dialog) {
            TypeFileName(dialog, QString::fromStdString(folder_.File("out.txt")));
            Accept(dialog);
        });
        MessageSeen seen;
        script.Then<QMessageBox>(Confirm(seen));
        StartButton(c.kind)->click();
        ASSERT_TRUE(WaitUntil([&] { return script.Done() && !window_->JobRunning(); }));
        EXPECT_EQ(seen.title, QStringLiteral("提示"));
        EXPECT_EQ(seen.icon, QMessageBox::Warning);
        EXPECT_TRUE(seen.text.startsWith(QString::fromUtf8(c.messageStart)))
            << seen.text.toStdString();
        EXPECT_EQ(seen.barValue, 0);
        EXPECT_EQ(seen.status, QStringLiteral("未完成"));
        EXPECT_FALSE(seen.startButtonsEnabled);
        EXPECT_TRUE(StartButtonsEnabled());
        EXPECT_EQ(StartButton(dedup::JobKind::kMerge)->text(), QStringLiteral("去重复并保存"));
        EXPECT_EQ(Child<QLabel>("标签_进度")->text(), QStringLiteral("未完成"));
        EXPECT_EQ(Child<QProgressBar>("进度条1")->value(), 0);
        EXPECT_FALSE(std::filesystem::exists(folder_.File("out.txt")));
    }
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
    EXPECT_EQ(Child<QLabel>("标签_进度")->text(), QStringLiteral("已停止"));
}

// From the click until the job ends, the paths cannot change: typing, browsing, the menu and
// drops are refused. 停止 (Esc) stops the job; its output goes and the paths are free again.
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
    EXPECT_EQ(Child<QLabel>("标签_进度")->text(), QStringLiteral("已停止"));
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
        {{QUrl::fromLocalFile(path), QUrl::fromLocalFile(path + "2")}, false},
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
    EXPECT_EQ(seen.informativeText, QString::fromStdString("“" + missing + "/vex.db”（" +
                                                           runtime::ErrorText(ENOENT) + "）"));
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

}  // namespace
}  // namespace zorvik::app
