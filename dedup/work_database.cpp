/*
 * Owns one connection and one cursor, both closed before they are deleted, and leaves opening the
 * file and creating the tables to the setup object.
 */
#include "dedup/work_database.h"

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

}  // namespace zorvik::dedup
