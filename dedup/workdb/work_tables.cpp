#include "dedup/workdb/work_tables.h"

#include <algorithm>

#include "db/engine_text.h"
#include "db/sql_literal.h"
#include "runtime/release_if_long.h"

namespace zorvik::dedup {
namespace {

// Starts `out` afresh with `head`, with room for `size` bytes in all; a buffer too small is
// dropped first, so that its old contents are not copied along.
void StartBuffer(std::string& out, std::string_view head, std::size_t size) {
    if (out.capacity() < size) std::string().swap(out);
    out.reserve(size);
    out.assign(head);
}

// The length of a line's quoted literal in kx's statements.
std::size_t LiteralSize(std::string_view line) {
    return line.size() + static_cast<std::size_t>(std::count(line.begin(), line.end(), '\'')) + 2;
}

// Primary result codes (the connection may report extended ones).
int PrimaryCode(int code) {
    return code & 0xFF;
}

bool IsNotFoundCode(int code) {
    code = PrimaryCode(code);
    return code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE;
}

}  // namespace

// The limit is the connection's own, so that it holds whatever SQLite was built with.
int WorkTables::LengthLimit() const {
    return sqlite3_limit(database_.GetHandle(), SQLITE_LIMIT_LENGTH, -1);
}

WorkTables::Lookup WorkTables::TooLong() {
    failure_ = runtime::Status::LineTooLong(static_cast<std::uint64_t>(LengthLimit()));
    return Lookup::kError;
}

bool WorkTables::Fits(std::string_view line) {
    const int limit = LengthLimit();
    if (limit < 0 || line.size() <= static_cast<std::size_t>(limit)) return true;
    TooLong();
    return false;
}

WorkTables::Lookup WorkTables::LayerFailed() {
    const int code = database_.GetErrorCode();
    if (PrimaryCode(code) == SQLITE_TOOBIG) {
        // A line within the length limit whose statement text, its quotes doubled, is not.
        failure_ = runtime::Status::LineTooLong(static_cast<std::uint64_t>(
            sqlite3_limit(database_.GetHandle(), SQLITE_LIMIT_SQL_LENGTH, -1)));
        return Lookup::kError;
    }
    // The access layer keeps SQLite's message in GBK; the user reads UTF-8.
    const runtime::ByteBlock utf8 = db::ToEngineText(database_.GetErrorMessage());
    std::string detail;
    if (utf8.size() > 1) detail.assign(reinterpret_cast<const char*>(utf8.data()), utf8.size() - 1);
    failure_ = runtime::Status::Sqlite(code, std::move(detail));
    return Lookup::kError;
}

WorkTables::Lookup WorkTables::StatementFailed(int code) {
    sqlite3* handle = database_.GetHandle();
    failure_ = runtime::Status::Sqlite(handle != nullptr ? sqlite3_extended_errcode(handle) : code,
                                       handle != nullptr ? sqlite3_errmsg(handle) : "");
    return Lookup::kError;
}

bool WorkTables::Reset() {
    integerRule_ = true;
    if (database_.DeleteAllRecords("kx") && database_.DeleteAllRecords("kt")) return true;
    LayerFailed();
    return false;
}

const std::string& WorkTables::Condition(std::string_view line) {
    constexpr std::string_view kHead = "zd1=";
    StartBuffer(condition_, kHead, kHead.size() + LiteralSize(line));
    db::AppendSqlString(condition_, line);
    return condition_;
}

const std::string& WorkTables::InsertStatement(std::string_view line) {
    constexpr std::string_view kHead = "insert into kx (zd1) values (";
    StartBuffer(insert_, kHead, kHead.size() + LiteralSize(line) + 1);
    db::AppendSqlString(insert_, line);
    insert_.push_back(')');
    return insert_;
}

WorkTables::Lookup WorkTables::LookUp(std::string_view table, const std::string& condition) {
    const bool found = cursor_.RecordExists(table, condition);
    // A very long line's buffer is not kept.
    runtime::ReleaseIfLong(condition_);
    if (found) return Lookup::kFound;
    // RecordExists gives false both for no row and for an SQLite error; the connection's code
    // right after it tells them apart (a finished step leaves SQLITE_DONE there).
    return IsNotFoundCode(database_.GetErrorCode()) ? Lookup::kNew : LayerFailed();
}

bool WorkTables::RunInsert(std::string_view line) {
    const bool inserted = database_.Execute(InsertStatement(line));
    runtime::ReleaseIfLong(insert_);
    return inserted;
}

WorkTables::Lookup WorkTables::InsertIfNew(std::string_view line) {
    if (!Fits(line)) return Lookup::kError;
    if (!integerRule_ || (!line.empty() && line[0] == '\0')) return InsertBytes(line);
    const Lookup found = LookUp("kx", Condition(line));
    if (found != Lookup::kNew) return found;
    if (RunInsert(line)) return Lookup::kNew;
    switch (PrimaryCode(database_.GetErrorCode())) {
        case SQLITE_MISMATCH:  // no integer: compared by its bytes in kt
            return InsertBytes(line);
        case SQLITE_CONSTRAINT:  // the key is there after all
            return Lookup::kFound;
        default:
            return LayerFailed();
    }
}

WorkTables::Lookup WorkTables::InsertBytes(std::string_view line) {
    sqlite3* handle = database_.GetHandle();
    if (insertBytes_.Get() == nullptr) {
        const int prepared = sqlite3_prepare_v2(
            handle, "insert or ignore into kt (zd1) values (?1)", -1, insertBytes_.Out(), nullptr);
        if (prepared != SQLITE_OK) return StatementFailed(prepared);
    }
    sqlite3_stmt* statement = insertBytes_.Get();
    // SQLite reads the bytes where they are (no copy): the statement is reset before they go.
    int code = sqlite3_bind_blob64(statement, 1, line.data(), line.size(), SQLITE_STATIC);
    if (code == SQLITE_OK) code = sqlite3_step(statement);
    const bool inserted = code == SQLITE_DONE && sqlite3_changes(handle) > 0;
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (code != SQLITE_DONE)
        return PrimaryCode(code) == SQLITE_TOOBIG ? TooLong() : StatementFailed(code);
    return inserted ? Lookup::kNew : Lookup::kFound;
}

bool WorkTables::Insert(std::string_view line) {
    if (!Fits(line)) return false;
    if (!integerRule_ || (!line.empty() && line[0] == '\0'))
        return InsertBytes(line) != Lookup::kError;
    if (RunInsert(line)) return true;
    switch (PrimaryCode(database_.GetErrorCode())) {
        case SQLITE_MISMATCH:
            return InsertBytes(line) != Lookup::kError;
        case SQLITE_CONSTRAINT:
            return true;
        default:
            LayerFailed();
            return false;
    }
}

}  // namespace zorvik::dedup
