#include "dedup/work_tables.h"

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

// The length of a line's literal (see AppendLiteral).
std::size_t LiteralSize(std::string_view line, bool asBytes) {
    if (asBytes) return 2 * line.size() + 3;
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

void AppendHex(std::string& out, std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out.append("X'");
    const std::size_t at = out.size();
    out.resize(at + 2 * bytes.size());
    char* p = out.data() + at;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *p++ = kDigits[b >> 4];
        *p++ = kDigits[b & 0x0F];
    }
    out.push_back('\'');
}

// kx takes the line as a quoted text, kt as a blob of its bytes.
void AppendLiteral(std::string& out, std::string_view line, bool asBytes) {
    if (asBytes) {
        AppendHex(out, line);
    } else {
        db::AppendSqlString(out, line);
    }
}

}  // namespace

runtime::Status WorkTables::Failure() const {
    // The access layer keeps SQLite's message in GBK; the user reads UTF-8.
    const runtime::ByteBlock utf8 = db::ToEngineText(database_.GetErrorMessage());
    std::string detail;
    if (utf8.size() > 1) detail.assign(reinterpret_cast<const char*>(utf8.data()), utf8.size() - 1);
    return runtime::Status::Sqlite(database_.GetErrorCode(), std::move(detail));
}

bool WorkTables::Reset() {
    return database_.DeleteAllRecords("kx") && database_.DeleteAllRecords("kt");
}

const std::string& WorkTables::Condition(std::string_view line, bool asBytes) {
    constexpr std::string_view kHead = "zd1=";
    StartBuffer(condition_, kHead, kHead.size() + LiteralSize(line, asBytes));
    AppendLiteral(condition_, line, asBytes);
    return condition_;
}

const std::string& WorkTables::InsertStatement(std::string_view line, bool asBytes) {
    const std::string_view head =
        asBytes ? "insert into kt (zd1) values (" : "insert into kx (zd1) values (";
    StartBuffer(insert_, head, head.size() + LiteralSize(line, asBytes) + 1);
    AppendLiteral(insert_, line, asBytes);
    insert_.push_back(')');
    return insert_;
}

WorkTables::Lookup WorkTables::LookUp(std::string_view table, const std::string& condition) {
    const bool found = cursor_.RecordExists(table, condition);
    // A very long line's buffers (twice its size, as a blob literal) are not kept.
    runtime::ReleaseIfLong(condition_);
    if (found) return Lookup::kFound;
    // RecordExists gives false both for no row and for an SQLite error; the connection's code
    // right after it tells them apart (a finished step leaves SQLITE_DONE there).
    return IsNotFoundCode(database_.GetErrorCode()) ? Lookup::kNew : Lookup::kError;
}

bool WorkTables::RunInsert(std::string_view line, bool asBytes) {
    const bool inserted = database_.Execute(InsertStatement(line, asBytes));
    runtime::ReleaseIfLong(insert_);
    return inserted;
}

WorkTables::Lookup WorkTables::InsertIfNew(std::string_view line) {
    const Lookup found = LookUp("kx", Condition(line, false));
    if (found != Lookup::kNew) return found;
    if (RunInsert(line, false)) return Lookup::kNew;
    switch (PrimaryCode(database_.GetErrorCode())) {
        case SQLITE_MISMATCH:  // no integer: compared by its bytes in kt
            return InsertIfNewAsBytes(line);
        case SQLITE_CONSTRAINT:  // the key is there after all
            return Lookup::kFound;
        default:
            return Lookup::kError;
    }
}

WorkTables::Lookup WorkTables::InsertIfNewAsBytes(std::string_view line) {
    const Lookup found = LookUp("kt", Condition(line, true));
    if (found != Lookup::kNew) return found;
    if (RunInsert(line, true)) return Lookup::kNew;
    return PrimaryCode(database_.GetErrorCode()) == SQLITE_CONSTRAINT ? Lookup::kFound
                                                                      : Lookup::kError;
}

bool WorkTables::Insert(std::string_view line) {
    if (RunInsert(line, false)) return true;
    switch (PrimaryCode(database_.GetErrorCode())) {
        case SQLITE_MISMATCH:
            return InsertAsBytes(line);
        case SQLITE_CONSTRAINT:
            return true;
        default:
            return false;
    }
}

bool WorkTables::InsertAsBytes(std::string_view line) {
    return RunInsert(line, true) || PrimaryCode(database_.GetErrorCode()) == SQLITE_CONSTRAINT;
}

}  // namespace zorvik::dedup
