// Database: table queries and the catalogue (sqlite_master).
#include <algorithm>
#include <string>

#include "db/database.h"
#include "db/engine_grid.h"
#include "db/engine_statement.h"
#include "db/engine_text.h"
#include "db/recordset.h"
#include "db/sql_literal.h"
#include "db/sql_scratch_text.h"
#include "runtime/text.h"
#include "runtime/variant.h"

namespace zorvik::db {
namespace {

const char* EngineChars(const ByteBlock& block) noexcept {
    return reinterpret_cast<const char*>(block.data());
}

// A null cell becomes an empty text here, so a caller that must tell a null value from an empty
// one has to test the pointer first, as LookupFieldValues does for a single name.
std::string CellText(const char* cell) {
    return cell != nullptr ? FromEngineText(std::string_view(cell)) : std::string();
}

// AppendSqlString supplies the quotes around both names, while `type` is spliced in raw and so has
// to be a fixed word from this file. With "index", ix and t the result ends in type='index' and
// name='ix' and tbl_name='t'. The = comparison respects letter case, although SQLite itself finds
// tables without regard to it.
std::string DefinitionQuery(std::string_view type, std::string_view name, std::string_view table) {
    std::string sql = "select sql from sqlite_master where type='";
    sql.append(type).append("' and name=");
    AppendSqlString(sql, name);
    sql.append(" and tbl_name=");
    AppendSqlString(sql, table);
    return sql;
}

// Runs a catalogue query on a cursor of its own and reads the field `sql` of the first row.
std::string ReadDefinition(sqlite3* handle, const std::string& sql) {
    // The query stays in the scratch text after the run, as it does in ListTables.
    SqlScratchText::Set(sql);
    std::string definition;
    RecordSet cursor;
    if (cursor.SetHandle(handle)) {
        // If the query cannot be opened, the definition stays empty, so the callers get an empty
        // text instead of an error.
        if (cursor.OpenTable(sql)) cursor.ReadText("sql", definition);
        cursor.Close();
    }
    return definition;
}

}  // namespace

int Database::GetColumnCount(std::string_view table) {
    if (handle_ == nullptr) return 0;
    std::string sql = "Select * From ";
    // One row is enough to learn the columns, so the limit keeps a large table from being read in
    // full.
    sql.append(table).append(" LIMIT 1");
    EngineGrid grid;
    char* errorText = nullptr;
    grid.Run(handle_, sql, &errorText);
    // Hands the engine's text over to the object, which frees it later; a null text clears the
    // message of an earlier failure.
    SetErrorMessage(errorText);
    return grid.Columns();
}

// Reports -1 when there is no connection, no converted text or no statement the engine accepts,
// for instance for an unknown table. Once the statement is prepared, the result starts from 0 and
// changes when a row arrives.
int Database::GetRecordCount(std::string_view table) {
    if (handle_ == nullptr) return -1;
    std::string sql = "Select Count(*) From ";
    sql.append(table);
    const ByteBlock converted = ToEngineText(sql);
    if (converted.empty()) return -1;
    EngineStatement statement;
    if (sqlite3_prepare_v2(handle_, EngineChars(converted), static_cast<int>(converted.size()),
                           statement.Out(), nullptr) != SQLITE_OK) {
        return -1;
    }
    int count = 0;
    if (statement.Get() != nullptr && sqlite3_step(statement.Get()) == SQLITE_ROW) {
        count = sqlite3_column_int(statement.Get(), 0);
    }
    return count;
}

bool Database::RecordExists(std::string_view table, std::string_view condition) {
    if (handle_ == nullptr) return false;
    constexpr std::string_view kHead = "Select * From ";
    constexpr std::string_view kWhere = " Where ";
    std::string sql;
    // Reserves the exact length, so the appends below do not reallocate: table t with condition
    // id=1 needs 14 + 1 + 7 + 4 = 26 characters.
    sql.reserve(kHead.size() + table.size() + kWhere.size() + condition.size());
    sql.append(kHead).append(table).append(kWhere).append(condition);
    EngineGrid grid;
    char* errorText = nullptr;
    grid.Run(handle_, sql, &errorText);
    SetErrorMessage(errorText);
    // Rows() counts data rows without the names row, so a select that matches nothing gives 0
    // here.
    return grid.Rows() > 0;
}

bool Database::LookupFieldValues(std::string_view table, std::string_view condition,
                                 std::string_view fieldNames, std::string& values) {
    values.clear();
    if (handle_ == nullptr) return false;
    std::string sql = "Select * From ";
    sql.append(table).append(" Where ").append(condition);
    EngineGrid grid;
    // No error text is requested, so ErrorMessageField keeps what an earlier operation left there.
    grid.Run(handle_, sql, nullptr);
    if (grid.Rows() < 1 || grid.Columns() < 1) return false;

    if (fieldNames.find(',') == std::string_view::npos) {
        for (int column = 0; column < grid.Columns(); ++column) {
            // Grid row 0 holds the column names and row 1 the first matching record. The name must
            // match exactly, including letter case and blanks.
            if (CellText(grid.Cell(0, column)) != fieldNames) continue;
            const char* cell = grid.Cell(1, column);
            // With a single name a null value counts as not found. In the list branch below, a
            // null adds an empty piece and the lookup still succeeds.
            if (cell == nullptr) return false;
            values = CellText(cell);
            return true;
        }
        return false;
    }

    // `work` holds the names still to be found. Each column removes at most one of them, so a name
    // listed twice needs two columns of that name. For "b,a" on columns a, b, c the scan picks 0
    // and 1, stops before c because the list is empty, and returns a's value before b's.
    TextArray work = runtime::SplitText(fieldNames, ",");
    const std::size_t nameCount = work.size();
    std::vector<int> chosen;
    for (int column = 0; column < grid.Columns() && !work.empty(); ++column) {
        if (RemoveMatchingText(static_cast<int>(work.size()), work,
                               CellText(grid.Cell(0, column)))) {
            chosen.push_back(column);
        }
    }
    // A name that matched no column leaves nothing to put in its place.
    if (chosen.size() < nameCount) return false;
    for (std::size_t k = 0; k < nameCount; ++k) {
        values.append(CellText(grid.Cell(1, chosen[k])));
        if (k + 1 < nameCount) values.push_back(',');
    }
    return true;
}

// Removes the first match and leaves later duplicates in place. A negative count is raised to 0
// before the cast, since it would otherwise turn into a huge unsigned number; a count of 5 on a
// list of 2 searches 2.
bool Database::RemoveMatchingText(int count, TextArray& list, std::string_view text) const {
    // Never look past the list, whatever count the caller gives.
    const std::size_t searched =
        std::min(list.size(), static_cast<std::size_t>(std::max(count, 0)));
    const auto end = list.begin() + static_cast<std::ptrdiff_t>(searched);
    const auto match = std::find(list.begin(), end, text);
    if (match == end) return false;
    list.erase(match);
    return true;
}

bool Database::QueryToTable(std::string_view sql, CellTable& cells, int* rowCount,
                            int* columnCount) {
    // The outputs are reset before anything can fail, so a caller never sees the results of an
    // earlier query.
    cells.Clear();
    if (rowCount != nullptr) *rowCount = 0;
    if (columnCount != nullptr) *columnCount = 0;
    if (handle_ == nullptr) return false;
    EngineGrid grid;
    if (grid.Run(handle_, sql, nullptr) != SQLITE_OK) return false;
    // A query that succeeds without data rows returns true with an empty table, without even the
    // names row.
    if (grid.Rows() < 1 || grid.Columns() < 1) return true;

    // `rowCount` leaves out the names row but cells.rows includes it: 2 records of 3 columns give
    // rowCount 2, cells.rows 3 and 9 cells, with the first record at At(1, 0).
    if (rowCount != nullptr) *rowCount = grid.Rows();
    if (columnCount != nullptr) *columnCount = grid.Columns();
    cells.rows = grid.Rows() + 1;  // the names row first
    cells.columns = grid.Columns();
    cells.cells.reserve(static_cast<std::size_t>(cells.rows) * cells.columns);
    for (int row = 0; row < cells.rows; ++row) {
        for (int column = 0; column < cells.columns; ++column) {
            cells.cells.push_back(CellText(grid.Cell(row, column)));
        }
    }
    return true;
}

int Database::ListTables(TextArray& names, int selector) {
    names.clear();
    const char* sql = nullptr;
    if (selector == 1) {
        // The alias has to stay the same as the field name passed to ReadValue below.
        sql = "select name as title from sqlite_master where type='table'";
    } else if (selector == 0) {
        sql =
            "select name as title from sqlite_master where type='table' and name not "
            "like('sqlite%')";
    } else {
        return 0;
    }
    SqlScratchText::Set(sql);

    RecordSet cursor;
    if (!cursor.SetHandle(handle_)) return 0;
    if (cursor.OpenTable(sql)) {
        for (int row = 0; row < cursor.GetRecordCount(); ++row) {
            names.push_back(runtime::VariantToText(cursor.ReadValue("title")));
            // ReadValue takes no row number, so the cursor has to advance in step with `row`.
            cursor.MoveNext();
        }
    }
    cursor.Close();
    return static_cast<int>(names.size());
}

std::string Database::GetTableSql(std::string_view table) {
    return ReadDefinition(handle_, DefinitionQuery("table", table, table));
}

std::string Database::GetIndexSql(std::string_view table, std::string_view index) {
    return ReadDefinition(handle_, DefinitionQuery("index", index, table));
}

// A view is its own tbl_name in sqlite_master, as a table is, so the same name fills both
// conditions.
std::string Database::GetViewSql(std::string_view view) {
    return ReadDefinition(handle_, DefinitionQuery("view", view, view));
}

std::string Database::GetTriggerSql(std::string_view table, std::string_view trigger) {
    return ReadDefinition(handle_, DefinitionQuery("trigger", trigger, table));
}

}  // namespace zorvik::db
