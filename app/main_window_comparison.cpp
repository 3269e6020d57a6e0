/*
 * Holds the options that decide how lines are compared and how a job's output is written: each is
 * restored from QSettings while the menu is built, and each setter updates the member, keeps the
 * menu in step and saves at once. BuildComparisonItems has to run before BuildComparisonLine,
 * whose label shows the restored values. The label sits in the widget BuildJobLines creates, so
 * that comes earlier too. JobRequestFor copies the members into a request, so a later change does
 * not alter that request.
 */
#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QVBoxLayout>

#include "app/comparison_dialog.h"
#include "app/main_window.h"
#include "dedup/job/status_message.h"
#include "ui_main_window.h"

namespace zorvik::app {

namespace {

using By = dedup::LineComparison::By;
using Ending = dedup::JobSettings::LineEnding;

// The menu builder reads these keys and the setters write them; renaming one silently drops a
// saved choice back to its default.
constexpr const char* kByKey = "comparison/by";
constexpr const char* kFieldsKey = "comparison/fields";
constexpr const char* kSeparatorKey = "comparison/separator";
constexpr const char* kCsvKey = "comparison/csv";
constexpr const char* kPatternKey = "comparison/pattern";
constexpr const char* kExactKey = "comparison/exact";
constexpr const char* kIgnoreCaseKey = "comparison/ignoreCase";
constexpr const char* kKeepLastKey = "keepLast";
constexpr const char* kRemovedLinesKey = "removedLines";
constexpr const char* kLineEndingKey = "lineEnding";

// The comparison the settings hold; the default one where they hold none, or one that can no
// longer be used.
dedup::LineComparison SavedComparison(const QSettings& settings) {
    dedup::LineComparison comparison;
    const QString by = settings.value(kByKey).toString();
    // "line", an unknown word or a missing key matches neither branch and keeps the default mode.
    // Values belonging to the mode not in use stay unread.
    if (by == QLatin1String("fields")) {
        comparison.by = By::kFields;
        // Text that does not parse becomes an empty field list, leaving the verdict to
        // ComparisonProblem below.
        comparison.fields =
            dedup::LineComparison::ParseFields(settings.value(kFieldsKey).toString().toStdString())
                .value_or(std::vector<dedup::LineComparison::FieldSpan>{});
        comparison.separator = settings.value(kSeparatorKey).toString().toStdString();
        comparison.csv = settings.value(kCsvKey).toBool();
    } else if (by == QLatin1String("pattern")) {
        comparison.by = By::kPattern;
        comparison.pattern = settings.value(kPatternKey).toString().toStdString();
    }
    comparison.exact = settings.value(kExactKey).toBool();
    comparison.ignoreCase = settings.value(kIgnoreCaseKey).toBool();
    // One unusable part discards the whole comparison, exact and ignoreCase included, rather than
    // running a mixture nobody chose. The stored keys stay as they are until SetComparison writes
    // them again.
    if (!dedup::ComparisonProblem(comparison).empty()) {
        return {};
    }
    return comparison;
}

}  // namespace

void MainWindow::BuildComparisonItems(QMenu* options, const QSettings& settings) {
    QAction* choose =
        options->addAction(QStringLiteral("比较方式(&B)…"), this, &MainWindow::ChooseComparison);
    choose->setToolTip(QStringLiteral("整行、按列或按正则比较，精确比较，忽略大小写"));
    actionKeepLast_ = options->addAction(QStringLiteral("保留最后一次出现（合并）(&K)"));
    actionKeepLast_->setCheckable(true);
    actionKeepLast_->setToolTip(
        QStringLiteral("合并时每种行写一次，写最后出现的那一行，在它最后出现的位置"));
    actionRemovedLines_ = options->addAction(QStringLiteral("另存被删除的行(&D)"));
    actionRemovedLines_->setCheckable(true);
    actionRemovedLines_->setToolTip(
        QStringLiteral("没有写出的行按读入顺序写到输出旁的“输出名.删除的行.扩展名”"));
    comparison_ = SavedComparison(settings);
    keepLast_ = settings.value(kKeepLastKey).toBool();
    savesRemovedLines_ = settings.value(kRemovedLinesKey).toBool();
    // Checked before the signals are connected: otherwise restoring a ticked item would call
    // SetKeepLast, which saves again and uses the label that BuildComparisonLine creates.
    actionKeepLast_->setChecked(keepLast_);
    actionRemovedLines_->setChecked(savesRemovedLines_);
    connect(actionKeepLast_, &QAction::toggled, this, &MainWindow::SetKeepLast);
    connect(actionRemovedLines_, &QAction::toggled, this, &MainWindow::SetSavesRemovedLines);

    options->addSection(QStringLiteral("行尾"));
    // An action group is exclusive by default, so checking one ending unchecks the other.
    auto* endings = new QActionGroup(this);
    actionCrLf_ = options->addAction(QStringLiteral("CRLF（Windows，默认）(&C)"));
    actionLf_ = options->addAction(QStringLiteral("LF（Linux）(&X)"));
    for (QAction* action : {actionCrLf_, actionLf_}) {
        action->setCheckable(true);
        endings->addAction(action);
    }
    // Only "lf" selects LF; a missing or unknown value gives CRLF.
    lineEnding_ = settings.value(kLineEndingKey).toString() == QLatin1String("lf")
                      ? Ending::kLf
                      : Ending::kCrLf;
    (lineEnding_ == Ending::kLf ? actionLf_ : actionCrLf_)->setChecked(true);
    // triggered, unlike toggled, does not fire on setChecked, so the setChecked in SetLineEnding
    // cannot call back into it.
    connect(actionCrLf_, &QAction::triggered, this, [this] { SetLineEnding(Ending::kCrLf); });
    connect(actionLf_, &QAction::triggered, this, [this] { SetLineEnding(Ending::kLf); });
}

void MainWindow::BuildComparisonLine() {
    标签_比较 = new QLabel(jobLines_);
    标签_比较->setObjectName(QStringLiteral("标签_比较"));
    标签_比较->setWordWrap(true);
    标签_比较->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Index 0 puts the line above the progress labels. The cast is unchecked and relies on
    // BuildJobLines having given jobLines_ a QVBoxLayout.
    static_cast<QVBoxLayout*>(jobLines_->layout())->insertWidget(0, 标签_比较);
    ShowComparisonInForce();
}

void MainWindow::ShowComparisonInForce() {
    // The default comparison goes without saying; so does the line ending, shown in the menu.
    QStringList parts;
    if (!comparison_.IsDefault()) {
        parts << QString::fromStdString(dedup::ComparisonSummary(comparison_));
    }
    if (keepLast_) {
        parts << QStringLiteral("合并时保留最后一次出现");
    }
    标签_比较->setText(parts.join(QStringLiteral("；")));
    // With nothing to report the label is hidden. FitJobLines follows because label heights are
    // fixed and must be recomputed for the new text.
    标签_比较->setVisible(!parts.isEmpty());
    FitJobLines();
}

void MainWindow::ChooseComparison() {
    ComparisonDialog dialog(comparison_, ui_->编辑框1->text(), fold_, this);
    if (dialog.exec() == QDialog::Accepted) {
        SetComparison(dialog.Comparison());
    }
}

// Stores without checking; SavedComparison checks on the next start. All keys are written whatever
// the mode, and the fields go out as text that ParseFields must be able to read back.
void MainWindow::SetComparison(const dedup::LineComparison& comparison) {
    comparison_ = comparison;
    QSettings settings;
    settings.setValue(kByKey, comparison.by == By::kFields    ? QStringLiteral("fields")
                              : comparison.by == By::kPattern ? QStringLiteral("pattern")
                                                              : QStringLiteral("line"));
    settings.setValue(kFieldsKey, ComparisonDialog::FieldsText(comparison.fields));
    settings.setValue(kSeparatorKey, QString::fromStdString(comparison.separator));
    settings.setValue(kCsvKey, comparison.csv);
    settings.setValue(kPatternKey, QString::fromStdString(comparison.pattern));
    settings.setValue(kExactKey, comparison.exact);
    settings.setValue(kIgnoreCaseKey, comparison.ignoreCase);
    settings.sync();
    ShowComparisonInForce();
}

void MainWindow::SetKeepLast(bool keepLast) {
    keepLast_ = keepLast;
    // Called from the menu, this changes nothing and emits nothing. Called from code with a new
    // value, it emits toggled and re-enters once with the same value, then stops.
    actionKeepLast_->setChecked(keepLast);
    QSettings settings;
    settings.setValue(kKeepLastKey, keepLast);
    settings.sync();
    ShowComparisonInForce();
}

// The comparison line does not mention this option, so it needs no refresh here.
void MainWindow::SetSavesRemovedLines(bool saves) {
    savesRemovedLines_ = saves;
    actionRemovedLines_->setChecked(saves);
    QSettings settings;
    settings.setValue(kRemovedLinesKey, saves);
    settings.sync();
}

void MainWindow::SetLineEnding(Ending ending) {
    lineEnding_ = ending;
    (ending == Ending::kLf ? actionLf_ : actionCrLf_)->setChecked(true);
    QSettings settings;
    settings.setValue(kLineEndingKey,
                      ending == Ending::kLf ? QStringLiteral("lf") : QStringLiteral("crlf"));
    settings.sync();
}

// Builds the name only and touches no file. "out.txt" gives "out.删除的行.txt", and "a.tar.gz" gives
// "a.tar.删除的行.gz", as only the last suffix is split off. "out" and ".txt" have no suffix or no
// base name, so the ending is appended to the whole name: ".txt.删除的行".
QString MainWindow::RemovedLinesPath(const QString& output) {
    const QFileInfo file(output);
    const QString suffix = file.suffix();
    const QString name = suffix.isEmpty() || file.completeBaseName().isEmpty()
                             ? file.fileName() + QStringLiteral(".删除的行")
                             : file.completeBaseName() + QStringLiteral(".删除的行.") + suffix;
    return QDir(file.path()).filePath(name);
}

// Each note starts with a newline so that it can follow a message; with nothing to add the result
// is empty. The figures are those last given to ShowProgress.
QString MainWindow::DoneNotes() const {
    QString notes;
    const std::string keyless =
        dedup::KeylessMessage(shownProgress_, jobRequest_.settings.comparison);
    if (!keyless.empty()) {
        notes += QStringLiteral("\n") + QString::fromStdString(keyless);
    }
    // JobRequestFor clears this path and RemovedPathFor sets it, so it is empty for a job that
    // saves no removed lines.
    if (!lastRemoved_.isEmpty()) {
        // The file name is substituted last, so a "%1" within it is left alone.
        notes += QStringLiteral("\n删除的 %1 行另存为：%2")
                     .arg(shownProgress_.linesRemoved)
                     .arg(QFileInfo(lastRemoved_).fileName());
    }
    return notes;
}

}  // namespace zorvik::app
