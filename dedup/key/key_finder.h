#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dedup/key/line_comparison.h"
#include "runtime/text_converter.h"
#include "runtime/text_encoding.h"

namespace re2 {
class RE2;
}

namespace zorvik::dedup {

// Finds the part of a line a LineComparison compares: its selected fields, or its pattern's
// match. One object per job (or per preview), reused for every line; the pieces it finds are
// views into the line or into its own buffer. It neither trims nor folds: that is the job's.
class KeyFinder {
  public:
    enum class Problem {
        kNone,
        kBadPattern,   // the pattern does not compile (PatternError says why)
        kNoSeparator,  // the separator has no form in the lines' encoding
        kNoConverter,  // ICU cannot read GBK lines as UTF-8 for the pattern
    };

    // One field, or the pattern's group: `text` is its value (a CSV field unquoted), `begin` and
    // `end` the bytes of the line it stands on (within the quotes of a quoted field). For a
    // pattern over GBK lines the offsets are those of the line's UTF-8 form.
    struct Piece {
        std::string_view text;
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    KeyFinder();
    ~KeyFinder();
    KeyFinder(const KeyFinder&) = delete;
    KeyFinder& operator=(const KeyFinder&) = delete;

    // For lines in `form` (ASCII, GBK or UTF-8).
    Problem Open(const LineComparison& comparison, runtime::TextEncoding form);
    // RE2's words for a pattern that does not compile.
    const std::string& PatternError() const noexcept { return patternError_; }
    // The encoding of the pieces: the lines', or UTF-8 where a pattern reads GBK lines.
    runtime::TextEncoding KeyForm() const noexcept { return keyForm_; }
    // Whether the key is the whole line (nothing to find).
    bool WholeLine() const noexcept { return by_ == LineComparison::By::kWholeLine; }

    // Finds the key of `line`: false when the line has none (too few fields, no match, a GBK
    // line the pattern cannot read). The pieces are valid until the next call.
    bool Find(std::string_view line);
    const std::vector<Piece>& Pieces() const noexcept { return pieces_; }

  private:
    bool FindFields(std::string_view line);
    bool FindPattern(std::string_view line);
    // The next field from `at` (a character boundary) in `line`: its bytes and where the next
    // one starts (npos after the last). BlankField: false when only blanks are left.
    bool BlankField(std::string_view line, std::size_t& at, Piece& field) const;
    void SeparatedField(std::string_view line, std::size_t& at, Piece& field) const;
    void CsvField(std::string_view line, std::size_t& at, Piece& field);
    // The first separator at or after `at`, on a character boundary; npos when none.
    std::size_t FindSeparator(std::string_view line, std::size_t at) const;
    std::size_t CharLength(std::string_view line, std::size_t at) const noexcept;
    bool BlankAt(std::string_view line, std::size_t at, std::size_t& length) const noexcept;

    LineComparison::By by_ = LineComparison::By::kWholeLine;
    runtime::TextEncoding form_ = runtime::TextEncoding::kAscii;
    runtime::TextEncoding keyForm_ = runtime::TextEncoding::kAscii;
    std::vector<LineComparison::FieldSpan> spans_;
    int lastField_ = 0;      // the highest field a span names
    std::string separator_;  // in form_; empty: runs of blanks
    bool csv_ = false;
    std::unique_ptr<re2::RE2> pattern_;
    std::string patternError_;
    runtime::TextConverter toUtf8_;
    std::vector<Piece> fields_;  // of the line under way, 1 to lastField_
    std::vector<Piece> pieces_;
    std::string unquoted_;  // CSV fields with doubled quotes, reserved to the line's size
};

}  // namespace zorvik::dedup
