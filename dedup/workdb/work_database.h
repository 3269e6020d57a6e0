#pragma once

#include <memory>
#include <string>

#include "db/database.h"
#include "db/recordset.h"
#include "dedup/workdb/work_database_setup.h"

namespace zorvik::dedup {

// The work database of one copy of a program, owned: the lock on its file, the connection and
// the jobs' cursor. The connection and the cursor are held by owners whose deleters close them,
// declared so that they end in the one safe order: the cursor (its statement), then the
// connection, then the lock, since closing any descriptor of the file while SQLite still has it
// open would drop SQLite's own locks on it. No user orders a teardown by hand.
class WorkDatabase {
  public:
    using Result = WorkDatabaseSetup::Result;

    WorkDatabase();
    WorkDatabase(const WorkDatabase&) = delete;
    WorkDatabase& operator=(const WorkDatabase&) = delete;

    // Builds the work database at `path` (see WorkDatabaseSetup::Build).
    Result Open(const std::string& path);
    // Why Open returned kOpenFailed (see WorkDatabaseSetup::Failure).
    const runtime::Status& Failure() const noexcept { return setup_.Failure(); }

    // Empties the work tables and gives their space back: the transaction opened at start-up is
    // rolled back, which also truncates the file to its size then, and opened again with index
    // sy1. A job's rows would otherwise keep the file large until the next start.
    bool Rewind();

    db::Database& Connection() const noexcept { return *connection_; }
    db::RecordSet& Cursor() const noexcept { return *cursor_; }

  private:
    struct CloseConnection {
        void operator()(db::Database* database) const;
    };
    struct CloseCursor {
        void operator()(db::RecordSet* cursor) const;
    };

    WorkDatabaseSetup setup_;  // holds the lock: destroyed last
    std::unique_ptr<db::Database, CloseConnection> connection_;
    std::unique_ptr<db::RecordSet, CloseCursor> cursor_;
};

}  // namespace zorvik::dedup
