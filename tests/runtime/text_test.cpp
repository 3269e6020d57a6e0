#include "runtime/text.h"

#include <gtest/gtest.h>

namespace zorvik::runtime {
namespace {

struct TrimCase {
    const char* name;
    std::string input;
    std::string expected;
};

TEST(TrimBlanks, Cases) {
    const TrimCase cases[] = {
        {"ascii blanks", "  12  ", "12"},
        {"nothing to trim", "12", "12"},
        {"only blanks", "   ", ""},
        {"full-width blanks", "\xA1\xA1 12\xA1\xA1 ", "12"},
        {"only full-width blanks", "\xA1\xA1\xA1\xA1", ""},
        {"tab stays", "\t7 ", "\t7"},
        {"carriage return stays", "7\r", "7\r"},
        {"inner blanks stay", " a b ", "a b"},
        {"chinese kept", " \xD6\xD0\xCE\xC4 ", "\xD6\xD0\xCE\xC4"},
        // B0 A1 is one character: its A1 is no blank, and the A1 after it is half a character.
        {"trail byte is no blank", "\xB0\xA1\xA1", "\xB0\xA1"},
        {"half character at end keeps blanks before it", "ab  \xB0", "ab  "},
        {"half character alone", "\xB0", ""},
        {"blank then full-width pair", "x \xA1\xA1", "x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrimBlanks(c.input), c.expected) << c.name;
    }
}

TEST(FindText, WalksDoubleByteCharactersWhole) {
    // 0x5C is a trail byte inside D5 5C; a search for "\\" must not match inside it.
    const std::string text = "\xD5\x5Cx\\";
    EXPECT_EQ(FindText(text, "\\"), 3u);
    EXPECT_EQ(FindText("Select * From t WHERE a", "where", 0, true), 16u);
    EXPECT_EQ(FindText("abc", "where", 0, true), std::string_view::npos);
    EXPECT_EQ(FindText("a,b,c", ",", 2), 3u);
}

TEST(ReplaceText, ReplacesEveryOccurrenceLeftToRight) {
    EXPECT_EQ(ReplaceText("a where b WHERE c", "where", "X", true), "a X b X c");
    EXPECT_EQ(ReplaceText("it's", "'", "''"), "it''s");
    EXPECT_EQ(ReplaceText("\xD5\x5C\\", "\\", "/"), "\xD5\x5C/");
}

// A needle that ends in a lead byte matches the first half of a character; the search then
// resumes after that whole character, never on its second byte.
TEST(ReplaceText, ResumesOnWholeCharactersAfterAMatch) {
    struct Case {
        const char* name;
        std::string text;
        std::string needle;
        std::string expected;
    };
    const Case cases[] = {
        {"lead byte needle",
         "\x81\x81"
         "A",
         "\x81",
         "X\x81"
         "A"},
        {"needle ending in a lead byte",
         "a\x81"
         "a\x81"
         "a",
         "a\x81",
         "X"
         "a\x81"
         "a"},
        {"next character still matches", "\x81\x81\x81\x81", "\x81", "X\x81X\x81"},
        {"whole characters", "\xD6\xD0\xD6\xD0", "\xD6\xD0", "XX"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReplaceText(c.text, c.needle, "X"), c.expected) << c.name;
    }
}

TEST(SplitText, ResumesOnWholeCharactersAfterAMatch) {
    EXPECT_EQ(SplitText("\x81\x81"
                        "A",
                        "\x81"),
              (TextArray{"",
                         "\x81"
                         "A"}));
    EXPECT_EQ(SplitText("\x81\x81\x81\x81"
                        "b",
                        "\x81"),
              (TextArray{"", "\x81",
                         "\x81"
                         "b"}));
}

TEST(SplitText, KeepsEmptyPiecesButTheLast) {
    EXPECT_EQ(SplitText("a,,b,", ","), (TextArray{"a", "", "b"}));
    EXPECT_EQ(SplitText(",a", ","), (TextArray{"", "a"}));
    EXPECT_EQ(SplitText("select a from t", "from "), (TextArray{"select a ", "t"}));
    EXPECT_TRUE(SplitText("", ",").empty());
}

}  // namespace
}  // namespace zorvik::runtime
