/*
 * Builds statement texts, prepares them on the borrowed connection and leaves the cursor on the
 * first row, or runs an update or drop to its end. An opening query is prepared, stepped once, and
 * then run a second time through EngineGrid just to learn its row count. The text views passed
 * between these steps borrow either the SQL string or engineText_, so both must stay unchanged
 * until the counting is over. FinalizeStatement has to come before Prepare, which overwrites the
 * stored handle. sqlText_ keeps the last query that reached a row, and Refine builds on it.
 */
#include <algorithm>
#include <cstring>
#include <string>

#include "db/engine_grid.h"
#include "db/engine_statement.h"
#include "db/engine_text.h"
#include "db/recordset.h"
#include "db/sql_literal.h"
#include "db/sql_scratch_text.h"
#include "runtime/events.h"
#include "runtime/release_if_long.h"
#include "runtime/text.h"

namespace zorvik::db {
namespace {

// None of the views may point into out, because it is cleared first. Its capacity is kept, so
// repeated short statements need no new allocation.
void JoinStatement(std::string& out, std::string_view head, std::string_view table,
                   std::string_view middle, std::string_view tail) {
    out.clear();
    out.reserve(head.size() + table.size() + middle.size() + tail.size());
    out.append(head).append(table).append(middle).append(tail);
}

// Prepares `sql` in the engine's form (see EngineTextOf), which `engineText` receives. A
// conversion that yields no terminated text, or a missing connection, fails without reaching the
// engine.
int PrepareInto(sqlite3* handle, const std::string& sql, ByteBlock& buffer, sqlite3_stmt** out,
                std::string_view& engineText) {
    *out = nullptr;
    engineText = {};
    if (handle == nullptr) return SQLITE_MISUSE;
    engineText = EngineTextOf(sql, buffer);
    // Even an empty statement converts to its single zero byte, so an empty view can only mean a
    // failed conversion.
    if (engineText.empty()) return SQLITE_ERROR;
    // The size includes the terminator, 9 for "SELECT 1", which lets the engine parse the text in
    // place instead of copying it.
    return sqlite3_prepare_v2(handle, engineText.data(), static_cast<int>(engineText.size()), out,
                              nullptr);
}

// An empty or blank text prepares to no statement at all: there is nothing to step then.
int StepOnce(sqlite3_stmt* statement) {
    return statement != nullptr ? sqlite3_step(statement) : SQLITE_MISUSE;
}

// Runs the engine's text once more through the table call, keeping only the counts.
int CountRows(sqlite3* handle, std::string_view engineText, int* rowCount, int* columnCount) {
    // The grid frees the whole table on return. The row count leaves out the names row, and a
    // query without rows reports 0 columns as well.
    EngineGrid grid;
    const int rc = grid.RunEngineText(handle, engineText, nullptr);
    *rowCount = grid.Rows();
    *columnCount = grid.Columns();
    return rc;
}

}  // namespace

// Clears the handle inside the shared holder, so a copy of the cursor sees the statement gone
// instead of a dangling pointer. Position, counts and saved text are left to the caller.
void RecordSet::FinalizeStatement() {
    if (statement_ && statement_->handle != nullptr) {
        sqlite3_finalize(statement_->handle);
        statement_->handle = nullptr;
    }
}

// The caller must have finalized the old statement: PrepareInto sets the handle to null at once,
// and a live one would be lost.
int RecordSet::Prepare(const std::string& sql, std::string_view& engineText) {
    // A holder shared with a copy keeps the copy's view of the old (finalized) statement; the
    // new statement gets a holder of its own.
    if (!statement_ || statement_.use_count() > 1) statement_ = std::make_shared<Statement>();
    return PrepareInto(handle_, sql, engineText_, &statement_->handle, engineText);
}

// Call it only after CountRows, since the engine's text may lie in either buffer.
void RecordSet::ReleaseLongTexts() {
    runtime::ReleaseIfLong(statementText_);
    runtime::ReleaseIfLong(engineText_);
}

bool RecordSet::OpenTable(std::string_view text, bool statementMode, const ByteBlock& parameter1,
                          const ByteBlock& parameter2, const ByteBlock& parameter3,
                          const std::vector<int>& textFlags) {
    FinalizeStatement();
    std::string query;
    if (!statementMode) query = "Select * From ";
    query.append(text);

    // Until the rows are counted, -1 for both makes each move fall outside the range.
    position_ = -1;
    rowCount_ = -1;
    std::string_view engineText;
    if (Prepare(query, engineText) != SQLITE_OK) return false;
    sqlite3_stmt* statement = Stmt();

    const ByteBlock* parameters[3] = {&parameter1, &parameter2, &parameter3};
    // The flags decide how many parameters are bound: {0, 1} binds the first as raw bytes and the
    // second as UTF-8, and leaves the third out. Without flags nothing is bound.
    const std::size_t bindCount =
        statement != nullptr ? std::min<std::size_t>(textFlags.size(), 3) : 0;
    ByteBlock converted;
    for (std::size_t i = 0; i < bindCount; ++i) {
        const ByteBlock& parameter = *parameters[i];
        const ByteBlock* value = &parameter;
        if (textFlags[i] != 0) {
            const std::string_view asText(reinterpret_cast<const char*>(parameter.data()),
                                          parameter.size());
            ToEngineText(asText, converted);
            // Stepping without this value would run the statement on NULL in its place.
            if (converted.empty()) return false;
            value = &converted;
        }
        // An empty block carries no bytes: it binds SQL NULL.
        const void* bytes = value->empty() ? nullptr : value->data();
        // Placeholders are numbered from 1. SQLITE_TRANSIENT makes the engine copy the bytes at
        // once, which is needed because converted is overwritten by the next text parameter.
        if (sqlite3_bind_blob(statement, static_cast<int>(i + 1), bytes,
                              static_cast<int>(value->size()), SQLITE_TRANSIENT) != SQLITE_OK) {
            break;
        }
    }

    const int rc = StepOnce(statement);
    // A statement that yields no row, whether an update or an empty select, still counts as
    // success. The saved text is cleared, so Refine refuses to build on it.
    if (rc == SQLITE_DONE) {
        sqlText_.clear();
        return true;
    }
    if (rc != SQLITE_ROW) return false;
    // The table call binds no parameters: they read as NULL there.
    if (CountRows(handle_, engineText, &rowCount_, &columnCount_) == SQLITE_OK) {
        sqlText_ = std::move(query);
        position_ = 0;
    }
    return true;
}

bool RecordSet::DropTable(std::string_view table) {
    // The engine refuses to drop a table while a statement on the same connection is still reading
    // it, so the cursor's own must end first.
    FinalizeStatement();
    std::string statement = "Drop table ";
    AppendSqlString(statement, table);
    std::string_view engineText;
    if (Prepare(statement, engineText) != SQLITE_OK) return false;
    if (StepOnce(Stmt()) != SQLITE_DONE) return false;
    sqlText_.clear();
    return true;
}

// Table and ordering go in as SQL, unquoted, so an ordering may be "name desc, id". An empty one
// leaves a dangling ORDER BY, which the engine rejects, and the open fails.
bool RecordSet::OpenSorted(std::string_view table, std::string_view ordering) {
    JoinStatement(statementText_, "Select * From ", table, " ORDER BY ", ordering);
    return OpenStatementText();
}

bool RecordSet::OpenWhere(std::string_view table, std::string_view condition) {
    JoinStatement(statementText_, "Select * From ", table, " Where ", condition);
    return OpenStatementText();
}

bool RecordSet::OpenQuery(std::string_view sql) {
    // Copied even when `sql` is (part of) the saved text: the saved text is replaced only when
    // the open reaches a row.
    statementText_.assign(sql);
    return OpenStatementText();
}

// Succeeds only with a first row. A query that finds nothing returns false, like a failed one, and
// leaves sqlText_ as it was.
bool RecordSet::OpenStatementText() {
    FinalizeStatement();
    position_ = -1;
    rowCount_ = -1;
    std::string_view engineText;
    if (Prepare(statementText_, engineText) != SQLITE_OK || StepOnce(Stmt()) != SQLITE_ROW) {
        ReleaseLongTexts();
        return false;
    }
    // The rows are counted before the text moves into sqlText_: the engine's text may be the
    // statement text itself.
    const int counted = CountRows(handle_, engineText, &rowCount_, &columnCount_);
    // Swapping rather than moving keeps the old text's allocation for the next statement.
    sqlText_.swap(statementText_);
    ReleaseLongTexts();
    if (counted != SQLITE_OK) return false;
    position_ = 0;
    return true;
}

void RecordSet::Close() {
    // The saved text stays, so in Refine it is the missing statement that turns a closed cursor
    // away.
    FinalizeStatement();
}

bool RecordSet::Refine(std::string_view condition) {
    if (Stmt() == nullptr || sqlText_.empty()) return false;
    // An empty condition runs the saved query again as it stands.
    if (condition.empty()) return OpenQuery(sqlText_);

    // sqlText_ is not replaced by the refined text, so a second Refine starts from the same query
    // and does not add to the first.
    const std::string& saved = sqlText_;
    std::string refined;
    // The new condition goes in front of the existing one: "select * from t where id>5" with "a=1"
    // becomes "select * from t where a=1 and id>5".
    if (runtime::FindText(saved, "where", 0, true) != std::string_view::npos) {
        std::string replacement = "where ";
        replacement.append(condition).append(" and ");
        refined = runtime::ReplaceText(saved, "where", replacement, true);
    } else {
        const TextArray pieces = runtime::SplitText(saved, "from ");
        if (pieces.size() < 2) return false;
        std::string second(runtime::TrimLeadingBlanks(pieces[1]));
        std::string clause = " where ";
        clause.append(condition).append(" ");
        // The table name ends at the first space, and the clause takes that space's place: "t
        // order by id" becomes "t where a=1 order by id". A bare "t" gets the clause at its end.
        const std::size_t space = runtime::FindText(second, " ");
        if (space != std::string_view::npos) {
            second.replace(space, 1, clause);
        } else {
            second.append(clause);
        }
        refined = pieces[0] + "from " + second;
    }

    // Prepared apart from the cursor, so a condition the engine rejects leaves the current
    // statement and its row in place.
    EngineStatement prepared;
    std::string_view engineText;
    if (PrepareInto(handle_, refined, engineText_, prepared.Out(), engineText) != SQLITE_OK)
        return false;
    FinalizeStatement();
    if (!statement_ || statement_.use_count() > 1) statement_ = std::make_shared<Statement>();
    // Ownership passes to the shared holder here; without Release, prepared would finalize the
    // statement on return.
    sqlite3_stmt* fresh = statement_->handle = prepared.Release();

    if (StepOnce(fresh) != SQLITE_ROW) return false;
    int rows = 0;
    if (CountRows(handle_, engineText, &rows, &columnCount_) != SQLITE_OK) return false;
    if (rows <= 0) return false;
    position_ = 0;
    rowCount_ = rows;
    return true;
}

int RecordSet::GetChanges() const {
    // The count belongs to the connection: it covers its latest insert, update or delete, even one
    // made outside this cursor.
    return handle_ != nullptr ? sqlite3_changes(handle_) : 0;
}

bool RecordSet::IsOpen() const noexcept {
    return Stmt() != nullptr;
}

// Works on a grid of its own, so the cursor's statement and position do not change. A query
// without rows succeeds with both counts 0.
bool RecordSet::QueryToArray(std::string_view sql, int& rowCount, int& columnCount,
                             CellTable& cells) {
    cells.Clear();
    rowCount = 0;
    columnCount = 0;
    if (handle_ == nullptr) return false;
    EngineGrid grid;
    if (grid.Run(handle_, sql, nullptr) != SQLITE_OK) return false;
    rowCount = grid.Rows();
    columnCount = grid.Columns();
    if (rowCount > 0 && columnCount > 0) {
        // Three records of two columns give a rowCount of 4 and 8 cells, stored row by row with
        // the names first.
        ++rowCount;  // the names row
        cells.rows = rowCount;
        cells.columns = columnCount;
        cells.cells.resize(static_cast<std::size_t>(rowCount) * columnCount);
        std::size_t i = 0;
        for (int row = 0; row < rowCount; ++row) {
            for (int column = 0; column < columnCount; ++column, ++i) {
                const char* cell = grid.Cell(row, column);
                if (cell != nullptr) cells.cells[i] = FromEngineText(std::string_view(cell));
                runtime::ProcessPendingEvents();
            }
        }
    }
    return true;
}

// Column and condition are spliced in as SQL, the two texts as literals: name, a, b and id=1 on T
// give Update T Set name=replace(name,'a','b') Where id=1. Without a condition the whole table is
// updated. True means the statement ran, even if it matched no row.
bool RecordSet::ReplaceText(std::string_view table, std::string_view column,
                            std::string_view oldText, std::string_view newText,
                            std::string_view condition) {
    FinalizeStatement();
    position_ = -1;
    rowCount_ = -1;

    std::string statement = "Update ";
    statement.append(table).append(" Set ").append(column).append("=replace(").append(column);
    statement.push_back(',');
    AppendSqlString(statement, oldText);
    statement.push_back(',');
    AppendSqlString(statement, newText);
    statement.push_back(')');
    if (!condition.empty()) statement.append(" Where ").append(condition);
    SqlScratchText::Set(statement);

    std::string_view engineText;
    if (Prepare(statement, engineText) != SQLITE_OK) return false;
    return StepOnce(Stmt()) == SQLITE_DONE;
}

bool RecordSet::QueryInt(std::string_view table, std::string_view condition, std::int32_t& value,
                         int column) {
    FinalizeStatement();
    if (!OpenWhere(table, condition)) return false;
    // Exactly one row must match. With none or several the result is false and value keeps what it
    // held.
    if (GetRecordCount() != 1) return false;
    if (column == -1) {
        value = 0;
        return false;
    }
    sqlite3_stmt* statement = Stmt();
    // A column out of range reads as NULL.
    value = (column >= 0 && column < sqlite3_data_count(statement))
                ? sqlite3_column_int(statement, column)
                : 0;
    return true;
}

// The open already fails when nothing matches. On success the cursor stays open on the first
// matching row, and whatever it had open before is gone.
bool RecordSet::RecordExists(std::string_view table, std::string_view condition) {
    FinalizeStatement();
    if (!OpenWhere(table, condition)) return false;
    return GetRecordCount() > 0;
}

std::string RecordSet::GetSql() const {
    sqlite3_stmt* statement = Stmt();
    if (statement == nullptr) return {};
    // This is the text as prepared, with placeholders still in place of bound values.
    const char* sql = sqlite3_sql(statement);
    if (sql == nullptr) return {};
    return FromEngineText(std::string_view(sql, std::strlen(sql)));
}

int RecordSet::GetColumnBytes(int column) const {
    sqlite3_stmt* statement = Stmt();
    if (statement == nullptr) return 0;
    // The data count is the column count while a row stands, and 0 otherwise.
    if (column < 0 || column >= sqlite3_data_count(statement)) return 0;
    // Text is measured in the engine's UTF-8, not in GBK: a character of two GBK bytes that takes
    // three in UTF-8 counts as 3.
    return sqlite3_column_bytes(statement, column);
}

}  // namespace zorvik::db
