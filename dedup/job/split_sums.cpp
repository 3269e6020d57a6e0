/*
 * Compares checksums to tell whether a second reading meets the bytes of the first. The first
 * reading fills the sums, JoinLane and EndFirst keep the results, and StartSecond or
 * StartSecondBefore then resets the running sums and taps the reader before Same compares.
 */
#include "dedup/job/split_sums.h"

#include <algorithm>

namespace zorvik::dedup {

runtime::ByteTap& SplitSums::StartFirst() {
    first_.Reset();
    return first_;
}

runtime::ByteTap& SplitSums::StartLane() {
    lane_.Reset();
    return lane_;
}

void SplitSums::JoinLane(std::uint64_t from, bool readAgainHere) {
    laned_ = true;
    laneFrom_ = from;
    laneSum_ = lane_.Result();
    if (readAgainHere) first_.Reset();
}

void SplitSums::StartSecondBefore(runtime::TextFileReader& reader, std::uint64_t againOffset) {
    first_.Reset();
    laneElsewhere_ = true;
    // The job's reader read ahead into the stretch, and summed that too.
    reader.LimitTo(std::max(firstSum_.bytes, laneFrom_ - againOffset));
    reader.Tap(&first_);
}

void SplitSums::StartSecond(runtime::TextFileReader& reader, std::uint64_t againOffset) {
    first_.Reset();
    laneElsewhere_ = false;
    if (!laned_) {
        reader.LimitTo(firstSum_.bytes);
        reader.Tap(&first_);
        return;
    }
    laneAt_ = laneFrom_ - againOffset;
    seen_ = 0;
    lane_.Reset();
    reader.LimitTo(laneAt_ + laneSum_.bytes);
    reader.Tap(this);
}

bool SplitSums::Same() const {
    // A stretch summed by another reader is left out, since lane_ was not refilled here.
    return first_.Result() == firstSum_ &&
           (!laned_ || laneElsewhere_ || lane_.Result() == laneSum_);
}

// Bytes in the overlap go into both sums. With firstSum_.bytes 100, laneAt_ 80 and seen_ 75, a
// 30-byte block gives first_ its first 25 bytes and lane_ its last 25.
int SplitSums::Take(const char* data, std::size_t size) {
    const std::uint64_t end = seen_ + size;
    if (seen_ < firstSum_.bytes) {
        const auto take = static_cast<std::size_t>(std::min(end, firstSum_.bytes) - seen_);
        if (const int error = first_.Take(data, take)) return error;
    }
    if (end > laneAt_) {
        const auto skip = static_cast<std::size_t>(laneAt_ > seen_ ? laneAt_ - seen_ : 0);
        if (const int error = lane_.Take(data + skip, size - skip)) return error;
    }
    seen_ = end;
    return 0;
}

}  // namespace zorvik::dedup
