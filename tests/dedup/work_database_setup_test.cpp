#include "dedup/workdb/work_database_setup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "db/database.h"
#include "db/recordset.h"
#include "dedup/workdb/work_tables.h"
#include "tests/db/temp_folder.h"

namespace zorvik::dedup {
namespace {

using Result = WorkDatabaseSetup::Result;
using zorvik::testing::TempFolder;

// One copy of the program's work objects.
struct Copy {
    WorkDatabaseSetup setup;  // destroyed last: its lock outlives the connection
    db::Database database;
    db::RecordSet cursor;
    WorkTables tables{database, cursor};

    ~Copy() {
        cursor.Close();
        database.Close();
    }
};

TEST(WorkDatabaseSetup, FreshStartBuildsEmptyTablesInAnOpenTransaction) {
    TempFolder folder;
    const std::string path = folder.File("vex.db");
    {
        // A stale work database of an earlier run, with a row in kx.
        Copy earlier;
        ASSERT_EQ(earlier.setup.Build(earlier.database, earlier.cursor, path), Result::kReady);
        ASSERT_EQ(earlier.tables.InsertIfNew("42"), WorkTables::Lookup::kNew);
        ASSERT_TRUE(earlier.database.CommitTransaction());
    }
    Copy copy;
    ASSERT_EQ(copy.setup.Build(copy.database, copy.cursor, path), Result::kReady);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(copy.database.TableExists("kx"));
    EXPECT_TRUE(copy.database.TableExists("kt"));
    EXPECT_TRUE(copy.cursor.RecordExists("sqlite_master", "type='index' and name='sy1'"));
    EXPECT_EQ(copy.database.GetTableSql("kt"), "CREATE TABLE 'kt' (zd1 Blob Primary Key )");
    EXPECT_EQ(copy.tables.InsertIfNew("42"), WorkTables::Lookup::kNew);  // no stale rows
    // The transaction of start-up is open: a second begin is refused.
    EXPECT_FALSE(copy.database.BeginTransaction());
}

TEST(WorkDatabaseSetup, SecondCopyLeavesTheFirstCopysDatabaseAlone) {
    TempFolder folder;
    const std::string path = folder.File("vex.db");
    Copy first;
    ASSERT_EQ(first.setup.Build(first.database, first.cursor, path), Result::kReady);
    ASSERT_EQ(first.tables.InsertIfNew("7"), WorkTables::Lookup::kNew);
    ASSERT_EQ(first.tables.InsertIfNew("abc"), WorkTables::Lookup::kNew);
    {
        Copy second;
        EXPECT_EQ(second.setup.Build(second.database, second.cursor, path),
                  Result::kHeldByAnotherCopy);
    }
    EXPECT_EQ(first.tables.InsertIfNew("007"), WorkTables::Lookup::kFound);
    EXPECT_EQ(first.tables.InsertIfNew("abc"), WorkTables::Lookup::kFound);
    EXPECT_EQ(first.tables.InsertIfNew("8"), WorkTables::Lookup::kNew);
}

TEST(WorkDatabaseSetup, FileLockedByACopyStillSettingUpIsNotTaken) {
    // A copy that has locked its new, still empty work database and not yet built its tables.
    TempFolder folder;
    const std::string path = folder.File("vex.db");
    const int held = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    {
        Copy second;
        EXPECT_EQ(second.setup.Build(second.database, second.cursor, path),
                  Result::kHeldByAnotherCopy);
    }
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    ::close(held);
}

TEST(WorkDatabaseSetup, LockEndsWithTheCopy) {
    TempFolder folder;
    const std::string path = folder.File("vex.db");
    {
        Copy first;
        ASSERT_EQ(first.setup.Build(first.database, first.cursor, path), Result::kReady);
    }
    Copy next;
    EXPECT_EQ(next.setup.Build(next.database, next.cursor, path), Result::kReady);
}

TEST(WorkDatabaseSetup, OpenFailureNamesThePathAndTheReason) {
    TempFolder folder;
    Copy copy;
    const std::string path = folder.File("missing/vex.db");
    EXPECT_EQ(copy.setup.Build(copy.database, copy.cursor, path), Result::kOpenFailed);
    EXPECT_EQ(copy.setup.Failure().Kind(), runtime::Status::What::kOpenWorkDatabase);
    EXPECT_EQ(copy.setup.Failure().Path(), path);
    EXPECT_EQ(copy.setup.Failure().Error(), ENOENT);

    // The layer takes GBK names, and only the folder can be reached another way.
    Copy emoji;
    const std::string odd = folder.File("\xF0\x9F\x98\x80.db");
    EXPECT_EQ(emoji.setup.Build(emoji.database, emoji.cursor, odd), Result::kOpenFailed);
    EXPECT_EQ(emoji.setup.Failure().Path(), odd);
    EXPECT_EQ(emoji.setup.Failure().Cause(), runtime::FileError::Cause::kNotGbkPath);
}

TEST(WorkDatabaseSetup, FolderNamesGbkCannotHoldAreReachedAllTheSame) {
    TempFolder folder;
    // Chinese (GBK text), an emoji (no GBK), and a byte that is no text at all.
    for (const std::string name : {"工作", "\xF0\x9F\x98\x80", "\xFF\xFE"}) {
        SCOPED_TRACE(name);
        const std::string odd = folder.File(name);
        std::filesystem::create_directory(odd);
        {
            Copy copy;
            ASSERT_EQ(copy.setup.Build(copy.database, copy.cursor, odd + "/vex.db"),
                      Result::kReady);
            EXPECT_TRUE(copy.setup.Failure().Ok());
            EXPECT_EQ(copy.tables.InsertIfNew("7"), WorkTables::Lookup::kNew);
            EXPECT_EQ(copy.tables.InsertIfNew("七"), WorkTables::Lookup::kNew);
            EXPECT_EQ(copy.tables.InsertIfNew("七"), WorkTables::Lookup::kFound);
            // The lock is on the file SQLite opened: a second copy leaves it alone.
            Copy second;
            EXPECT_EQ(second.setup.Build(second.database, second.cursor, odd + "/vex.db"),
                      Result::kHeldByAnotherCopy);
        }
        EXPECT_TRUE(std::filesystem::exists(odd + "/vex.db"));
    }
}

}  // namespace
}  // namespace zorvik::dedup
