/*
 * Drives the comparison dialog and the main window through their real widgets and checks what the
 * user would see and get. The dialog tests set radio buttons, boxes and fields directly, then read
 * the preview, the OK button and the reason shown. The window tests go through menu items and
 * modal dialogs; one runs a merge and compares its files byte for byte with those of the command
 * line, another rebuilds the window to see its options come back. Widgets are found by object name
 * or by visible text, so renaming either in the application breaks the lookups here.
 */
#include "app/comparison_dialog.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTextEdit>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "tests/app/window_test_support.h"
#include "tests/db/temp_folder.h"

namespace zorvik::app {
namespace {

using dedup::LineComparison;
using testing::ModalScript;
using testing::ReadFile;
using testing::RunCli;
using testing::TempFolder;
using testing::WaitUntil;
using testing::WriteFile;

// Finds a descendant by both type and object name. A miss is recorded as a failure with the name
// but does not stop the test, and null is returned.
template <typename T>
T* Named(QWidget* parent, const char* name) {
    T* child = parent->findChild<T*>(QString::fromUtf8(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Radio buttons are found by their whole text, mnemonic included, so "按列(&C)" matches while "按列"
// alone would not.
QRadioButton* Way(QWidget* dialog, const char* text) {
    for (QRadioButton* button : dialog->findChildren<QRadioButton*>()) {
        if (button->text() == QString::fromUtf8(text)) {
            return button;
        }
    }
    ADD_FAILURE() << "no choice " << text;
    return nullptr;
}

// Unlike Way, a match on the start of the text is enough, so a test can leave out whatever
// follows, such as a mnemonic.
QCheckBox* Box(QWidget* dialog, const char* text) {
    for (QCheckBox* box : dialog->findChildren<QCheckBox*>()) {
        if (box->text().startsWith(QString::fromUtf8(text))) {
            return box;
        }
    }
    ADD_FAILURE() << "no box " << text;
    return nullptr;
}

// Looks up the button box by type alone, which relies on the dialog having one such box.
QPushButton* Ok(QWidget* dialog) {
    return dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
}

// The key parts of each previewed line ("-" for a line without its key).
std::vector<std::string> PreviewedKeys(const ComparisonDialog& dialog) {
    std::vector<std::string> keys;
    // The parts are joined with "|" in the order the preview holds them: columns "3,1" of
    // "张三，138，北京" give "北京|张三". A bar goes in only once the text is non-empty, so an empty first
    // part leaves no leading bar.
    for (const dedup::KeyPreview::Key& key : dialog.PreviewKeys()) {
        std::string text = key.found ? "" : "-";
        for (const std::string& part : key.parts) {
            text += (text.empty() ? "" : "|") + part;
        }
        keys.push_back(text);
    }
    return keys;
}

// The window's comparison options are kept in the run's settings: every test leaves the
// defaults behind for the other window tests.
class ComparisonWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { window_ = std::make_unique<MainWindow>(folder_.Path().string()); }
    // Runs even after a failed ASSERT, so the defaults are put back in that case too. The setters
    // need the window, hence the reset comes last.
    void TearDown() override {
        window_->SetComparison({});
        window_->SetKeepLast(false);
        window_->SetSavesRemovedLines(false);
        window_->SetLineEnding(dedup::JobSettings::LineEnding::kCrLf);
        window_.reset();
    }
    // Searches the items directly under each top-level menu, without descending into submenus. The
    // text must match in full, with its mnemonic and any "…". Uses whichever window window_ holds
    // now, so an action fetched earlier must not be kept after the window is replaced.
    QAction* Option(const char* text) const {
        for (const QAction* top : window_->findChild<QMenuBar*>()->actions()) {
            if (top->menu() == nullptr) {
                continue;
            }
            for (QAction* action : top->menu()->actions()) {
                if (action->text() == QString::fromUtf8(text)) {
                    return action;
                }
            }
        }
        ADD_FAILURE() << "no item " << text;
        return nullptr;
    }

    // Declared before the window, so it is destroyed after it: the window is given this folder's
    // path.
    TempFolder folder_;
    std::unique_ptr<MainWindow> window_;
};

// The preview reads file 1 as the job does (here UTF-16 with a full-width separator, and GBK),
// highlights each line's key as the choice changes, and marks a line without it.
TEST(ComparisonDialogTest, PreviewShowsEachLinesKeyAsTheChoiceChanges) {
    TempFolder files;
    // UTF-16LE with its mark: "张三，138，北京", "李四，139", "王五".
    const std::u16string text = u"\uFEFF张三，138，北京\r\n李四，139\r\n王五\r\n";
    // The code units are written as they lie in memory, two bytes each, so the file is UTF-16LE on
    // a little-endian machine, and U+FEFF at the front becomes the bytes FF FE.
    WriteFile(files.File("utf16.txt"),
              std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
    ComparisonDialog dialog({}, QString::fromStdString(files.File("utf16.txt")), false);
    // With a default comparison the key is the whole line, so no line counts as lacking one.
    EXPECT_EQ(PreviewedKeys(dialog),
              (std::vector<std::string>{"张三，138，北京", "李四，139", "王五"}));
    Way(&dialog, "按列(&C)")->setChecked(true);
    Named<QLineEdit>(&dialog, "列")->setText(QStringLiteral("2"));
    // Entry 3 is the one that takes its separator from the "其他分隔符" field. Splitting at the
    // full-width comma then gives 138 and 139, while "王五" has no second column.
    Named<QComboBox>(&dialog, "分隔符")->setCurrentIndex(3);
    Named<QLineEdit>(&dialog, "其他分隔符")->setText(QStringLiteral("，"));
    EXPECT_EQ(PreviewedKeys(dialog), (std::vector<std::string>{"138", "139", "-"}));
    EXPECT_TRUE(Ok(&dialog)->isEnabled());
    EXPECT_TRUE(Named<QTextEdit>(&dialog, "预览")
                    ->toPlainText()
                    .contains(QStringLiteral("没有所选的列，按整行比较")));
    // The order typed is the order of the parts, and every chosen column must exist: "李四，139" has
    // a first column but no third, so it is shown without a key.
    Named<QLineEdit>(&dialog, "列")->setText(QStringLiteral("3,1"));
    EXPECT_EQ(PreviewedKeys(dialog), (std::vector<std::string>{"北京|张三", "-", "-"}));
    const LineComparison chosen = dialog.Comparison();
    EXPECT_EQ(chosen.by, LineComparison::By::kFields);
    EXPECT_EQ(chosen.separator, "，");
    EXPECT_EQ(ComparisonDialog::FieldsText(chosen.fields), QStringLiteral("3,1"));

    // GBK, with case folded: "Ab 1" and "ab  2".
    WriteFile(files.File("gbk.txt"), "\xD5\xC5 Ab\r\n\xC0\xEE  aB\r\n");
    ComparisonDialog gbk({}, QString::fromStdString(files.File("gbk.txt")), false);
    Way(&gbk, "按列(&C)")->setChecked(true);
    Named<QLineEdit>(&gbk, "列")->setText(QStringLiteral("2"));
    Box(&gbk, "忽略大小写")->setChecked(true);
    // Column 2 is "Ab" after one space and "aB" after two, so the run of spaces counts as a single
    // separator here. Folding the case makes both keys "ab".
    EXPECT_EQ(PreviewedKeys(gbk), (std::vector<std::string>{"ab", "ab"}));
    // Folding applies to the key alone: the previewed text keeps the capital, and the GBK bytes
    // appear as the right character.
    EXPECT_TRUE(Named<QTextEdit>(&gbk, "预览")->toPlainText().contains(QStringLiteral("张 Ab")));
}

// A choice that cannot be used disables OK and says why; putting it right enables OK again.
TEST(ComparisonDialogTest, UnusableChoiceDisablesOkWithItsReason) {
    ComparisonDialog dialog({}, QString(), false);
    // Without a file there is nothing to preview, yet the default choice can still be accepted.
    EXPECT_TRUE(Ok(&dialog)->isEnabled());
    QLabel* problem = Named<QLabel>(&dialog, "问题");
    struct Case {
        const char* way;
        const char* fields;
        const char* pattern;
        const char* reason;  // in the words shown; empty: OK enabled
    };
    // Columns count from 1 and ranges must ascend, so "0" and "3-2" are refused, while a
    // full-width comma between columns is accepted. The last case leaves bad text in both fields
    // to show that only the selected way is judged.
    const Case cases[] = {
        {"按正则(&R)", "", "(unclosed", "正则"},  {"按正则(&R)", "", "", "正则表达式为空"},
        {"按正则(&R)", "", "1[3-9]\\d{9}", ""},   {"按列(&C)", "0", "", "列的写法不对"},
        {"按列(&C)", "3-2", "", "列的写法不对"},  {"按列(&C)", "x", "", "列的写法不对"},
        {"按列(&C)", "", "", "请指定要比较的列"}, {"按列(&C)", "2，4", "", ""},
        {"整行(&L)", "x", "(unclosed", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.way) + " " + c.fields + " " + c.pattern);
        Way(&dialog, c.way)->setChecked(true);
        Named<QLineEdit>(&dialog, "列")->setText(QString::fromUtf8(c.fields));
        Named<QLineEdit>(&dialog, "正则")->setText(QString::fromUtf8(c.pattern));
        const bool usable = *c.reason == '\0';
        EXPECT_EQ(Ok(&dialog)->isEnabled(), usable);
        // The dialog is never shown, so isVisible() would be false throughout; isVisibleTo() tells
        // whether the label would appear along with the dialog.
        EXPECT_EQ(problem->isVisibleTo(&dialog), !usable);
        // For a usable case the reason is empty, and every text contains the empty string, so this
        // check then passes whatever the label holds.
        EXPECT_TRUE(problem->text().contains(QString::fromUtf8(c.reason)))
            << problem->text().toStdString();
    }
    // The other separator must be one character.
    Way(&dialog, "按列(&C)")->setChecked(true);
    Named<QLineEdit>(&dialog, "列")->setText(QStringLiteral("2"));
    Named<QComboBox>(&dialog, "分隔符")->setCurrentIndex(3);
    // An empty separator field is refused just like the two characters "ab" below; "；" passes
    // because characters are counted, not its three UTF-8 bytes.
    EXPECT_FALSE(Ok(&dialog)->isEnabled());
    Named<QLineEdit>(&dialog, "其他分隔符")->setText(QStringLiteral("ab"));
    EXPECT_FALSE(Ok(&dialog)->isEnabled());
    Named<QLineEdit>(&dialog, "其他分隔符")->setText(QStringLiteral("；"));
    EXPECT_TRUE(Ok(&dialog)->isEnabled());
}

// Merge by a column chosen in the dialog (its preview open), with the other options of the menu,
// writes the bytes the command line writes over the same files, and the same removed lines; the
// line below the form names the comparison, the done message the file of removed lines.
TEST_F(ComparisonWindowTest, MergeByColumnWritesWhatTheCommandLineWrites) {
    ASSERT_TRUE(window_->OnMainWindowCreated());
    TempFolder files;
    WriteFile(files.File("a.txt"),
              "张三,13812345678\r\n张三 ,13812345678\r\n李四,13812345678\r\n王五,007\r\n"
              "孤行\r\n\r\n赵六,7\r\n孤行\r\n");
    WriteFile(files.File("b.txt"), "钱七, 13812345678\n孙八,139\n孤行\n");
    window_->findChild<QLineEdit*>(QStringLiteral("编辑框1"))
        ->setText(QString::fromStdString(files.File("a.txt")));
    window_->findChild<QLineEdit*>(QStringLiteral("编辑框2"))
        ->setText(QString::fromStdString(files.File("b.txt")));
    struct Case {
        bool keepLast;
        bool removed;
        bool lf;
        std::vector<std::string> cli;
    };
    // The cli lists hold only what differs from the command line's defaults, so the first and
    // third rounds also show that the window's unticked state means the same as no argument. The
    // removed-lines argument is added further down, since it needs a path.
    const Case cases[] = {
        {false, false, false, {}},
        {true, true, true, {"--keep-last", "--line-ending", "lf"}},
        {false, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.cli));
        std::vector<std::string> preview;
        ModalScript steps;
        // Queued before the menu item is triggered, so that the step is ready when the dialog
        // opens. The preview is read before OK is clicked, while the dialog is still there.
        steps.Then<ComparisonDialog>([&](ComparisonDialog* dialog) {
            Way(dialog, "按列(&C)")->setChecked(true);
            Named<QComboBox>(dialog, "分隔符")->setCurrentIndex(1);
            Named<QLineEdit>(dialog, "列")->setText(QStringLiteral("2"));
            preview = PreviewedKeys(*dialog);
            Ok(dialog)->click();
        });
        Option("比较方式(&B)…")->trigger();
        ASSERT_TRUE(WaitUntil([&] { return steps.Done(); }));
        // One entry for each line of a.txt, the empty one included; "007" and "7" are shown as
        // written.
        EXPECT_EQ(preview, (std::vector<std::string>{"13812345678", "13812345678", "13812345678",
                                                     "007", "-", "-", "7", "-"}));
        // These items toggle and the window lives through all rounds, so each is triggered only if
        // it differs from what the round needs: the third round switches keep-last off again and
        // leaves the removed lines on.
        if (Option("保留最后一次出现（合并）(&K)")->isChecked() != c.keepLast) {
            Option("保留最后一次出现（合并）(&K)")->trigger();
        }
        if (Option("另存被删除的行(&D)")->isChecked() != c.removed) {
            Option("另存被删除的行(&D)")->trigger();
        }
        Option(c.lf ? "LF（Linux）(&X)" : "CRLF（Windows，默认）(&C)")->trigger();
        EXPECT_EQ(window_->findChild<QLabel*>(QStringLiteral("标签_比较"))->text(),
                  c.keepLast ? QStringLiteral("按第 2 列比较（以“,”分隔）；合并时保留最后一次出现")
                             : QStringLiteral("按第 2 列比较（以“,”分隔）"));

        const std::string output = files.File("窗口.txt");
        // Each round uses the same name. Removing the old file ensures that the bytes compared
        // below come from this round's job.
        std::filesystem::remove(output);
        QString message;
        QStringList buttons;
        steps.Then<QFileDialog>([&](QFileDialog* dialog) {
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(QString::fromStdString(output));
            // QFileDialog declares accept() protected, while in QDialog it is public; the call is
            // virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(dialog)->accept();
        });
        steps.Then<QMessageBox>([&](QMessageBox* box) {
            message = box->text();
            for (QAbstractButton* button : box->buttons()) {
                buttons << button->text();
            }
            box->button(QMessageBox::Ok)->click();
        });
        window_->findChild<QPushButton*>(QStringLiteral("按钮_去重复1"))->click();
        // Both conditions are needed before the files are read: the dialogs have been answered and
        // the job has ended.
        ASSERT_TRUE(WaitUntil([&] { return steps.Done() && !window_->JobRunning(); }));

        std::vector<std::string> arguments{
            "merge", files.File("a.txt"),     files.File("b.txt"), "-k", "2", "-t", ",",
            "-o",    files.File("命令行.txt")};
        arguments.insert(arguments.end(), c.cli.begin(), c.cli.end());
        if (c.removed) {
            arguments.insert(arguments.end(), {"--removed", files.File("命令行删除.txt")});
        }
        ASSERT_EQ(RunCli(arguments), 0);
        EXPECT_EQ(ReadFile(output), ReadFile(files.File("命令行.txt")));
        // The three are "孤行" twice in a.txt and once in b.txt. The empty line has no column 2
        // either and previews as "-", but it is not in this count.
        EXPECT_TRUE(message.contains(QStringLiteral("3 行没有所选的列，按整行比较")))
            << message.toStdString();
        const std::string removed = files.File("窗口.删除的行.txt");
        EXPECT_EQ(std::filesystem::exists(removed), c.removed);
        EXPECT_EQ(buttons.contains(QStringLiteral("打开删除的行")), c.removed);
        if (c.removed) {
            EXPECT_EQ(ReadFile(removed), ReadFile(files.File("命令行删除.txt")));
            // Two empty files would also compare equal, so this makes sure that lines really were
            // removed.
            EXPECT_FALSE(ReadFile(removed).empty());
            EXPECT_TRUE(message.contains(QStringLiteral("另存为：窗口.删除的行.txt")))
                << message.toStdString();
            // Otherwise the third round's existence check could be met by the file left from the
            // second.
            std::filesystem::remove(removed);
        }
    }
}

// Every option is kept for the next start, and a comparison the settings hold wrongly falls back
// to the whole line.
TEST_F(ComparisonWindowTest, OptionsAreRememberedAcrossStarts) {
    EXPECT_TRUE(window_->Comparison().IsDefault());
    EXPECT_TRUE(window_->findChild<QLabel*>(QStringLiteral("标签_比较"))->isHidden());
    LineComparison comparison;
    comparison.by = LineComparison::By::kPattern;
    comparison.pattern = "(\\d+)";
    comparison.exact = true;
    comparison.ignoreCase = true;
    window_->SetComparison(comparison);
    Option("保留最后一次出现（合并）(&K)")->trigger();
    Option("另存被删除的行(&D)")->trigger();
    Option("LF（Linux）(&X)")->trigger();

    // The new window is built before the assignment destroys the old one, so the options must
    // already be in the settings when they are changed; saving them in the window's destructor
    // would be too late for this test.
    window_ = std::make_unique<MainWindow>(folder_.Path().string());
    EXPECT_EQ(window_->Comparison(), comparison);
    EXPECT_TRUE(window_->KeepLast());
    EXPECT_TRUE(Option("保留最后一次出现（合并）(&K)")->isChecked());
    EXPECT_TRUE(window_->SavesRemovedLines());
    EXPECT_TRUE(Option("另存被删除的行(&D)")->isChecked());
    EXPECT_EQ(window_->LineEnding(), dedup::JobSettings::LineEnding::kLf);
    EXPECT_TRUE(Option("LF（Linux）(&X)")->isChecked());
    EXPECT_EQ(window_->findChild<QLabel*>(QStringLiteral("标签_比较"))->text(),
              QStringLiteral("按正则 (\\d+) 比较，精确比较，忽略大小写；合并时保留最后一次出现"));

    // Starts from a fresh value so that the pattern and the flags set above do not carry over into
    // the column comparison.
    comparison = {};
    comparison.by = LineComparison::By::kFields;
    comparison.fields = {{2, 4}};
    comparison.separator = "\t";
    comparison.csv = true;
    window_->SetComparison(comparison);
    window_ = std::make_unique<MainWindow>(folder_.Path().string());
    EXPECT_EQ(window_->Comparison(), comparison);

    // Only the columns are spoiled; the rest of the stored comparison is still the valid one from
    // above. The window must drop all of it, separator and CSV flag included, for IsDefault() to
    // hold.
    QSettings().setValue(QStringLiteral("comparison/fields"), QStringLiteral("0"));
    window_ = std::make_unique<MainWindow>(folder_.Path().string());
    EXPECT_TRUE(window_->Comparison().IsDefault());
}

// The marker goes before the last suffix only, so "b.c.csv" keeps "b.c" together. A name without a
// suffix gets the marker at its end, and so does ".list", whose leading dot does not start a
// suffix.
TEST(RemovedLinesPathTest, NamesTheFileBesideTheOutput) {
    EXPECT_EQ(MainWindow::RemovedLinesPath(QStringLiteral("/a/名单.txt")),
              QStringLiteral("/a/名单.删除的行.txt"));
    EXPECT_EQ(MainWindow::RemovedLinesPath(QStringLiteral("/a/b.c.csv")),
              QStringLiteral("/a/b.c.删除的行.csv"));
    EXPECT_EQ(MainWindow::RemovedLinesPath(QStringLiteral("/a/名单")),
              QStringLiteral("/a/名单.删除的行"));
    EXPECT_EQ(MainWindow::RemovedLinesPath(QStringLiteral("/a/.list")),
              QStringLiteral("/a/.list.删除的行"));
}

}  // namespace
}  // namespace zorvik::app
