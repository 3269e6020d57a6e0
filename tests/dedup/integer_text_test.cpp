/*
 * Puts each text of a fixed table to two judges, an insert into a SQLite work table and the
 * IntegerText rule, and fails where they disagree on whether the text is an integer or on its
 * value. The insert goes first, as its success or its mismatch error is the answer the rule is
 * held to. The rule is asked through Read, which must choose integer or text, and through Decide,
 * which may leave a case undecided when told that the rounding is unknown. A second test needs no
 * database and checks a few answers written out by hand.
 */
#include "dedup/key/integer_text.h"

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "tests/dedup/job_test_support.h"

namespace zorvik::dedup {
namespace {

// The forms where a reading of numbers goes wrong: blanks, signs, points and exponents, the
// ends of 64 bits written every way, reals that round to a whole number or to zero, exponents
// past the double's range and past what SQLite counts, significands longer than it keeps.
const char* const kHardCases[] = {"0",
                                  "-0",
                                  "+0",
                                  "00",
                                  "007",
                                  "+7",
                                  "-7",
                                  "7.0",
                                  "7.",
                                  ".7",
                                  "7.5",
                                  "0.7e1",
                                  "70e-1",
                                  "1e3",
                                  "1E3",
                                  "1e+3",
                                  "1e-3",
                                  "1e18",
                                  "1e19",
                                  "1e400",
                                  "-1e400",
                                  "\t7",
                                  "7\t",
                                  "\v7",
                                  "\f7",
                                  "\n7",
                                  "\r7",
                                  "7\r",
                                  " 7",
                                  "\t 7 \t",
                                  "- 7",
                                  "+-7",
                                  "--7",
                                  "7e",
                                  "e7",
                                  "7e+",
                                  "7e 1",
                                  "7 .5",
                                  ".",
                                  "-",
                                  "+",
                                  "",
                                  " ",
                                  "-.",
                                  ".e1",
                                  "1.e1",
                                  "+.5e1",
                                  "1 2",
                                  "1.5e1",
                                  "0x10",
                                  "0X1F",
                                  "x10",
                                  "16",
                                  "9223372036854775807",
                                  "9223372036854775807 ",
                                  " 9223372036854775807",
                                  "9223372036854775808",
                                  "-9223372036854775808",
                                  "-9223372036854775808 ",
                                  "-9223372036854775809",
                                  "18446744073709551616",
                                  "99999999999999999999",
                                  "9223372036854775807.0",
                                  "9223372036854775806.0",
                                  "9223372036854775800.0",
                                  "922337203685477580e1",
                                  "9223372036854774784",
                                  "9223372036854774784.0",
                                  "9.2233720368547758e18",
                                  "-9.2233720368547758e18",
                                  "-9223372036854775807.0",
                                  "4611686018427387904.0",
                                  "4611686018427387904.5",
                                  "9007199254740993.0",
                                  "9007199254740993",
                                  "9007199254740993 ",
                                  "18014398509481985e0",
                                  "123456789012345678901234567890e-12",
                                  "00000000000000000000000000001",
                                  "-00000000000000000000000009223372036854775808",
                                  "7.0000000000000001",
                                  "6.9999999999999999",
                                  "0.99999999999999999",
                                  "1e-400",
                                  "1e-320",
                                  "1e-308",
                                  "-1e-400",
                                  "5e-324",
                                  "0.0",
                                  "-0.0",
                                  "0e999999",
                                  "0.000e-5",
                                  "1.",
                                  "1e99999999999999999999",
                                  "1e-99999999999999999999",
                                  "1000000000000000000000e-3",
                                  "12345678901234567890123e-5",
                                  "1e308",
                                  "1e309",
                                  "1e-341",
                                  "1e341",
                                  "1e342",
                                  "123e4567",
                                  "3.5e5",
                                  "2.5e-1",
                                  "12abc",
                                  "abc",
                                  "175-2336-9341",
                                  "d41d8cd98f00b204e9800998ecf8427e",
                                  "12345e7",
                                  "5e12345678",
                                  "\xA3\xB7",
                                  "7\xA1\xA1",
                                  "\xD6\xD0\x37"};

// Each case goes into kx exactly as the job inserts a line; the rule must say what SQLite says,
// and where it leaves a case to SQLite, it must not say otherwise.
using IntegerTextTest = testing::WorkDatabaseFixture;

TEST_F(IntegerTextTest, ReadsLinesAsTheWorkTablesDo) {
    IntegerText reader;
    for (const char* text : kHardCases) {
        // "7", "+7" and "007" all become the key 7. Were the rows of earlier texts still there,
        // the second of them would be refused as a duplicate, which is not the mismatch error the
        // check below accepts.
        ASSERT_TRUE(database_.DeleteAllRecords("kx"));
        // The text is pasted between single quotes as it stands, raw GBK bytes included. That
        // works because no entry of kHardCases holds a single quote; a new one that does would
        // have to double it.
        std::string insert = "insert into kx (zd1) values ('";
        insert.append(text).append("')");
        const bool isInteger = database_.Execute(insert);
        if (!isInteger) {
            // The low byte of an extended SQLite code is the primary code. Only a mismatch means
            // "not an integer"; another failure, such as a locked or missing table, stops the test
            // instead of passing for that answer.
            ASSERT_EQ(database_.GetErrorCode() & 0xFF, SQLITE_MISMATCH) << text;
        }
        // The rowid is the number SQLite made of the text, so "7.0" gives 7. After a refused
        // insert it still belongs to an earlier row, so expected may be used only where isInteger
        // is true.
        const std::int64_t expected = sqlite3_last_insert_rowid(database_.GetHandle());
        std::int64_t value = 0;
        // One reader serves the whole table in turn, so anything it carried over from one text to
        // the next would show up here as a wrong answer.
        const IntegerText::Kind kind = reader.Read(text, value);
        EXPECT_EQ(kind, isInteger ? IntegerText::Kind::kInteger : IntegerText::Kind::kText)
            << '"' << text << '"';
        // When the two disagree on the kind, the check above has already reported it, and
        // comparing the values would add nothing.
        if (isInteger && kind == IntegerText::Kind::kInteger) {
            EXPECT_EQ(value, expected) << text;
        }
        // Decide is told that the rounding is known only where that holds for the linked SQLite.
        // It must then settle every text: kUndecided fails here as much as a wrong answer does.
        if (IntegerText::LinkedRoundingKnown()) {
            EXPECT_EQ(IntegerText::Decide(text, value, true),
                      isInteger ? IntegerText::Rule::kInteger : IntegerText::Rule::kText)
                << '"' << text << '"';
        }
        // Without knowledge of the rounding, kUndecided is accepted for any text, but a definite
        // answer is held to the same standard as before.
        const IntegerText::Rule unknown = IntegerText::Decide(text, value, false);
        if (unknown != IntegerText::Rule::kUndecided) {
            EXPECT_EQ(unknown, isInteger ? IntegerText::Rule::kInteger : IntegerText::Rule::kText)
                << "without the rounding: \"" << text << '"';
            // A text has a value to compare only if SQLite took it; for the others expected is
            // left over from an earlier insert.
            if (isInteger) {
                EXPECT_EQ(value, expected) << text;
            }
        }
    }
}

// A few answers known by heart, so that the table cannot pass on a database that fails.
TEST(IntegerText, KnownAnswers) {
    IntegerText reader;
    std::int64_t value = 0;
    // An exponent does not make a text a real number for good: 1 times 10 to the third is the
    // whole number 1000.
    EXPECT_EQ(reader.Read("1e3", value), IntegerText::Kind::kInteger);
    EXPECT_EQ(value, 1000);
    // The blank in front is skipped, and the lowest 64-bit value is still in range although its
    // digits without the sign are one more than INT64_MAX.
    EXPECT_EQ(reader.Read(" -9223372036854775808", value), IntegerText::Kind::kInteger);
    EXPECT_EQ(value, INT64_MIN);
    // The number is far below the smallest double, so it rounds to zero, and zero is a whole
    // number.
    EXPECT_EQ(reader.Read("1e-400", value), IntegerText::Kind::kInteger);
    EXPECT_EQ(value, 0);
    // Hexadecimal is not read as a number: this is neither 16 nor the 0 in front of the x.
    EXPECT_EQ(reader.Read("0x10", value), IntegerText::Kind::kText);
    // One more than INT64_MAX, so it stays text and is not wrapped or cut to fit.
    EXPECT_EQ(reader.Read("9223372036854775808", value), IntegerText::Kind::kText);
    // Digits at the start are not enough; the whole text has to be a number, so this one is not
    // read as 175.
    EXPECT_EQ(reader.Read("175-2336-9341", value), IntegerText::Kind::kText);
}

}  // namespace
}  // namespace zorvik::dedup
