#pragma once

#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/db/temp_folder.h"

namespace zorvik::testing {

// Reads back what the layer did, straight from the engine.

// The first column of the first row of `sql` as an integer; -1 when there is no row.
inline int QueryInt(sqlite3* handle, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    int value = -1;
    if (sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        value = sqlite3_column_int(statement, 0);
    }
    sqlite3_finalize(statement);
    return value;
}

// The first column of every row of `sql` as UTF-8 texts (NULL gives an empty text).
inline std::vector<std::string> QueryTexts(sqlite3* handle, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    std::vector<std::string> texts;
    if (sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto* text = sqlite3_column_text(statement, 0);
            texts.emplace_back(text == nullptr ? "" : reinterpret_cast<const char*>(text));
        }
    }
    sqlite3_finalize(statement);
    return texts;
}

// Every statement the engine starts on a connection, as its UTF-8 text, while the object lives.
class StatementTrace {
  public:
    explicit StatementTrace(sqlite3* handle) : handle_(handle) {
        sqlite3_trace_v2(handle_, SQLITE_TRACE_STMT, &StatementTrace::OnTrace, this);
    }
    ~StatementTrace() { sqlite3_trace_v2(handle_, 0, nullptr, nullptr); }
    StatementTrace(const StatementTrace&) = delete;
    StatementTrace& operator=(const StatementTrace&) = delete;

    const std::vector<std::string>& Statements() const noexcept { return statements_; }
    void Clear() { statements_.clear(); }

  private:
    static int OnTrace(unsigned, void* context, void* statement, void*) {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        static_cast<StatementTrace*>(context)->statements_.emplace_back(sql == nullptr ? "" : sql);
        return 0;
    }

    sqlite3* handle_;
    std::vector<std::string> statements_;
};

// Whether the file starts with the header of an unencrypted SQLite database.
inline bool IsPlainSqliteFile(const std::string& path) {
    return ReadFile(path).compare(0, 16, std::string("SQLite format 3\0", 16)) == 0;
}

}  // namespace zorvik::testing
