#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "dedup/engine/deferred_verdicts.h"
#include "dedup/engine/stretch_spill.h"
#include "runtime/status.h"

namespace zorvik::dedup {

// What decides, line by line, whether a job keeps a line: the one question the job frame asks.
// Lines are duplicates when SQLite reads them as the same integer, otherwise when their
// trimmed bytes are equal; every engine gives exactly the same answers. A line that begins with
// a NUL byte (which no line read has: the job's keys of its own, see LineForm) is never an
// integer.
//
// A job reads its inputs in a first pass and hands the engine every trimmed, non-empty line
// with its position: 0, 1, 2 ... in reading order since Reset, counted by the job alone. An
// engine answers at once or defers its verdict (kDeferred), for instance past a memory budget;
// once it has deferred one, it defers every later keep-if-new verdict, so that the output stays
// in reading order. When a verdict was deferred, the job has the engine settle them all after
// the first pass (SettleDeferred) and reads its inputs a second time, from the first deferred
// line on, writing the deferred lines kept.
class LineEngine {
  public:
    enum class Verdict { kNew, kFound, kDeferred, kError };

    virtual ~LineEngine() = default;

    // What a job's inputs come to where one is read as a stream (a pipe, a terminal, standard
    // input): its size is not known, and a second reading of it reads a copy made on the way.
    static constexpr std::uint64_t kUnknownSize = std::numeric_limits<std::uint64_t>::max();

    // Forgets every line: the start of a job.
    virtual bool Reset() = 0;
    // After Reset: the bytes of the job's inputs as they stand before reading (kUnknownSize when
    // not known), for an engine that sizes its tables to the job. The verdicts never depend on it.
    virtual void ExpectInputBytes(std::uint64_t /*bytes*/) {}
    // After Reset: whether lines SQLite reads as the same integer are one (the default), or
    // every line is compared by its bytes alone.
    virtual void SetIntegerRule(bool on) = 0;
    // Keep-if-new: kNew when the line was not seen before (it is remembered now).
    virtual Verdict KeepIfNew(std::string_view line, std::uint64_t position) = 0;
    // Remembers the line without asking (file 1 of the subtract job); false on failure.
    virtual bool Remember(std::string_view line, std::uint64_t position) = 0;

    // After the first pass, when a verdict was deferred: marks in `verdicts` (which covers
    // every position from the first deferred line on) the deferred lines that are kept. False
    // on failure.
    virtual bool SettleDeferred(DeferredVerdicts& /*verdicts*/) { return true; }

    // A lane for a later stretch of the input under way, whose lines another thread hands over
    // while the job hands over those before it (see StretchSpill), as keep-if-new lines or lines
    // to remember; null where the engine has none.
    virtual std::unique_ptr<StretchSpill> OpenLane(bool /*keepIfNew*/) { return nullptr; }
    // The lane's lines come next, at positions from `position` on, every verdict deferred.
    // False on failure.
    virtual bool JoinLane(StretchSpill& /*lane*/, std::uint64_t /*position*/) { return false; }

    // What went wrong at the last failure.
    virtual runtime::Status Failure() const = 0;
};

}  // namespace zorvik::dedup
