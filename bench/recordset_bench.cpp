// RecordExists, the per-line duplicate test of the jobs, against the same engine calls made
// directly: prepare, step, and on a row the table call and its release; the statement is
// finalized before the next test.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "db/database.h"
#include "db/recordset.h"

namespace {

using zorvik::db::Database;
using zorvik::db::RecordSet;

// Keys run from 1 to this count, so 123456 is found and 1234567 lies past the end.
constexpr int kKeyCount = 1'000'000;
// The quoted text still matches the integer key, because SQLite applies the column's integer
// affinity to it before comparing.
constexpr const char* kPresent = "zd1='123456'";
constexpr const char* kAbsent = "zd1='1234567'";

// One database of a million keys for the whole run, in a folder removed at exit.
class KeyTable {
  public:
    // Each early return leaves `ready_` false, and the benchmarks then skip with an error instead
    // of timing an incomplete table.
    KeyTable() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zorvik-bench-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the folder's real name is known only after it
        // succeeds; until then `folder_` stays empty and the destructor removes nothing.
        if (mkdtemp(pattern.data()) == nullptr) return;
        folder_ = pattern;
        if (!database_.Open((folder_ / "kx.db").string(), true, "", true)) return;
        if (!database_.Execute("create table kx(zd1 Integer Primary Key)")) return;
        // One transaction spans all the inserts; without it each of the million rows would be
        // committed on its own.
        if (!database_.BeginTransaction()) return;
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(database_.GetHandle(), "insert into kx values(?)", -1, &insert, nullptr);
        for (int key = 1; key <= kKeyCount; ++key) {
            sqlite3_bind_int(insert, 1, key);
            sqlite3_step(insert);
            // A stepped statement must be reset before the next key can be bound to it.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        // The jobs look lines up inside the transaction that start-up opens and never ends.
        ready_ = database_.CommitTransaction() && database_.BeginTransaction();
    }
    ~KeyTable() {
        // Closed by hand because members are destroyed only after this body, when the folder would
        // already be gone.
        database_.Close();
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    KeyTable(const KeyTable&) = delete;
    KeyTable& operator=(const KeyTable&) = delete;

    bool Ready() const noexcept { return ready_; }
    const Database& GetDatabase() const noexcept { return database_; }

  private:
    std::filesystem::path folder_;
    Database database_;
    bool ready_ = false;
};

KeyTable& Keys() {
    // Built on the first call, which each benchmark makes before its timing loop, and then shared
    // by the later ones.
    static KeyTable keys;
    return keys;
}

void LayerRecordExists(benchmark::State& state, const char* condition, bool expected) {
    if (!Keys().Ready()) {
        state.SkipWithError("the key table could not be built");
        return;
    }
    RecordSet cursor;
    cursor.SetDatabase(Keys().GetDatabase());
    for (auto _ : state) {
        const bool found = cursor.RecordExists("kx", condition);
        benchmark::DoNotOptimize(found);
        // A wrong answer ends the run as an error, so no time is reported for a broken lookup;
        // SkipWithError does not leave the loop itself, hence the break.
        if (found != expected) {
            state.SkipWithError("unexpected answer");
            break;
        }
    }
    cursor.Close();
}

void BareRecordExists(benchmark::State& state, const char* condition, bool expected) {
    if (!Keys().Ready()) {
        state.SkipWithError("the key table could not be built");
        return;
    }
    sqlite3* handle = Keys().GetDatabase().GetHandle();
    const std::string sql = std::string("Select * From kx Where ") + condition;
    const int length = static_cast<int>(sql.size()) + 1;  // with the terminator, as the layer
    sqlite3_stmt* statement = nullptr;
    for (auto _ : state) {
        // Does nothing on the first pass, when the pointer is null; the statement of the last pass
        // is finalized after the loop.
        sqlite3_finalize(statement);
        statement = nullptr;
        bool found = false;
        // An absent key stops here with SQLITE_DONE, so it costs one query, while a present key is
        // looked up a second time by the table call.
        if (sqlite3_prepare_v2(handle, sql.c_str(), length, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            char** table = nullptr;
            int rows = 0;
            int columns = 0;
            if (sqlite3_get_table(handle, sql.c_str(), &table, &rows, &columns, nullptr) ==
                SQLITE_OK) {
                found = rows > 0;
            }
            // Also reached when the table call fails, where the pointer is null and freeing it has
            // no effect.
            sqlite3_free_table(table);
        }
        benchmark::DoNotOptimize(found);
        if (found != expected) {
            state.SkipWithError("unexpected answer");
            break;
        }
    }
    sqlite3_finalize(statement);
}

BENCHMARK_CAPTURE(LayerRecordExists, present, kPresent, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BareRecordExists, present, kPresent, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(LayerRecordExists, absent, kAbsent, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BareRecordExists, absent, kAbsent, false)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
