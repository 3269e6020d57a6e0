/*
 * Checks how a Database connection is opened, shared, closed, keyed and asked for errors, using a
 * real SQLite engine with SQLCipher. Results are mostly verified from outside the class, through
 * the raw handle with the probe helpers or by looking at the file on disk. MakeDatabase prepares
 * files with an object of its own, so that db_ meets a file that already exists. Text goes in as
 * GBK and reaches the engine as UTF-8, so the expected bytes depend on which side reads them.
 * Order matters: a connection is closed before its file is inspected or reopened.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "db/recordset.h"
#include "tests/db/engine_probe.h"
#include "tests/db/temp_folder.h"

namespace zorvik::db {
namespace {

using testing::IsPlainSqliteFile;
using testing::QueryInt;
using testing::QueryTexts;
using testing::StatementTrace;
using testing::TempFolder;
using testing::WriteFile;

class DatabaseConnectionTest : public ::testing::Test {
  protected:
    void TearDown() override {
        db_.Close();
        other_.Close();
    }

    // A database file with one table t(a) holding one row, closed again.
    std::string MakeDatabase(const std::string& name, std::string_view key = {}) {
        const std::string path = folder_.File(name);
        Database maker;
        // EXPECT is used because fatal GoogleTest assertions need a function returning void, and
        // this one returns the path. A failure here is recorded but the path is still handed to
        // the test.
        EXPECT_TRUE(maker.Open(path, true, key, true));
        EXPECT_TRUE(maker.Execute("create table t(a); insert into t values(1);"));
        maker.Close();
        return path;
    }

    TempFolder folder_;
    Database db_;
    Database other_;
};

TEST_F(DatabaseConnectionTest, OpenCreatesANewFileWithTheDefaultSynchronousSetting) {
    const std::string path = folder_.File("new.db");
    ASSERT_TRUE(db_.Open(path, true, "", true));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(db_.IsValid());
    // 0 would mean OFF; a file that Open itself creates keeps the engine's default. The setting
    // belongs to the connection, not the file, so it has to be asked through db_'s own handle.
    EXPECT_NE(QueryInt(db_.GetHandle(), "PRAGMA synchronous"), 0);
    EXPECT_TRUE(db_.Execute("create table kx(zd1 Integer Primary Key)"));
    db_.Close();
    // The empty key leaves an ordinary SQLite file.
    EXPECT_TRUE(IsPlainSqliteFile(path));
}

TEST_F(DatabaseConnectionTest, OpenOfAnExistingFileSwitchesSynchronousWritesOff) {
    const std::string path = MakeDatabase("old.db");
    ASSERT_TRUE(db_.Open(path, true, "", true));
    EXPECT_EQ(QueryInt(db_.GetHandle(), "PRAGMA synchronous"), 0);
    EXPECT_EQ(QueryInt(db_.GetHandle(), "select count(*) from t"), 1);
}

TEST_F(DatabaseConnectionTest, OpenWithoutCreateFailsForAMissingFile) {
    const std::string path = folder_.File("missing.db");
    EXPECT_FALSE(db_.Open(path, true, "", false));
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(DatabaseConnectionTest, OpenInMemoryLeavesThePathAlone) {
    const std::string path = folder_.File("memory.db");
    ASSERT_TRUE(db_.Open(path, false, "", true));
    EXPECT_FALSE(std::filesystem::exists(path));
    // SQLite reports an empty file name for an in-memory database, so this shows that the given
    // path was not used as storage.
    EXPECT_EQ(std::string(sqlite3_db_filename(db_.GetHandle(), "main")), "");
    EXPECT_TRUE(db_.Execute("create table m(a)"));

    // A file at the path makes the in-memory database count as existing: synchronous goes off.
    const std::string existing = MakeDatabase("present.db");
    ASSERT_TRUE(other_.Open(existing, false, "", true));
    EXPECT_EQ(QueryInt(other_.GetHandle(), "PRAGMA synchronous"), 0);
    // Table t of present.db does not appear: the file at the path affects the synchronous setting,
    // but its contents are not loaded.
    EXPECT_EQ(QueryInt(other_.GetHandle(), "select count(*) from sqlite_master"), 0);
}

TEST_F(DatabaseConnectionTest, OpenFailsOnPathsThatHoldNoDatabase) {
    std::filesystem::create_directory(folder_.Path() / "folder");
    WriteFile(folder_.File("random.db"), std::string(4096, '\x5A') + "\x81\x27\xFF");
    struct Case {
        const char* what;
        std::string path;
        bool createIfMissing;
    };
    const Case cases[] = {
        {"a folder", folder_.File("folder"), true},
        {"a missing folder", folder_.File("nowhere/x.db"), true},
        {"a file of random bytes", folder_.File("random.db"), true},
        {"a file of random bytes, no create", folder_.File("random.db"), false},
    };
    for (const Case& c : cases) {
        Database db;
        EXPECT_FALSE(db.Open(c.path, true, "", c.createIfMissing)) << c.what;
        db.Close();
    }
}

TEST_F(DatabaseConnectionTest, ExistenceTestSeesADanglingLink) {
    // Something exists at the path, so nothing is created and the read-write open decides.
    const std::string link = folder_.File("dangling.db");
    ASSERT_EQ(symlink(folder_.File("target-missing.db").c_str(), link.c_str()), 0);
    EXPECT_FALSE(db_.Open(link, true, "", true));
    EXPECT_FALSE(std::filesystem::exists(folder_.File("target-missing.db")));
}

TEST_F(DatabaseConnectionTest, OpenTakesAGbkPathAsUtf8) {
    // "中.db" in GBK is stored under its UTF-8 name; an invalid byte becomes U+FFFD.
    ASSERT_TRUE(db_.Open(folder_.File("\xD6\xD0.db"), true, "", true));
    EXPECT_TRUE(std::filesystem::exists(folder_.Path() / "\xE4\xB8\xAD.db"));
    // 27 (the quote) cannot be the second byte of a GBK character, so 81 alone becomes U+FFFD and
    // the quote survives in the file name. Taking both bytes as a pair would lose the quote.
    ASSERT_TRUE(other_.Open(folder_.File("\x81'x.db"), true, "", true));
    EXPECT_TRUE(std::filesystem::exists(folder_.Path() / "\xEF\xBF\xBD'x.db"));
}

TEST_F(DatabaseConnectionTest, AReadOnlyFileOpensAndRefusesWrites) {
    const std::string path = MakeDatabase("readonly.db");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    // The open still succeeds because SQLite falls back to a read-only connection when the file
    // cannot be written; the refusal only comes with the first write.
    ASSERT_TRUE(db_.Open(path, true, "", true));
    if (geteuid() != 0) {  // root writes through file modes
        EXPECT_FALSE(db_.Execute("insert into t values(2)"));
        EXPECT_FALSE(db_.GetErrorMessage().empty());
    }
    EXPECT_EQ(QueryInt(db_.GetHandle(), "select count(*) from t"), 1);
}

TEST_F(DatabaseConnectionTest, ObjectWithoutConnectionAnswersThroughItsResults) {
    Database none;
    EXPECT_EQ(none.GetHandle(), nullptr);
    EXPECT_FALSE(none.IsValid());
    // SQLite answers SQLITE_NOMEM and "out of memory" for a null handle, so here these two values
    // stand for no connection, not for a shortage of memory.
    EXPECT_EQ(none.GetErrorCode(), SQLITE_NOMEM);
    EXPECT_EQ(none.GetErrorMessage(), "out of memory");
    EXPECT_EQ(none.GetEngineVersion(), std::string(sqlite3_libversion()));
    EXPECT_FALSE(none.Execute("select 1"));
    EXPECT_FALSE(none.ChangeKey("k"));
    EXPECT_FALSE(none.SetBusyTimeout(100));
    EXPECT_FALSE(none.BeginTransaction());
    EXPECT_FALSE(none.CommitTransaction());
    EXPECT_FALSE(none.RollbackTransaction());
    EXPECT_FALSE(none.Vacuum());
    // Interrupt reports success even without a connection, unlike Vacuum and the transaction calls
    // above, so its result does not tell whether there was anything to interrupt.
    EXPECT_TRUE(none.Interrupt());
    EXPECT_EQ(none.GetChanges(), 0);
    EXPECT_FALSE(none.AttachDatabase(folder_.File("a.db"), "a"));
    EXPECT_FALSE(none.DetachDatabase("a"));
    EXPECT_FALSE(none.AttachHandle(nullptr));
    none.Close();
    none.Close();
    EXPECT_EQ(none.GetHandle(), nullptr);
}

TEST_F(DatabaseConnectionTest, CloseReleasesTheConnectionOnceAndCopiesShareIt) {
    ASSERT_TRUE(db_.Open(":memory:", false, "", true));
    Database copy = db_;
    EXPECT_EQ(copy.GetHandle(), db_.GetHandle());
    EXPECT_TRUE(copy.Execute("create table c(a)"));
    // An in-memory database is private to its connection, so seeing the table that the copy
    // created proves that both objects use one connection and not two alike.
    EXPECT_EQ(QueryInt(db_.GetHandle(), "select count(*) from c"), 0);
    // Close resets only the object it is called on. The copy keeps a pointer to the released
    // connection, so below it is compared with null but not used for a call.
    db_.Close();
    EXPECT_EQ(db_.GetHandle(), nullptr);
    db_.Close();
    EXPECT_NE(copy.GetHandle(), nullptr);  // the copy holds the closed handle
}

TEST_F(DatabaseConnectionTest, CloseWhileAStatementIsHeldReleasesItWhenTheStatementEnds) {
    ASSERT_TRUE(db_.Open(folder_.File("held.db"), true, "", true));
    ASSERT_TRUE(db_.Execute("create table t(a); insert into t values(1),(2);"));
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db_.GetHandle(), "select a from t", -1, &statement, nullptr),
              SQLITE_OK);
    // One step leaves the statement in the middle of its two rows when Close runs. Plain
    // sqlite3_close would refuse with SQLITE_BUSY in that state; the behaviour expected here is
    // that of sqlite3_close_v2, which defers the release until the last statement is finalized.
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    db_.Close();
    EXPECT_EQ(db_.GetHandle(), nullptr);
    // The statement still works; finalizing it ends the connection (the leak check sees it).
    EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_finalize(statement), SQLITE_OK);
}

TEST_F(DatabaseConnectionTest, AttachHandleAndIsValid) {
    ASSERT_TRUE(db_.Open(":memory:", false, "", true));
    // Both objects hold the same handle after the attach, and only db_ is closed, in TearDown.
    // Closing attached as well would give the same connection back twice, since Close on one
    // object does not reset the other.
    Database attached;
    EXPECT_TRUE(attached.AttachHandle(db_.GetHandle()));
    EXPECT_EQ(attached.GetHandle(), db_.GetHandle());
    EXPECT_TRUE(attached.IsValid());
    EXPECT_FALSE(attached.AttachHandle(nullptr));
}

TEST_F(DatabaseConnectionTest, ErrorMessageAfterSuccessAndAfterFailure) {
    ASSERT_TRUE(db_.Open(folder_.File("errors.db"), true, "", true));
    ASSERT_TRUE(db_.Execute("create table t(a)"));
    EXPECT_EQ(db_.GetErrorMessage(), "");
    EXPECT_EQ(db_.ErrorMessageField(), nullptr);
    EXPECT_EQ(db_.GetErrorCode(), SQLITE_OK);

    EXPECT_FALSE(db_.Execute("selec 1"));
    EXPECT_EQ(db_.GetErrorMessage(), "near \"selec\": syntax error");
    ASSERT_NE(db_.ErrorMessageField(), nullptr);
    EXPECT_STREQ(db_.ErrorMessageField(), "near \"selec\": syntax error");
    EXPECT_EQ(db_.GetErrorCode(), SQLITE_ERROR);

    // The message comes back in GBK: "中表" is D6 D0 B1 ED.
    const Database copy = db_;
    EXPECT_FALSE(db_.Execute("select * from \xD6\xD0\xB1\xED"));
    // GetErrorMessage converts to GBK while the field holds the engine's UTF-8 text, so the same
    // two characters take 4 bytes here and 6 in the next check.
    EXPECT_EQ(db_.GetErrorMessage(), "no such table: \xD6\xD0\xB1\xED");
    EXPECT_STREQ(db_.ErrorMessageField(), "no such table: \xE4\xB8\xAD\xE8\xA1\xA8");
    // A copy keeps the text it saw alive after the original moved on.
    EXPECT_STREQ(copy.ErrorMessageField(), "near \"selec\": syntax error");

    EXPECT_TRUE(db_.Execute("select 1"));
    EXPECT_EQ(db_.GetErrorMessage(), "");
    EXPECT_EQ(db_.ErrorMessageField(), nullptr);
    EXPECT_STREQ(copy.ErrorMessageField(), "near \"selec\": syntax error");
}

TEST_F(DatabaseConnectionTest, ExecuteRunsSeveralStatementsUpToTheFirstFailure) {
    ASSERT_TRUE(db_.Open(":memory:", false, "", true));
    EXPECT_TRUE(db_.Execute(""));
    // The third statement fails on the unknown table. The row inserted before it stays, as nothing
    // is rolled back, and the statement after it is not reached, so the count is 1 and not 2 or 0.
    EXPECT_FALSE(
        db_.Execute("create table t(a); insert into t values(1); insert into nope values(2); "
                    "insert into t values(3);"));
    EXPECT_EQ(QueryInt(db_.GetHandle(), "select count(*) from t"), 1);
    EXPECT_TRUE(db_.Execute("insert into t values(4),(5),(6)"));
    EXPECT_EQ(db_.GetChanges(), 3);
}

// A SQL function whose body runs Execute on the same connection with a longer text, while the
// engine is still inside the outer Execute's text.
struct NestedExecute {
    Database* database = nullptr;
    std::string inner;
    int calls = 0;
    bool innerResult = false;

    // Static because SQLite calls it through a plain function pointer; the object arrives as the
    // user data given at registration. The inner result is stored for the test to check, and the
    // SQL value is 1 either way.
    static void Run(sqlite3_context* context, int, sqlite3_value**) {
        auto* self = static_cast<NestedExecute*>(sqlite3_user_data(context));
        ++self->calls;
        self->innerResult = self->database->Execute(self->inner);
        sqlite3_result_int(context, 1);
    }
};

TEST_F(DatabaseConnectionTest, ExecuteMayBeCalledFromInsideARunningExecute) {
    ASSERT_TRUE(db_.Open(folder_.File("nested.db"), true, "", true));
    ASSERT_TRUE(db_.Execute("create table outer_rows(a); create table inner_rows(b text)"));
    NestedExecute nested{&db_, {}, 0, false};
    // Forty statements make about 1500 bytes, several times the outer text. If the nested call
    // reused or regrew a buffer that the outer one is still reading, the outer call would lose the
    // statements it has yet to run.
    for (int i = 0; i < 40; ++i) {
        nested.inner += "insert into inner_rows values('" + std::to_string(i) + "\xD6\xD0');";
    }
    // The engine keeps the bare address of nested, which goes out of scope before TearDown closes
    // db_, so no statement may call the function once this test's body has ended.
    ASSERT_EQ(sqlite3_create_function(db_.GetHandle(), "nested", 0, SQLITE_UTF8, &nested,
                                      &NestedExecute::Run, nullptr, nullptr),
              SQLITE_OK);

    // The outer text as a string (handed over as it stands), as a view, and not plain ASCII.
    const std::string ascii =
        "insert into outer_rows values(1); select nested(); insert into outer_rows values(2); "
        "insert into outer_rows values(3);";
    const std::string gbk =
        "insert into outer_rows values('\xD6\xD0'); select nested(); "
        "insert into outer_rows values(2); insert into outer_rows values(3);";
    struct Case {
        const char* what;
        std::function<bool()> run;
    };
    const Case cases[] = {
        {"ascii string", [&] { return db_.Execute(ascii); }},
        {"ascii view", [&] { return db_.Execute(std::string_view(ascii)); }},
        {"gbk string", [&] { return db_.Execute(gbk); }},
    };
    for (const Case& c : cases) {
        // Emptying the tables also makes SQLite number the rows from 1 again, so rowid 40 below is
        // the last inner row in each case, the one whose text begins with 39.
        ASSERT_TRUE(db_.Execute("delete from outer_rows; delete from inner_rows"));
        nested.calls = 0;
        EXPECT_TRUE(c.run()) << c.what << ": " << db_.GetErrorMessage();
        EXPECT_EQ(nested.calls, 1) << c.what;
        EXPECT_TRUE(nested.innerResult) << c.what;
        // One row comes from before the nested call and two from after it, so a count of 3 shows
        // that the rest of the outer text was still intact.
        EXPECT_EQ(QueryInt(db_.GetHandle(), "select count(*) from outer_rows"), 3) << c.what;
        EXPECT_EQ(QueryInt(db_.GetHandle(), "select count(*) from inner_rows"), 40) << c.what;
        EXPECT_EQ(QueryTexts(db_.GetHandle(), "select b from inner_rows where rowid = 40"),
                  std::vector<std::string>{"39\xE4\xB8\xAD"})
            << c.what;
    }
}

TEST_F(DatabaseConnectionTest, AQuoteAfterAGbkLeadByteStaysInsideItsLiteral) {
    ASSERT_TRUE(db_.Open(folder_.File("quotes.db"), true, "", true));
    ASSERT_TRUE(db_.Execute("create table t(a text)"));
    // The line 81 27 "); drop table t; --" enters its literal with the quote doubled.
    const std::string statement = "insert into t values('\x81''); drop table t; --')";
    // If 81 27 were taken as one GBK character, only the second quote would remain to end the
    // literal, and drop table would run as a statement of its own. With 81 replaced alone, the
    // doubled quote stays an escaped one and the trace shows a single statement.
    StatementTrace trace(db_.GetHandle());
    EXPECT_TRUE(db_.Execute(statement));
    ASSERT_EQ(trace.Statements().size(), 1U);
    EXPECT_EQ(QueryTexts(db_.GetHandle(), "select a from t"),
              std::vector<std::string>{"\xEF\xBF\xBD'); drop table t; --"});

    // 81 27 27 as the literal's content: one row with U+FFFD and one quote.
    trace.Clear();
    EXPECT_TRUE(db_.Execute("insert into t values('\x81''')"));
    EXPECT_EQ(trace.Statements().size(), 1U);
    EXPECT_EQ(QueryInt(db_.GetHandle(), "select count(*) from t where a = '\xEF\xBF\xBD'''"), 1);
}

TEST_F(DatabaseConnectionTest, TransactionsAndMaintenance) {
    ASSERT_TRUE(db_.Open(folder_.File("tx.db"), true, "", true));
    ASSERT_TRUE(db_.Execute("create table t(a)"));
    EXPECT_TRUE(db_.BeginTransaction());
    EXPECT_TRUE(db_.Execute("insert into t values(1)"));
    EXPECT_TRUE(db_.RollbackTransaction());
    EXPECT_EQ(QueryInt(db_.GetHandle(), "select count(*) from t"), 0);
    EXPECT_TRUE(db_.BeginTransaction());
    EXPECT_TRUE(db_.Execute("insert into t values(2)"));
    EXPECT_TRUE(db_.CommitTransaction());
    // The transaction ended with the commit above, and committing without an open one is an error.
    // Vacuum further down also depends on that end, since SQLite refuses it inside a transaction.
    EXPECT_FALSE(db_.CommitTransaction());
    EXPECT_EQ(QueryInt(db_.GetHandle(), "select count(*) from t"), 1);
    EXPECT_TRUE(db_.Vacuum());
    EXPECT_TRUE(db_.SetBusyTimeout(250));
    EXPECT_TRUE(db_.Interrupt());
    EXPECT_TRUE(db_.Execute("select 1"));
    EXPECT_FALSE(db_.GetEngineVersion().empty());
}

TEST_F(DatabaseConnectionTest, AttachAndDetachDatabase) {
    const std::string side = MakeDatabase("side.db");
    const std::string quoted = MakeDatabase("o'k.db");
    ASSERT_TRUE(db_.Open(folder_.File("main.db"), true, "", true));
    StatementTrace trace(db_.GetHandle());
    EXPECT_TRUE(db_.AttachDatabase(side, "side"));
    EXPECT_EQ(QueryInt(db_.GetHandle(), "select count(*) from side.t"), 1);
    EXPECT_TRUE(db_.DetachDatabase("side"));
    // The path is placed in a string literal, but the database name goes in bare. The trace hooks
    // the connection itself, so the count sent through the raw handle is listed between the two
    // calls.
    EXPECT_EQ(trace.Statements(),
              (std::vector<std::string>{"Attach Database '" + side + "' as side",
                                        "select count(*) from side.t", "Detach Database side"}));
    EXPECT_FALSE(db_.DetachDatabase("side"));

    // A quote in the path stays part of the path.
    EXPECT_TRUE(db_.AttachDatabase(quoted, "q"));
    EXPECT_EQ(QueryInt(db_.GetHandle(), "select count(*) from q.t"), 1);
    EXPECT_TRUE(db_.DetachDatabase("q"));

    // The connection was opened without the create flag, and attached files inherit that.
    EXPECT_FALSE(db_.AttachDatabase(folder_.File("absent.db"), "a"));
    EXPECT_NE(db_.GetErrorMessage().find("unable to open database"), std::string::npos);
}

// --- The codec ---

TEST_F(DatabaseConnectionTest, AKeyEncryptsANewFileAndIsNeededToReadIt) {
    const std::string path = MakeDatabase("secret.db", "K");
    EXPECT_FALSE(IsPlainSqliteFile(path));
    EXPECT_EQ(testing::ReadFile(path).find("create table"), std::string::npos);

    // A keyed file must fail both without a key and with another one, and Open has to report that
    // itself, before a first query is made. Close separates the attempts because they share one
    // object.
    EXPECT_FALSE(db_.Open(path, true, "", true));
    db_.Close();
    EXPECT_FALSE(db_.Open(path, true, "wrong", true));
    db_.Close();
    ASSERT_TRUE(db_.Open(path, true, "K", true));
    EXPECT_EQ(QueryInt(db_.GetHandle(), "select count(*) from t"), 1);
    EXPECT_EQ(QueryInt(db_.GetHandle(), "PRAGMA synchronous"), 0);
}

TEST_F(DatabaseConnectionTest, ChangeKeyRekeysAnEncryptedDatabase) {
    const std::string path = MakeDatabase("rekey.db", "K");
    ASSERT_TRUE(db_.Open(path, true, "K", true));
    EXPECT_TRUE(db_.ChangeKey("L"));
    // SQLCipher cannot decrypt in place: the empty key is refused and the data stays keyed.
    EXPECT_FALSE(db_.ChangeKey(""));
    db_.Close();
    EXPECT_FALSE(IsPlainSqliteFile(path));
    EXPECT_FALSE(db_.Open(path, true, "K", true));
    db_.Close();
    ASSERT_TRUE(db_.Open(path, true, "L", true));
    EXPECT_EQ(QueryInt(db_.GetHandle(), "select count(*) from t"), 1);
}

TEST_F(DatabaseConnectionTest, ChangeKeyRefusesToClaimAnUnencryptedDatabaseIsKeyed) {
    const std::string path = MakeDatabase("plain.db");
    ASSERT_TRUE(db_.Open(path, true, "", true));
    // An empty key asks for what the plain file already is, so it succeeds. K has to be refused:
    // SQLCipher's rekey does not encrypt a plain database, and a true result would leave the
    // caller believing that it did.
    EXPECT_TRUE(db_.ChangeKey(""));
    EXPECT_FALSE(db_.ChangeKey("K"));
    EXPECT_TRUE(db_.Execute("insert into t values(2)"));
    db_.Close();
    EXPECT_TRUE(IsPlainSqliteFile(path));
    ASSERT_TRUE(db_.Open(path, true, "", true));
    // One row from MakeDatabase plus the one inserted after the refusal: the failed key change
    // cost neither the connection nor the data.
    EXPECT_EQ(QueryInt(db_.GetHandle(), "select count(*) from t"), 2);
}

TEST_F(DatabaseConnectionTest, AKeyIsNotAppliedToAnUnencryptedFile) {
    const std::string path = MakeDatabase("plain.db");
    EXPECT_FALSE(db_.Open(path, true, "K", true));
    db_.Close();
    EXPECT_TRUE(IsPlainSqliteFile(path));
}

TEST_F(DatabaseConnectionTest, AKeyedInMemoryDatabaseWorks) {
    // No file exists at the path and the second argument selects memory, so the key goes to a
    // database with nothing on disk behind it; ordinary statements must still work.
    ASSERT_TRUE(db_.Open(folder_.File("none.db"), false, "K", true));
    EXPECT_TRUE(db_.Execute("create table t(a); insert into t values(1);"));
    EXPECT_EQ(QueryInt(db_.GetHandle(), "select count(*) from t"), 1);
}

// --- Binding a cursor ---

TEST_F(DatabaseConnectionTest, RecordSetBinding) {
    RecordSet cursor;
    // An unopened Database is refused and the cursor stays without a handle. The refusal is not
    // final: the same cursor is bound successfully once db_ is open.
    EXPECT_FALSE(cursor.SetDatabase(db_));
    EXPECT_EQ(cursor.GetDatabase().GetHandle(), nullptr);
    EXPECT_FALSE(cursor.SetHandle(nullptr));

    ASSERT_TRUE(db_.Open(":memory:", false, "", true));
    EXPECT_TRUE(cursor.SetDatabase(db_));
    Database shared = cursor.GetDatabase();
    EXPECT_EQ(shared.GetHandle(), db_.GetHandle());
    EXPECT_EQ(shared.ErrorMessageField(), nullptr);
    EXPECT_TRUE(shared.Execute("create table b(a)"));
    EXPECT_EQ(QueryInt(db_.GetHandle(), "select count(*) from b"), 0);

    RecordSet other;
    EXPECT_TRUE(other.SetHandle(db_.GetHandle()));
    EXPECT_EQ(other.GetDatabase().GetHandle(), db_.GetHandle());
}

}  // namespace
}  // namespace zorvik::db
