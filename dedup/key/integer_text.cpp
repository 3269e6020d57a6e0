#include "dedup/key/integer_text.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdint>
#include <limits>

namespace zorvik::dedup {
namespace {

constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kSmallest = std::numeric_limits<std::int64_t>::min();

constexpr bool IsSpace(unsigned char c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
constexpr bool IsDigit(unsigned char c) noexcept {
    return static_cast<unsigned>(c - '0') <= 9;
}

// Whether SQLite's magnitude of `digits` (decimal digits, no leading zero) fits in 64 bits
// with `negative` sign: fewer than 19 digits always do, 19 digits below 2^63 do, and 2^63
// itself does when negative.
bool FitsInteger(const unsigned char* digits, std::size_t count, bool negative) noexcept {
    if (count < 19) return true;
    if (count > 19) return false;
    constexpr std::string_view kTwoTo63 = "9223372036854775808";
    for (std::size_t i = 0; i < count; ++i) {
        if (digits[i] != static_cast<unsigned char>(kTwoTo63[i])) return digits[i] < kTwoTo63[i];
    }
    return negative;
}

// The double SQLite makes of `s` × 10^±`exponent` (the exponent already reduced as far as `s`
// allows): the significand scaled by powers of ten held in a long double, the result then
// rounded to a double, with SQLite's shortcuts near the ends of the double's range. Not the
// nearest double in every case, which is why this is written out rather than left to strtod.
double Scaled(std::int64_t s, std::int64_t exponent, bool down) noexcept {
    if (exponent == 0) return static_cast<double>(s);
    long double scale = 1.0;
    if (exponent > 307) {
        if (exponent >= 342) return down ? 0.0 : std::numeric_limits<double>::infinity() * s;
        while (exponent % 308 != 0) {
            scale *= 1.0e+1;
            exponent -= 1;
        }
        double result = 0;
        if (down) {
            result = static_cast<double>(s / scale);
            result /= 1.0e+308;
        } else {
            result = static_cast<double>(s * scale);
            result *= 1.0e+308;
        }
        return result;
    }
    while (exponent % 22 != 0) {
        scale *= 1.0e+1;
        exponent -= 1;
    }
    while (exponent > 0) {
        scale *= 1.0e+22;
        exponent -= 22;
    }
    return static_cast<double>(down ? s / scale : s * scale);
}

// A real is an integer key when it is one exactly and lies strictly between the smallest and
// largest 64-bit integers (a real at either end is not taken, as SQLite does not take it).
bool ExactInteger(double real, std::int64_t& value) noexcept {
    std::int64_t integer = 0;
    if (real <= static_cast<double>(kSmallest)) {
        integer = kSmallest;
    } else if (real >= static_cast<double>(kLargest)) {
        integer = kLargest;
    } else {
        integer = static_cast<std::int64_t>(real);
    }
    if (real != static_cast<double>(integer) || integer == kSmallest || integer == kLargest) {
        return false;
    }
    value = integer;
    return true;
}

}  // namespace

void IntegerText::DatabaseCloser::operator()(sqlite3* database) const noexcept {
    sqlite3_close(database);
}

void IntegerText::StatementFinalizer::operator()(sqlite3_stmt* statement) const noexcept {
    sqlite3_finalize(statement);
}

IntegerText::IntegerText() : knownRounding_(LinkedRoundingKnown()) {}

IntegerText::~IntegerText() = default;

bool IntegerText::LinkedRoundingKnown() noexcept {
    // The rounding written in Scaled is that of SQLite 3.15, on which SQLCipher 3.4 is built.
    return sqlite3_libversion_number() / 1000 == 3015;
}

IntegerText::Rule IntegerText::DecideNumber(std::string_view line, std::int64_t& value,
                                            bool knownRounding) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    const auto* const end = p + line.size();
    while (p != end && IsSpace(*p)) ++p;
    if (p == end) return Rule::kText;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;

    // The significand as SQLite gathers it: digits into `s` while it has room for one more, the
    // digits past that only counted (`shift` moves the point), leading zeros skipped.
    constexpr std::int64_t kRoom = (kLargest - 9) / 10;
    std::int64_t s = 0;
    std::int64_t shift = 0;
    bool anyDigit = false;
    while (p != end && *p == '0') {
        ++p;
        anyDigit = true;
    }
    const auto* const significant = p;
    for (; p != end && IsDigit(*p); ++p) {
        if (s < kRoom) {
            s = s * 10 + (*p - '0');
        } else {
            ++shift;
        }
        anyDigit = true;
    }
    const auto* const integerEnd = p;
    bool point = false;
    if (p != end && *p == '.') {
        point = true;
        for (++p; p != end && IsDigit(*p); ++p) {
            if (s < kRoom) {
                s = s * 10 + (*p - '0');
                --shift;
            }
            anyDigit = true;
        }
    }
    bool exponentSeen = false;
    bool exponentValid = true;
    bool exponentDown = false;
    std::int64_t exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        exponentSeen = true;
        exponentValid = false;
        ++p;
        if (p != end && (*p == '-' || *p == '+')) exponentDown = *p++ == '-';
        for (; p != end && IsDigit(*p); ++p) {
            exponent = exponent < 10000 ? exponent * 10 + (*p - '0') : 10000;
            exponentValid = true;
        }
    }
    const auto* const numberEnd = p;
    while (p != end && IsSpace(*p)) ++p;
    if (p != end || !anyDigit || !exponentValid) return Rule::kText;

    // Digits alone (no point, no exponent, nothing after them): an integer when it fits.
    if (!point && !exponentSeen && numberEnd == end) {
        const auto count = static_cast<std::size_t>(integerEnd - significant);
        if (FitsInteger(significant, count, negative)) {
            std::uint64_t magnitude = 0;
            for (const auto* d = significant; d != integerEnd; ++d)
                magnitude = magnitude * 10 + (*d - '0');
            value = negative ? static_cast<std::int64_t>(0 - magnitude)
                             : static_cast<std::int64_t>(magnitude);
            return Rule::kInteger;
        }
    }

    // Else a real: s × 10^e, its exponent reduced while s can take it exactly.
    if (s == 0) {  // plus or minus zero, both the integer 0
        value = 0;
        return Rule::kInteger;
    }
    std::int64_t e = (exponentDown ? -exponent : exponent) + shift;
    const bool down = e < 0;
    if (down) e = -e;
    for (; e > 0; --e) {
        if (!down) {
            if (s >= kLargest / 10) break;
            s *= 10;
        } else {
            if (s % 10 != 0) break;
            s /= 10;
        }
    }
    if (!knownRounding) {
        // Exact in any rounding: a whole number a double holds, or a fraction of few digits
        // in the double's normal range, which no rounding makes whole.
        constexpr std::int64_t kExactInDouble = std::int64_t{1} << 53;
        if (e == 0 && s < kExactInDouble) {
            value = negative ? -s : s;
            return Rule::kInteger;
        }
        if (down && s < 1'000'000'000'000'000 && e <= 300) return Rule::kText;
        if (!down && e >= 3) return Rule::kText;  // s is past 9e17 here: past 9e20, far past 2^63
        return Rule::kUndecided;
    }
    return ExactInteger(Scaled(negative ? -s : s, e, down), value) ? Rule::kInteger : Rule::kText;
}

bool IntegerText::Open() {
    if (insert_ != nullptr) return true;
    if (database_ == nullptr) {
        sqlite3* database = nullptr;
        const int opened = sqlite3_open_v2(":memory:", &database,
                                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        database_.reset(database);  // closed even when the open failed
        if (opened != SQLITE_OK) return false;
    }
    // The same column as kx's key, and the same kind of value: a text, as the literal in the
    // job's insert is. One transaction stays open: no commit per question.
    if (sqlite3_exec(database_.get(),
                     "create table kx (zd1 Integer Primary Key AutoIncrement );"
                     "begin transaction",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* clear = nullptr;
    const bool prepared =
        sqlite3_prepare_v2(database_.get(), "insert into kx (zd1) values (?1)", -1, &insert,
                           nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(database_.get(), "delete from kx", -1, &clear, nullptr) == SQLITE_OK;
    clear_.reset(clear);
    insert_.reset(insert);
    if (!prepared) insert_.reset();
    return prepared;
}

IntegerText::Kind IntegerText::Fail() {
    failure_ = database_ != nullptr
                   ? runtime::Status::Sqlite(sqlite3_extended_errcode(database_.get()),
                                             sqlite3_errmsg(database_.get()))
                   : runtime::Status(runtime::Status::What::kOutOfMemory, ENOMEM);
    return Kind::kError;
}

IntegerText::Kind IntegerText::AskSqlite(std::string_view line, std::int64_t& value) {
    if (!Open()) return Fail();
    // The candidates are ASCII, so the text is what SQLite gets after the GBK conversion.
    sqlite3_stmt* const insert = insert_.get();
    if (sqlite3_bind_text64(insert, 1, line.data(), line.size(), SQLITE_STATIC, SQLITE_UTF8) !=
        SQLITE_OK) {
        return Fail();
    }
    const int result = sqlite3_step(insert);
    sqlite3_reset(insert);
    sqlite3_clear_bindings(insert);
    if (result == SQLITE_MISMATCH) return Kind::kText;
    if (result != SQLITE_DONE) return Fail();
    value = sqlite3_last_insert_rowid(database_.get());
    const int cleared = sqlite3_step(clear_.get());
    sqlite3_reset(clear_.get());
    return cleared == SQLITE_DONE ? Kind::kInteger : Fail();
}

}  // namespace zorvik::dedup
