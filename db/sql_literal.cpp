#include "db/sql_literal.h"

namespace zorvik::db {

void AppendSqlString(std::string& out, std::string_view text) {
    out.push_back('\'');
    // Whole runs between quotes at a time: most texts have no quote at all.
    std::size_t from = 0;
    for (std::size_t quote; (quote = text.find('\'', from)) != std::string_view::npos;
         from = quote + 1) {
        out.append(text.substr(from, quote + 1 - from));
        out.push_back('\'');
    }
    out.append(text.substr(from));
    out.push_back('\'');
}

}  // namespace zorvik::db
