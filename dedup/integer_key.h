#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/status.h"

namespace zorvik::dedup {

// Tells whether SQLite reads a line as an integer, and which one, exactly as an insert into
// the integer key of table kx would: plain decimal integers are converted here; every other line
// that might be a number is inserted into a copy of kx on a private in-memory database, so that
// the rare forms ("+7", "7.0", "1e3", a tab before 7) follow SQLite's own rules.
//
// It calls SQLite directly, past the access layer: it wants one statement prepared once, with a
// bound UTF-8 parameter, on a private in-memory database; the layer's operations build a GBK
// statement text per call and would convert and parse it again for every question.
class IntegerKey {
  public:
    enum class Kind { kInteger, kText, kError };

    IntegerKey() = default;
    IntegerKey(const IntegerKey&) = delete;
    IntegerKey& operator=(const IntegerKey&) = delete;
    ~IntegerKey();

    // kInteger with `value` set, kText for a line SQLite keeps as text, kError when the
    // in-memory database failed (Failure() says why).
    Kind Read(std::string_view line, std::int64_t& value) {
        switch (PlainDecimal(line, value)) {
            case Plain::kYes:
                return Kind::kInteger;
            case Plain::kNo:
                return Kind::kText;
            case Plain::kAsk:
                break;
        }
        return AskSqlite(line, value);
    }

    const runtime::Status& Failure() const noexcept { return failure_; }

  private:
    enum class Plain { kYes, kNo, kAsk };

    // kYes: an optional sign and decimal digits within 64 bits. kNo: no digit, or a byte that
    // no number holds (every non-ASCII line). kAsk: anything else.
    static Plain PlainDecimal(std::string_view line, std::int64_t& value) noexcept;
    Kind AskSqlite(std::string_view line, std::int64_t& value);
    bool Open();
    Kind Fail();

    sqlite3* database_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
    sqlite3_stmt* clear_ = nullptr;
    runtime::Status failure_;
};

}  // namespace zorvik::dedup
