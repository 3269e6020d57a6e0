#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace zorvik::db {

// The result grid of sqlite3_get_table, owned: released on every path.
class EngineGrid {
  public:
    EngineGrid() = default;
    ~EngineGrid() { sqlite3_free_table(cells_); }
    EngineGrid(const EngineGrid&) = delete;
    EngineGrid& operator=(const EngineGrid&) = delete;

    // Converts the GBK statement and runs it; errorText, when given, receives the engine's
    // message. A statement that cannot be converted never reaches the engine.
    int Run(sqlite3* handle, std::string_view sql, char** errorText);
    // Same; a plain ASCII statement (a lookup as long as its condition) is run without a copy.
    int Run(sqlite3* handle, const std::string& sql, char** errorText);
    // A statement already in the engine's form, terminated by a NUL past its end.
    int RunEngineText(sqlite3* handle, std::string_view engineText, char** errorText);

    int Rows() const noexcept { return rows_; }
    int Columns() const noexcept { return columns_; }
    // Row 0 holds the names; a NULL value is a null pointer.
    const char* Cell(int row, int column) const noexcept {
        return cells_[static_cast<std::size_t>(row) * columns_ + column];
    }

  private:
    char** cells_ = nullptr;
    int rows_ = 0;
    int columns_ = 0;
};

}  // namespace zorvik::db
