#pragma once

#include <sqlite3.h>

namespace zorvik::db {

// One prepared statement of the engine, owned: finalized when the owner ends or prepares
// another, so that no path out of a function leaves it behind.
class EngineStatement {
  public:
    EngineStatement() = default;
    ~EngineStatement() { sqlite3_finalize(handle_); }
    EngineStatement(const EngineStatement&) = delete;
    EngineStatement& operator=(const EngineStatement&) = delete;

    // Where sqlite3_prepare_v2 puts the statement; the one held until now is finalized first.
    sqlite3_stmt** Out() noexcept {
        sqlite3_finalize(handle_);
        handle_ = nullptr;
        return &handle_;
    }
    sqlite3_stmt* Get() const noexcept { return handle_; }
    // Hands the statement on; the caller finalizes it.
    sqlite3_stmt* Release() noexcept {
        sqlite3_stmt* handle = handle_;
        handle_ = nullptr;
        return handle;
    }

  private:
    sqlite3_stmt* handle_ = nullptr;
};

}  // namespace zorvik::db
