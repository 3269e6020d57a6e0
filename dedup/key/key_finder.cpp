/*
 * Cuts the compared part out of a line and leaves it in pieces_. For fields or a pattern, Open has
 * to come first: it settles the encodings and prepares the separator or the compiled pattern, and
 * Find then only dispatches on by_. Field reading moves a cursor through the line, one field per
 * call, and copies the selected ones from fields_ to pieces_. A piece views the line itself,
 * unquoted_ or the converter's output, so the line must stay alive as long as the pieces are read.
 */
#include "dedup/key/key_finder.h"

#include <re2/re2.h>

#include <algorithm>

namespace zorvik::dedup {

using runtime::TextEncoding;

namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool HighBit(char c) noexcept {
    return (static_cast<unsigned char>(c) & 0x80) != 0;
}

}  // namespace

KeyFinder::KeyFinder() = default;
KeyFinder::~KeyFinder() = default;

KeyFinder::Problem KeyFinder::Open(const LineComparison& comparison, TextEncoding form) {
    by_ = comparison.by;
    // Anything but GBK is walked as UTF-8, ASCII included, while keyForm_ goes on reporting the
    // form that was passed in.
    form_ = form == TextEncoding::kGbk ? TextEncoding::kGbk : TextEncoding::kUtf8;
    keyForm_ = form;
    pieces_.clear();
    if (by_ == LineComparison::By::kPattern) {
        // A pattern already compiled from the same text is kept. One that fails is dropped, so the
        // next Open compiles it again instead of taking a broken object for a match.
        if (pattern_ == nullptr || pattern_->pattern() != comparison.pattern) {
            RE2::Options options;
            options.set_log_errors(false);
            pattern_ = std::make_unique<re2::RE2>(comparison.pattern, options);
            if (!pattern_->ok()) {
                patternError_ = pattern_->error();
                pattern_.reset();
                return Problem::kBadPattern;
            }
        }
        if (form_ == TextEncoding::kGbk) {
            keyForm_ = TextEncoding::kUtf8;
            if (!toUtf8_.Open(TextEncoding::kGbk, TextEncoding::kUtf8))
                return Problem::kNoConverter;
        }
        return Problem::kNone;
    }
    if (by_ != LineComparison::By::kFields) return Problem::kNone;
    spans_ = comparison.fields;
    lastField_ = 0;
    for (const LineComparison::FieldSpan& span : spans_)
        lastField_ = std::max(lastField_, span.last);
    csv_ = comparison.csv;
    // With csv_ an empty separator means a comma, so runs of blanks separate fields only when csv_
    // is off.
    separator_ = comparison.separator.empty() && csv_ ? "," : comparison.separator;
    // The separator arrives as UTF-8. An ASCII one has the same byte in GBK; only one with the
    // high bit set must be converted before it can match the line's bytes.
    if (form_ == TextEncoding::kGbk && !separator_.empty() && HighBit(separator_[0])) {
        runtime::TextConverter toGbk;
        std::string_view converted;
        if (!toGbk.Open(TextEncoding::kUtf8, TextEncoding::kGbk) ||
            !toGbk.Convert(separator_, converted)) {
            return Problem::kNoSeparator;
        }
        separator_.assign(converted);
    }
    // The cap keeps a selection such as field 1000000 from reserving that many pieces up front;
    // fields_ still grows past 1024 when a line has them.
    fields_.reserve(static_cast<std::size_t>(std::min(lastField_, 1024)));
    return Problem::kNone;
}

bool KeyFinder::Find(std::string_view line) {
    switch (by_) {
        case LineComparison::By::kWholeLine:
            pieces_.assign(1, Piece{line, 0, line.size()});
            return true;
        case LineComparison::By::kFields:
            return FindFields(line);
        case LineComparison::By::kPattern:
            return FindPattern(line);
    }
    return false;
}

std::size_t KeyFinder::CharLength(std::string_view line, std::size_t at) const noexcept {
    // GBK walks whole characters so that a separator never matches a trail byte; UTF-8 needs no
    // walk (a character's bytes never look like another's).
    return form_ == TextEncoding::kGbk && HighBit(line[at]) && at + 1 < line.size() ? 2 : 1;
}

bool KeyFinder::BlankAt(std::string_view line, std::size_t at, std::size_t& length) const noexcept {
    if (line[at] == ' ') {
        length = 1;
        return true;
    }
    const std::string_view wide = form_ == TextEncoding::kGbk ? "\xA1\xA1" : "\xE3\x80\x80";
    // compare clips at the line's end, so a wide blank cut short there is no match and is not read
    // past.
    if (line.compare(at, wide.size(), wide) != 0) return false;
    length = wide.size();
    return true;
}

// In GBK the bytes 0x81 0x7C are one character although 0x7C alone is "|". The walk steps over
// both at once, where a plain find would split the character.
std::size_t KeyFinder::FindSeparator(std::string_view line, std::size_t at) const {
    if (form_ != TextEncoding::kGbk) return line.find(separator_, at);
    while (at < line.size()) {
        if (line.compare(at, separator_.size(), separator_) == 0) return at;
        at += CharLength(line, at);
    }
    return kNone;
}

bool KeyFinder::BlankField(std::string_view line, std::size_t& at, Piece& field) const {
    std::size_t length = 0;
    while (at < line.size() && BlankAt(line, at, length)) at += length;
    if (at >= line.size()) return false;
    field.begin = at;
    while (at < line.size() && !BlankAt(line, at, length)) at += CharLength(line, at);
    field.end = at;
    field.text = line.substr(field.begin, field.end - field.begin);
    return true;
}

// Empty fields count: "a,,b" has three. After the separator in "a," the cursor is 2, the line's
// size but not kNone, so one more call yields the empty last field.
void KeyFinder::SeparatedField(std::string_view line, std::size_t& at, Piece& field) const {
    const std::size_t separator = FindSeparator(line, at);
    field.begin = at;
    field.end = separator == kNone ? line.size() : separator;
    field.text = line.substr(field.begin, field.end - field.begin);
    at = separator == kNone ? kNone : separator + separator_.size();
}

void KeyFinder::CsvField(std::string_view line, std::size_t& at, Piece& field) {
    std::size_t quote = at;
    while (quote < line.size() && line[quote] == ' ') ++quote;
    // Spaces are skipped only in search of an opening quote. Without one, `at` has not moved, so
    // they stay part of the plain field.
    if (quote >= line.size() || line[quote] != '"') {
        SeparatedField(line, at, field);
        return;
    }
    // A quoted field: up to the quote not doubled; what stands between that quote and the next
    // separator is taken along as it is, and a quote never closed ends with the line.
    const std::size_t begin = quote + 1;
    std::size_t i = begin;
    std::size_t close = kNone;
    bool doubled = false;
    while (i < line.size()) {
        if (line[i] == '"') {
            if (i + 1 < line.size() && line[i + 1] == '"') {
                doubled = true;
                i += 2;
                continue;
            }
            close = i;
            break;
        }
        i += CharLength(line, i);
    }
    const std::size_t end = close == kNone ? line.size() : close;
    // The search starts behind the closing quote, so separators inside the quotes belong to the
    // value. With no closing quote this is the line's last field.
    const std::size_t separator = close == kNone ? kNone : FindSeparator(line, close + 1);
    const std::size_t after = separator == kNone ? line.size() : separator;
    field.begin = begin;
    field.end = end;
    // The value can be a view of the line only if it stands there in one stretch. For "a""b"x,c
    // the closing quote is at 5 and the comma at 7: the text is built as a"bx, begin and end are 1
    // and 5, and the next field starts at 8.
    if (!doubled && (close == kNone || after == close + 1)) {
        field.text = line.substr(begin, end - begin);
    } else {
        // Several fields of a line share unquoted_, so this one begins where the last left off.
        const std::size_t from = unquoted_.size();
        for (std::size_t k = begin; k < end; ++k) {
            unquoted_.push_back(line[k]);
            if (line[k] == '"') ++k;  // the second of a doubled quote
        }
        if (close != kNone) unquoted_.append(line.substr(close + 1, after - close - 1));
        field.text = std::string_view(unquoted_).substr(from);
    }
    at = separator == kNone ? kNone : separator + separator_.size();
}

bool KeyFinder::FindFields(std::string_view line) {
    fields_.clear();
    // No field is ever longer than the line: the views into the buffer stay where they are.
    unquoted_.clear();
    if (csv_) unquoted_.reserve(line.size());
    std::size_t at = 0;
    // Reading stops at the highest field selected; what follows on the line is not looked at.
    while (static_cast<int>(fields_.size()) < lastField_ && at != kNone) {
        Piece field;
        if (separator_.empty()) {
            if (!BlankField(line, at, field)) break;
        } else if (csv_) {
            CsvField(line, at, field);
        } else {
            SeparatedField(line, at, field);
        }
        fields_.push_back(field);
    }
    if (static_cast<int>(fields_.size()) < lastField_) return false;
    pieces_.clear();
    for (const LineComparison::FieldSpan& span : spans_) {
        // Pieces follow the order of the spans, not of the line, and may repeat: "2,1-2" gives
        // fields 2, 1 and 2. The index is within fields_ because the line was just found to have
        // lastField_ of them.
        for (int f = span.first; f <= span.last; ++f) pieces_.push_back(fields_[f - 1]);
    }
    return true;
}

bool KeyFinder::FindPattern(std::string_view line) {
    std::string_view text = line;
    // ASCII bytes are the same in GBK and UTF-8, so such a line skips the conversion and its
    // pieces view the line directly.
    if (form_ == TextEncoding::kGbk && !runtime::IsAscii(line) && !toUtf8_.Convert(line, text)) {
        return false;
    }
    // Capped at 1, this is also the index of the key: match[0] is the whole match, match[1] the
    // first group. Further groups are not asked for.
    const int groups = std::min(pattern_->NumberOfCapturingGroups(), 1);
    re2::StringPiece match[2];
    if (!pattern_->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(),
                         RE2::UNANCHORED, match, groups + 1)) {
        return false;
    }
    const re2::StringPiece& key = match[groups];
    Piece piece;
    // A group that took no part in the match has null data: a|(b) on "a" matches through the other
    // branch. The key is then an empty piece at offset 0, and the line still counts as having one.
    if (key.data() != nullptr) {
        piece.begin = static_cast<std::size_t>(key.data() - text.data());
        piece.end = piece.begin + key.size();
        piece.text = text.substr(piece.begin, key.size());
    }
    pieces_.assign(1, piece);
    return true;
}

}  // namespace zorvik::dedup
