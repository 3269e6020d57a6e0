#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "runtime/line_fold.h"

namespace zorvik::runtime {
namespace {

using E = TextEncoding;

std::string Fold(E encoding, std::string_view line) {
    LineFold fold;
    EXPECT_TRUE(fold.Open(encoding));
    return std::string(fold.Fold(line));
}

TEST(LineFold, FoldsWidthCaseInvisibleAndCompatibilityCharacters) {
    const struct {
        const char* name;
        E encoding;
        std::string line;
        std::string folded;
    } cases[] = {
        {"ASCII without capitals as it is", E::kAscii, "13800138000", "13800138000"},
        {"ASCII capitals", E::kAscii, "Hello WORLD 7", "hello world 7"},
        {"full-width digits", E::kUtf8, "１３８００１３８０００", "13800138000"},
        {"full-width letters and case", E::kUtf8, "ＡＢＣ", "abc"},
        {"zero-width space and soft hyphen dropped", E::kUtf8, "a\u200Bb\u00ADc", "abc"},
        {"no-break space at the end trimmed", E::kUtf8, "abc\u00A0", "abc"},
        {"full case folding", E::kUtf8, "STRASSE Straße", "strasse strasse"},
        {"compatibility forms", E::kUtf8, "①ﬁ㈠", "1fi(一)"},
        {"CJK and kana stay", E::kUtf8, "中文繁體ひらカタ", "中文繁體ひらカタ"},
        {"GBK full-width digits fold to UTF-8", E::kGbk, "\xA3\xB0\xA3\xB0\xA3\xB7", "007"},
        {"GBK Chinese stays GBK", E::kGbk, "\xD6\xD0\xCE\xC4" "A", "\xD6\xD0\xCE\xC4" "a"},
        {"GBK trail byte in A-Z is no capital", E::kGbk, "\xB0\x41\x41", "\xB0\x41\x61"},
        {"GBK full-width letter", E::kGbk, "\xA3\xC1\xD6\xD0", "a\xD6\xD0"},
        {"UTF-8 ideographs and capitals", E::kUtf8, "中A文", "中a文"},
        {"GBK compatibility ideograph folds", E::kGbk, "\xFD\x9C", "\xC0\xC9"},
        {"invisible only: FF alone", E::kUtf8, "\u200B\u200D", "\xFF"},
        {"ill-formed UTF-8 kept, marked", E::kUtf8, "A\xB0",
         "\xFF"
         "A\xB0"},
        {"invalid GBK kept, marked", E::kGbk, "\xB0'", "\xFF\xB0'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Fold(c.encoding, c.line), c.folded) << c.name;
    }
}

}  // namespace
}  // namespace zorvik::runtime
