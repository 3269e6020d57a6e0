#pragma once

#include <string>

#include "db/database.h"
#include "db/recordset.h"
#include "runtime/status.h"
#include "runtime/unique_fd.h"

namespace zorvik::dedup {

// Builds the work database at start-up: locks the file and empties it, opens it, binds the
// cursor, creates kx and kt, begins the transaction that stays open, creates index sy1 and
// bounds the page cache. A file that a running copy holds is left alone (kHeldByAnotherCopy). The
// exclusive lock on the file is held for as long as this object lives, which must be longer than
// the connection's: WorkDatabase owns the two together. A folder whose name GBK cannot hold (an
// emoji, a byte that is no text) is reached through /proc/self/fd, by a descriptor of the folder
// held for as long as the lock.
class WorkDatabaseSetup {
  public:
    enum class Result {
        kReady,
        kOpenFailed,         // Failure() says why
        kCreateTableFailed,  // SQLite would not make kx or kt
        kHeldByAnotherCopy,  // a running copy locks the file
    };

    WorkDatabaseSetup() = default;
    WorkDatabaseSetup(const WorkDatabaseSetup&) = delete;
    WorkDatabaseSetup& operator=(const WorkDatabaseSetup&) = delete;

    // `path` is a native file-system path (the run directory + "/vex.db").
    Result Build(db::Database& database, db::RecordSet& cursor, const std::string& path);

    // Why the last Build returned kOpenFailed: the path and errno, or SQLite's words.
    const runtime::Status& Failure() const noexcept { return failure_; }

  private:
    // The name Database::Open is given for `path`; empty, failure_ set, when there is none.
    std::string OpenName(const std::string& path);
    Result OpenFailed(runtime::Status failure);

    runtime::UniqueFd lock_;
    runtime::UniqueFd folder_;  // only while the path is reached through it
    runtime::Status failure_;
};

}  // namespace zorvik::dedup
