// Database: the connection, its key, its error state, Execute, transactions and maintenance.
#include <sys/stat.h>

#include <string>

#include "db/database.h"
#include "db/engine_statement.h"
#include "db/engine_text.h"
#include "db/sql_literal.h"

namespace zorvik::db {
namespace {

// "获取信息失败！" in GBK: the answer when the engine gives no message at all.
constexpr std::string_view kNoMessageText =
    "\xBB\xF1\xC8\xA1\xD0\xC5\xCF\xA2\xCA\xA7\xB0\xDC\xA3\xA1";

const char* AsEngineString(const ByteBlock& block) {
    return reinterpret_cast<const char*>(block.data());
}

// Whether anything (a file, a folder, even a dangling link) exists at `path`. The file system
// sees UTF-8 names, so the GBK path is converted first.
bool PathExists(std::string_view path) {
    const ByteBlock name = ToEngineText(path);
    if (name.empty()) {
        return false;
    }
    struct stat status {};
    return lstat(AsEngineString(name), &status) == 0;
}

int KeyLength(std::string_view key) {
    return static_cast<int>(key.size());
}

// SQLCipher reports its cipher settings only for a database that has a codec attached.
bool HasCodec(sqlite3* handle) {
    EngineStatement statement;
    if (sqlite3_prepare_v2(handle, "PRAGMA cipher_provider", -1, statement.Out(), nullptr) !=
        SQLITE_OK) {
        return false;
    }
    return sqlite3_step(statement.Get()) == SQLITE_ROW;
}

}  // namespace

bool Database::AttachHandle(sqlite3* handle) {
    handle_ = handle;
    return IsValid();
}

bool Database::IsValid() const {
    return sqlite3_errcode(handle_) != SQLITE_NOMEM;
}

bool Database::Open(std::string_view path, bool inFile, std::string_view key,
                    bool createIfMissing) {
    const bool existed = PathExists(path);
    const ByteBlock name = ToEngineText(inFile ? path : std::string_view(":memory:"));
    if (name.empty()) {
        return false;
    }
    if (inFile && createIfMissing && !existed) {
        if (sqlite3_open_v2(AsEngineString(name), &handle_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            return false;
        }
        sqlite3_close(handle_);
        handle_ = nullptr;
    }
    // Without the create flag, so a file that is still missing is not created here.
    if (sqlite3_open_v2(AsEngineString(name), &handle_, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        return false;
    }
    // SQLCipher rejects a zero-length key and leaves the database unencrypted, which is exactly
    // what the empty key means; so only a real key reaches the codec, and it must take.
    if (existed) {
        if (!key.empty() && sqlite3_key(handle_, key.data(), KeyLength(key)) != SQLITE_OK) {
            return false;
        }
        if (!Execute("PRAGMA synchronous = OFF")) {
            return false;
        }
        // A wrong key shows only when a page is read.
        return key.empty() || Execute("select count(*) from sqlite_master");
    }
    // sqlite3_rekey on a new database without a codec succeeds without encrypting anything;
    // sqlite3_key attaches the codec, so every page is encrypted from the first write on.
    return key.empty() || sqlite3_key(handle_, key.data(), KeyLength(key)) == SQLITE_OK;
}

void Database::Close() {
    if (handle_ == nullptr) {
        return;
    }
    sqlite3_close_v2(handle_);
    handle_ = nullptr;
    errorMessage_.reset();
}

bool Database::ChangeKey(std::string_view key) {
    if (handle_ == nullptr) {
        return false;
    }
    // On a database without a codec sqlite3_rekey succeeds and leaves every page in the clear, so
    // a real key there is refused rather than reported as applied.
    if (!HasCodec(handle_)) {
        return key.empty();
    }
    return sqlite3_rekey(handle_, key.data(), KeyLength(key)) == SQLITE_OK;
}

std::string Database::GetErrorMessage() const {
    const char* message = sqlite3_errmsg(handle_);
    if (message == nullptr) {
        return std::string(kNoMessageText);
    }
    std::string text = FromEngineText(std::string_view(message));
    if (text == "not an error") {
        text.clear();
    }
    return text;
}

int Database::GetErrorCode() const {
    return sqlite3_errcode(handle_);
}

std::string Database::GetEngineVersion() const {
    return sqlite3_libversion();
}

bool Database::SetBusyTimeout(int milliseconds) {
    return handle_ != nullptr && sqlite3_busy_timeout(handle_, milliseconds) == SQLITE_OK;
}

bool Database::Execute(std::string_view sql) {
    if (handle_ == nullptr) {
        return false;
    }
    const ByteBlock statement = ToEngineText(sql);
    return ExecuteEngineText(std::string_view(AsEngineString(statement), statement.size()));
}

bool Database::Execute(const std::string& sql) {
    if (handle_ == nullptr) {
        return false;
    }
    ByteBlock converted;
    return ExecuteEngineText(EngineTextOf(sql, converted));
}

bool Database::ExecuteEngineText(std::string_view engineText) {
    if (engineText.empty()) {
        return false;
    }
    char* message = nullptr;
    const int result = sqlite3_exec(handle_, engineText.data(), nullptr, nullptr, &message);
    SetErrorMessage(message);
    return result == SQLITE_OK;
}

bool Database::BeginTransaction() {
    return Execute("begin transaction");
}

bool Database::CommitTransaction() {
    return Execute("commit transaction");
}

bool Database::RollbackTransaction() {
    return Execute("rollback transaction");
}

bool Database::Interrupt() {
    if (handle_ != nullptr) {
        sqlite3_interrupt(handle_);
    }
    return true;
}

bool Database::Vacuum() {
    return Execute("VACUUM");
}

int Database::GetChanges() const {
    return handle_ == nullptr ? 0 : sqlite3_changes(handle_);
}

bool Database::AttachDatabase(std::string_view path, std::string_view alias) {
    std::string sql = "Attach Database ";
    // The path comes from outside: its quotes must not end the literal.
    AppendSqlString(sql, path);
    sql.append(" as ").append(alias);
    return Execute(sql);
}

bool Database::DetachDatabase(std::string_view alias) {
    std::string sql = "Detach Database ";
    sql.append(alias);
    return Execute(sql);
}

void Database::SetErrorMessage(char* engineText) {
    if (engineText == nullptr) {
        errorMessage_.reset();
    } else {
        errorMessage_ = std::shared_ptr<char>(engineText, sqlite3_free);
    }
}

}  // namespace zorvik::db
