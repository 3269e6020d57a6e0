#pragma once

#include <string>
#include <string_view>

#include "db/database.h"
#include "db/recordset.h"
#include "runtime/status.h"

namespace zorvik::dedup {

// The jobs' view of the work database: table kx (integer key zd1) and table kt (blob key zd1)
// for lines SQLite cannot read as an integer. Lines are duplicates when SQLite reads
// them as the same integer, otherwise when their trimmed bytes are equal.
class WorkTables {
  public:
    enum class Lookup { kNew, kFound, kError };

    WorkTables(db::Database& database, db::RecordSet& cursor)
        : database_(database), cursor_(cursor) {}

    // Empties both tables.
    bool Reset();
    // Keep-if-new: looks the line up and inserts it when new. kError when SQLite failed.
    Lookup InsertIfNew(std::string_view line);
    // Insert only (file 1 of the subtract job): a key already there is not an error.
    bool Insert(std::string_view line);

    // SQLite's failure at the last call that failed.
    runtime::Status Failure() const;

  private:
    // SQLite's verdict on the lookup just made: found, not found, or failed.
    Lookup LookUp(std::string_view table, const std::string& condition);
    // kt: the line's bytes as a blob literal. Same answers as InsertIfNew / Insert.
    Lookup InsertIfNewAsBytes(std::string_view line);
    bool InsertAsBytes(std::string_view line);
    // The lookup condition and the insert statement for a line, built in reused buffers; the
    // insert only once the line is known to be new.
    const std::string& Condition(std::string_view line, bool asBytes);
    const std::string& InsertStatement(std::string_view line, bool asBytes);
    // Execute of the insert statement; true when SQLite took the line.
    bool RunInsert(std::string_view line, bool asBytes);

    db::Database& database_;
    db::RecordSet& cursor_;
    // Statement buffers reused line after line.
    std::string condition_;
    std::string insert_;
};

}  // namespace zorvik::dedup
