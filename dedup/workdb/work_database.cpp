/*
 * Lends its connection and cursor to the set-up, then empties the work tables between jobs by
 * rolling back the transaction that a successful Open left running.
 */
#include "dedup/workdb/work_database.h"

namespace zorvik::dedup {

void WorkDatabase::CloseConnection::operator()(db::Database* database) const {
    database->Close();
    delete database;
}

void WorkDatabase::CloseCursor::operator()(db::RecordSet* cursor) const {
    cursor->Close();
    delete cursor;
}

WorkDatabase::WorkDatabase() : connection_(new db::Database), cursor_(new db::RecordSet) {}

WorkDatabase::Result WorkDatabase::Open(const std::string& path) {
    return setup_.Build(*connection_, *cursor_, path);
}

bool WorkDatabase::Rewind() {
    // The cursor's statement would hold the rolled-back pages.
    cursor_->Close();
    if (!connection_->RollbackTransaction() || !connection_->BeginTransaction()) return false;
    // The set-up made sy1 inside the transaction, so the rollback dropped it; kx and kt were
    // created before it began and remain.
    return connection_->CreateIndex("kx", "zd1", "sy1");
}

}  // namespace zorvik::dedup
