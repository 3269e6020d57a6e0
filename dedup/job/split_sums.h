#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/byte_checksum.h"
#include "runtime/byte_tap.h"
#include "runtime/text_file_reader.h"

namespace zorvik::dedup {

// The sums by which a file input's second reading tells that it reads the bytes its first
// reading read: the job reader's, from the line read again on, and where a lane read the file's
// later stretch (see SplitReading), the lane's, from the stretch's start. The two may overlap:
// the job's reader reads ahead into the stretch.
class SplitSums final : public runtime::ByteTap {
  public:
    // The first reading: the tap of the job's reader from the line read again on, and of a
    // lane's reader from its stretch's start. Each starts a new sum.
    runtime::ByteTap& StartFirst();
    runtime::ByteTap& StartLane();
    // The lane's stretch, from `from` to the file's end, was taken in place of the job reader's
    // lines; `readAgainHere`: the second reading begins at `from`, and the job's reader sums
    // nothing.
    void JoinLane(std::uint64_t from, bool readAgainHere);
    // After the first reading, where the input is read again.
    void EndFirst() { firstSum_ = first_.Result(); }

    // The second reading of `reader` from byte `againOffset` of the file: it reads what the
    // first reading summed and no further, every byte summed again.
    void StartSecond(runtime::TextFileReader& reader, std::uint64_t againOffset);
    // Whether a lane read the stretch from LaneFrom() on, `LaneSum()` its bytes' sum.
    bool Laned() const noexcept { return laned_; }
    std::uint64_t LaneFrom() const noexcept { return laneFrom_; }
    const runtime::ByteChecksum::Sum& LaneSum() const noexcept { return laneSum_; }
    // As StartSecond, where another reader reads the lane's stretch again (and checks its sum
    // against LaneSum): `reader` sums what the job's reader summed in the first reading alone.
    void StartSecondBefore(runtime::TextFileReader& reader, std::uint64_t againOffset);
    // After the second reading: whether it read what the first one read.
    bool Same() const;

    int Take(const char* data, std::size_t size) override;

  private:
    runtime::ByteChecksum first_;
    runtime::ByteChecksum::Sum firstSum_;
    bool laned_ = false;  // a lane read the file from laneFrom_ on
    std::uint64_t laneFrom_ = 0;
    runtime::ByteChecksum lane_;
    runtime::ByteChecksum::Sum laneSum_;
    // In the second reading with a lane: where the lane's stretch begins, and how many bytes
    // were taken.
    std::uint64_t laneAt_ = 0;
    std::uint64_t seen_ = 0;
    bool laneElsewhere_ = false;  // see StartSecondBefore
};

}  // namespace zorvik::dedup
