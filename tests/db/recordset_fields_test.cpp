/*
 * Checks how a query cursor hands out columns: by name or number, as variants, as typed values, as
 * booleans and as dates. Each test fills a table through Run, opens a query on cursor_ and reads
 * from the current row. The result of a typed read tells whether the column was found, not whether
 * it held a value, so NULL still counts as found and gives an empty or zero output. Texts go in
 * and come back as GBK bytes.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/db/recordset_fixture.h"

namespace zorvik::db {
namespace {

using RecordSetFieldsTest = RecordSetTest;

// zd1 is selected twice, and FindColumn returns the first position, 0. Numbers outside the four
// columns, and any number after Close, give empty texts, not an error.
TEST_F(RecordSetFieldsTest, ColumnsByNameAndNumber) {
    Run("create table kx(zd1 Integer Primary Key, \"\xD6\xD0\" VarChar(50));"
        "insert into kx values(1, 'x')");
    ASSERT_TRUE(cursor_.OpenQuery("select zd1, \"\xD6\xD0\", zd1, count(*) from kx"));
    EXPECT_EQ(cursor_.FindColumn("zd1"), 0);
    EXPECT_EQ(cursor_.FindColumn("ZD1"), -1);  // names are matched case-sensitively
    EXPECT_EQ(cursor_.FindColumn("\xD6\xD0"), 1);
    EXPECT_EQ(cursor_.FindColumn(""), -1);

    // Filled beforehand to show that the array is replaced, not appended to.
    TextArray names = {"stale"};
    EXPECT_EQ(cursor_.GetFieldNames(names), 4);
    EXPECT_EQ(names, (TextArray{"zd1", "\xD6\xD0", "zd1", "count(*)"}));
    EXPECT_EQ(cursor_.GetColumnCount(), 4);
    EXPECT_EQ(cursor_.GetColumnType(0), "Integer");
    EXPECT_EQ(cursor_.GetColumnType(1), "VarChar(50)");
    EXPECT_EQ(cursor_.GetColumnType(3), "");  // an expression has no declared type
    EXPECT_EQ(cursor_.GetColumnName(4), "");
    EXPECT_EQ(cursor_.GetColumnName(-1), "");
    EXPECT_EQ(cursor_.GetColumnType(9), "");

    cursor_.Close();
    EXPECT_EQ(cursor_.GetFieldNames(names), 0);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(cursor_.GetColumnCount(), 0);
    EXPECT_EQ(cursor_.GetColumnName(0), "");
    EXPECT_EQ(cursor_.GetColumnType(0), "");
    EXPECT_EQ(cursor_.FindColumn("zd1"), -1);
}

// The declared type decides the kind of value, and its spelling counts: only the column declared
// exactly "Blob" comes back as bytes. BLOB and blob are read as text, so x'4142' gives "AB". A
// NULL gives the empty value of the same kind.
TEST_F(RecordSetFieldsTest, ReadValueKinds) {
    Run("create table v(a Blob, b BLOB, c blob, d Integer, e Text);"
        "insert into v values(x'00FF41', x'4142', x'43', 42, '\xD6\xD0');"
        "insert into v values(NULL, NULL, NULL, NULL, NULL);"
        "insert into v values(x'', x'', x'', 0, '');");
    // The engine counts characters, so the two GBK bytes in e have length 1. With this extra
    // column the numbers run from 0 to 5.
    ASSERT_TRUE(cursor_.OpenQuery("select v.*, length(e) as n from v"));

    struct Case {
        const char* name;
        int column;
        VariantValue expected[3];  // for the three rows
    } const cases[] = {
        {"a", 0, {ByteBlock{0x00, 0xFF, 0x41}, ByteBlock{}, ByteBlock{}}},
        {"b", 0, {std::string("AB"), std::string(), std::string()}},
        {"c", 0, {std::string("C"), std::string(), std::string()}},
        {"d", 0, {std::string("42"), std::string(), std::string("0")}},
        {"e", 0, {std::string("\xD6\xD0"), std::string(), std::string()}},
        {"n", 0, {std::string("1"), std::string(), std::string("0")}},
        {"", 3, {std::string("42"), std::string(), std::string("0")}},  // number when no name
        {"", 0, {ByteBlock{0x00, 0xFF, 0x41}, ByteBlock{}, ByteBlock{}}},
        {"missing", 1, {std::int32_t{0}, std::int32_t{0}, std::int32_t{0}}},  // the name decides
        {"", -1, {std::int32_t{0}, std::int32_t{0}, std::int32_t{0}}},
        {"", 9, {std::string(), std::string(), std::string()}},
    };
    for (int row = 0; row < 3; ++row) {
        ASSERT_TRUE(cursor_.MoveTo(row));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.column) + " row " +
                         std::to_string(row));
            EXPECT_EQ(cursor_.ReadValue(c.name, c.column), c.expected[row]);
            // On a miss ReadValueInto leaves the output alone, where ReadValue returns a 32-bit
            // zero. Number 9 lies past the last column and yet counts as found with an empty text;
            // only -1 and the unknown name are misses.
            VariantValue into = std::string("untouched");
            const bool found = std::string_view(c.name) != "missing" && c.column != -1;
            EXPECT_EQ(cursor_.ReadValueInto(c.name, c.column, into), found);
            EXPECT_EQ(into, found ? c.expected[row] : VariantValue{std::string("untouched")});
        }
    }
    EXPECT_NE(database_.GetErrorCode(), SQLITE_RANGE);  // column 9 was never asked of the engine
}

// Walks through a row of values, a row of NULLs and a row of extreme values, then reads off both
// ends of the result and after Close. The outputs start with values that differ from the first
// expected ones, so a read that wrote nothing would show.
TEST_F(RecordSetFieldsTest, TypedReads) {
    Run("create table f(i Integer, r Real, s Text, b Blob);"
        "insert into f values(42, 2.5, '7x', x'0102');"
        "insert into f values(NULL, NULL, NULL, NULL);"
        "insert into f values(5000000000, -0.1, '\xD6\xD0', x'');");
    ASSERT_TRUE(cursor_.OpenQuery("select * from f"));

    std::string text;
    std::int32_t i32 = -1;
    std::int64_t i64 = -1;
    float f32 = -1;
    double f64 = -1;
    ByteBlock bytes = {9};
    EXPECT_TRUE(cursor_.ReadText("i", text));
    EXPECT_EQ(text, "42");
    EXPECT_TRUE(cursor_.ReadInt("s", i32));
    EXPECT_EQ(i32, 7);  // the engine's reading of a text as a number
    EXPECT_TRUE(cursor_.ReadInt64("i", i64));
    EXPECT_EQ(i64, 42);
    EXPECT_TRUE(cursor_.ReadFloat("r", f32));
    EXPECT_EQ(f32, 2.5f);
    EXPECT_TRUE(cursor_.ReadDouble("r", f64));
    EXPECT_EQ(f64, 2.5);
    EXPECT_TRUE(cursor_.ReadBytes("b", bytes));
    EXPECT_EQ(bytes, (ByteBlock{1, 2}));

    ASSERT_TRUE(cursor_.MoveNext());  // NULLs: zero or empty, found
    EXPECT_TRUE(cursor_.ReadText("s", text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(cursor_.ReadInt("i", i32));
    EXPECT_EQ(i32, 0);
    EXPECT_TRUE(cursor_.ReadInt64("i", i64));
    EXPECT_EQ(i64, 0);
    EXPECT_TRUE(cursor_.ReadDouble("r", f64));
    EXPECT_EQ(f64, 0.0);
    EXPECT_TRUE(cursor_.ReadBytes("b", bytes));
    EXPECT_TRUE(bytes.empty());

    ASSERT_TRUE(cursor_.MoveNext());
    EXPECT_TRUE(cursor_.ReadInt64("i", i64));
    // Too large for 32 bits, so a read that narrowed on the way would fail here.
    EXPECT_EQ(i64, 5000000000);
    EXPECT_TRUE(cursor_.ReadFloat("r", f32));
    // The stored double is rounded to the nearest float, which is the value of the literal -0.1f.
    EXPECT_EQ(f32, -0.1f);
    EXPECT_TRUE(cursor_.ReadText("s", text));
    EXPECT_EQ(text, "\xD6\xD0");
    // Refilled because the NULL row has already left it empty.
    bytes = {9};
    EXPECT_TRUE(cursor_.ReadBytes("b", bytes));  // a blob of zero bytes
    EXPECT_TRUE(bytes.empty());

    // A name that is not a column: empty output, false. The output is written all the same.
    text = "stale";
    i32 = -1;
    // The column is "s": typed reads match names by case, as FindColumn does.
    EXPECT_FALSE(cursor_.ReadText("S", text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(cursor_.ReadInt("nothing", i32));
    EXPECT_EQ(i32, 0);

    // After the last row, or before the first: empty output, found.
    EXPECT_FALSE(cursor_.MoveNext());
    EXPECT_TRUE(cursor_.ReadText("i", text));
    EXPECT_EQ(text, "");
    // The first failed MoveNext stands after the last row; one more brings the position back to
    // -1, before the first row.
    EXPECT_FALSE(cursor_.MoveNext());
    ASSERT_EQ(cursor_.GetPosition(), -1);
    EXPECT_TRUE(cursor_.ReadInt("i", i32));
    EXPECT_EQ(i32, 0);

    // Without a statement: not found.
    cursor_.Close();
    EXPECT_FALSE(cursor_.ReadText("i", text));
    EXPECT_FALSE(cursor_.ReadBytes("b", bytes));
    EXPECT_NE(database_.GetErrorCode(), SQLITE_RANGE);
}

TEST_F(RecordSetFieldsTest, TextWithInvalidGbkReadsWithoutHarm) {
    Run("create table g(s)");
    // A lone lead byte followed by a quote: the quote stays a quote and closes the literal.
    Run("insert into g values('\x81'); insert into g values('a\xFF');");
    ASSERT_TRUE(cursor_.OpenQuery("select s from g"));
    std::string text;
    EXPECT_TRUE(cursor_.ReadText("s", text));
    EXPECT_FALSE(text.empty());
    // Both inserts must have run as separate statements. Had the lead byte taken the closing quote
    // with it, the first literal would have run on into the second insert.
    EXPECT_EQ(cursor_.GetRecordCount(), 2);
}

TEST_F(RecordSetFieldsTest, ReadBool) {
    // The column has no declared type, so the engine keeps texts as texts and the later integer as
    // an integer.
    Run("create table b(v)");
    const char* const texts[] = {"1",   "yes", "on", "true", "\xD5\xE6", "True",
                                 "YES", "0",   "2",  " 1",   "",         "1 "};
    // Only the exact texts 1, yes, on, true and the GBK character D5 E6 count as true. Case
    // matters and blanks are not trimmed, so "True", " 1" and "1 " are false, and so is "2".
    const bool expected[] = {true,  true,  true,  true,  true,  false,
                             false, false, false, false, false, false};
    for (const char* text : texts) {
        std::string statement = "insert into b values('";
        statement.append(text).append("')");
        Run(statement);
    }
    Run("insert into b values(1)");  // an integer reads as the text 1
    Run("insert into b values(NULL)");
    // Rows must come in insertion order, since the loop matches them to the arrays by index.
    ASSERT_TRUE(cursor_.OpenQuery("select v from b order by rowid"));
    // Indexes 0 to 11 are the texts, 12 is the integer row and expects true, 13 is the NULL row
    // and expects false.
    for (std::size_t i = 0; i < std::size(texts) + 2; ++i) {
        SCOPED_TRACE(i < std::size(texts) ? texts[i] : "integer or NULL");
        // Starts as the opposite of the expected value, so an output left unwritten fails the
        // check.
        bool value = !(i < std::size(texts) ? expected[i] : i == std::size(texts));
        EXPECT_TRUE(cursor_.ReadBool("v", value));
        EXPECT_EQ(value, i < std::size(texts) ? expected[i] : i == std::size(texts));
        cursor_.MoveNext();
    }
    // An unknown column returns false and still overwrites the output with false.
    bool value = true;
    EXPECT_FALSE(cursor_.ReadBool("w", value));
    EXPECT_FALSE(value);
}

// Accepted are dashes or slashes, single-digit months and an optional time after a blank. The
// impossible 30 February, the form with a T and NULL give the earliest date, while the read still
// reports the column as found.
TEST_F(RecordSetFieldsTest, ReadDateTime) {
    Run("create table d(v);"
        "insert into d values(date('2015-03-26'));"
        "insert into d values(datetime('2015-03-26 12:30:45'));"
        "insert into d values('2015/3/26');"
        "insert into d values('2015-02-30');"
        "insert into d values('2015-03-26T12:30:45');"
        "insert into d values(NULL);");
    // Dates are counted in days, with the time as a fraction: 12:30:45 is 45045 seconds, and 45045
    // / 86400 adds about 0.5214 to 42089.
    const double march26 = 42089.0;
    const double expected[] = {march26,
                               march26 + (12 * 3600 + 30 * 60 + 45) / 86400.0,
                               march26,
                               runtime::kEarliestDateTime,
                               runtime::kEarliestDateTime,
                               runtime::kEarliestDateTime};
    ASSERT_TRUE(cursor_.OpenQuery("select v from d order by rowid"));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        runtime::DateTime value = 1;
        EXPECT_TRUE(cursor_.ReadDateTime("v", value));
        // Compared with a small tolerance, because that fraction has no exact double.
        EXPECT_DOUBLE_EQ(value, expected[i]);
        cursor_.MoveNext();
    }
}

}  // namespace
}  // namespace zorvik::db
