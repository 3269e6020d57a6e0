/*
 * Turns a GBK statement into the engine's zero-terminated UTF-8, runs it through sqlite3_get_table
 * and keeps the returned table until the next run or destruction.
 */
#include "db/engine_grid.h"

#include "db/engine_text.h"

namespace zorvik::db {

int EngineGrid::Run(sqlite3* handle, std::string_view sql, char** errorText) {
    const ByteBlock converted = ToEngineText(sql);
    return RunEngineText(
        handle, std::string_view(reinterpret_cast<const char*>(converted.data()), converted.size()),
        errorText);
}

int EngineGrid::Run(sqlite3* handle, const std::string& sql, char** errorText) {
    ByteBlock converted;
    return RunEngineText(handle, EngineTextOf(sql, converted), errorText);
}

int EngineGrid::RunEngineText(sqlite3* handle, std::string_view engineText, char** errorText) {
    // From Run, an empty view means a failed conversion, since even an empty statement carries its
    // zero byte; the previous grid then stays.
    if (engineText.empty()) return SQLITE_ERROR;
    sqlite3_free_table(cells_);
    cells_ = nullptr;
    return sqlite3_get_table(handle, engineText.data(), &cells_, &rows_, &columns_, errorText);
}

}  // namespace zorvik::db
