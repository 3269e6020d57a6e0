/*
 * Decides each line on arrival and leaves to the second reading what the engine cannot decide yet.
 * firstDeferred_ marks the change: until it is set, new lines are written and found ones dropped
 * at once; from then on, found lines wait too. Settle has the engine fill verdicts_ from that
 * position on, and the second reading only looks them up.
 */
#include "dedup/job/deciding_plan.h"

#include <cerrno>

namespace zorvik::dedup {

bool DecidingPlan::Begin(std::uint64_t inputBytes, bool integerRule) {
    if (!engine_.Reset()) return false;
    engine_.SetIntegerRule(integerRule);
    engine_.ExpectInputBytes(inputBytes);
    return true;
}

bool DecidingPlan::StartInput(int field) {
    // Holds for Take and JoinLane until the next input starts.
    remember_ = Reference(field);
    // Every line of an input begun after a deferred verdict may be deferred too.
    return Deferred() && !remember_;
}

JobPlan::Next DecidingPlan::Take(std::string_view line, std::uint64_t position) {
    if (remember_) return engine_.Remember(line, position) ? Next::kOn : Next::kFailed;
    switch (engine_.KeepIfNew(line, position)) {
        case LineEngine::Verdict::kFound:
            // Past a deferred verdict the second reading reads the line again.
            return Deferred() ? Next::kOn : Next::kDropped;
        case LineEngine::Verdict::kDeferred:
            if (Deferred()) return Next::kOn;
            // Only the first deferral returns kFirstDeferred, which makes the run mark this
            // position as the start of the input's second reading.
            firstDeferred_ = position;
            return Next::kFirstDeferred;
        case LineEngine::Verdict::kNew:
            return Next::kWrite;
        case LineEngine::Verdict::kError:
            break;
    }
    return Next::kFailed;
}

JobPlan::Next DecidingPlan::JoinLane(StretchSpill& lane, std::uint64_t position) {
    if (!engine_.JoinLane(lane, position)) return Next::kFailed;
    // A remembered or empty lane leaves nothing to write later, so it must not set firstDeferred_.
    if (remember_ || lane.Lines() == 0 || Deferred()) return Next::kOn;
    firstDeferred_ = position;
    return Next::kFirstDeferred;
}

bool DecidingPlan::Settle(std::uint64_t end) {
    // The range has to be covered before the engine settles into it. If the first deferral was at
    // 7 and `end` is 20, positions before 7 need no verdict.
    if (!verdicts_.Cover(firstDeferred_, end)) {
        outOfMemory_ = true;
        return false;
    }
    return engine_.SettleDeferred(verdicts_);
}

runtime::Status DecidingPlan::Failure() const {
    // Checked first because a failed Cover never reaches the engine, whose status would not show
    // it.
    if (outOfMemory_) return runtime::Status(runtime::Status::What::kOutOfMemory, ENOMEM);
    return engine_.Failure();
}

}  // namespace zorvik::dedup
