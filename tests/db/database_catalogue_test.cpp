/*
 * Exercises the Database calls that look into a database's contents: counts, condition lookups,
 * whole query results, table lists and stored definitions, plus a helper that edits a text list.
 * The fixture opens a fresh file for each test, the test builds its schema through Run, and
 * results are compared along with the error field a call leaves behind. Outputs are often
 * preloaded with stale values, so a failing call has to clear them. Some tests read SqlScratchText
 * directly after a call, before a later call replaces the statement text.
 */
#include <gtest/gtest.h>

#include <string>

#include "db/database.h"
#include "db/sql_scratch_text.h"
#include "tests/db/temp_folder.h"

namespace zorvik::db {
namespace {

class CatalogueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(database_.Open(folder_.File("catalogue.db"), true, "", true));
    }
    void TearDown() override { database_.Close(); }

    // A fatal assertion leaves only the function it stands in, so the calling test carries on
    // after a failed statement; the streamed SQL tells which one it was.
    void Run(std::string_view sql) { ASSERT_TRUE(database_.Execute(sql)) << sql; }

    testing::TempFolder folder_;
    Database database_;
};

TEST_F(CatalogueTest, ColumnAndRecordCounts) {
    Run("create table t(a, b, c)");
    EXPECT_EQ(database_.GetColumnCount("t"), 0);  // no row, so the engine reports no columns
    EXPECT_EQ(database_.GetRecordCount("t"), 0);
    Run("insert into t values(1, 2, 3); insert into t values(4, 5, 6)");
    EXPECT_EQ(database_.GetColumnCount("t"), 3);
    EXPECT_EQ(database_.ErrorMessageField(), nullptr);
    EXPECT_EQ(database_.GetRecordCount("t"), 2);

    // An unknown table gives the same 0 as the rowless one above, so only the error field tells
    // the two apart. GetRecordCount separates them itself: -1 for a failure, 0 for an empty table.
    EXPECT_EQ(database_.GetColumnCount("missing"), 0);
    ASSERT_NE(database_.ErrorMessageField(), nullptr);
    EXPECT_STREQ(database_.ErrorMessageField(), "no such table: missing");
    EXPECT_EQ(database_.GetRecordCount("missing"), -1);
    EXPECT_EQ(database_.GetRecordCount(""), -1);
}

TEST_F(CatalogueTest, RecordExists) {
    Run("create table t(a); insert into t values(1); insert into t values(1);");
    EXPECT_TRUE(database_.RecordExists("t", "a=1"));
    EXPECT_EQ(database_.ErrorMessageField(), nullptr);
    EXPECT_FALSE(database_.RecordExists("t", "a=2"));
    // Broken SQL in the condition gives the same false as a condition without a match; the error
    // field is what shows the difference.
    EXPECT_FALSE(database_.RecordExists("t", "a=="));
    EXPECT_NE(database_.ErrorMessageField(), nullptr);
    EXPECT_FALSE(database_.RecordExists("missing", "a=1"));
}

TEST_F(CatalogueTest, LookupFieldValues) {
    // The last column's name starts with a blank. In the list "c, d,a" the piece after the first
    // comma is " d", which matches only if the blank is kept.
    Run("create table t(a, b, c, \" d\");"
        "insert into t values('x', 'y', NULL, 'blank');"
        "insert into t values('x2', '', 'z', 'blank2');");
    struct Case {
        const char* name;
        const char* condition;
        const char* fields;
        bool result;
        const char* values;
    } const cases[] = {
        {"single name", "a='x'", "b", true, "y"},
        {"single name, NULL", "a='x'", "c", false, ""},
        {"single name, empty but present", "a='x2'", "b", true, ""},
        {"single name, no such column", "a='x'", "B", false, ""},
        {"first matching row only", "1", "a", true, "x"},
        {"no matching row", "a='q'", "a", false, ""},
        {"bad condition", "a=", "a", false, ""},
        {"values follow the column order", "a='x'", "b,a", true, "x,y"},
        {"NULL gives an empty piece", "a='x'", "c, d,a", true, "x,,blank"},
        {"empty piece after the last comma dropped", "a='x'", "b,a,", true, "x,y"},
        {"a blank belongs to the name", "a='x'", "a, d", true, "x,blank"},
        {"a name that is no column", "a='x'", "a,nothing", false, ""},
        {"a name listed twice", "a='x'", "a,a", false, ""},
        {"an empty piece between commas", "a='x'", "a,,b", false, ""},
    };
    // A lone NULL field is a failure, while in a list it becomes an empty piece: "c, d,a" reads a,
    // c and " d" in column order as x, NULL and blank, hence "x,,blank". A list fails as a whole
    // when one name finds no column of its own, which also rules out repeated names.
    for (const auto& c : cases) {
        std::string values = "stale";
        EXPECT_EQ(database_.LookupFieldValues("t", c.condition, c.fields, values), c.result)
            << c.name;
        EXPECT_EQ(values, c.values) << c.name;
    }
}

TEST_F(CatalogueTest, RemoveMatchingText) {
    struct Case {
        const char* name;
        int count;
        const char* text;
        bool result;
        TextArray after;
    } const cases[] = {
        {"only the first equal element", 4, "b", true, {"a", "c", "b"}},
        {"case-sensitive", 4, "B", false, {"a", "b", "c", "b"}},
        {"searches only count elements", 1, "b", false, {"a", "b", "c", "b"}},
        {"count beyond the list", 9, "c", true, {"a", "b", "b"}},
        {"negative count", -1, "a", false, {"a", "b", "c", "b"}},
    };
    for (const auto& c : cases) {
        // Built anew for each case because a successful call shortens it. For "b" with count 4 the
        // match at index 1 goes and the later "b" stays; with count 1 only "a" is looked at, so
        // nothing is found.
        TextArray list = {"a", "b", "c", "b"};
        EXPECT_EQ(database_.RemoveMatchingText(c.count, list, c.text), c.result) << c.name;
        EXPECT_EQ(list, c.after) << c.name;
    }
}

TEST_F(CatalogueTest, QueryToTable) {
    Run("create table t(a, b, c);"
        "insert into t values(1, NULL, '\xD6\xD0'); insert into t values(4, 5, 6);");
    CellTable cells;
    int rows = -1;
    int columns = -1;
    ASSERT_TRUE(database_.QueryToTable("select * from t order by a", cells, &rows, &columns));
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(columns, 3);
    EXPECT_EQ(cells.rows, 3);
    EXPECT_EQ(cells.columns, 3);
    EXPECT_EQ(cells.cells,
              (std::vector<std::string>{"a", "b", "c", "1", "", "\xD6\xD0", "4", "5", "6"}));
    // Cells lie row after row with the header as row 0, which is why cells.rows is one more than
    // rows. At(2, 1) is element 2 * 3 + 1 = 7 of the flat list.
    EXPECT_EQ(cells.At(2, 1), "5");
    EXPECT_TRUE(database_.QueryToTable("select * from t", cells));  // counts are optional

    ASSERT_TRUE(database_.QueryToTable("select * from t where a > 9", cells, &rows, &columns));
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(columns, 0);
    EXPECT_TRUE(cells.cells.empty());
    EXPECT_EQ(cells.rows, 0);

    cells.cells = {"stale"};
    EXPECT_FALSE(database_.QueryToTable("select * from missing", cells, &rows, &columns));
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(columns, 0);
    EXPECT_TRUE(cells.cells.empty());
}

TEST_F(CatalogueTest, ListTables) {
    Run("create table user(a); create table SQLiteNotes(b);"
        "create table seq(id integer primary key autoincrement); insert into seq values(NULL);"
        "create index user_a on user(a); create view v as select a from user;");
    TextArray names = {"stale"};
    // LIKE ignores ASCII case, so the filter on 'sqlite%' drops SQLiteNotes together with SQLite's
    // own sqlite_sequence and leaves 2 of the 4 tables.
    EXPECT_EQ(database_.ListTables(names), 2);
    EXPECT_EQ(names, (TextArray{"user", "seq"}));
    EXPECT_EQ(SqlScratchText::Get(),
              "select name as title from sqlite_master where type='table' and name not "
              "like('sqlite%')");

    EXPECT_EQ(database_.ListTables(names, 1), 4);
    EXPECT_EQ(names, (TextArray{"user", "SQLiteNotes", "seq", "sqlite_sequence"}));

    EXPECT_EQ(database_.ListTables(names, 2), 0);
    EXPECT_TRUE(names.empty());

    Database closed;
    names = {"stale"};
    EXPECT_EQ(closed.ListTables(names), 0);
    EXPECT_TRUE(names.empty());
}

TEST_F(CatalogueTest, ListTablesOfAnEmptyDatabase) {
    TextArray names = {"stale"};
    EXPECT_EQ(database_.ListTables(names), 0);
    EXPECT_TRUE(names.empty());
}

TEST_F(CatalogueTest, DefinitionReaders) {
    Run("create table t(a unique, b);"
        "create index t_b on t(b);"
        "create view v as select a from t;"
        "create trigger tr after insert on t begin select 1; end;"
        "create table \"it's\"(x); create index \"it's_x\" on \"it's\"(x);");
    // SQLite stores a definition with its opening keywords in capitals and the rest as typed,
    // which is why only CREATE TABLE changes case here.
    EXPECT_EQ(database_.GetTableSql("t"), "CREATE TABLE t(a unique, b)");
    EXPECT_EQ(SqlScratchText::Get(),
              "select sql from sqlite_master where type='table' and name='t' and tbl_name='t'");
    EXPECT_EQ(database_.GetTableSql("v"), "");  // a view is no table
    EXPECT_EQ(database_.GetTableSql("missing"), "");
    EXPECT_EQ(database_.GetIndexSql("t", "t_b"), "CREATE INDEX t_b on t(b)");
    EXPECT_EQ(database_.GetIndexSql("v", "t_b"), "");  // under the wrong table
    // The index made for the uniqueness constraint has no stored definition.
    EXPECT_EQ(database_.GetIndexSql("t", "sqlite_autoindex_t_1"), "");
    EXPECT_EQ(database_.GetViewSql("v"), "CREATE VIEW v as select a from t");
    EXPECT_EQ(database_.GetTriggerSql("t", "tr"),
              "CREATE TRIGGER tr after insert on t begin select 1; end");
    EXPECT_EQ(database_.GetTriggerSql("v", "tr"), "");

    // Quotes in names stay inside their literals.
    EXPECT_EQ(database_.GetTableSql("it's"), "CREATE TABLE \"it's\"(x)");
    EXPECT_EQ(SqlScratchText::Get(),
              "select sql from sqlite_master where type='table' and name='it''s' and "
              "tbl_name='it''s'");
    EXPECT_EQ(database_.GetIndexSql("it's", "it's_x"), "CREATE INDEX \"it's_x\" on \"it's\"(x)");
    // The quotes are doubled inside the literal, so the whole text is compared as one name and
    // matches no table.
    EXPECT_EQ(database_.GetTableSql("x' or '1'='1"), "");

    Database closed;
    EXPECT_EQ(closed.GetTableSql("t"), "");
}

// Without a connection the record count is -1 but the column count 0, and outputs are still reset:
// values to empty text, rows from -1 to 0.
TEST(CatalogueWithoutConnection, FailureResults) {
    Database database;
    EXPECT_EQ(database.GetColumnCount("t"), 0);
    EXPECT_EQ(database.GetRecordCount("t"), -1);
    EXPECT_FALSE(database.RecordExists("t", "1"));
    std::string values = "stale";
    EXPECT_FALSE(database.LookupFieldValues("t", "1", "a", values));
    EXPECT_EQ(values, "");
    CellTable cells;
    int rows = -1;
    EXPECT_FALSE(database.QueryToTable("select 1", cells, &rows));
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(database.GetViewSql("v"), "");
}

}  // namespace
}  // namespace zorvik::db
