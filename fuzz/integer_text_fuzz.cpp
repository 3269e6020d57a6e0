// Any line: the integer-key rule says what SQLite says when the line is inserted into an
// integer primary key (an integer and which one, or a mismatch), with the rounding written out
// (when the linked SQLite is the one it is written for) and without it (where it decides).
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dedup/key/integer_text.h"
#include "fuzz/fuzz_check.h"

namespace {

using zorvik::dedup::IntegerText;

// Holds one row at most: a line that goes in is deleted again before the next is asked about. The
// transaction begun in the constructor is never committed, so no insert or delete pays for a
// commit of its own.
struct Oracle {
    sqlite3* database = nullptr;
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* clear = nullptr;

    Oracle() {
        if (sqlite3_open(":memory:", &database) != SQLITE_OK ||
            sqlite3_exec(database,
                         "create table kx (zd1 Integer Primary Key AutoIncrement);"
                         "begin transaction",
                         nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(database, "insert into kx (zd1) values (?1)", -1, &insert,
                               nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(database, "delete from kx", -1, &clear, nullptr) != SQLITE_OK) {
            zorvik::fuzz::Fail("the in-memory database could not be made");
        }
    }

    IntegerText::Rule Ask(std::string_view line, std::int64_t& value) {
        // SQLITE_STATIC makes no copy, so the line's bytes must stay in place until the step is
        // done. Bound as text, "12.0" is converted by the column and stored as 12, while "1.5" is
        // a mismatch.
        sqlite3_bind_text64(insert, 1, line.data(), line.size(), SQLITE_STATIC, SQLITE_UTF8);
        const int result = sqlite3_step(insert);
        // A statement must be reset before it can be bound again, after a failed step too.
        sqlite3_reset(insert);
        // A mismatch stores no row, so there is nothing to clear and `value` stays as the caller
        // set it.
        if (result == SQLITE_MISMATCH) return IntegerText::Rule::kText;
        if (result != SQLITE_DONE) zorvik::fuzz::Fail("the insert failed otherwise");
        // An integer primary key is the rowid itself, so this is the integer SQLite made of the
        // line.
        value = sqlite3_last_insert_rowid(database);
        // Without this, a later line with the same integer would break the key's uniqueness and
        // end in Fail above.
        sqlite3_step(clear);
        sqlite3_reset(clear);
        return IntegerText::Rule::kInteger;
    }
};

void Check(std::string_view line, IntegerText::Rule expected, std::int64_t expectedValue,
           bool knownRounding) {
    std::int64_t value = 0;
    const IntegerText::Rule rule = IntegerText::Decide(line, value, knownRounding);
    // Undecided is an answer only without the rounding; with it, it falls through and fails below,
    // as SQLite's answer is never undecided.
    if (rule == IntegerText::Rule::kUndecided && !knownRounding) return;
    if (rule != expected || (rule == IntegerText::Rule::kInteger && value != expectedValue)) {
        zorvik::fuzz::Show("line", line);
        std::fprintf(stderr, "  SQLite: %s %lld; rule (%s rounding): %s %lld\n",
                     expected == IntegerText::Rule::kInteger ? "integer" : "text",
                     static_cast<long long>(expectedValue), knownRounding ? "with" : "without",
                     rule == IntegerText::Rule::kInteger ? "integer"
                     : rule == IntegerText::Rule::kText  ? "text"
                                                         : "undecided",
                     static_cast<long long>(value));
        zorvik::fuzz::Fail("the rule and SQLite read a line differently");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Oracle oracle;
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    std::int64_t value = 0;
    const IntegerText::Rule expected = oracle.Ask(line, value);
    if (IntegerText::LinkedRoundingKnown()) Check(line, expected, value, true);
    Check(line, expected, value, false);
    return 0;
}
