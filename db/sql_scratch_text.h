#pragma once

#include <string>
#include <string_view>

namespace zorvik::db {

// The one process-wide text in which several operations of the layer leave the last statement
// they built (AddColumn, CreateIndex, CreateView, DropView, ListTables, the definition readers
// and RecordSet::ReplaceText). Access is serialised, so a stray concurrent use cannot corrupt it.
class SqlScratchText {
  public:
    static void Set(std::string_view statement);
    static std::string Get();
};

}  // namespace zorvik::db
