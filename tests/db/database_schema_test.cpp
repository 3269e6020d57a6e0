/*
 * Checks the SQL that the database layer builds for tables, columns, indexes, views and triggers
 * by running it on a real SQLite engine. Two tests look only at the type and constraint texts of a
 * field, which reappear inside the create and alter statements. The fixture tests open a database
 * file, make calls, and compare the traced statement texts with what the engine then holds or
 * reports. Expected statements are compared byte for byte, so doubled and trailing spaces in them
 * matter. The last test makes the same kinds of call on a Database that was not opened.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/database.h"
#include "db/sql_scratch_text.h"
#include "tests/db/engine_probe.h"
#include "tests/db/temp_folder.h"

namespace zorvik::db {
namespace {

using testing::QueryInt;
using testing::QueryTexts;
using testing::StatementTrace;
using testing::TempFolder;
using Statements = std::vector<std::string>;

// The numbers are positional, so flags can only be given after a size: Field("a", 3, 0, 4) passes
// size 0 just to reach flags 4.
FieldDef Field(std::string name, int typeCode, int size = 0, int flags = 0,
               std::string defaultText = {}) {
    FieldDef field;
    field.name = std::move(name);
    field.typeCode = typeCode;
    field.size = size;
    field.flags = flags;
    field.defaultText = std::move(defaultText);
    return field;
}

// Only code 3 uses the size. There 0 turns into 50, while -1 is written as it stands; for Integer
// a size of 20 is ignored. Codes 5, 11 and -1 have no type and give an empty text, not an error.
TEST(FieldTexts, TypeTextForEveryCode) {
    const Database db;
    const std::vector<std::pair<FieldDef, std::string>> cases = {
        {Field("f", 0), "Integer"},
        {Field("f", 1), "Integer"},
        {Field("f", 2), "Double"},
        {Field("f", 3), "VarChar(50)"},
        {Field("f", 3, 20), "VarChar(20)"},
        {Field("f", 3, -1), "VarChar(-1)"},
        {Field("f", 4), "Blob"},
        {Field("f", 5), ""},
        {Field("f", 6), "BigInt"},
        {Field("f", 7), "Float"},
        {Field("f", 8), "Bit"},
        {Field("f", 9), "DateTime"},
        {Field("f", 10), "Text"},
        {Field("f", 11), ""},
        {Field("f", -1), ""},
        {Field("f", 0, 20), "Integer"},
    };
    for (const auto& [field, text] : cases) {
        EXPECT_EQ(db.FieldTypeText(field), text)
            << "type code " << field.typeCode << " size " << field.size;
    }
}

// The flags are bits: 1 is the key, 2 the auto increment, 4 the not-null rule, so 7 gives all
// three in that order, and bits 8 and 16 add nothing. Every part except the key brings its own
// leading space, which is why flags 2 alone starts with one. The default depends on its text, not
// on a flag, and goes between the parentheses unchanged, so a text default must bring its own
// quotes.
TEST(FieldTexts, ConstraintTextFromFlagsAndDefault) {
    const Database db;
    const std::vector<std::pair<FieldDef, std::string>> cases = {
        {Field("f", 0, 0, 0), ""},
        {Field("f", 0, 0, 1), "Primary Key"},
        {Field("f", 0, 0, 2), " AutoIncrement"},
        {Field("f", 0, 0, 3), "Primary Key AutoIncrement"},
        {Field("f", 0, 0, 4), " Not Null"},
        {Field("f", 0, 0, 7, "0"), "Primary Key AutoIncrement Not Null Default (0)"},
        {Field("f", 0, 0, 8 | 16), ""},
        {Field("f", 0, 0, 0, "'x'"), " Default ('x')"},
    };
    for (const auto& [field, text] : cases) {
        EXPECT_EQ(db.FieldConstraintText(field), text) << "flags " << field.flags;
    }
}

class DatabaseSchemaTest : public ::testing::Test {
  protected:
    // A failed ASSERT here makes the framework skip the test body, so no test runs on a closed
    // database.
    void SetUp() override { ASSERT_TRUE(db_.Open(folder_.File("schema.db"), true, "", true)); }
    // The trace has to go before Close, because its destructor still calls the engine with the
    // connection's handle.
    void TearDown() override {
        trace_.reset();
        db_.Close();
    }

    // Starts recording the statements the engine sees from here on.
    const Statements& Trace() {
        // Assigning straight away would build the new trace first and destroy the old one
        // afterwards, and that destructor would turn off the trace just installed.
        trace_.reset();  // its destructor switches tracing off
        trace_ = std::make_unique<StatementTrace>(db_.GetHandle());
        // The list belongs to the trace object: it keeps growing while statements run, and the
        // reference dangles after the next Trace() or TearDown.
        return trace_->Statements();
    }
    // Runs on the traced connection, so its own select joins the recorded statements while a trace
    // is active. A failed query gives -1, which no expected count matches.
    int Count(const char* sql) { return QueryInt(db_.GetHandle(), sql); }

    TempFolder folder_;
    Database db_;
    // Declared after db_ so that it is also destroyed before it.
    std::unique_ptr<StatementTrace> trace_;
};

// Each field is written as name, space, type, space, constraint text, space, and fields are joined
// by a comma. For b that is "b Text " plus " Default ('x')" plus a space, hence the two spaces
// before Default and the one before the closing parenthesis.
TEST_F(DatabaseSchemaTest, CreateTableBuildsItsStatementFromTheFields) {
    const Statements& ran = Trace();
    EXPECT_TRUE(db_.CreateTable("kx", {Field("zd1", 0, 20, 3)}));
    EXPECT_TRUE(db_.CreateTable("t", {Field("a", 3, 0, 4), Field("b", 10, 0, 0, "'x'")}));
    EXPECT_EQ(ran,
              (Statements{"create table 'kx' (zd1 Integer Primary Key AutoIncrement )",
                          "create table 't' (a VarChar(50)  Not Null ,b Text  Default ('x') )"}));
    // Leaving b out makes the engine fill in the default, which shows that the quotes in 'x' were
    // taken as SQL and not as part of the value.
    EXPECT_TRUE(db_.Execute("insert into t(a) values('v')"));
    EXPECT_EQ(QueryTexts(db_.GetHandle(), "select b from t"), Statements{"x"});
    // The key column is an integer key: "007" and "7" are the same row.
    EXPECT_TRUE(db_.Execute("insert into kx values('007')"));
    EXPECT_FALSE(db_.Execute("insert into kx values('7')"));
}

TEST_F(DatabaseSchemaTest, CreateTableFailures) {
    // The engine rejects the bare opening piece at the name's open quote.
    EXPECT_FALSE(db_.CreateTable("e", {}));
    EXPECT_EQ(db_.GetErrorMessage(), "unrecognized token: \"'e\"");
    ASSERT_TRUE(db_.CreateTable("kx", {Field("zd1", 0)}));
    // The statement has no "if not exists", so creating the table again is an error. The quotes in
    // the message come from the statement, which writes the name as 'kx'.
    EXPECT_FALSE(db_.CreateTable("kx", {Field("zd1", 0)}));
    EXPECT_EQ(db_.GetErrorMessage(), "table 'kx' already exists");
}

// The trace records a statement when it starts to run. The second drop does run, as a no-op, and
// is listed; the delete on the missing table u is rejected while being compiled and is not.
TEST_F(DatabaseSchemaTest, TableStatementsRunAsBuilt) {
    ASSERT_TRUE(db_.CreateTable("t", {Field("a", 0)}));
    ASSERT_TRUE(db_.Execute("insert into t values(1),(2)"));
    const Statements& ran = Trace();
    EXPECT_TRUE(db_.DeleteAllRecords("t"));
    // Both rows are counted although the delete has no where clause.
    EXPECT_EQ(db_.GetChanges(), 2);
    EXPECT_TRUE(db_.RenameTable("t", "u"));
    EXPECT_TRUE(db_.DropTableIfExists("u"));
    EXPECT_TRUE(db_.DropTableIfExists("u"));
    EXPECT_FALSE(db_.DeleteAllRecords("u"));
    EXPECT_EQ(ran, (Statements{"Delete From t", "alter table t rename to u",
                               "Drop table if exists 'u'", "Drop table if exists 'u'"}));
    EXPECT_EQ(db_.GetErrorMessage(), "no such table: u");
    // Comes after the comparison of the trace, since this select would be recorded as well.
    EXPECT_EQ(Count("select count(*) from sqlite_master"), 0);
}

// The column text follows the same pattern as in CreateTable: with an empty constraint, the space
// after the type and the one after the constraint both remain at the end. The finished statement
// can still be read from the scratch text once the call has returned.
TEST_F(DatabaseSchemaTest, AddColumnBuildsInTheScratchText) {
    ASSERT_TRUE(db_.CreateTable("kx", {Field("zd1", 0, 0, 3)}));
    const Statements& ran = Trace();
    EXPECT_TRUE(db_.AddColumn("kx", Field("c2", 10)));
    EXPECT_EQ(ran, Statements{"alter table kx add column c2 Text  "});
    EXPECT_EQ(SqlScratchText::Get(), "alter table kx add column c2 Text  ");
    EXPECT_TRUE(db_.Execute("insert into kx(c2) values('v')"));
    // A second column of the same name is refused by the engine, and the call passes that on as
    // false.
    EXPECT_FALSE(db_.AddColumn("kx", Field("c2", 10)));
}

TEST_F(DatabaseSchemaTest, IndexStatements) {
    ASSERT_TRUE(db_.CreateTable("kx", {Field("zd1", 0, 20, 3)}));
    const Statements& ran = Trace();
    EXPECT_TRUE(db_.CreateIndex("kx", "zd1", "sy1"));
    EXPECT_EQ(SqlScratchText::Get(), "create index if not exists sy1 on kx(zd1)");
    // Repeating the call succeeds because of "if not exists", and the count below shows that still
    // only one index is there.
    EXPECT_TRUE(db_.CreateIndex("kx", "zd1", "sy1"));
    EXPECT_EQ(Count("select count(*) from sqlite_master where type='index'"), 1);
    EXPECT_TRUE(db_.DropIndex("sy1"));
    EXPECT_TRUE(db_.DropIndex("sy1"));
    EXPECT_FALSE(db_.CreateIndex("missing", "zd1", "sy2"));
    // Five entries for six calls and one count: the index on the missing table fails to compile,
    // so it does not start and is not traced.
    EXPECT_EQ(ran, (Statements{"create index if not exists sy1 on kx(zd1)",
                               "create index if not exists sy1 on kx(zd1)",
                               "select count(*) from sqlite_master where type='index'",
                               "drop index if exists sy1", "drop index if exists sy1"}));
    // A rejected statement stays in the scratch text as well.
    EXPECT_EQ(SqlScratchText::Get(), "create index if not exists sy2 on missing(zd1)");
    EXPECT_EQ(db_.GetErrorMessage(), "no such table: main.missing");
}

// Unlike tables and indexes, views are dropped without "if exists", so the second DropView of v
// fails and leaves no entry in the trace.
TEST_F(DatabaseSchemaTest, ViewStatements) {
    ASSERT_TRUE(db_.CreateTable("t", {Field("a", 0)}));
    const Statements& ran = Trace();
    EXPECT_TRUE(db_.CreateView("v", "select * from t", true));
    EXPECT_EQ(SqlScratchText::Get(), "CREATE TEMPORARY VIEW v AS select * from t");
    EXPECT_TRUE(db_.CreateView("w", "select a from t", false));
    EXPECT_TRUE(db_.DropView("v"));
    EXPECT_EQ(SqlScratchText::Get(), "DROP VIEW v");
    EXPECT_FALSE(db_.DropView("v"));
    EXPECT_EQ(ran, (Statements{"CREATE TEMPORARY VIEW v AS select * from t",
                               "CREATE VIEW w AS select a from t", "DROP VIEW v"}));
    EXPECT_EQ(db_.GetErrorMessage(), "no such view: v");
    // Only the permanent view is looked for here; SQLite lists temporary views in a separate
    // schema table.
    EXPECT_EQ(Count("select count(*) from sqlite_master where type='view' and name='w'"), 1);
}

// Event codes 0 to 3 give INSERT, DELETE, UPDATE and UPDATE OF with the column list; "a,b" is
// passed in every case but appears only for code 3. Timing 1 gives BEFORE and 2 gives AFTER, while
// 0 and 7 add no word.
TEST_F(DatabaseSchemaTest, CreateTriggerBuildsItsStatementFromTheCodes) {
    ASSERT_TRUE(db_.Execute("create table t(a, b, c); create table u(x);"));
    struct Case {
        const char* name;
        int eventCode;
        int timingCode;
        bool temporary;
        std::string statement;
    };
    const Case cases[] = {
        {"tr", 3, 2, false, "CREATE TRIGGER tr AFTER UPDATE OF a,b ON t BEGIN delete from u; END"},
        {"t0", 0, 1, false, "CREATE TRIGGER t0 BEFORE INSERT ON t BEGIN delete from u; END"},
        {"t1", 1, 0, true, "CREATE TEMPORARY TRIGGER t1 DELETE ON t BEGIN delete from u; END"},
        {"t2", 2, 7, false, "CREATE TRIGGER t2 UPDATE ON t BEGIN delete from u; END"},
    };
    for (const Case& c : cases) {
        // A new trace for each case, so the list holds just that trigger's statement.
        const Statements& ran = Trace();
        EXPECT_TRUE(db_.CreateTrigger("t", c.name, "delete from u;", c.eventCode, "a,b",
                                      c.timingCode, c.temporary))
            << c.name;
        EXPECT_EQ(ran, Statements{c.statement}) << c.name;
    }

    // The update trigger fires for its columns only.
    ASSERT_TRUE(db_.DropTrigger("t0"));
    ASSERT_TRUE(db_.DropTrigger("t1"));
    // t2 fires on an update of any column and would empty u at the first update below, hiding
    // whether tr stayed quiet.
    ASSERT_TRUE(db_.DropTrigger("t2"));
    ASSERT_TRUE(db_.Execute("insert into t values(1, 2, 3); insert into u values(9);"));
    // Column c is not in "a,b", so the row in u survives; the update of b then runs the trigger's
    // body and removes it.
    ASSERT_TRUE(db_.Execute("update t set c = 4"));
    EXPECT_EQ(Count("select count(*) from u"), 1);
    ASSERT_TRUE(db_.Execute("update t set b = 5"));
    EXPECT_EQ(Count("select count(*) from u"), 0);

    const Statements& ran = Trace();
    EXPECT_TRUE(db_.DropTrigger("tr"));
    EXPECT_FALSE(db_.DropTrigger("tr"));
    EXPECT_EQ(ran, (Statements{"DROP TRIGGER tr"}));
    EXPECT_EQ(db_.GetErrorMessage(), "no such trigger: tr");

    // An unknown event code adds nothing, and the engine rejects the statement at "ON".
    EXPECT_FALSE(db_.CreateTrigger("t", "t9", "delete from u;", 9, "a", 2, false));
    EXPECT_EQ(db_.GetErrorMessage(), "near \"ON\": syntax error");
}

// The query asks for type 'table' and compares the name with "=", which respects case. So KX is
// not found, nor are the view vw and the index sy1, although the index's own row carries tbl_name
// 'kx'.
TEST_F(DatabaseSchemaTest, TableExistsCountsOnlyTablesOfThatExactName) {
    ASSERT_TRUE(db_.CreateTable("kx", {Field("zd1", 0, 20, 3)}));
    ASSERT_TRUE(db_.CreateIndex("kx", "zd1", "sy1"));
    ASSERT_TRUE(db_.CreateView("vw", "select * from kx", false));
    ASSERT_TRUE(db_.Execute("create table \"o'k\"(a); create table \xD6\xD0(a);"));

    const Statements& ran = Trace();
    EXPECT_TRUE(db_.TableExists("kx"));
    EXPECT_EQ(ran, Statements{"select count(*) from sqlite_master where type='table' and "
                              "tbl_name='kx'"});
    EXPECT_FALSE(db_.TableExists("KX"));
    EXPECT_FALSE(db_.TableExists("sy1"));
    EXPECT_FALSE(db_.TableExists("vw"));
    EXPECT_FALSE(db_.TableExists("missing"));
    EXPECT_FALSE(db_.TableExists(""));
    EXPECT_TRUE(db_.TableExists("\xD6\xD0"));
    // Quotes in the name stay inside the literal.
    EXPECT_TRUE(db_.TableExists("o'k"));
    EXPECT_FALSE(db_.TableExists("x' or '1'='1"));
    // Each quote in the name is doubled, so the whole name is compared as one text. Undoubled, the
    // condition would end in or '1'='1' and count every schema row, giving true.
    EXPECT_EQ(ran.back(),
              "select count(*) from sqlite_master where type='table' and tbl_name='x'' or "
              "''1''=''1'");
}

// Without a connection each of these calls reports plain failure. The type text needs no engine
// and comes out as usual.
TEST(DatabaseSchemaWithoutConnection, EveryStatementFails) {
    Database none;
    EXPECT_FALSE(none.CreateTable("kx", {Field("zd1", 0)}));
    EXPECT_FALSE(none.DropTableIfExists("kx"));
    EXPECT_FALSE(none.DeleteAllRecords("kx"));
    EXPECT_FALSE(none.RenameTable("kx", "ky"));
    EXPECT_FALSE(none.TableExists("kx"));
    EXPECT_FALSE(none.AddColumn("kx", Field("c", 10)));
    EXPECT_FALSE(none.CreateIndex("kx", "zd1", "sy1"));
    EXPECT_FALSE(none.DropIndex("sy1"));
    EXPECT_FALSE(none.CreateView("v", "select 1", false));
    EXPECT_FALSE(none.DropView("v"));
    EXPECT_FALSE(none.CreateTrigger("t", "tr", "select 1;", 0, "", 1, false));
    EXPECT_FALSE(none.DropTrigger("tr"));
    EXPECT_EQ(none.FieldTypeText(Field("f", 3)), "VarChar(50)");
}

}  // namespace
}  // namespace zorvik::db
