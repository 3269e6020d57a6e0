/*
 * Settles the output's encoding and the form lines are compared in, and builds the keys the
 * engines see. The host's choices (ForceOutput, StartFolding, StartComparing) come before any
 * input. Begin then resets the state for each reading of an input, and Learn runs once an input
 * shows an encoding other than ASCII: it fixes the output's encoding if that is still open and
 * reopens what depends on comparedForm_. A method that fails returns false and leaves the reason
 * in failure_.
 */
#include "dedup/job/line_form.h"

namespace zorvik::dedup {

using runtime::TextEncoding;

void LineForm::ForceOutput(TextEncoding encoding) {
    // Called before StartComparing: the key finder opens for the form set here.
    outputEncoding_ = encoding;
    comparedForm_ = runtime::IsUtf16(encoding) ? TextEncoding::kUtf8 : encoding;
}

bool LineForm::StartFolding() {
    fold_ = true;
    return OpenFold();
}

bool LineForm::OpenFold() {
    if (folder_.Open(comparedForm_)) return true;
    failure_ = runtime::Status(runtime::Status::What::kFoldUnavailable, 0);
    return false;
}

bool LineForm::StartComparing(const LineComparison& comparison) {
    comparing_ = true;
    comparison_ = comparison;
    exact_ = comparison.exact;
    ignoreCase_ = comparison.ignoreCase;
    // Reads fold_, as OpenComparing does, so StartFolding has to come before StartComparing. Even
    // when this is true, Key sends empty lines to ComparedKey, which gives them the key of a
    // single NUL.
    asIs_ = comparison.by == LineComparison::By::kWholeLine && !fold_ && !ignoreCase_;
    return OpenComparing();
}

bool LineForm::OpenComparing() {
    const KeyFinder::Problem problem = finder_.Open(comparison_, comparedForm_);
    if (problem != KeyFinder::Problem::kNone) {
        failure_ =
            runtime::Status::BadComparison(static_cast<int>(problem), finder_.PatternError());
        return false;
    }
    const TextEncoding keyForm = finder_.KeyForm();
    // Key pieces are folded in the finder's form and whole lines in comparedForm_. The two may
    // differ, so each has its own folder.
    constexpr auto kCaseOnly = runtime::LineFold::Rule::kCaseOnly;
    // The wider rule folds case too.
    const bool folded = fold_         ? keyFolder_.Open(keyForm)
                        : ignoreCase_ ? keyCaseFolder_.Open(keyForm, kCaseOnly) &&
                                            caseFolder_.Open(comparedForm_, kCaseOnly)
                                      : true;
    if (folded) return true;
    failure_ = runtime::Status(runtime::Status::What::kFoldUnavailable, 0);
    return false;
}

void LineForm::SetEncoding(TextEncoding encoding, bool byteOrderMark) {
    output_.SetEncoding(encoding, byteOrderMark);
    if (removed_ != nullptr) removed_->SetEncoding(encoding, byteOrderMark);
}

std::string_view LineForm::Settled(std::string_view piece) {
    const TextEncoding form = finder_.KeyForm();
    // In an exact comparison the blanks around a piece are part of the key.
    if (!exact_) piece = runtime::TrimBlanks(piece, form);
    if (piece.empty()) return piece;
    if (fold_) return keyFolder_.Fold(piece);
    return ignoreCase_ ? keyCaseFolder_.Fold(piece) : piece;
}

std::string_view LineForm::Folded(std::string_view line) {
    if (line.empty()) return line;
    if (fold_) return folder_.Fold(line);
    return ignoreCase_ ? caseFolder_.Fold(line) : line;
}

std::string_view LineForm::ComparedKey(std::string_view prepared) {
    // The lengths are spelled out because a view made from the bare literal would stop at its
    // first NUL and be empty.
    static constexpr std::string_view kEmptyKey("\0", 1);
    static constexpr std::string_view kFieldsKey("\0\1", 2);
    static constexpr std::string_view kKeyless("\0\0", 2);
    if (finder_.WholeLine()) {
        const std::string_view key = Folded(prepared);
        return key.empty() ? kEmptyKey : key;
    }
    if (!finder_.Find(prepared)) {
        ++keyless_;
        // A line "abc" without the key becomes five bytes: two NULs, then "abc".
        key_.assign(kKeyless);
        key_.append(Folded(prepared));
        return key_;
    }
    const std::vector<KeyFinder::Piece>& pieces = finder_.Pieces();
    if (pieces.size() == 1) {
        const std::string_view key = Settled(pieces.front().text);
        return key.empty() ? kEmptyKey : key;
    }
    key_.assign(kFieldsKey);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // The separator keeps the fields "ab", "c" apart from "a", "bc", which would otherwise
        // both give "abc". An empty field still leaves its separator, so "a", "" differs from "",
        // "a".
        if (i > 0) key_.push_back('\0');
        key_.append(Settled(pieces[i].text));
    }
    return key_;
}

bool LineForm::Begin(const JobInput& input, bool first, bool byteOrderMark) {
    // Each reading starts as ASCII with nothing to convert; Prepare calls Learn when the input's
    // encoding turns out to be another.
    encoding_ = TextEncoding::kAscii;
    convert_ = mend_ = false;
    if (first && input.Field() == 1) {
        fileOneMark_ = byteOrderMark;
        if (outputEncoding_ != TextEncoding::kAscii) {
            // For an encoding the host chose, UTF-16 always gets a byte order mark, UTF-8 only
            // when file 1 had one, and GBK none.
            SetEncoding(outputEncoding_,
                        runtime::IsUtf16(outputEncoding_) ||
                            (outputEncoding_ == TextEncoding::kUtf8 && fileOneMark_));
        }
    }
    if (input.Encoding() == TextEncoding::kAscii) return true;
    return Learn(input);
}

bool LineForm::Learn(const JobInput& input) {
    const TextEncoding encoding = input.Encoding();
    encoding_ = encoding;
    if (outputEncoding_ == TextEncoding::kAscii) {
        // Lines already written are ASCII, which GBK and UTF-8 write alike but UTF-16 does not:
        // a UTF-16 input after an ASCII file 1 gives UTF-8.
        const bool first = input.Field() == 1;
        outputEncoding_ = runtime::IsUtf16(encoding) && !first ? TextEncoding::kUtf8 : encoding;
        // Only file 1 can bring a mark; one at the start of a later input is not carried over.
        const bool mark = first && (runtime::IsUtf16(encoding) || fileOneMark_);
        SetEncoding(outputEncoding_, mark);
    }
    const TextEncoding before = comparedForm_;
    comparedForm_ = runtime::IsUtf16(outputEncoding_) ? TextEncoding::kUtf8 : outputEncoding_;
    if (fold_ && !OpenFold()) return false;
    // Deciding on GBK moves the compared form from ASCII to GBK, so the finder and key folders are
    // opened again. A GBK input after a UTF-8 output is settled leaves the form at UTF-8, and they
    // stay as they are.
    if (comparing_ && comparedForm_ != before && !OpenComparing()) return false;
    // Ill-formed UTF-8 cannot be written as UTF-16: a UTF-8 line is checked then.
    convert_ = runtime::IsUtf16(encoding) || encoding != comparedForm_ ||
               (encoding == TextEncoding::kUtf8 && runtime::IsUtf16(outputEncoding_));
    // GBK lines that go through the converter are not mended.
    mend_ = encoding == TextEncoding::kGbk && !convert_;
    if (!convert_ || converter_.Open(encoding, comparedForm_)) return true;
    failure_ = runtime::Status::MissingConverter(input.Field(), encoding, outputEncoding_);
    return false;
}

// Always returns false, so that Prepare can hand the result straight on.
bool LineForm::InvalidBytes(const JobInput& input) {
    failure_ = runtime::Status::InvalidBytes(encoding_, outputEncoding_);
    failure_.At(input.Field(), input.Path(), input.LineNumber());
    return false;
}

}  // namespace zorvik::dedup
