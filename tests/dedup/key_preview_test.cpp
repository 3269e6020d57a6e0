// The key of one line as the window's preview shows it: the parts compared and the bytes of the
// line they stand on, for every way of finding them; and the words for a comparison.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "dedup/job/key_preview.h"
#include "dedup/job/status_message.h"

namespace zorvik::dedup {
namespace {

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// `fields` has to be a list ParseFields accepts, since value() is taken without a check; refused
// lists are tried directly in the Words test. An empty separator leaves the splitting to the
// default: in the cases below, runs of blanks for plain text and commas for CSV.
LineComparison Comparison(const char* fields, std::string separator = {}, bool csv = false) {
    LineComparison comparison;
    comparison.by = LineComparison::By::kFields;
    comparison.fields = LineComparison::ParseFields(fields).value();
    comparison.separator = std::move(separator);
    comparison.csv = csv;
    return comparison;
}

// The pattern is stored as given and not compiled here, so a broken one such as "(a" can still be
// handed to ComparisonProblem.
LineComparison Pattern(std::string pattern) {
    LineComparison comparison;
    comparison.by = LineComparison::By::kPattern;
    comparison.pattern = std::move(pattern);
    return comparison;
}

// `ranges` holds one half-open pair of byte offsets for each of `parts`, in the same order,
// counted in the UTF-8 line before trimming. Both are empty when no key is found, whereas an empty
// field is found and has an empty range such as {2, 2}.
struct PreviewCase {
    const char* name;
    LineComparison comparison;
    std::string line;
    bool found;
    std::vector<std::string> parts;
    Ranges ranges;
};

TEST(KeyPreviewTest, PartsAndTheirBytes) {
    LineComparison exact = Comparison("2", ",");
    exact.exact = true;
    LineComparison ignoreCase = Pattern("name=(\\pL+)");
    ignoreCase.ignoreCase = true;
    // Parts may differ from the bytes they stand on. In "张三, 138 ,x" the name takes bytes 0-5 and
    // the comma 6, so the trimmed column is {8, 11} and the exact one {7, 12}. In the first CSV
    // case, {9, 19} spans ten bytes with the doubled quotes, for a part of eight.
    const PreviewCase cases[] = {
        {"a column, trimmed", Comparison("2", ","), "张三, 138 ,x", true, {"138"}, {{8, 11}}},
        {"a column kept as it is", exact, "张三, 138 ,x", true, {" 138 "}, {{7, 12}}},
        {"blanks of both widths, the line trimmed first",
         Comparison("2"),
         "  a\u3000\u3000b c",
         true,
         {"b"},
         {{9, 10}}},
        {"too few fields", Comparison("3", ","), "a,b", false, {}, {}},
        {"an empty field is a key", Comparison("2", ","), "a,,b", true, {""}, {{2, 2}}},
        {"several fields in their order",
         Comparison("3,1", "\t"),
         "a\tb\tc",
         true,
         {"c", "a"},
         {{4, 5}, {0, 1}}},
        {"a full-width separator", Comparison("2", "\uFF0C"), "甲，乙", true, {"乙"}, {{6, 9}}},
        {"CSV: separators and doubled quotes within quotes",
         Comparison("2,3", "", true),
         "x,\"a,b\",\"say \"\"hi\"\"\"",
         true,
         {"a,b", "say \"hi\""},
         {{3, 6}, {9, 19}}},
        {"CSV with another separator",
         Comparison("2", ";", true),
         "a;\"b;c\";d",
         true,
         {"b;c"},
         {{3, 6}}},
        {"a pattern's group", Pattern("id=(\\d+)"), "x id=0042 y", true, {"0042"}, {{5, 9}}},
        {"a pattern's whole match", Pattern("\\p{Han}+"), "ab中文cd", true, {"中文"}, {{2, 8}}},
        {"no match", Pattern("\\d"), "abc", false, {}, {}},
        {"a pattern without case", ignoreCase, "name=Straße", true, {"strasse"}, {{5, 12}}},
    };
    for (const PreviewCase& c : cases) {
        KeyPreview preview;
        // A comparison that does not open ends the test here, before Find is called on it; later
        // mismatches let the remaining cases run.
        ASSERT_TRUE(preview.Open(c.comparison)) << c.name;
        const KeyPreview::Key key = preview.Find(c.line);
        EXPECT_EQ(key.found, c.found) << c.name;
        EXPECT_EQ(key.parts, c.parts) << c.name;
        EXPECT_EQ(key.ranges, c.ranges) << c.name;
    }
}

TEST(KeyPreviewTest, Words) {
    EXPECT_EQ(ComparisonProblem(LineComparison()), "");
    // Only the opening words are compared, leaving the reason that follows them free to vary.
    EXPECT_TRUE(ComparisonProblem(Pattern("(a")).starts_with("正则表达式无效："));
    EXPECT_EQ(ComparisonProblem(Pattern("")), "正则表达式为空");
    EXPECT_EQ(ComparisonProblem(Comparison("1", "\"", true)), "CSV 的分隔符不能是双引号");
    LineComparison ignoreCase = Comparison("2");
    ignoreCase.ignoreCase = true;
    EXPECT_EQ(ComparisonSummary(ignoreCase), "按第 2 列比较，忽略大小写");
    EXPECT_EQ(ComparisonSummary(Comparison("2,4-5", "\t", true)),
              "按第 2、4-5 列比较（CSV，以制表符分隔）");
    LineComparison exact;
    exact.exact = true;
    EXPECT_EQ(ComparisonSummary(exact), "按整行比较，精确比较");
    // Columns count from 1, a range may not run backwards, and a comma needs a column after it.
    EXPECT_FALSE(LineComparison::ParseFields("0"));
    EXPECT_FALSE(LineComparison::ParseFields("3-2"));
    EXPECT_FALSE(LineComparison::ParseFields("2,"));
    // The argument is a backslash and a letter t, read as one tab. A separator is one character,
    // not one byte: the three-byte "，" passes and ",," does not.
    EXPECT_EQ(LineComparison::ParseSeparator("\\t"), "\t");
    EXPECT_EQ(LineComparison::ParseSeparator("，"), "，");
    EXPECT_FALSE(LineComparison::ParseSeparator(",,"));
}

}  // namespace
}  // namespace zorvik::dedup
