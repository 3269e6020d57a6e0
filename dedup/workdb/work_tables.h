#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>

#include "db/database.h"
#include "db/engine_statement.h"
#include "db/recordset.h"
#include "runtime/status.h"

namespace zorvik::dedup {

// The jobs' view of the work database: table kx (integer key zd1) and table kt (blob key zd1)
// for lines SQLite cannot read as an integer. Lines are duplicates when SQLite reads
// them as the same integer, otherwise when their trimmed bytes are equal.
//
// kx is asked through the access layer, with the line's literal in the statement text. kt is
// this system's own table: its one statement is prepared once on the connection and takes the
// line as a bound blob, so a long line is neither copied into a statement nor parsed. A line
// longer than SQLite's length limit fails with Status::LineTooLong before any statement sees it.
// The connection must outlive this object.
class WorkTables {
  public:
    enum class Lookup { kNew, kFound, kError };

    WorkTables(db::Database& database, db::RecordSet& cursor)
        : database_(database), cursor_(cursor) {}
    WorkTables(const WorkTables&) = delete;
    WorkTables& operator=(const WorkTables&) = delete;

    // Empties both tables; the integer rule holds again.
    bool Reset();
    // Off: every line goes to kt, compared by its bytes alone.
    void SetIntegerRule(bool on) noexcept { integerRule_ = on; }
    // Keep-if-new: looks the line up and inserts it when new. kError when SQLite failed. A line
    // that begins with a NUL byte goes to kt at once: it is no integer, and no statement's text
    // could hold it.
    Lookup InsertIfNew(std::string_view line);
    // Insert only (file 1 of the subtract job): a key already there is not an error.
    bool Insert(std::string_view line);

    // SQLite's failure at the last call that failed.
    runtime::Status Failure() const { return failure_; }

  private:
    // SQLite's verdict on the lookup just made: found, not found, or failed.
    Lookup LookUp(std::string_view table, const std::string& condition);
    // kt: inserts the line's bytes unless they are there. Same answers as InsertIfNew.
    Lookup InsertBytes(std::string_view line);
    // The lookup condition and the insert statement of kx for a line, built in reused buffers;
    // the insert only once the line is known to be new.
    const std::string& Condition(std::string_view line);
    const std::string& InsertStatement(std::string_view line);
    // Execute of kx's insert statement; true when SQLite took the line.
    bool RunInsert(std::string_view line);
    // False (failure_ set) when the line is longer than SQLite takes.
    bool Fits(std::string_view line);
    int LengthLimit() const;
    Lookup TooLong();
    // Keeps the failure of the access layer's last call, or of a statement of our own.
    Lookup LayerFailed();
    Lookup StatementFailed(int code);

    db::Database& database_;
    db::RecordSet& cursor_;
    db::EngineStatement insertBytes_;  // prepared at first use
    bool integerRule_ = true;
    runtime::Status failure_;
    // kx's statement buffers reused line after line.
    std::string condition_;
    std::string insert_;
};

}  // namespace zorvik::dedup
