#pragma once

#include <string>
#include <string_view>

namespace zorvik::db {

// Appends `text` as an SQL string literal: in single quotes, each single quote inside doubled,
// so that no text can end its literal early.
void AppendSqlString(std::string& out, std::string_view text);

}  // namespace zorvik::db
