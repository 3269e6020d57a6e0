#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "runtime/status.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zorvik::dedup {

// Tells whether SQLite reads a line as an integer, and which one, exactly as an insert into the
// integer key of table kx would. The rule is SQLite's own, written out here (Decide): the text is
// read as a decimal number, blanks around it, a sign, a point and an exponent allowed (no
// hexadecimal); a number that is an integer within 64 bits, or a real that is one exactly once
// rounded to a double, is an integer key; everything else is text. How a long or very large or
// very small decimal rounds to a double depends on the SQLite linked: the rounding written here
// is that of the SQLite this program is built with; under another one, only those lines are
// asked of that SQLite, on a private in-memory database.
class IntegerText {
  public:
    enum class Kind { kInteger, kText, kError };
    enum class Rule { kInteger, kText, kUndecided };

    IntegerText();
    IntegerText(const IntegerText&) = delete;
    IntegerText& operator=(const IntegerText&) = delete;
    ~IntegerText();

    // kInteger with `value` set, kText for a line SQLite keeps as text, kError when the
    // in-memory database failed (Failure() says why).
    Kind Read(std::string_view line, std::int64_t& value) {
        switch (Decide(line, value, knownRounding_)) {
            case Rule::kInteger:
                return Kind::kInteger;
            case Rule::kText:
                return Kind::kText;
            case Rule::kUndecided:
                break;
        }
        return AskSqlite(line, value);
    }

    const runtime::Status& Failure() const noexcept { return failure_; }

    // The rule alone. kUndecided only where the answer rests on rounding a decimal to a double
    // and `knownRounding` is false (the linked SQLite rounds in a way not written here).
    static Rule Decide(std::string_view line, std::int64_t& value, bool knownRounding) noexcept {
        // Most lines are plain decimals or begin with a byte no number has: answered inline.
        const auto* p = reinterpret_cast<const unsigned char*>(line.data());
        const auto* const end = p + line.size();
        if (p == end || !MayBeginNumber(*p)) return Rule::kText;
        if (line.size() <= 18) {
            std::uint64_t magnitude = 0;
            for (; p != end && static_cast<unsigned>(*p - '0') <= 9; ++p)
                magnitude = magnitude * 10 + (*p - '0');
            if (p == end) {
                value = static_cast<std::int64_t>(magnitude);
                return Rule::kInteger;
            }
        }
        return DecideNumber(line, value, knownRounding);
    }

    // True when the linked SQLite rounds decimals as Decide does with `knownRounding`.
    static bool LinkedRoundingKnown() noexcept;

  private:
    struct DatabaseCloser {
        void operator()(sqlite3* database) const noexcept;
    };
    struct StatementFinalizer {
        void operator()(sqlite3_stmt* statement) const noexcept;
    };

    static constexpr bool MayBeginNumber(unsigned char c) noexcept {
        return static_cast<unsigned>(c - '0') <= 9 || c == '-' || c == '+' || c == '.' ||
               c == ' ' || (c >= '\t' && c <= '\r');
    }
    static Rule DecideNumber(std::string_view line, std::int64_t& value,
                             bool knownRounding) noexcept;
    Kind AskSqlite(std::string_view line, std::int64_t& value);
    bool Open();
    Kind Fail();

    bool knownRounding_;
    std::unique_ptr<sqlite3, DatabaseCloser> database_;
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> insert_;
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> clear_;
    runtime::Status failure_;
};

}  // namespace zorvik::dedup
