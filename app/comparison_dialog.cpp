/*
 * Lets the user choose how two lines are compared, as a whole, by columns or by a regular
 * expression, and marks in the first lines of a file what would be compared. ReadFile1 loads those
 * lines once, as UTF-8, into lines_ and unreadable_, which run in step. After that, a change in a
 * widget runs Update, which builds comparison_ from the widgets, sets problem_, finds keys_ and
 * redraws the preview through PreviewHtml. OK is enabled only while problem_ is empty, so what
 * Comparison() gives after the dialog was accepted has passed the checks.
 */
#include "app/comparison_dialog.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string_view>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include "dedup/job/status_message.h"
#include "runtime/text_converter.h"
#include "runtime/text_encoding.h"
#include "runtime/text_file_reader.h"

namespace zorvik::app {

namespace {

using By = dedup::LineComparison::By;

// The separator list's entries, in its order; the last takes the character typed beside it.
struct SeparatorChoice {
    const char* text;
    // Null in the last entry, so neither comparing a string with it nor assigning it to one is
    // allowed there; both uses stay below kOtherSeparator.
    const char* separator;
};
constexpr SeparatorChoice kSeparators[] = {
    {"空白", ""},
    {"逗号 ,", ","},
    {"制表符", "\t"},
    {"其他…", nullptr},
};
// Index of the last entry and, at the same time, the number of entries with a fixed separator. It
// has to move along when an entry is added.
constexpr int kOtherSeparator = 3;

// Reads the bytes as UTF-8 and escapes them, so that a line such as "<b>" appears in the preview
// as it is written and not as markup.
QString Escaped(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toHtmlEscaped();
}

}  // namespace

// The widgets are made, then set from `comparison`, then connected, so that setting them does not
// run Update time and again. The file is read before the one call of Update that draws the first
// preview.
ComparisonDialog::ComparisonDialog(const dedup::LineComparison& comparison, const QString& file1,
                                   bool fold, QWidget* parent)
    : QDialog(parent), fold_(fold) {
    setObjectName(QStringLiteral("比较方式"));
    setWindowTitle(QStringLiteral("比较方式"));

    auto* what = new QGroupBox(QStringLiteral("按什么判断两行相同"), this);
    wholeLine_ = new QRadioButton(QStringLiteral("整行(&L)"), what);
    byFields_ = new QRadioButton(QStringLiteral("按列(&C)"), what);
    byPattern_ = new QRadioButton(QStringLiteral("按正则(&R)"), what);
    // The ids are the values of By, which lets Update cast checkedId() straight back.
    by_ = new QButtonGroup(this);
    by_->addButton(wholeLine_, static_cast<int>(By::kWholeLine));
    by_->addButton(byFields_, static_cast<int>(By::kFields));
    by_->addButton(byPattern_, static_cast<int>(By::kPattern));

    fields_ = new QLineEdit(what);
    fields_->setObjectName(QStringLiteral("列"));
    fields_->setPlaceholderText(QStringLiteral("如 2 或 2,4 或 2-3"));
    fields_->setToolTip(QStringLiteral("从 1 数起；写出的仍是整行"));
    separator_ = new QComboBox(what);
    separator_->setObjectName(QStringLiteral("分隔符"));
    for (const SeparatorChoice& choice : kSeparators) {
        separator_->addItem(QString::fromUtf8(choice.text));
    }
    separator_->setItemData(0, QStringLiteral("连续的空格、制表符和全角空格算一处分隔"),
                            Qt::ToolTipRole);
    otherSeparator_ = new QLineEdit(what);
    otherSeparator_->setObjectName(QStringLiteral("其他分隔符"));
    otherSeparator_->setAccessibleName(QStringLiteral("其他分隔符"));
    otherSeparator_->setToolTip(QStringLiteral("一个字符，可以是全角的，如 ，"));
    // QLineEdit counts UTF-16 units, and a character outside the basic plane takes two. Two plain
    // characters fit as well, so Update still has to check the text through ParseSeparator.
    otherSeparator_->setMaxLength(2);
    otherSeparator_->setMaximumWidth(fontMetrics().horizontalAdvance(QStringLiteral("中中中")) +
                                     12);
    csv_ = new QCheckBox(QStringLiteral("按 CSV 引号(&Q)"), what);
    csv_->setToolTip(
        QStringLiteral("引号中的分隔符不算分隔，\"\" 是一个引号；不选分隔符时以逗号分隔"));
    pattern_ = new QLineEdit(what);
    pattern_->setObjectName(QStringLiteral("正则"));
    pattern_->setPlaceholderText(QStringLiteral("如 1[3-9]\\d{9}"));
    pattern_->setToolTip(
        QStringLiteral("比较第一处匹配中的第一个括号组，没有括号组时比较整个匹配（RE2 语法）"));

    auto* grid = new QGridLayout(what);
    grid->addWidget(wholeLine_, 0, 0, 1, 3);
    grid->addWidget(byFields_, 1, 0);
    auto* fieldsLabel = new QLabel(QStringLiteral("列(&N)："), what);
    fieldsLabel->setBuddy(fields_);
    grid->addWidget(fieldsLabel, 1, 1);
    grid->addWidget(fields_, 1, 2);
    auto* separatorLabel = new QLabel(QStringLiteral("分隔符(&S)："), what);
    separatorLabel->setBuddy(separator_);
    grid->addWidget(separatorLabel, 2, 1);
    auto* separatorRow = new QHBoxLayout;
    separatorRow->addWidget(separator_);
    separatorRow->addWidget(otherSeparator_);
    separatorRow->addWidget(csv_);
    separatorRow->addStretch();
    grid->addLayout(separatorRow, 2, 2);
    grid->addWidget(byPattern_, 3, 0);
    auto* patternLabel = new QLabel(QStringLiteral("正则(&P)："), what);
    patternLabel->setBuddy(pattern_);
    grid->addWidget(patternLabel, 3, 1);
    grid->addWidget(pattern_, 3, 2);
    grid->setColumnStretch(2, 1);

    exact_ =
        new QCheckBox(QStringLiteral("精确比较（不去首尾空格、保留空行、不按数值比较）(&E)"), this);
    exact_->setToolTip(QStringLiteral("默认 007 与 7 算同一行，首尾空格不算，空行跳过"));
    ignoreCase_ = new QCheckBox(QStringLiteral("忽略大小写(&I)"), this);
    ignoreCase_->setToolTip(QStringLiteral("只忽略字母大小写（ß 与 ss 相同），全角半角仍不同"));

    auto* previewLabel = new QLabel(
        QStringLiteral("文件1的前 %1 行（黄色是要比较的部分）：").arg(kPreviewLines), this);
    preview_ = new QTextEdit(this);
    preview_->setObjectName(QStringLiteral("预览"));
    preview_->setReadOnly(true);
    preview_->setLineWrapMode(QTextEdit::NoWrap);
    preview_->setMinimumHeight(fontMetrics().lineSpacing() * 4);
    previewLabel->setBuddy(preview_);
    problemLabel_ = new QLabel(this);
    problemLabel_->setObjectName(QStringLiteral("问题"));
    problemLabel_->setWordWrap(true);
    problemLabel_->setStyleSheet(QStringLiteral("color: #b00000;"));
    problemLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons_->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(what);
    layout->addWidget(exact_);
    layout->addWidget(ignoreCase_);
    layout->addWidget(previewLabel);
    layout->addWidget(preview_, 1);
    layout->addWidget(problemLabel_);
    layout->addWidget(buttons_);

    // The choice given, its parts shown whatever way is chosen.
    (comparison.by == By::kFields    ? byFields_
     : comparison.by == By::kPattern ? byPattern_
                                     : wholeLine_)
        ->setChecked(true);
    fields_->setText(FieldsText(comparison.fields));
    // Stands at the last entry unless a fixed one matches: "," gives index 1, while ";" matches
    // none, stays at 3 and is put into the field beside the list.
    int separatorIndex = kOtherSeparator;
    for (int i = 0; i < kOtherSeparator; ++i) {
        if (comparison.separator == kSeparators[i].separator) {
            separatorIndex = i;
        }
    }
    separator_->setCurrentIndex(separatorIndex);
    if (separatorIndex == kOtherSeparator) {
        otherSeparator_->setText(QString::fromStdString(comparison.separator));
    }
    csv_->setChecked(comparison.csv);
    pattern_->setText(QString::fromStdString(comparison.pattern));
    exact_->setChecked(comparison.exact);
    ignoreCase_->setChecked(comparison.ignoreCase);

    ReadFile1(file1);
    connect(by_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        // The group also sends this for the button going off; one Update for each switch is
        // enough.
        if (checked) Update();
    });
    for (QLineEdit* edit : {fields_, otherSeparator_, pattern_}) {
        connect(edit, &QLineEdit::textChanged, this, &ComparisonDialog::Update);
    }
    connect(separator_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index == kOtherSeparator) otherSeparator_->setFocus(Qt::OtherFocusReason);
        Update();
    });
    for (QCheckBox* box : {csv_, exact_, ignoreCase_}) {
        connect(box, &QCheckBox::toggled, this, &ComparisonDialog::Update);
    }
    // Typing in a way's own field chooses that way.
    connect(fields_, &QLineEdit::textEdited, byFields_, [this] { byFields_->setChecked(true); });
    connect(pattern_, &QLineEdit::textEdited, byPattern_, [this] { byPattern_->setChecked(true); });
    // The widgets were filled before they were connected, so the first check and preview have to
    // be asked for here.
    Update();
    // Room for the preview's lines where the screen has it; never beyond the screen.
    QSize size(std::max(sizeHint().width(), fontMetrics().horizontalAdvance(QLatin1Char('M')) * 60),
               sizeHint().height() + fontMetrics().lineSpacing() * 8);
    // The dialog is not shown yet, so its parent's screen tells better where it will appear;
    // without a parent its own is taken.
    if (const QScreen* shown = parent != nullptr ? parent->screen() : screen(); shown != nullptr) {
        size = size.boundedTo(shown->availableGeometry().size() - QSize(16, 48));
    }
    resize(size.expandedTo(minimumSizeHint()));
}

// Writes spans in the form the column field takes: 2 to 2 and 4 to 6 become "2,4-6". An empty list
// gives an empty text.
QString ComparisonDialog::FieldsText(const std::vector<dedup::LineComparison::FieldSpan>& fields) {
    QStringList parts;
    for (const dedup::LineComparison::FieldSpan& span : fields) {
        parts << (span.first == span.last ? QString::number(span.first)
                                          : QStringLiteral("%1-%2").arg(span.first).arg(span.last));
    }
    return parts.join(QLatin1Char(','));
}

// Leaves either some lines or a note in fileNote_, which PreviewHtml then shows in place of the
// lines. Failing to read the file is no error of the dialog: the comparison can still be chosen.
void ComparisonDialog::ReadFile1(const QString& path) {
    if (path.isEmpty()) {
        fileNote_ = QStringLiteral("（文件1未设置，没有可预览的行）");
        return;
    }
    runtime::TextFileReader reader(std::size_t{1} << 16);
    if (!reader.Open(QFile::encodeName(path).toStdString())) {
        fileNote_ = QStringLiteral("（文件1无法读取，没有可预览的行）");
        return;
    }
    runtime::TextConverter converter;
    std::optional<runtime::TextEncoding> converting;
    std::string_view line;
    // The count is checked first, so nothing is read beyond the lines that are shown.
    while (static_cast<int>(lines_.size()) < kPreviewLines && !reader.AtEnd() &&
           reader.ReadLine(line)) {
        const runtime::TextEncoding encoding = reader.Encoding();
        std::string_view text = line;
        bool converted = true;
        // ASCII is UTF-8 already; the job reads the other encodings the same way.
        if (encoding != runtime::TextEncoding::kAscii && encoding != runtime::TextEncoding::kUtf8) {
            // The converter is opened again only when the encoding differs from the one it was
            // last opened for. A failed Open leaves `converting` empty, so this line counts as
            // unreadable and the next one tries again.
            if (converting != encoding) {
                converting = converter.Open(encoding, runtime::TextEncoding::kUtf8)
                                 ? std::optional(encoding)
                                 : std::nullopt;
            }
            converted = converting && converter.Convert(line, text);
        } else if (encoding == runtime::TextEncoding::kUtf8) {
            converted = runtime::IsWellFormedUtf8(line);
        }
        // Both are views into storage held elsewhere, so the text is copied before the next line
        // is read. A line that cannot be converted is kept as an empty one with its flag set; that
        // way the line numbers stay right and the two vectors stay in step.
        lines_.emplace_back(converted ? text : std::string_view());
        unreadable_.push_back(!converted);
    }
    if (lines_.empty()) {
        fileNote_ = reader.Error().Failed() ? QStringLiteral("（文件1读取出错，没有可预览的行）")
                                            : QStringLiteral("（文件1是空的）");
    }
}

dedup::LineComparison ComparisonDialog::Comparison() const {
    return comparison_;
}

// Starts from a fresh comparison, so the parts belonging to a way not chosen keep their defaults,
// though their fields still show what was typed. The first problem found is the one reported.
void ComparisonDialog::Update() {
    dedup::LineComparison comparison;
    comparison.by = static_cast<By>(by_->checkedId());
    comparison.exact = exact_->isChecked();
    comparison.ignoreCase = ignoreCase_->isChecked();
    problem_.clear();
    const bool fields = comparison.by == By::kFields;
    for (QWidget* widget : std::initializer_list<QWidget*>{fields_, separator_, csv_}) {
        widget->setEnabled(fields);
    }
    // Needs both the way by columns and the last entry of the list.
    otherSeparator_->setEnabled(fields && separator_->currentIndex() == kOtherSeparator);
    pattern_->setEnabled(comparison.by == By::kPattern);
    if (fields) {
        comparison.csv = csv_->isChecked();
        // Chinese commas and spaces as the user may type them.
        QString text = fields_->text();
        // Brings the text into the form ParseFields reads: "2、 4－6" becomes "2,4-6".
        text.replace(QStringLiteral("，"), QStringLiteral(","))
            .replace(QStringLiteral("、"), QStringLiteral(","))
            .replace(QStringLiteral("－"), QStringLiteral("-"))
            .remove(QLatin1Char(' '))
            .remove(QChar(0x3000));
        // An empty field is not reported as badly written; the fields stay empty and
        // ComparisonProblem judges that below.
        if (!text.isEmpty()) {
            const auto spans = dedup::LineComparison::ParseFields(text.toStdString());
            if (spans) {
                comparison.fields = *spans;
            } else {
                problem_ = QStringLiteral("列的写法不对：写列号（从 1 数起），如 2 或 2,4 或 2-3");
            }
        }
        const int index = separator_->currentIndex();
        if (index == kOtherSeparator) {
            const auto separator =
                dedup::LineComparison::ParseSeparator(otherSeparator_->text().toStdString());
            if (separator) {
                comparison.separator = *separator;
            } else if (problem_.isEmpty()) {
                problem_ = otherSeparator_->text().isEmpty()
                               ? QStringLiteral("请在“其他”旁填写分隔符")
                               : QStringLiteral("分隔符只能是一个字符");
            }
        } else {
            comparison.separator = kSeparators[index].separator;
        }
    } else if (comparison.by == By::kPattern) {
        comparison.pattern = pattern_->text().toStdString();
    }
    // Asked only when the parts could be read: otherwise `comparison` is incomplete, and its
    // message would hide the real cause.
    if (problem_.isEmpty()) {
        problem_ = QString::fromStdString(dedup::ComparisonProblem(comparison));
    }
    // Stored even with a problem, since PreviewHtml reads it; the disabled OK button keeps it from
    // being accepted.
    comparison_ = comparison;

    keys_.clear();
    dedup::KeyPreview finder;
    // With a problem no keys are looked for and keys_ stays empty, which is why PreviewHtml checks
    // its size before using an entry.
    if (problem_.isEmpty() && finder.Open(comparison_, fold_)) {
        for (std::size_t i = 0; i < lines_.size(); ++i) {
            // Unreadable lines get an empty key rather than none, so that keys_[i] still belongs
            // to lines_[i].
            keys_.push_back(unreadable_[i] ? dedup::KeyPreview::Key{} : finder.Find(lines_[i]));
        }
    }
    problemLabel_->setText(problem_);
    problemLabel_->setVisible(!problem_.isEmpty());
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(problem_.isEmpty());
    // Setting the HTML puts the view back to the top; the position is kept and restored, so the
    // preview does not jump with each character typed.
    const int scroll =
        preview_->verticalScrollBar() == nullptr ? 0 : preview_->verticalScrollBar()->value();
    preview_->setHtml(PreviewHtml());
    preview_->verticalScrollBar()->setValue(scroll);
}

// Draws a table row for each line, with its number, its text and, where there is something to say,
// a note in red. A line with a key has the compared parts marked; one without is shown in grey
// with the reason, if one is known.
QString ComparisonDialog::PreviewHtml() const {
    if (!fileNote_.isEmpty()) {
        return QStringLiteral("<p style=\"color:#606060\">%1</p>").arg(fileNote_.toHtmlEscaped());
    }
    const bool keyed = comparison_.by != By::kWholeLine;
    const QString keyless = comparison_.by == By::kPattern
                                ? QStringLiteral("没有匹配，按整行比较")
                                : QStringLiteral("没有所选的列，按整行比较");
    QString html = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"1\">");
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const std::string& line = lines_[i];
        QString cells = QStringLiteral(
                            "<tr><td style=\"color:#808080\" align=\"right\">%1&nbsp;"
                            "</td><td>")
                            .arg(i + 1);
        QString note;
        if (unreadable_[i]) {
            note = QStringLiteral("无法按其编码读出");
        } else if (i < keys_.size() && keys_[i].found) {
            // Fields named out of their order ("4,2") are shown in the line's.
            auto ranges = keys_[i].ranges;
            std::sort(ranges.begin(), ranges.end());
            // The position up to which the line has been written. For "a,b,c" with the ranges 0-1
            // and 4-5, "a" is marked, ",b," is plain, "c" is marked and `at` ends at 5, where
            // substr still gives an empty rest.
            std::size_t at = 0;
            for (const auto& [begin, end] : ranges) {
                // A range that begins before `at` overlaps one already drawn, as when a column is
                // named twice. Without this check begin - at would wrap around, and a range beyond
                // the line could not be cut from it.
                if (begin < at || end > line.size()) {
                    continue;
                }
                cells += Escaped(std::string_view(line).substr(at, begin - at));
                // An empty field still shows where it is.
                const QString part =
                    begin == end ? QStringLiteral("&nbsp;")
                                 : Escaped(std::string_view(line).substr(begin, end - begin));
                cells +=
                    QStringLiteral("<span style=\"background-color:#ffe27a\">%1</span>").arg(part);
                at = end;
            }
            cells += Escaped(std::string_view(line).substr(at));
        } else {
            cells += QStringLiteral("<span style=\"color:#606060\">%1</span>").arg(Escaped(line));
            // Blank lines are skipped only when the comparison is not exact. lines_ holds UTF-8
            // whatever the file's encoding was, so that is the encoding to trim by. This note goes
            // before the one about a missing key.
            const bool blank = !comparison_.exact &&
                               runtime::TrimBlanks(line, runtime::TextEncoding::kUtf8).empty();
            if (blank) {
                note = QStringLiteral("空行，跳过");
            } else if (keyed && problem_.isEmpty()) {
                note = keyless;
            }
        }
        if (!note.isEmpty()) {
            cells +=
                QStringLiteral("&nbsp;&nbsp;<span style=\"color:#b00000\">✗ %1</span>").arg(note);
        }
        html += cells + QStringLiteral("</td></tr>");
    }
    html += QStringLiteral("</table>");
    return html;
}

}  // namespace zorvik::app
