#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "db/cell_table.h"
#include "db/database.h"
#include "db/navigation_state.h"
#include "runtime/date_time.h"
#include "runtime/types.h"
#include "runtime/variant.h"

namespace zorvik::db {

using runtime::ByteBlock;
using runtime::TextArray;
using runtime::VariantValue;

// A query cursor over a borrowed connection. It owns at most one prepared statement, walks it
// with sqlite3_step (no rows are buffered), and learns the row count of an open by running the
// same text once more through sqlite3_get_table.
//
// Position: 0..rowCount-1 on a row, -1 before the first row, -2 after the last.
//
// A copy shares the one statement with its original: when either finalizes it, both see no
// statement. Destroying a cursor releases its SQL text only; call Close before discarding a
// cursor whose statement should end.
//
// Without a handle nothing reaches the engine: every open fails. A text whose conversion fails
// fails its operation. DropTable places the name in a string literal with each quote doubled.
//
// The operations are grouped by concern, in the order the layer has always listed them.
class RecordSet {
  public:
    RecordSet() = default;
    RecordSet(const RecordSet&) = default;
    RecordSet& operator=(const RecordSet&) = default;
    ~RecordSet() = default;

    // --- Binding ---
    bool SetDatabase(const Database& database);
    Database GetDatabase() const;
    bool SetHandle(sqlite3* handle);

    // --- Queries ---
    // statementMode true: `text` is a complete statement; false: a table name. Up to three
    // parameters are bound as blobs; a non-zero text flag converts that parameter to UTF-8 first.
    bool OpenTable(std::string_view text, bool statementMode = true,
                   const ByteBlock& parameter1 = {}, const ByteBlock& parameter2 = {},
                   const ByteBlock& parameter3 = {}, const std::vector<int>& textFlags = {});
    bool DropTable(std::string_view table);
    bool OpenSorted(std::string_view table, std::string_view ordering);
    bool OpenWhere(std::string_view table, std::string_view condition);
    bool OpenQuery(std::string_view sql);
    void Close();
    bool Refine(std::string_view condition);
    int GetChanges() const;  // 0 without a handle (the engine is not called)
    int GetRecordCount() const noexcept { return rowCount_; }
    bool IsOpen() const noexcept;

    // --- Navigation ---
    bool IsBeforeFirst() const;
    bool IsAfterLast() const;
    bool MoveFirst();
    bool MoveLast();
    bool MoveTo(int target);
    bool MovePrevious();
    bool MoveNext();
    int GetPosition() const noexcept { return position_; }

    // --- Columns and fields ---
    // Without a statement: no names, 0 columns, empty names and types; so for a column number
    // out of range. Fields are asked of the engine only while a row stands and the column is in
    // range; otherwise a read gives the NULL answer (empty, 0).
    int GetFieldNames(TextArray& names);
    int GetColumnCount() const;
    std::string GetColumnName(int column);
    std::string GetColumnType(int column);
    int FindColumn(std::string_view name);
    VariantValue ReadValue(std::string_view name = {}, int column = 0);
    bool ReadValueInto(std::string_view name, int column, VariantValue& value);
    bool ReadText(std::string_view name, std::string& value);
    bool ReadInt(std::string_view name, std::int32_t& value);
    bool ReadInt64(std::string_view name, std::int64_t& value);
    bool ReadFloat(std::string_view name, float& value);
    bool ReadDouble(std::string_view name, double& value);
    bool ReadBytes(std::string_view name, ByteBlock& value);
    bool ReadBool(std::string_view name, bool& value);
    bool ReadDateTime(std::string_view name, runtime::DateTime& value);

    // --- Whole-result, update and single-value queries ---
    // QueryToArray without a handle: false, counts 0, no cells (the engine is not called).
    bool QueryToArray(std::string_view sql, int& rowCount, int& columnCount, CellTable& cells);
    bool ReplaceText(std::string_view table, std::string_view column, std::string_view oldText,
                     std::string_view newText, std::string_view condition = {});
    bool QueryInt(std::string_view table, std::string_view condition, std::int32_t& value,
                  int column = 0);
    // The de-duplication jobs' per-line duplicate test.
    bool RecordExists(std::string_view table, std::string_view condition);
    std::string GetSql() const;
    int GetColumnBytes(int column) const;

    // --- Navigation state ---
    void GetNavigationState(int current, int total, NavigationState& state) const;

    // The query text saved by the last open that reached a row (read by Refine).
    const std::string& SavedSql() const noexcept { return sqlText_; }

  private:
    // The statement, shared between a cursor and its copies.
    struct Statement {
        sqlite3_stmt* handle = nullptr;
    };

    sqlite3_stmt* Stmt() const noexcept { return statement_ ? statement_->handle : nullptr; }
    void FinalizeStatement();
    // Prepares `sql` as the cursor's statement; `engineText` receives the text the engine was
    // given, for the table call that counts the rows.
    int Prepare(const std::string& sql, std::string_view& engineText);
    // OpenQuery of the text in statementText_.
    bool OpenStatementText();
    // Gives back the memory of a very long statement once it has been used.
    void ReleaseLongTexts();

    sqlite3* handle_ = nullptr;
    std::shared_ptr<Statement> statement_;
    const void* enginePointer_ = nullptr;
    std::string sqlText_;
    std::int32_t position_ = 0;
    std::int32_t rowCount_ = 0;
    std::int32_t columnCount_ = 0;
    // The text of the query being opened, built here (RecordExists runs once per line of a job)
    // and swapped into sqlText_ when the open reaches a row.
    std::string statementText_;
    ByteBlock engineText_;  // reused conversion buffer for texts that are not plain ASCII
};

}  // namespace zorvik::db
