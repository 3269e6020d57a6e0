#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace zorvik::dedup {

// What decides, line by line, whether a job keeps a line: the one question the job frame asks.
// Lines are duplicates when the engine reads them as the same integer, otherwise when their
// trimmed bytes are equal; every engine gives exactly the same answers.
//
// The frame hands an engine every trimmed, non-empty line of a job in reading order; the n-th
// line handed over since Reset has the ordinal n (from 0). An engine may put its verdict off
// (kLater), for instance past a memory budget: the frame then calls Settle after the last line
// and reads the inputs a second time, asking IsKept for each line from FirstLater() on.
class LineEngine {
  public:
    enum class Verdict { kNew, kFound, kLater, kError };
    static constexpr std::uint64_t kNoOrdinal = std::numeric_limits<std::uint64_t>::max();

    virtual ~LineEngine() = default;

    // Forgets every line: the start of a job.
    virtual bool Reset() = 0;
    // Keep-if-new: kNew when the line was not seen before (it is remembered now).
    virtual Verdict KeepIfNew(std::string_view line) = 0;
    // Remembers the line without asking (file 1 of the subtract job); false on failure.
    virtual bool Remember(std::string_view line) = 0;

    // Whether this engine may put verdicts off at all: the frame then keeps a copy of an input
    // that cannot be read twice (standard input). An engine that always answers at once says
    // false and spares the copy.
    virtual bool MayPutOff() const { return true; }
    // The ordinal of the first line whose verdict was put off; kNoOrdinal when none was.
    virtual std::uint64_t FirstLater() const { return kNoOrdinal; }
    // After the last line: decides every verdict put off. False on failure.
    virtual bool Settle() { return true; }
    // After Settle: whether the line with this ordinal, put off by KeepIfNew, is kept.
    virtual bool IsKept(std::uint64_t /*ordinal*/) const { return false; }

    // What went wrong at the last failure, for the user (UTF-8).
    virtual std::string FailureText() const = 0;
};

}  // namespace zorvik::dedup
