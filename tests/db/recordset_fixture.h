#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "db/database.h"
#include "db/recordset.h"
#include "runtime/events.h"
#include "tests/db/temp_folder.h"

namespace zorvik::db {

// A fresh database file in a temporary folder, a cursor bound to it, and a count of the
// pending-event calls the cursor makes.
class RecordSetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(database_.Open(folder_.File("test.db"), true, "", true));
        ASSERT_TRUE(cursor_.SetDatabase(database_));
        eventCalls_ = 0;
        runtime::SetPendingEventHook([] { ++eventCalls_; });
    }
    void TearDown() override {
        runtime::SetPendingEventHook(nullptr);
        cursor_.Close();
        database_.Close();
    }

    void Run(std::string_view sql) { ASSERT_TRUE(database_.Execute(sql)) << sql; }

    // Table t with integer columns a and b: rows (1, 10), (2, 20), (3, 30).
    void MakeThreeRows() {
        Run("create table t(a Integer, b Integer);"
            "insert into t values(1, 10); insert into t values(2, 20); "
            "insert into t values(3, 30);");
    }

    int CurrentA() {
        std::int32_t a = -1;
        cursor_.ReadInt("a", a);
        return a;
    }

    static inline int eventCalls_ = 0;
    testing::TempFolder folder_;
    Database database_;
    RecordSet cursor_;
};

}  // namespace zorvik::db
