#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "dedup/engine/spill_lane.h"
#include "dedup/job/job_host.h"
#include "runtime/status.h"

namespace zorvik::dedup {

// Which lines a job writes, and when it knows: what the job's two readings ask line by line.
// A deciding job (DecidingPlan: merge, subtract over a LineEngine) knows most lines at once and
// reads again only from its first deferred verdict on; a counting job (CountingPlan: count,
// repeated, unique, common over a TallyEngine) knows nothing before every line is counted and
// reads again every input whose lines may be written. Each kind of plan takes its engine and
// its jobs, so that a job cannot be paired with the wrong engine.
class JobPlan {
  public:
    // What the job does with a line of the first reading once the plan has it.
    enum class Next {
        kOn,             // nothing more
        kWrite,          // writes it now
        kDropped,        // it is not written: a line that could have been, set aside
        kFirstDeferred,  // the first deferred verdict: the input is read again from this line
        kFailed,         // see Failure
    };

    virtual ~JobPlan() = default;

    virtual JobKind Kind() const noexcept = 0;
    // subtract and common take file 1 for reference and file 2; the other jobs read a file
    // after the first only when its field is set.
    bool PairJob() const noexcept {
        return Kind() == JobKind::kSubtract || Kind() == JobKind::kCommon;
    }

    // The start of the job: the engine forgets every line. `inputBytes`: what the inputs come to
    // before reading, LineEngine::kUnknownSize where that is not known; `integerRule`: lines
    // SQLite reads as the same integer are one (see LineEngine::SetIntegerRule). False on
    // failure.
    virtual bool Begin(std::uint64_t inputBytes, bool integerRule) = 0;
    // The first reading of input `field` begins; whether it is read again from its start.
    virtual bool StartInput(int field) = 0;
    // A line of the first reading, with its position.
    virtual Next Take(std::string_view line, std::uint64_t position) = 0;
    // A lane for the stretch of `bytes` bytes that ends the input under way, read on another
    // thread while the job reads the lines before it (see SpillLane); null where the plan has
    // none.
    virtual std::unique_ptr<SpillLane> OpenLane(std::uint64_t /*bytes*/) { return nullptr; }
    // The lane's lines, read to the input's end, come next, from `position` on: kOn,
    // kFirstDeferred when they hold the first deferred verdict, or kFailed.
    virtual Next JoinLane(SpillLane& /*lane*/, std::uint64_t /*position*/) { return Next::kFailed; }
    // After the first reading, `end` one past its last position: whether there is a second.
    virtual bool ReadsAgain() const noexcept = 0;
    // Whether input `field` is read again from its start, whatever its lines: known before the
    // job reads, so that the progress total can count both readings of it.
    virtual bool ReadsWholeAgain(int /*field*/) const noexcept { return false; }
    // Before the second reading. False on failure.
    virtual bool Settle(std::uint64_t end) = 0;
    // In the second reading: whether the line at `position` is written, and as what (`line`
    // may come back as another view, valid until the next call). A line not written could have
    // been: every line the second reading reads may be.
    virtual bool Kept(std::uint64_t position, std::string_view& line) = 0;
    // After a line Kept gave was written. False on failure.
    virtual bool Written() = 0;

    virtual runtime::Status Failure() const = 0;
};

}  // namespace zorvik::dedup
