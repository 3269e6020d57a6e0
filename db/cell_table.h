#pragma once

#include <string>
#include <vector>

namespace zorvik::db {

// A two-dimensional text array stored row by row; the first row holds column names.
struct CellTable {
    int rows = 0;
    int columns = 0;
    std::vector<std::string> cells;

    const std::string& At(int row, int column) const { return cells[row * columns + column]; }
    void Clear() {
        rows = 0;
        columns = 0;
        cells.clear();
    }
};

}  // namespace zorvik::db
