// Database: statements that create, change, test and drop tables, columns, indexes, views and
// triggers. Names and texts are spliced in as the caller gives them; the engine judges them.
#include <string>

#include "db/database.h"
#include "db/engine_statement.h"
#include "db/engine_text.h"
#include "db/sql_literal.h"
#include "db/sql_scratch_text.h"

namespace zorvik::db {
namespace {

// Joins the pieces of a statement into one text, allocating once.
template <typename... Pieces>
std::string Join(const Pieces&... pieces) {
    std::string text;
    // The first fold adds up the lengths and needs at least one piece; the second appends the
    // pieces from left to right. Pieces are held by reference, so temporaries such as
    // FieldTypeText results last until the full expression ends.
    text.reserve((std::string_view(pieces).size() + ...));
    (text.append(pieces), ...);
    return text;
}

// Builds the statement in the shared scratch text, where it stays after the run.
std::string InScratch(std::string statement) {
    SqlScratchText::Set(statement);
    return statement;
}

}  // namespace

std::string Database::FieldTypeText(const FieldDef& field) const {
    switch (field.typeCode) {
        case 0:
        // Codes 0 and 1 share the word Integer, which SQLite requires for an AutoIncrement key; a
        // BigInt column with that flag is refused.
        case 1:
            return "Integer";
        case 2:
            return "Double";
        case 3:
            // A size of 0 means the default of 50, so it gives VarChar(50), while a size of 20
            // gives VarChar(20).
            return "VarChar(" + std::to_string(field.size == 0 ? 50 : field.size) + ")";
        case 4:
            return "Blob";
        case 6:
            return "BigInt";
        case 7:
            return "Float";
        case 8:
            return "Bit";
        case 9:
            return "DateTime";
        case 10:
            return "Text";
        default:
            // An unlisted code, such as 5, gives an empty text, and SQLite accepts a column
            // declared without a type.
            return {};
    }
}

// The order matters, since AutoIncrement must directly follow Primary Key. All three flags with
// default 0 give "Primary Key AutoIncrement Not Null Default (0)". The default is placed as an
// expression, so a text default has to bring its own quotes.
std::string Database::FieldConstraintText(const FieldDef& field) const {
    std::string text;
    if ((field.flags & FieldDef::kPrimaryKey) != 0) {
        text = "Primary Key";
    }
    if ((field.flags & FieldDef::kAutoIncrement) != 0) {
        text += " AutoIncrement";
    }
    if ((field.flags & FieldDef::kNotNull) != 0) {
        text += " Not Null";
    }
    if (!field.defaultText.empty()) {
        text += Join(" Default (", field.defaultText, ")");
    }
    return text;
}

bool Database::CreateTable(std::string_view table, const std::vector<FieldDef>& fields) {
    std::string sql = Join("create table '", table);
    if (!fields.empty()) {
        // Closes the quote opened before the table name. Fields id (code 0, primary key) and name
        // (code 3, size 0) on table t give create table 't' (id Integer Primary Key ,name
        // VarChar(50)  ).
        sql += "' (";
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const FieldDef& field = fields[i];
            sql +=
                Join(field.name, " ", FieldTypeText(field), " ", FieldConstraintText(field), " ");
            if (i + 1 < fields.size()) {
                sql += ",";
            }
        }
        sql += ")";
    }
    return Execute(sql);
}

bool Database::DropTableIfExists(std::string_view table) {
    // A missing table still counts as success, which differs from DropView and DropTrigger, where
    // a missing name makes the engine report an error.
    return Execute(Join("Drop table if exists '", table, "'"));
}

bool Database::DeleteAllRecords(std::string_view table) {
    return Execute(Join("Delete From ", table));
}

bool Database::RenameTable(std::string_view table, std::string_view newName) {
    return Execute(Join("alter table ", table, " rename to ", newName));
}

// Views do not count, and the name must match in letter case. Temporary tables are not found
// either, because SQLite lists them in a separate catalogue.
bool Database::TableExists(std::string_view table) {
    std::string sql = "select count(*) from sqlite_master where type='table' and tbl_name=";
    // The name sits inside a string literal: its quotes must not end it.
    AppendSqlString(sql, table);
    const ByteBlock statementText = ToEngineText(sql);
    if (handle_ == nullptr || statementText.empty()) {
        return false;
    }
    EngineStatement statement;
    bool exists = false;
    if (sqlite3_prepare_v2(handle_, reinterpret_cast<const char*>(statementText.data()),
                           static_cast<int>(statementText.size()), statement.Out(),
                           nullptr) == SQLITE_OK) {
        // A count(*) query yields exactly one row, so a single step is enough.
        sqlite3_step(statement.Get());
        exists = sqlite3_column_int(statement.Get(), 0) > 0;
    }
    return exists;
}

// SQLite refuses to add a Primary Key column, and on a table with rows a Not Null column needs a
// default that is not null; the result is then false.
bool Database::AddColumn(std::string_view table, const FieldDef& field) {
    return Execute(InScratch(Join("alter table ", table, " add column ", field.name, " ",
                                  FieldTypeText(field), " ", FieldConstraintText(field), " ")));
}

bool Database::CreateIndex(std::string_view table, std::string_view columns,
                           std::string_view index) {
    // An existing index of this name is kept even if its columns differ, and the call still
    // returns true.
    return Execute(
        InScratch(Join("create index if not exists ", index, " on ", table, "(", columns, ")")));
}

bool Database::DropIndex(std::string_view index) {
    return Execute(Join("drop index if exists ", index));
}

// A temporary view ends with its connection and is not in sqlite_master, so GetViewSql returns an
// empty text for it.
bool Database::CreateView(std::string_view view, std::string_view select, bool temporary) {
    return Execute(
        InScratch(Join("CREATE ", temporary ? "TEMPORARY " : "", "VIEW ", view, " AS ", select)));
}

bool Database::DropView(std::string_view view) {
    return Execute(InScratch(Join("DROP VIEW ", view)));
}

bool Database::CreateTrigger(std::string_view table, std::string_view trigger,
                             std::string_view body, int eventCode, std::string_view columns,
                             int timingCode, bool temporary) {
    // Timing 2 and event 3 on columns a,b of table t give CREATE TRIGGER tr AFTER UPDATE OF a,b ON
    // t BEGIN ... END. With any other timing code the word is left out, which SQLite treats as
    // BEFORE.
    std::string sql = Join("CREATE ", temporary ? "TEMPORARY " : "", "TRIGGER ", trigger, " ");
    if (timingCode == 1) {
        sql += "BEFORE ";
    } else if (timingCode == 2) {
        sql += "AFTER ";
    }
    switch (eventCode) {
        case 0:
            sql += "INSERT ";
            break;
        case 1:
            sql += "DELETE ";
            break;
        case 2:
            sql += "UPDATE ";
            break;
        case 3:
            // `columns` matters for this event alone; the other codes ignore it.
            sql += Join("UPDATE OF ", columns, " ");
            break;
        default:
            break;
    }
    // Each statement in `body` must end with its own semicolon, as none is added before END.
    sql += Join("ON ", table, " BEGIN ", body, " END");
    return Execute(sql);
}

bool Database::DropTrigger(std::string_view trigger) {
    return Execute(Join("DROP TRIGGER ", trigger));
}

}  // namespace zorvik::db
