/*
 * Checks the cursor calls that build and run SQL, against an SQLite database created anew for each
 * fixture test. A cursor keeps two texts that can differ: the saved query, from which refinements
 * are built, and the text of the statement now running. Many tests therefore check both, together
 * with the position and row count, to show what a failed call changes and what it keeps. Callers'
 * texts are GBK while the engine works in UTF-8, so several cases use bytes outside ASCII. Other
 * tests cover one-off lookups, text replacement and copies that share a statement.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "db/sql_scratch_text.h"
#include "tests/db/recordset_fixture.h"

namespace zorvik::db {
namespace {

// With no database bound the calls fail instead of reaching for a connection. The position is 0 at
// first and -1 once calls have failed.
TEST(RecordSetUnbound, AnswersWithoutTheEngine) {
    RecordSet cursor;
    EXPECT_FALSE(cursor.IsOpen());
    EXPECT_EQ(cursor.GetRecordCount(), 0);
    EXPECT_EQ(cursor.GetPosition(), 0);
    EXPECT_EQ(cursor.GetChanges(), 0);
    EXPECT_FALSE(cursor.OpenQuery("select 1"));
    EXPECT_FALSE(cursor.OpenTable("select 1"));
    EXPECT_FALSE(cursor.RecordExists("kx", "zd1='1'"));
    EXPECT_FALSE(cursor.Refine("a=1"));
    EXPECT_FALSE(cursor.DropTable("t"));
    EXPECT_FALSE(cursor.ReplaceText("t", "c", "a", "b"));
    EXPECT_EQ(cursor.GetPosition(), -1);
    EXPECT_EQ(cursor.GetSql(), "");
    EXPECT_EQ(cursor.GetColumnBytes(0), 0);

    int rows = 7;
    int columns = 7;
    CellTable cells;
    // The outputs are filled beforehand to show that a failed call clears them, so a caller never
    // reads cells left from an earlier query.
    cells.cells = {"stale"};
    EXPECT_FALSE(cursor.QueryToArray("select 1", rows, columns, cells));
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(columns, 0);
    EXPECT_TRUE(cells.cells.empty());
}

using RecordSetQueryTest = RecordSetTest;

TEST_F(RecordSetQueryTest, OpenQueryCountsRowsAndStandsOnTheFirst) {
    MakeThreeRows();
    ASSERT_TRUE(cursor_.OpenQuery("select * from t order by a"));
    EXPECT_TRUE(cursor_.IsOpen());
    EXPECT_EQ(cursor_.GetPosition(), 0);
    EXPECT_EQ(cursor_.GetRecordCount(), 3);
    // The open has already stepped to the first row, so values can be read without calling
    // MoveFirst.
    EXPECT_EQ(CurrentA(), 1);
    EXPECT_EQ(cursor_.SavedSql(), "select * from t order by a");
}

// An empty result makes the call return false, yet its statement stays open and the count is -1,
// not 0. The saved text is still that of the earlier query, so here it no longer matches the open
// statement.
TEST_F(RecordSetQueryTest, OpenQueryWithoutRowsFailsAndKeepsTheSavedText) {
    MakeThreeRows();
    ASSERT_TRUE(cursor_.OpenQuery("select * from t"));
    EXPECT_FALSE(cursor_.OpenQuery("select * from t where a > 5"));
    EXPECT_TRUE(cursor_.IsOpen());
    EXPECT_EQ(cursor_.GetRecordCount(), -1);
    EXPECT_EQ(cursor_.GetPosition(), -1);
    EXPECT_EQ(cursor_.SavedSql(), "select * from t");
}

// The saved text is compared by its contents, not by where it starts: a view of its first part
// replaces it.
TEST_F(RecordSetQueryTest, OpenQueryOfPartOfTheSavedTextSavesThatPart) {
    MakeThreeRows();
    ASSERT_TRUE(cursor_.OpenQuery("select * from t where a > 1 order by a"));
    // This view points into the cursor's own saved string and starts at the same address. A
    // comparison by address alone would wrongly take the 15 characters for the whole text.
    const std::string_view head = std::string_view(cursor_.SavedSql()).substr(0, 15);
    ASSERT_EQ(head, "select * from t");
    // The call replaces the string that head points into, so head must not be used after it.
    ASSERT_TRUE(cursor_.OpenQuery(head));
    EXPECT_EQ(cursor_.SavedSql(), "select * from t");
    EXPECT_EQ(cursor_.GetRecordCount(), 3);
    EXPECT_EQ(cursor_.GetSql(), "select * from t");

    // The whole saved text again keeps it as it is.
    ASSERT_TRUE(cursor_.OpenQuery(cursor_.SavedSql()));
    EXPECT_EQ(cursor_.SavedSql(), "select * from t");
    EXPECT_EQ(cursor_.GetRecordCount(), 3);
}

// A SQL function whose body opens a second cursor with a longer text, while the first cursor's
// open is still stepping its statement.
struct NestedLookup {
    // Not owned; it must be a different cursor from the one whose open calls the function.
    RecordSet* cursor = nullptr;
    std::string condition;
    // Overwritten on each call, so it holds the result of the last one.
    bool found = false;

    // SQLite takes a plain function pointer, so this is static and finds its object through the
    // user data given at registration. The result is 1 for each row, so nested() = 1 filters
    // nothing out.
    static void Run(sqlite3_context* context, int, sqlite3_value**) {
        auto* self = static_cast<NestedLookup*>(sqlite3_user_data(context));
        self->found = self->cursor->RecordExists("t", self->condition);
        sqlite3_result_int(context, 1);
    }
};

TEST_F(RecordSetQueryTest, AnOpenMayRunInsideAnotherCursorsOpen) {
    MakeThreeRows();
    RecordSet inner;
    ASSERT_TRUE(inner.SetDatabase(database_));
    // The trailing blanks leave the condition's meaning alone but make the inner statement text
    // longer than the outer one. The outer text must survive the building of a longer text in the
    // middle of its own open.
    NestedLookup nested{&inner, "a=2 and b=20" + std::string(200, ' '), false};
    // SQLite keeps the pointer to nested, so that object has to live as long as statements may
    // call the function.
    ASSERT_EQ(sqlite3_create_function(database_.GetHandle(), "nested", 0, SQLITE_UTF8, &nested,
                                      &NestedLookup::Run, nullptr, nullptr),
              SQLITE_OK);

    // Rows 2 and 3 pass a >= 2, which gives the count of 2 below.
    ASSERT_TRUE(cursor_.OpenWhere("t", "nested() = 1 and a >= 2"));
    EXPECT_TRUE(nested.found);
    EXPECT_EQ(cursor_.GetRecordCount(), 2);
    EXPECT_EQ(cursor_.SavedSql(), "Select * From t Where nested() = 1 and a >= 2");
    EXPECT_EQ(inner.SavedSql(), "Select * From t Where " + nested.condition);
    EXPECT_EQ(inner.GetRecordCount(), 1);
    // TearDown closes just the fixture's own cursor, so this statement has to be released here
    // before the database closes.
    inner.Close();
}

// A text that cannot be converted fails like one that cannot be prepared: 0x81 opens a two-byte
// GBK character and nothing follows it. After each failure the count is -1, so it cannot be read
// as a number of rows without a check.
TEST_F(RecordSetQueryTest, OpenFailures) {
    struct Case {
        const char* name;
        const char* sql;
    } const cases[] = {
        {"syntax error", "selec * from t"},
        {"missing table", "select * from nothing"},
        {"empty text", ""},
        {"invalid GBK", "select '\x81"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(cursor_.OpenQuery(c.sql)) << c.name;
        EXPECT_EQ(cursor_.GetPosition(), -1) << c.name;
        EXPECT_EQ(cursor_.GetRecordCount(), -1) << c.name;
        EXPECT_FALSE(cursor_.OpenTable(c.sql)) << c.name;
    }
}

// Unlike OpenQuery, this call accepts a result without rows. It also drops the saved text, which
// leaves Refine no query to start from although a statement was opened.
TEST_F(RecordSetQueryTest, OpenTableWithoutRowsSucceedsAndClearsTheSavedText) {
    MakeThreeRows();
    ASSERT_TRUE(cursor_.OpenQuery("select * from t"));
    EXPECT_TRUE(cursor_.OpenTable("select * from t where a > 5"));
    EXPECT_EQ(cursor_.SavedSql(), "");
    EXPECT_EQ(cursor_.GetRecordCount(), -1);
    EXPECT_EQ(cursor_.GetPosition(), -1);
    EXPECT_FALSE(cursor_.Refine("a=1"));
}

TEST_F(RecordSetQueryTest, OpenTableByTableName) {
    MakeThreeRows();
    // With false the first argument is a table name, not a statement. The query built from it is
    // saved, unlike the full statement in the test above.
    ASSERT_TRUE(cursor_.OpenTable("t", false));
    EXPECT_EQ(cursor_.GetRecordCount(), 3);
    EXPECT_EQ(cursor_.SavedSql(), "Select * From t");
}

// The last argument has one flag per parameter. Flag 1 treats the block as text: cut at its zero
// byte, converted, and bound with a terminating zero, so a b 0 c becomes 616200. Flag 0 binds the
// bytes unchanged, giving 61620063, and an empty block is bound as NULL.
TEST_F(RecordSetQueryTest, OpenTableBindsParametersAsBlobs) {
    Run("create table p(x, y, z)");
    ByteBlock text = {'a', 'b', 0, 'c'};  // a text ends at its zero byte
    ByteBlock raw = {'a', 'b', 0, 'c'};
    std::string hexX, hexY;
    ASSERT_TRUE(
        cursor_.OpenTable("select hex(?), hex(?), ? is null as n", true, text, raw, {}, {1, 0, 0}));
    ASSERT_TRUE(cursor_.ReadText("hex(?)", hexX));
    EXPECT_EQ(hexX, "616200");  // converted text with its terminating zero
    // Both columns are named hex(?), and a lookup by name finds the first, so the second is read
    // by its index.
    hexY = std::get<std::string>(cursor_.ReadValue({}, 1));
    EXPECT_EQ(hexY, "61620063");
    std::int32_t isNull = 0;
    ASSERT_TRUE(cursor_.ReadInt("n", isNull));
    EXPECT_EQ(isNull, 1);
    // The counting run binds nothing, but still yields one row.
    EXPECT_EQ(cursor_.GetRecordCount(), 1);

    // GBK text parameters are converted to UTF-8.
    ASSERT_TRUE(cursor_.OpenTable("select hex(?) as h", true, ByteBlock{0xD6, 0xD0}, {}, {}, {1}));
    std::string hex;
    cursor_.ReadText("h", hex);
    // The two GBK bytes form one character, which takes three bytes in UTF-8; the terminating zero
    // follows.
    EXPECT_EQ(hex, "E4B8AD00");
}

TEST_F(RecordSetQueryTest, DropTable) {
    MakeThreeRows();
    Run("create table \"it's\"(a)");
    ASSERT_TRUE(cursor_.OpenQuery("select * from t"));
    EXPECT_FALSE(cursor_.DropTable("missing"));
    EXPECT_EQ(cursor_.SavedSql(), "select * from t");
    // The quote in the name must not end the name early in the statement. SQLite refuses to drop a
    // table while a statement on the same connection is still reading, so the open query has to
    // end first. The saved text is cleared even though it names another table.
    EXPECT_TRUE(cursor_.DropTable("it's"));
    EXPECT_EQ(cursor_.SavedSql(), "");
    EXPECT_TRUE(cursor_.DropTable("t"));
    EXPECT_FALSE(cursor_.OpenQuery("select * from t"));
}

// One refinement and the statement expected to be running after it. The saved text has no field
// because it must stay as it was before the call.
struct RefineCase {
    const char* name;
    bool sorted;       // open with OpenSorted(t, a) instead of OpenQuery
    const char* open;  // the query, or the ordering for OpenSorted
    const char* condition;
    bool result;
    const char* runs;  // the statement text afterwards
};

// If the saved text contains "where", the condition and "and" go right after it, and the old
// condition keeps its leading blank, hence the two blanks before a<3. Otherwise the condition goes
// in after the table name that follows "from". The search looks at letters, not words: "nowhere"
// is split too, the new text cannot be prepared, and the old statement stays. In the GBK case 0xB0
// and the w form one character, so that "where" is passed over.
TEST_F(RecordSetQueryTest, RefineRewritesTheSavedQuery) {
    MakeThreeRows();
    const RefineCase cases[] = {
        {"where gets the condition first", false, "Select * From t Where a<3", "b=20", true,
         "Select * From t where b=20 and  a<3"},
        {"from splits the text", false, "select * from t order by a", "a=2", true,
         "select * from t where a=2 order by a"},
        {"table name last", false, "select * from t", "a=3", true, "select * from t where a=3 "},
        {"blanks after from are dropped", false, "select * from    t", "a=3", true,
         "select * from t where a=3 "},
        {"no match: false, new statement finished", false, "select * from t", "a=9", false,
         "select * from t where a=9 "},
        {"sorted text has neither", true, "a", "a=1", false, "Select * From t ORDER BY a"},
        {"where inside a name is rewritten too", false, "select a as nowhere from t", "a=1", false,
         "select a as nowhere from t"},
        {"match cannot start inside a GBK character", false, "select '\xB0where' as c, a from t",
         "a=1", true, "select '\xB0where' as c, a from t where a=1 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.sorted ? cursor_.OpenSorted("t", c.open) : cursor_.OpenQuery(c.open));
        const std::string saved = cursor_.SavedSql();
        // False does not tell which statement is running: with a=9 the new one has replaced the
        // old, while a text that cannot be prepared leaves the old one in place.
        EXPECT_EQ(cursor_.Refine(c.condition), c.result);
        EXPECT_EQ(cursor_.GetSql(), c.runs);
        EXPECT_EQ(cursor_.SavedSql(), saved);
        EXPECT_TRUE(cursor_.IsOpen());
    }
}

TEST_F(RecordSetQueryTest, RefineCountsTheRefinedRows) {
    MakeThreeRows();
    ASSERT_TRUE(cursor_.OpenQuery("select * from t order by a"));
    // Leaving row 0 first makes the return to position 0 after the refinement visible.
    ASSERT_TRUE(cursor_.MoveNext());
    ASSERT_TRUE(cursor_.Refine("a>1"));
    EXPECT_EQ(cursor_.GetRecordCount(), 2);
    EXPECT_EQ(cursor_.GetPosition(), 0);
    EXPECT_EQ(CurrentA(), 2);

    // Each refinement starts from the saved query, not from the previous refinement.
    ASSERT_TRUE(cursor_.Refine("a<3"));
    EXPECT_EQ(cursor_.GetSql(), "select * from t where a<3 order by a");
    // Rows 1 and 2 match. Added on top of a>1, the condition would have left just row 2.
    EXPECT_EQ(cursor_.GetRecordCount(), 2);
    EXPECT_EQ(CurrentA(), 1);

    // An empty condition runs the saved query again.
    ASSERT_TRUE(cursor_.Refine(""));
    EXPECT_EQ(cursor_.GetSql(), "select * from t order by a");
    EXPECT_EQ(cursor_.GetRecordCount(), 3);
}

// The two ways to fail differ. When preparing fails, the old statement keeps its place and can be
// stepped further, here on to the third row. When the new statement yields no row, position and
// count still describe the previous result.
TEST_F(RecordSetQueryTest, FailedRefineKeepsTheCursor) {
    MakeThreeRows();
    ASSERT_TRUE(cursor_.OpenQuery("select * from t order by a"));
    ASSERT_TRUE(cursor_.MoveNext());
    // "from t order" becomes "from t where ) order": the new statement cannot be prepared.
    EXPECT_FALSE(cursor_.Refine(")"));
    EXPECT_EQ(cursor_.GetSql(), "select * from t order by a");
    EXPECT_EQ(cursor_.GetPosition(), 1);
    EXPECT_EQ(cursor_.GetRecordCount(), 3);
    EXPECT_TRUE(cursor_.MoveNext());
    EXPECT_EQ(CurrentA(), 3);

    // A step without a row leaves position and count as they were.
    EXPECT_FALSE(cursor_.Refine("a=9"));
    // The 2 comes from the MoveNext above, not from the refined statement.
    EXPECT_EQ(cursor_.GetPosition(), 2);
    EXPECT_EQ(cursor_.GetRecordCount(), 3);

    cursor_.Close();
    EXPECT_FALSE(cursor_.Refine("a=1"));
}

struct ExistsCase {
    const char* condition;
    bool result;
    int rowCount;
    int position;
};

// The column is an integer, so SQLite converts the quoted number before comparing and '007' finds
// row 7. No match, a syntax error and invalid GBK all give false with -1 for count and position,
// so the caller cannot tell them apart.
TEST_F(RecordSetQueryTest, RecordExists) {
    Run("create table kx(zd1 Integer Primary Key); create table two(k);"
        "insert into kx values(7); insert into kx values(8);"
        "insert into two values(1); insert into two values(1);");
    const ExistsCase cases[] = {
        {"zd1='7'", true, 1, 0},        {"zd1='007'", true, 1, 0}, {"zd1='6'", false, -1, -1},
        {"zd1='it''s'", false, -1, -1}, {"zd1=", false, -1, -1},   {"zd1='\x81'", false, -1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.condition);
        EXPECT_EQ(cursor_.RecordExists("kx", c.condition), c.result);
        EXPECT_EQ(cursor_.GetRecordCount(), c.rowCount);
        EXPECT_EQ(cursor_.GetPosition(), c.position);
    }
    ASSERT_TRUE(cursor_.RecordExists("kx", "zd1='8'"));
    EXPECT_EQ(cursor_.SavedSql(), "Select * From kx Where zd1='8'");
    EXPECT_TRUE(cursor_.IsOpen());

    // Two rows match, which still counts as existing; the count tells how many there are.
    ASSERT_TRUE(cursor_.RecordExists("two", "k=1"));
    EXPECT_EQ(cursor_.GetRecordCount(), 2);
    EXPECT_EQ(cursor_.GetPosition(), 0);

    // A failed lookup leaves the saved text of the last successful one, as OpenQuery does.
    EXPECT_FALSE(cursor_.RecordExists("missing", "k=1"));
    EXPECT_EQ(cursor_.SavedSql(), "Select * From two Where k=1");
}

// The value is read when exactly one row matches. Two rows for n=5, none for n=9 and a missing
// table all return false and leave the caller's variable at -7.
TEST_F(RecordSetQueryTest, QueryInt) {
    Run("create table q(n, m); insert into q values(5, 50); insert into q values(5, 51);"
        "insert into q values(6, 60);");
    std::int32_t value = -7;
    EXPECT_FALSE(cursor_.QueryInt("q", "n=5", value));
    EXPECT_EQ(value, -7);
    EXPECT_FALSE(cursor_.QueryInt("q", "n=9", value));
    EXPECT_EQ(value, -7);
    EXPECT_FALSE(cursor_.QueryInt("nothing", "n=5", value));
    EXPECT_EQ(value, -7);
    EXPECT_TRUE(cursor_.QueryInt("q", "n=6", value));
    EXPECT_EQ(value, 6);
    EXPECT_TRUE(cursor_.QueryInt("q", "n=6", value, 1));
    EXPECT_EQ(value, 60);
    // A negative column fails but still sets the value to 0, whereas a column past the end
    // succeeds with 0. The variable is therefore untouched on some failures and overwritten on
    // this one.
    EXPECT_FALSE(cursor_.QueryInt("q", "n=6", value, -1));
    EXPECT_EQ(value, 0);
    value = -7;
    EXPECT_TRUE(cursor_.QueryInt("q", "n=6", value, 9));  // out of range reads as NULL
    EXPECT_EQ(value, 0);
    // An error code left on the connection could be mistaken for the result of a later call.
    EXPECT_NE(database_.GetErrorCode(), SQLITE_RANGE);
}

// The first row of the table holds the column names and is counted, so one data row gives 2 rows
// and 2 * 3 = 6 cells. Cells run row by row: column c of row r is at r * columns + c, which puts
// the value 1 at index 3. NULL becomes an empty text, and texts come back as GBK.
TEST_F(RecordSetQueryTest, QueryToArray) {
    int rows = -5;
    int columns = -5;
    CellTable cells;
    ASSERT_TRUE(
        cursor_.QueryToArray("select 1 as a, NULL as b, '\xD6\xD0' as c", rows, columns, cells));
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(columns, 3);
    EXPECT_EQ(cells.rows, 2);
    EXPECT_EQ(cells.columns, 3);
    EXPECT_EQ(cells.cells, (std::vector<std::string>{"a", "b", "c", "1", "", "\xD6\xD0"}));
    EXPECT_EQ(eventCalls_, 6);  // once after each cell

    // A query without data rows succeeds but gives no header row either, so a caller must check
    // rows before reading the names.
    ASSERT_TRUE(cursor_.QueryToArray("select 1 as a where 0", rows, columns, cells));
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(columns, 0);
    EXPECT_TRUE(cells.cells.empty());

    cells.cells = {"stale"};
    EXPECT_FALSE(cursor_.QueryToArray("select * from nothing", rows, columns, cells));
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(columns, 0);
    EXPECT_TRUE(cells.cells.empty());
}

// The array query runs beside the cursor's own statement, so it can be used in the middle of a
// walk. Its 4 rows are the header and the three data rows.
TEST_F(RecordSetQueryTest, QueryToArrayLeavesTheStatementAlone) {
    MakeThreeRows();
    ASSERT_TRUE(cursor_.OpenQuery("select * from t order by a"));
    ASSERT_TRUE(cursor_.MoveNext());
    int rows = 0;
    int columns = 0;
    CellTable cells;
    ASSERT_TRUE(cursor_.QueryToArray("select * from t", rows, columns, cells));
    EXPECT_EQ(rows, 4);
    EXPECT_EQ(cursor_.GetPosition(), 1);
    EXPECT_EQ(cursor_.GetRecordCount(), 3);
    EXPECT_EQ(CurrentA(), 2);
}

TEST_F(RecordSetQueryTest, ReplaceTextQuotesItsTexts) {
    Run("create table r(id, s);"
        "insert into r values(1, 'it''s here'); insert into r values(2, 'its here');"
        "insert into r values(3, 'it''s there');");
    // Each quote in the search and replacement texts is doubled for the statement, so the two
    // quotes of the replacement become four and reach the table as two. The condition is inserted
    // as it stands, so any quoting inside it is up to the caller.
    ASSERT_TRUE(cursor_.ReplaceText("r", "s", "it's", "it''s", "id<3"));
    EXPECT_EQ(SqlScratchText::Get(), "Update r Set s=replace(s,'it''s','it''''s') Where id<3");
    // Row 2 does not contain the search text but meets the condition, and SQLite counts each
    // updated row even when its value stays the same.
    EXPECT_EQ(cursor_.GetChanges(), 2);
    EXPECT_EQ(cursor_.GetPosition(), -1);
    EXPECT_EQ(cursor_.GetRecordCount(), -1);

    int rows = 0;
    int columns = 0;
    CellTable cells;
    ASSERT_TRUE(cursor_.QueryToArray("select s from r order by id", rows, columns, cells));
    EXPECT_EQ(cells.cells, (std::vector<std::string>{"s", "it''s here", "its here", "it's there"}));

    // Without a condition no Where is added and the update covers the whole table.
    ASSERT_TRUE(cursor_.ReplaceText("r", "s", "here", "\xD6\xD0"));
    EXPECT_EQ(SqlScratchText::Get(), "Update r Set s=replace(s,'here','\xD6\xD0')");
    EXPECT_FALSE(cursor_.ReplaceText("missing", "s", "a", "b"));
}

// Sizes are those the engine holds, so the character passed as two GBK bytes counts as 3 and the
// number does not fit the text a caller reads. A size of 0 may mean NULL, an empty value, a column
// out of range or no open statement.
TEST_F(RecordSetQueryTest, GetSqlAndColumnBytes) {
    Run("create table g(s, n, b); insert into g values('abc', NULL, x'');");
    EXPECT_EQ(cursor_.GetSql(), "");
    ASSERT_TRUE(cursor_.OpenQuery("select s, n, b, '\xD6\xD0' as c from g"));
    EXPECT_EQ(cursor_.GetSql(), "select s, n, b, '\xD6\xD0' as c from g");
    EXPECT_EQ(cursor_.GetColumnBytes(0), 3);
    EXPECT_EQ(cursor_.GetColumnBytes(1), 0);
    EXPECT_EQ(cursor_.GetColumnBytes(2), 0);
    EXPECT_EQ(cursor_.GetColumnBytes(3), 3);  // UTF-8 bytes
    EXPECT_EQ(cursor_.GetColumnBytes(4), 0);
    EXPECT_EQ(cursor_.GetColumnBytes(-1), 0);
    EXPECT_NE(database_.GetErrorCode(), SQLITE_RANGE);  // no range error left on the connection
    cursor_.Close();
    EXPECT_EQ(cursor_.GetSql(), "");
    EXPECT_EQ(cursor_.GetColumnBytes(0), 0);
}

TEST_F(RecordSetQueryTest, CopiesShareTheStatement) {
    MakeThreeRows();
    ASSERT_TRUE(cursor_.OpenQuery("select * from t order by a"));
    RecordSet copy = cursor_;
    EXPECT_TRUE(copy.IsOpen());
    EXPECT_EQ(copy.GetRecordCount(), 3);
    ASSERT_TRUE(copy.MoveNext());
    EXPECT_EQ(CurrentA(), 2);  // one statement: the original sees the copy's step

    // Closing through either copy ends the shared statement for both.
    copy.Close();
    EXPECT_FALSE(cursor_.IsOpen());

    // A statement opened later belongs to the cursor that opened it.
    ASSERT_TRUE(cursor_.OpenQuery("select * from t"));
    EXPECT_FALSE(copy.IsOpen());
    RecordSet second = cursor_;
    // Opening through a copy first ends the shared statement, and the new one belongs to that copy
    // alone, so cursor_ is left closed instead of following it.
    ASSERT_TRUE(second.OpenQuery("select a from t where a=3"));
    EXPECT_FALSE(cursor_.IsOpen());  // finalized through the copy, not left dangling
    EXPECT_EQ(cursor_.GetSql(), "");
    EXPECT_EQ(second.GetSql(), "select a from t where a=3");
    // TearDown does not know this copy, so the test closes its statement itself.
    second.Close();
}

// The update ran through the database object, not the cursor, so the number comes from the
// connection they share. Rows 1 and 2 meet a<3.
TEST_F(RecordSetQueryTest, GetChanges) {
    MakeThreeRows();
    Run("update t set b=0 where a<3");
    EXPECT_EQ(cursor_.GetChanges(), 2);
}

}  // namespace
}  // namespace zorvik::db
