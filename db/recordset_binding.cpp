// RecordSet: binding the cursor to a connection it borrows.
#include "db/recordset.h"

namespace zorvik::db {

bool RecordSet::SetDatabase(const Database& database) {
    return SetHandle(database.GetHandle());
}

Database RecordSet::GetDatabase() const {
    Database database;
    database.AttachHandle(handle_);
    return database;
}

bool RecordSet::SetHandle(sqlite3* handle) {
    handle_ = handle;
    // The engine answers SQLITE_NOMEM for a null handle, so an unopened connection is refused.
    return sqlite3_errcode(handle_) != SQLITE_NOMEM;
}

}  // namespace zorvik::db
