#include "dedup/job/split_reading.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace zorvik::dedup {

void SplitReading::Begin(JobInput& input, const runtime::TextFileReader& reader) {
    input_ = &input;
    reader_ = &reader;
    linesJoined_ = 0;
    // Once the reading is a buffer in, so that a text that shows its encoding at once has shown
    // it; and only where the later half comes to the least worth a thread.
    const std::uint64_t after = settings_.bufferBytes;
    const std::uint64_t size = reader.Size();
    const bool worth = size > after && (size - after) / 2 >= settings_.splitBytes;
    mark_ = input.File() != nullptr && settings_.threads >= 2 && worth ? after : kNever;
}

SplitReading::Turn SplitReading::At(std::uint64_t& position, const std::function<bool()>& waiting) {
    mark_ = kNever;
    if (lane_ == nullptr) {
        Start();
        return Turn::kReadOn;
    }
    // The lane read what the job's reader would have read only if its stretch begins at this
    // very line; otherwise the job reads on alone, and the lane is stopped.
    if (reader_->LineOffset() == lane_->From()) {
        while (!lane_->WaitFor(std::chrono::milliseconds(100))) {
            if (!waiting()) return Turn::kStopped;
        }
        if (lane_->Usable()) return Join(position);
    }
    lane_.reset();
    return Turn::kReadOn;
}

void SplitReading::Start() {
    const runtime::TextEncoding encoding = input_->Encoding();
    // Its lines are read as the job's reader reads them now, and taken as read: the stretch
    // must not need what only that reading knows.
    if (runtime::IsUtf16(encoding) || !form_.ComparesTrimmed(*input_)) return;
    // Half of what is left: with the large job's small table, the job's reader spills as early
    // as the lane, and a line costs both about the same (measured on 10 M lines of text, phone
    // numbers and Chinese: given half, the job's reader never waited for the lane; given 45 %,
    // it waited 20-40 ms).
    const std::uint64_t here = reader_->LineOffset();
    const std::uint64_t size = reader_->Size();
    std::uint64_t from = 0;
    if (!runtime::TextFileReader::FindLineStart(*input_->File(), here + (size - here) / 2, encoding,
                                                from)) {
        return;
    }
    // A plan without lanes, or a set of spill files that cannot be had, is no failure: the job
    // reads the stretch itself.
    std::unique_ptr<StretchSpill> spill = plan_.OpenLane();
    if (spill == nullptr) return;
    auto lane =
        std::make_unique<LaneReading>(std::move(spill), from, encoding, settings_.bufferBytes);
    if (!lane->Start(input_->Path(), *input_->File(), input_->Sums().StartLane())) return;
    lane_ = std::move(lane);
    mark_ = from;
}

SplitReading::Turn SplitReading::Join(std::uint64_t& position) {
    const std::unique_ptr<LaneReading> lane = std::move(lane_);
    const JobPlan::Next next = plan_.JoinLane(lane->Lane(), position);
    if (next == JobPlan::Next::kFailed) {
        failure_ = plan_.Failure();
        return Turn::kFailed;
    }
    input_->ReadElsewhere(lane->LinesRead(), lane->Encoding(),
                          next == JobPlan::Next::kFirstDeferred, position);
    position += lane->Lane().Lines();
    linesJoined_ = lane->LinesRead();
    return Turn::kJoined;
}

void SplitReading::End() noexcept {
    lane_.reset();
    mark_ = kNever;
}

std::uint64_t SplitReading::BytesRead(std::uint64_t bytes) const noexcept {
    return lane_ == nullptr ? bytes : std::min(bytes, lane_->From()) + lane_->BytesRead();
}

}  // namespace zorvik::dedup
