#pragma once

#include <cstdint>
#include <string>

namespace zorvik::db {

// One column definition for CreateTable and AddColumn.
struct FieldDef {
    enum Flag : std::int32_t { kPrimaryKey = 1, kAutoIncrement = 2, kNotNull = 4 };
    // The type codes of Database::FieldTypeText that have a name here; the others are numbers.
    enum Type : std::int32_t { kInteger = 0, kBlob = 4 };

    std::string name;           // spliced into statements unchanged
    std::int32_t typeCode = 0;  // see Database::FieldTypeText
    std::string defaultText;    // default value expression; empty means no default
    std::int32_t size = 0;      // VarChar length; 0 means 50
    std::int32_t flags = 0;     // set of Flag bits; other bits are ignored
};

}  // namespace zorvik::db
