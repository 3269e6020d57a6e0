#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "db/cell_table.h"
#include "db/field_def.h"
#include "runtime/types.h"

namespace zorvik::db {

using runtime::TextArray;

// A connection to one SQLite (SQLCipher) database. A plain copyable object: copies share the
// connection handle; closing through one copy leaves the others holding the closed handle.
// Destroying a Database does nothing to its connection; only Close ends it.
//
// Texts are GBK; every statement is converted to UTF-8 once, at the engine boundary. No operation
// throws: results report success. Operations that need a connection return their failure result
// (false, -1, 0 or empty) on an object without one, without calling the engine.
//
// The operations are grouped by concern, in the order the layer has always listed them.
class Database {
  public:
    Database() = default;
    Database(const Database&) = default;
    Database& operator=(const Database&) = default;
    ~Database() = default;

    // --- Connection ---
    sqlite3* GetHandle() const noexcept { return handle_; }
    // Stores `handle` (the one held is neither tested nor closed); false only for error code 7.
    bool AttachHandle(sqlite3* handle);
    // False when the engine's error code for the handle is SQLITE_NOMEM (also for no handle).
    bool IsValid() const;
    // Opens `path` (or an in-memory database when `inFile` is false). A new file is keyed with
    // sqlite3_rekey; an existing one with sqlite3_key, then "PRAGMA synchronous = OFF" runs.
    // A non-empty key that cannot be applied makes Open fail: nothing stays in the clear.
    bool Open(std::string_view path, bool inFile, std::string_view key, bool createIfMissing);
    // Releases the connection (sqlite3_close_v2: a statement still held by a cursor keeps the
    // connection alive until it is finalized). Does nothing without a connection.
    void Close();
    bool ChangeKey(std::string_view key);
    // The engine's message for the last error, in GBK; empty after success.
    std::string GetErrorMessage() const;
    int GetErrorCode() const;
    std::string GetEngineVersion() const;
    bool SetBusyTimeout(int milliseconds);
    // Runs one or more statements; true when the engine returns SQLITE_OK. Keeps the engine's
    // error text (see ErrorMessageField) after a failure. Each call converts into a text of its
    // own, so a SQL function or hook may call Execute again while the engine runs this one.
    bool Execute(std::string_view sql);
    // Same; a plain ASCII string is handed to the engine as it stands, without a converted copy
    // (the jobs' statements are as long as their lines).
    bool Execute(const std::string& sql);
    bool Execute(const char* sql) { return Execute(std::string_view(sql)); }

    // --- Schema statements ---
    std::string FieldTypeText(const FieldDef& field) const;
    std::string FieldConstraintText(const FieldDef& field) const;
    bool CreateTable(std::string_view table, const std::vector<FieldDef>& fields);
    bool DropTableIfExists(std::string_view table);
    bool DeleteAllRecords(std::string_view table);
    bool RenameTable(std::string_view table, std::string_view newName);
    // The name is placed inside a string literal with each single quote doubled.
    bool TableExists(std::string_view table);
    bool AddColumn(std::string_view table, const FieldDef& field);
    bool CreateIndex(std::string_view table, std::string_view columns, std::string_view index);
    bool DropIndex(std::string_view index);
    bool CreateView(std::string_view view, std::string_view select, bool temporary);
    bool DropView(std::string_view view);
    // eventCode: 0 INSERT, 1 DELETE, 2 UPDATE, 3 UPDATE OF columns; timingCode: 1 BEFORE, 2 AFTER.
    bool CreateTrigger(std::string_view table, std::string_view trigger, std::string_view body,
                       int eventCode, std::string_view columns, int timingCode, bool temporary);
    bool DropTrigger(std::string_view trigger);

    // --- Table queries and catalogue ---
    int GetColumnCount(std::string_view table);
    int GetRecordCount(std::string_view table);
    bool RecordExists(std::string_view table, std::string_view condition);
    // `fieldNames` is one name or several joined by commas; the values of the first matching
    // row follow the column order of the result. With several names, a name that matches no
    // column (misspelt, blank-padded, empty, or listed twice) gives false and empty `values`.
    bool LookupFieldValues(std::string_view table, std::string_view condition,
                           std::string_view fieldNames, std::string& values);
    // Searches at most the list's own length, whatever `count` says.
    bool RemoveMatchingText(int count, TextArray& list, std::string_view text) const;
    bool QueryToTable(std::string_view sql, CellTable& cells, int* rowCount = nullptr,
                      int* columnCount = nullptr);
    // Selector 0 leaves out tables whose names begin with sqlite (any letter case), 1 lists
    // every table; any other selector runs nothing and gives 0 and an empty array.
    int ListTables(TextArray& names, int selector = 0);
    // The definition readers put the names inside SQL string literals, each single quote
    // doubled, so a quote in a name cannot end its literal.
    std::string GetTableSql(std::string_view table);
    std::string GetIndexSql(std::string_view table, std::string_view index);
    std::string GetViewSql(std::string_view view);
    std::string GetTriggerSql(std::string_view table, std::string_view trigger);

    // --- Transactions and maintenance ---
    bool BeginTransaction();
    bool CommitTransaction();
    bool RollbackTransaction();
    bool Interrupt();
    bool Vacuum();
    int GetChanges() const;
    // The path enters its string literal with each single quote doubled.
    bool AttachDatabase(std::string_view path, std::string_view alias);
    bool DetachDatabase(std::string_view alias);

    // The engine's own error text of the last Execute (or GetColumnCount, RecordExists) on this
    // object, UTF-8, or null after success. Copies keep the text they saw alive.
    const char* ErrorMessageField() const noexcept { return errorMessage_.get(); }

  private:
    // Runs the engine's text (UTF-8, ending with its zero byte) through sqlite3_exec.
    bool ExecuteEngineText(std::string_view engineText);
    // Takes ownership of a text allocated by the engine (null clears the field).
    void SetErrorMessage(char* engineText);

    sqlite3* handle_ = nullptr;
    std::shared_ptr<char> errorMessage_;
};

}  // namespace zorvik::db
