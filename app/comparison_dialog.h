#pragma once

#include <string>
#include <vector>

#include <QDialog>
#include <QString>

#include "dedup/job/key_preview.h"
#include "dedup/key/line_comparison.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTextEdit;

namespace zorvik::app {

// 比较方式: what makes two lines the same, as a job compares them: the whole line, fields (with
// their separator, CSV quotes) or a pattern's match, exactly or not, with or without letter case.
// Under the choice, the first lines of file 1 as the job reads them, each line's key highlighted
// and a line without one marked, redrawn as the choice changes. A choice that cannot be used
// disables OK and says why.
class ComparisonDialog : public QDialog {
    Q_OBJECT

  public:
    // The lines of file 1 shown.
    static constexpr int kPreviewLines = 20;

    // `file1`: the path in the field of file 1 (may be empty or unreadable: the preview says so).
    // `fold`: the window's wider rule, which the preview applies as the job does.
    ComparisonDialog(const dedup::LineComparison& comparison, const QString& file1, bool fold,
                     QWidget* parent = nullptr);

    // The choice as it stands; only usable when Problem() is empty.
    dedup::LineComparison Comparison() const;
    // Why the choice cannot be used, in words; empty when it can.
    QString Problem() const { return problem_; }
    // Each previewed line's key, in the file's order (empty when the file could not be read).
    const std::vector<dedup::KeyPreview::Key>& PreviewKeys() const noexcept { return keys_; }

    // "2,4", "2-3" for the column field.
    static QString FieldsText(const std::vector<dedup::LineComparison::FieldSpan>& fields);

  private:
    void ReadFile1(const QString& path);
    // Takes the controls' choice, checks it and redraws the preview.
    void Update();
    QString PreviewHtml() const;

    QRadioButton* wholeLine_ = nullptr;
    QRadioButton* byFields_ = nullptr;
    QRadioButton* byPattern_ = nullptr;
    QButtonGroup* by_ = nullptr;
    QLineEdit* fields_ = nullptr;
    QComboBox* separator_ = nullptr;
    QLineEdit* otherSeparator_ = nullptr;
    QCheckBox* csv_ = nullptr;
    QLineEdit* pattern_ = nullptr;
    QCheckBox* exact_ = nullptr;
    QCheckBox* ignoreCase_ = nullptr;
    QTextEdit* preview_ = nullptr;
    QLabel* problemLabel_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;

    bool fold_ = false;
    dedup::LineComparison comparison_;
    QString problem_;
    // File 1's first lines in UTF-8; a line that could not be converted is empty and marked in
    // `unreadable_`.
    std::vector<std::string> lines_;
    std::vector<bool> unreadable_;
    // Why file 1 shows no lines (no path, cannot be read); empty when it shows them.
    QString fileNote_;
    std::vector<dedup::KeyPreview::Key> keys_;
};

}  // namespace zorvik::app
