#pragma once

#include <string>
#include <string_view>

#include <unicode/utypes.h>
#include <unicode/uversion.h>

#include "runtime/text_converter.h"
#include "runtime/text_encoding.h"

struct UCaseMap;

U_NAMESPACE_BEGIN
class Normalizer2;
U_NAMESPACE_END

namespace zorvik::runtime {

// The folded form of a line, by which two lines are one when they differ only in what the rule
// folds:
// - kNfkcCaseFold (when folding is asked for): the line's NFKC case-folded form (ICU's nfkc_cf),
//   without the blanks that folding leaves at its ends. It makes full-width letters, digits and
//   signs half-width (１３８ and 138, ＡＢＣ and abc), folds letter case (ABC, abc; Straße,
//   STRASSE), drops invisible characters (zero-width space, soft hyphen, byte-order mark) and
//   turns compatibility forms into their plain ones (①, ㈠, ﬁ). Simplified and traditional
//   characters stay apart, as do kana of different kinds. A run of more than 30 characters
//   without a normalisation boundary (combining marks, which no text stacks so high) is folded
//   in pieces of 30, where Unicode's stream-safe format cuts it, so that folding takes time in
//   proportion to the line's length.
// - kCaseOnly (when letter case alone is ignored): Unicode full case folding (Straße and
//   STRASSE are one, as are ǅ and ǆ) and nothing else: width, compatibility forms and invisible
//   characters stay.
//
// The folded form is in the encoding of the lines (GBK for GBK lines, UTF-8 otherwise), so that
// a line folding changes nothing in is its own folded form. One object per rule and encoding,
// reused for every line: a line of ASCII and CJK ideographs (most lines) is folded by a table,
// without ICU, and comes back as it is when it has no capital letter.
class LineFold {
  public:
    enum class Rule { kNfkcCaseFold, kCaseOnly };

    LineFold() = default;
    ~LineFold();
    LineFold(const LineFold&) = delete;
    LineFold& operator=(const LineFold&) = delete;

    // For lines in `encoding` (ASCII, GBK or UTF-8). False when ICU has no folding data or no
    // converter.
    bool Open(TextEncoding encoding, Rule rule = Rule::kNfkcCaseFold);
    // The folded form of a trimmed line that is not empty, valid until the next call. A line
    // that cannot be read in its encoding stays as it is (under kCaseOnly a folded form is
    // well-formed, so it equals no such line). Under kNfkcCaseFold such a line, and one of
    // invisible characters only, which folds to nothing, are marked by a leading byte FF, which
    // no folded form has, so that it is one only with the same bytes (or with every line of
    // invisible characters).
    std::string_view Fold(std::string_view line);

  private:
    // Unicode's stream-safe format: no more than 30 characters without a boundary.
    static constexpr int kMostWithoutBoundary = 30;

    // The folded form of well-formed `utf8` under kCaseOnly, in the lines' encoding; `line`
    // where ICU fails.
    std::string_view FoldCase(std::string_view utf8, std::string_view line);
    // Appends the kNfkcCaseFold form of well-formed `utf8` to folded_, in linear time.
    void Normalize(std::string_view utf8, UErrorCode& status);

    TextEncoding encoding_ = TextEncoding::kAscii;
    Rule rule_ = Rule::kNfkcCaseFold;
    const icu::Normalizer2* normalizer_ = nullptr;  // ICU's nfkc_cf, owned by ICU
    UCaseMap* caseMap_ = nullptr;                   // kCaseOnly's
    TextConverter toUtf8_;                          // a GBK line's UTF-8 form, for ICU
    TextConverter fromUtf8_;                        // its folded form back in GBK
    std::string folded_;
};

}  // namespace zorvik::runtime
