#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "dedup/engine/stretch_spill.h"
#include "dedup/job/count_summary.h"
#include "dedup/job/job_host.h"
#include "dedup/job/job_kind.h"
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
    // subtract and common take every file but the last for reference and keep lines of the
    // last; the other jobs read a file after the first only when its field is set.
    bool KeepsLast() const noexcept { return InfoOf(Kind()).keepsLast; }
    // Before anything else: how many input fields the job has.
    void SetFields(int fields) noexcept { fields_ = fields; }
    int Fields() const noexcept { return fields_; }
    // A job that keeps the last file's lines: whether `field` is a reference, not the last.
    bool Reference(int field) const noexcept { return KeepsLast() && field != fields_; }

    // The start of the job: the engine forgets every line. `inputBytes`: what the inputs come to
    // before reading, LineEngine::kUnknownSize where that is not known; `integerRule`: lines
    // SQLite reads as the same integer are one (see LineEngine::SetIntegerRule). False on
    // failure.
    virtual bool Begin(std::uint64_t inputBytes, bool integerRule) = 0;
    // The first reading of input `field` begins; whether it is read again from its start.
    virtual bool StartInput(int field) = 0;
    // A line of the first reading, with its position.
    virtual Next Take(std::string_view line, std::uint64_t position) = 0;
    // A lane for the stretch that ends the input under way, read on another thread while the
    // job reads the lines before it (see StretchSpill); null where the plan has none.
    virtual std::unique_ptr<StretchSpill> OpenLane() { return nullptr; }
    // The lane's lines, read to the input's end, come next, from `position` on: kOn,
    // kFirstDeferred when they hold the first deferred verdict, or kFailed.
    virtual Next JoinLane(StretchSpill& /*lane*/, std::uint64_t /*position*/) {
        return Next::kFailed;
    }
    // After the first reading: whether there is a second.
    virtual bool ReadsAgain() const noexcept = 0;
    // Whether input `field` is read again from its start, whatever its lines: known before the
    // job reads, so that the progress total can count both readings of it.
    virtual bool ReadsWholeAgain(int /*field*/) const noexcept { return false; }
    // Before the second reading, `end` one past the first reading's last position. False on
    // failure.
    virtual bool Settle(std::uint64_t end) = 0;
    // In the second reading: whether the line at `position` is written, and as what (`line`
    // may come back as another view, valid until the next call). A line not written could have
    // been: every line the second reading reads may be.
    virtual bool Kept(std::uint64_t position, std::string_view& line) = 0;
    // After a line Kept gave was written. False on failure.
    virtual bool Written() = 0;
    // Whether the plan keeps a line by its position alone, as it is, and needs no Written: then
    // another thread may ask KeptAt in the second reading while the job asks Kept.
    virtual bool KeepsByPosition() const noexcept { return false; }
    // Where KeepsByPosition: whether the line at `position` is written, as it is.
    virtual bool KeptAt(std::uint64_t /*position*/) const noexcept { return false; }

    // Whether the lines Kept gives are held back (Hold, instead of written and Written), to be
    // written after the second reading in the plan's own order (NextHeld).
    bool Holds() const noexcept { return holds_; }
    // A line Kept gave, held back. False on failure.
    virtual bool Hold(std::string_view /*line*/) { return false; }
    // After the second reading: kWrite with the next held line to write (valid until the next
    // call), kOn past the last one, or kFailed.
    virtual Next NextHeld(std::string_view& /*line*/) { return Next::kOn; }

    // After the job wrote its lines: what a count job found (its lines in the compared form);
    // nullopt for the other jobs.
    virtual std::optional<CountSummary> TakeSummary() { return std::nullopt; }

    virtual runtime::Status Failure() const = 0;

  protected:
    void HoldLines() noexcept { holds_ = true; }

  private:
    int fields_ = 0;
    bool holds_ = false;
};

}  // namespace zorvik::dedup
