#include "dedup/integer_key.h"

#include <array>
#include <cerrno>

namespace zorvik::dedup {
namespace {

enum : std::uint8_t { kDigit = 1, kNumberByte = 2 };

// Bytes that may stand in a text SQLite reads as a number, with room to spare: blanks,
// signs, the point, exponents and hexadecimal notation. A line with any other byte is text.
constexpr std::array<std::uint8_t, 256> MakeClasses() {
    std::array<std::uint8_t, 256> classes{};
    for (char c = '0'; c <= '9'; ++c) classes[static_cast<unsigned char>(c)] = kDigit;
    for (char c : std::string_view(" \t\n\v\f\r+-.xXaAbBcCdDeEfF")) {
        classes[static_cast<unsigned char>(c)] = kNumberByte;
    }
    return classes;
}
constexpr std::array<std::uint8_t, 256> kClasses = MakeClasses();

}  // namespace

IntegerKey::~IntegerKey() {
    sqlite3_finalize(insert_);
    sqlite3_finalize(clear_);
    sqlite3_close(database_);
}

IntegerKey::Plain IntegerKey::PlainDecimal(std::string_view line, std::int64_t& value) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    const auto* const end = p + line.size();
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+')) ++p;
    const auto* const digits = p;
    while (p != end && *p == '0') ++p;
    const auto* const significant = p;
    std::uint64_t magnitude = 0;
    while (p != end && static_cast<unsigned>(*p - '0') <= 9) {
        magnitude = magnitude * 10 + (*p - '0');
        ++p;
    }
    constexpr std::uint64_t kMaxPositive = 9223372036854775807ULL;
    const std::size_t count = static_cast<std::size_t>(p - significant);
    if (p == end && p != digits &&
        (count < 19 || (count == 19 && magnitude <= kMaxPositive + (negative ? 1 : 0)))) {
        value = negative ? static_cast<std::int64_t>(0 - magnitude)
                         : static_cast<std::int64_t>(magnitude);
        return Plain::kYes;
    }
    // Not plain: a number only if it has a digit and nothing but number bytes.
    std::uint8_t seen = 0;
    for (unsigned char c : line) {
        const std::uint8_t cls = kClasses[c];
        if (cls == 0) return Plain::kNo;
        seen |= cls;
    }
    return (seen & kDigit) != 0 ? Plain::kAsk : Plain::kNo;
}

bool IntegerKey::Open() {
    if (insert_ != nullptr) return true;
    if (database_ == nullptr &&
        sqlite3_open_v2(":memory:", &database_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        return false;
    }
    // The same column as kx's key, and the same kind of value: a text, as the literal in the
    // job's insert is. One transaction stays open: no commit per question.
    return sqlite3_exec(database_,
                        "create table kx (zd1 Integer Primary Key AutoIncrement );"
                        "begin transaction",
                        nullptr, nullptr, nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(database_, "insert into kx (zd1) values (?1)", -1, &insert_,
                              nullptr) == SQLITE_OK &&
           sqlite3_prepare_v2(database_, "delete from kx", -1, &clear_, nullptr) == SQLITE_OK;
}

IntegerKey::Kind IntegerKey::Fail() {
    failure_ = database_ != nullptr ? runtime::Status::Sqlite(sqlite3_extended_errcode(database_),
                                                              sqlite3_errmsg(database_))
                                    : runtime::Status(runtime::Status::What::kOutOfMemory, ENOMEM);
    return Kind::kError;
}

IntegerKey::Kind IntegerKey::AskSqlite(std::string_view line, std::int64_t& value) {
    if (!Open()) return Fail();
    // The candidates are ASCII, so the text is what SQLite gets after the GBK conversion.
    if (sqlite3_bind_text64(insert_, 1, line.data(), line.size(), SQLITE_STATIC, SQLITE_UTF8) !=
        SQLITE_OK) {
        return Fail();
    }
    const int result = sqlite3_step(insert_);
    sqlite3_reset(insert_);
    sqlite3_clear_bindings(insert_);
    if (result == SQLITE_MISMATCH) return Kind::kText;
    if (result != SQLITE_DONE) return Fail();
    value = sqlite3_last_insert_rowid(database_);
    const int cleared = sqlite3_step(clear_);
    sqlite3_reset(clear_);
    return cleared == SQLITE_DONE ? Kind::kInteger : Fail();
}

}  // namespace zorvik::dedup
