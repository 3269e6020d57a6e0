/*
 * Checks the conversion between GBK text (code page 936) and the UTF-8 byte blocks that the engine
 * works with. Two tables of byte-exact cases cover the two directions, and separate tests cover
 * round trips, block reuse, growth, the path for plain ASCII and use from several threads.
 * ToEngineText either returns a new block or overwrites the caller's, with equal results, and ends
 * the block with a zero byte. FromEngineText reads up to the first zero or the end of the block.
 */
#include "db/engine_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace zorvik::db {
namespace {

// Takes ints so that values such as 0xE4 and characters such as 'a' can stand in one list.
ByteBlock Bytes(std::initializer_list<int> values) {
    ByteBlock block;
    for (int value : values) {
        block.push_back(static_cast<std::uint8_t>(value));
    }
    return block;
}

// Appends byte by byte, so a zero stays inside: Text({'a', 0, 'b'}) has length 3, where a string
// built from a plain literal would stop after the a.
std::string Text(std::initializer_list<int> values) {
    std::string text;
    for (int value : values) {
        text.push_back(static_cast<char>(value));
    }
    return text;
}

// A stable test name from a case's description: discovered tests are run by name.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    // The framework accepts only letters, digits and underscores, so "byte FF" becomes byte_FF.
    // Names must be unique within a suite, so two descriptions must differ in more than
    // punctuation.
    std::string name;
    for (const char* c = info.param.what; *c != '\0'; ++c) {
        // The cast matters because isalnum is undefined for negative char values.
        name.push_back(std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
    }
    return name;
}

// The expected block includes the terminator, and the description also serves as the test's name.
struct ToEngineCase {
    const char* what;
    std::string gbk;
    ByteBlock utf8;
};

// Shown in test listings in place of the case's bytes.
void PrintTo(const ToEngineCase& c, std::ostream* out) {
    *out << c.what;
}

class ToEngineTextTest : public ::testing::TestWithParam<ToEngineCase> {};

TEST_P(ToEngineTextTest, ConvertsAndAppendsTheTerminator) {
    const ToEngineCase& c = GetParam();
    EXPECT_EQ(ToEngineText(c.gbk), c.utf8) << c.what;
    // These 12 bytes are more than the longest expected result, which has 8, so leftovers of the
    // old content would show.
    ByteBlock reused = Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    ToEngineText(c.gbk, reused);
    EXPECT_EQ(reused, c.utf8) << c.what;
}

// EF BF BD is the UTF-8 form of the replacement character U+FFFD. The quote cases matter for SQL:
// if the lead byte took the quote with it, a literal would no longer end where it was written to
// end. The terminator is there even for the empty text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToEngineTextTest,
    ::testing::Values(
        ToEngineCase{"a Chinese character", Text({0xD6, 0xD0}), Bytes({0xE4, 0xB8, 0xAD, 0x00})},
        ToEngineCase{"the empty text", "", Bytes({0x00})},
        ToEngineCase{"digits", "0123", Bytes({'0', '1', '2', '3', 0x00})},
        ToEngineCase{"mixed", Text({'a', 0xD6, 0xD0, 0x27}),
                     Bytes({'a', 0xE4, 0xB8, 0xAD, 0x27, 0x00})},
        ToEngineCase{"the euro sign of code page 936", Text({0x80}),
                     Bytes({0xE2, 0x82, 0xAC, 0x00})},
        // A lead byte followed by an ASCII byte is an invalid pair: the lead byte alone is
        // replaced and the quote after it stays a quote.
        ToEngineCase{"lead byte before a quote", Text({0x81, 0x27}),
                     Bytes({0xEF, 0xBF, 0xBD, 0x27, 0x00})},
        ToEngineCase{"lead byte before two quotes", Text({'x', 0x81, 0x27, 0x27, 'y'}),
                     Bytes({'x', 0xEF, 0xBF, 0xBD, 0x27, 0x27, 'y', 0x00})},
        ToEngineCase{"lead byte before a digit", Text({0xD6, '7'}),
                     Bytes({0xEF, 0xBF, 0xBD, '7', 0x00})},
        ToEngineCase{"lead byte at the end", Text({'1', 0xD6}),
                     Bytes({'1', 0xEF, 0xBF, 0xBD, 0x00})},
        // Code page 936 maps the single byte FF to a private-use character.
        ToEngineCase{"byte FF", Text({0xFF, 'a'}), Bytes({0xEF, 0xA3, 0xB5, 'a', 0x00})},
        ToEngineCase{"text ends at a zero byte", Text({'a', 0, 'b'}), Bytes({'a', 0x00})}),
    CaseName<ToEngineCase>);

struct FromEngineCase {
    const char* what;
    ByteBlock utf8;
    std::string gbk;
};

void PrintTo(const FromEngineCase& c, std::ostream* out) {
    *out << c.what;
}

class FromEngineTextTest : public ::testing::TestWithParam<FromEngineCase> {};

TEST_P(FromEngineTextTest, ConvertsUpToTheFirstZero) {
    const FromEngineCase& c = GetParam();
    EXPECT_EQ(FromEngineText(c.utf8), c.gbk) << c.what;
}

// Whatever GBK cannot express becomes one question mark per character, not per byte: the four
// bytes F0 9F 98 80 give a single "?". In the invalid case C3 lacks its continuation byte and is
// replaced alone, so the b after it is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, FromEngineTextTest,
    ::testing::Values(
        FromEngineCase{"without terminator", Bytes({0xE4, 0xB8, 0xAD}), Text({0xD6, 0xD0})},
        FromEngineCase{"with terminator", Bytes({0xE4, 0xB8, 0xAD, 0x00}), Text({0xD6, 0xD0})},
        FromEngineCase{"the empty block", Bytes({}), ""},
        FromEngineCase{"only a terminator", Bytes({0x00}), ""},
        FromEngineCase{"ascii", Bytes({'n', 'o', 't', 0x00, 'x'}), "not"},
        FromEngineCase{"zero inside", Bytes({0xE4, 0xB8, 0xAD, 0x00, 0xE4, 0xB8, 0xAD}),
                       Text({0xD6, 0xD0})},
        FromEngineCase{"a character GBK cannot hold", Bytes({'a', 0xF0, 0x9F, 0x98, 0x80, 'b'}),
                       "a?b"},
        FromEngineCase{"invalid UTF-8", Bytes({'a', 0xC3, 'b', 0xFF}), "a?b?"}),
    CaseName<FromEngineCase>);

TEST(EngineText, RoundTripsGbk) {
    // "中文" then ASCII with a quote, then a full-width space.
    const std::string gbk = Text({0xD6, 0xD0, 0xCE, 0xC4, 'x', 0x27, 'y', 0xA1, 0xA1});
    ByteBlock block = ToEngineText(gbk);
    // Must be fatal, because back() on an empty block is undefined.
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(block.back(), 0);
    EXPECT_EQ(FromEngineText(block), gbk);
}

// The 200 digits make the block hold at least 201 bytes. The later results of 6 and 4 bytes fit
// into that, so an unchanged capacity and data pointer show that neither the ASCII nor the
// converted text reallocated it.
TEST(EngineText, ReusedBlockKeepsItsCapacity) {
    ByteBlock block;
    ToEngineText(std::string(200, '7'), block);
    const auto capacity = block.capacity();
    const auto* data = block.data();
    ToEngineText("12345", block);
    EXPECT_EQ(block, Bytes({'1', '2', '3', '4', '5', 0}));
    ToEngineText(Text({0xD6, 0xD0}), block);
    EXPECT_EQ(block, Bytes({0xE4, 0xB8, 0xAD, 0}));
    EXPECT_EQ(block.capacity(), capacity);
    EXPECT_EQ(block.data(), data);
}

// Bytes that take three UTF-8 bytes each (0x80 is the euro sign) outgrow the first estimate.
TEST(EngineText, LongTextsThatGrowInUtf8) {
    std::string gbk;
    ByteBlock expected;
    for (int i = 0; i < 3000; ++i) {
        // Split in two because "\x80a" would be read as one long hex escape.
        gbk +=
            "\x80"
            "a";
        // Two input bytes become four here, so 6000 bytes of GBK end as 12000 bytes plus the
        // terminator.
        expected.insert(expected.end(), {0xE2, 0x82, 0xAC, 'a'});
    }
    expected.push_back(0);
    ByteBlock block;
    ToEngineText(gbk, block);
    EXPECT_EQ(block, expected);

    // A byte that stands for a character of its own converts as it does alone.
    const ByteBlock one = ToEngineText("\xFF");
    ASSERT_EQ(one.size(), 4U);
    expected.clear();
    // Leaves out the last byte of the single conversion, its terminator, so that only the three
    // character bytes repeat.
    for (int i = 0; i < 5000; ++i) expected.insert(expected.end(), one.begin(), one.end() - 1);
    expected.push_back(0);
    ToEngineText(std::string(5000, '\xFF'), block);
    EXPECT_EQ(block == expected, true);
}

// An ASCII string is not copied: the view points into it and takes in its terminating zero, so it
// is valid only while the string lives unchanged. Other text is converted into the block passed
// in, and the view then depends on that block.
TEST(EngineText, EngineTextOfAnAsciiStringIsTheStringItself) {
    ByteBlock converted;
    const std::string ascii = "select 'a''b'";
    const std::string_view view = EngineTextOf(ascii, converted);
    EXPECT_EQ(view.data(), ascii.data());
    EXPECT_EQ(view, std::string_view(ascii.c_str(), ascii.size() + 1));
    EXPECT_TRUE(converted.empty());

    const std::string withZero("ab\0cd", 5);
    // The view ends with the first zero, which it includes: three bytes out of five.
    EXPECT_EQ(EngineTextOf(withZero, converted), std::string_view("ab\0", 3));

    const std::string gbk = Text({'x', 0xD6, 0xD0});
    const std::string_view utf8 = EngineTextOf(gbk, converted);
    EXPECT_EQ(utf8, std::string_view("x\xE4\xB8\xAD\0", 5));
    EXPECT_EQ(static_cast<const void*>(utf8.data()), static_cast<const void*>(converted.data()));
}

// The threads share only the input and the expected block, which they just read. Each has its own
// output block and counts in its own element of failures, so no lock is needed.
TEST(EngineText, ConvertsOnSeveralThreadsAtOnce) {
    const std::string gbk = Text({0xD6, 0xD0, 0x81, 0x27, 0xCE, 0xC4});
    const ByteBlock expected = ToEngineText(gbk);
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value because the loop changes it while earlier threads are
        // running.
        threads.emplace_back([&, t] {
            ByteBlock block;
            for (int i = 0; i < 2000; ++i) {
                ToEngineText(gbk, block);
                if (block != expected || FromEngineText(block) != FromEngineText(expected)) {
                    ++failures[t];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// Copies exactly the given count and adds no terminator. A zero or negative count, or a null
// pointer even with a positive count, gives an empty block.
TEST(EngineText, CopyEngineBytes) {
    const char engine[] = "abc";
    EXPECT_EQ(CopyEngineBytes(engine, 3), Bytes({'a', 'b', 'c'}));
    EXPECT_TRUE(CopyEngineBytes(engine, 0).empty());
    EXPECT_TRUE(CopyEngineBytes(engine, -1).empty());
    EXPECT_TRUE(CopyEngineBytes(nullptr, 5).empty());
}

}  // namespace
}  // namespace zorvik::db
