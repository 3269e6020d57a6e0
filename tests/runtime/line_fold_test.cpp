#include <algorithm>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include "runtime/line_fold.h"

namespace zorvik::runtime {
namespace {

using E = TextEncoding;

std::string Fold(E encoding, std::string_view line) {
    LineFold fold;
    EXPECT_TRUE(fold.Open(encoding));
    return std::string(fold.Fold(line));
}

// Each rule's folded form of every line: kCaseOnly keeps width, compatibility forms and
// invisible characters, and neither trims nor marks.
TEST(LineFold, FoldsWidthCaseInvisibleAndCompatibilityCharacters) {
    const struct {
        const char* name;
        E encoding;
        std::string line;
        std::string folded;
        std::string caseFolded;
    } cases[] = {
        {"ASCII without capitals as it is", E::kAscii, "13800138000", "13800138000", "13800138000"},
        {"ASCII capitals", E::kAscii, "Hello WORLD 7", "hello world 7", "hello world 7"},
        {"full-width digits", E::kUtf8, "１３８００１３８０００", "13800138000",
         "１３８００１３８０００"},
        {"full-width letters and case", E::kUtf8, "ＡＢＣ", "abc", "ａｂｃ"},
        {"zero-width space and soft hyphen dropped", E::kUtf8, "a\u200Bb\u00ADc", "abc",
         "a\u200Bb\u00ADc"},
        {"no-break space at the end trimmed", E::kUtf8, "abc\u00A0", "abc", "abc\u00A0"},
        {"full case folding", E::kUtf8, "STRASSE Straße", "strasse strasse", "strasse strasse"},
        {"title-case digraph", E::kUtf8, "ǅ", "dž", "ǆ"},
        {"compatibility forms", E::kUtf8, "①ﬁ㈠", "1fi(一)", "①fi㈠"},
        {"CJK and kana stay", E::kUtf8, "中文繁體ひらカタ", "中文繁體ひらカタ", "中文繁體ひらカタ"},
        {"GBK full-width digits fold to UTF-8", E::kGbk, "\xA3\xB0\xA3\xB0\xA3\xB7", "007",
         "\xA3\xB0\xA3\xB0\xA3\xB7"},
        {"GBK Chinese stays GBK", E::kGbk,
         "\xD6\xD0\xCE\xC4"
         "A",
         "\xD6\xD0\xCE\xC4"
         "a",
         "\xD6\xD0\xCE\xC4"
         "a"},
        {"GBK trail byte in A-Z is no capital", E::kGbk, "\xB0\x41\x41", "\xB0\x41\x61",
         "\xB0\x41\x61"},
        {"GBK full-width letter", E::kGbk, "\xA3\xC1\xD6\xD0", "a\xD6\xD0", "\xA3\xE1\xD6\xD0"},
        {"UTF-8 ideographs and capitals", E::kUtf8, "中A文", "中a文", "中a文"},
        {"GBK compatibility ideograph folds", E::kGbk, "\xFD\x9C", "\xC0\xC9", "\xFD\x9C"},
        {"invisible only: FF alone", E::kUtf8, "\u200B\u200D", "\xFF", "\u200B\u200D"},
        {"ill-formed UTF-8 kept, marked", E::kUtf8, "A\xB0",
         "\xFF"
         "A\xB0",
         "A\xB0"},
        {"invalid GBK kept, marked", E::kGbk, "\xB0'", "\xFF\xB0'", "\xB0'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Fold(c.encoding, c.line), c.folded) << c.name;
        LineFold caseOnly;
        ASSERT_TRUE(caseOnly.Open(c.encoding, LineFold::Rule::kCaseOnly));
        EXPECT_EQ(caseOnly.Fold(c.line), c.caseFolded) << c.name;
    }
}

// ICU's nfkc_cf of the whole line at once, trimmed of spaces: the folded form as it was before
// long runs of marks were cut.
std::string WholeLineFold(const std::string& line) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCCasefoldInstance(status);
    std::string folded;
    icu::StringByteSink<std::string> sink(&folded);
    normalizer->normalizeUTF8(0, line, sink, nullptr, status);
    EXPECT_TRUE(U_SUCCESS(status));
    const std::size_t first = folded.find_first_not_of(' ');
    if (first == std::string::npos) return "\xFF";
    return folded.substr(first, folded.find_last_not_of(' ') - first + 1);
}

// A line's folded form is the whole line's, marks and all, up to 30 characters without a
// normalisation boundary; a longer run is folded in pieces of 30, where Unicode's stream-safe
// format cuts it.
TEST(LineFold, FoldsTheWholeLineButCutsLongRunsOfMarks) {
    const auto marks = [](int count) {
        std::string run;
        // Two classes in turn (230 above, 220 below), which folding must reorder.
        for (int i = 0; i < count; ++i) run += i % 2 == 0 ? "\u0301" : "\u0316";
        return run;
    };
    const std::string lines[] = {
        "Cafe\u0301 CAFÉ",
        "Tie\u0302\u0301ng Vie\u0323\u0302t",
        "a\u0301\u0316 à\u0316",
        "\u1100\u1161\u11A8 한국어",
        "\u0627\u064E\u0644\u0652\u0639\u064E\u0631\u064E\u0628",
        "हिन्दी ภาษาไทย",
        "👩\u200D💻 ＡＢＣ①",
        "ﾊﾟ ｶﾞ",
        "x" + marks(29) + "y",
        "x" + marks(30) + "y",
    };
    for (const std::string& line : lines) {
        EXPECT_EQ(Fold(E::kUtf8, line), WholeLineFold(line)) << line;
    }
    for (const int count : {31, 60, 95, 1000}) {
        // Pieces of 30 characters without a boundary, each folded on its own.
        std::string pieces = WholeLineFold("a" + marks(30));
        for (int done = 30; done < count; done += 30) {
            pieces += WholeLineFold(marks(std::min(30, count - done)));
        }
        const std::string folded = Fold(E::kUtf8, "a" + marks(count));
        EXPECT_TRUE(folded == pieces) << count;
        if (count >= 60) {
            EXPECT_FALSE(folded == WholeLineFold("a" + marks(count))) << count;
        }
    }
}

}  // namespace
}  // namespace zorvik::runtime
