/*
 * Packs pairs into a memory buffer, spills them as raw bytes to a file, reads them back, and
 * merges several such runs through a heap. A run takes Append calls, then Rewind, then Next until
 * false, with one buffer and end_ serving both phases. The merge holds at most one pair of each
 * run and refills from the run whose pair it just gave out.
 */
#include "dedup/spill/position_run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "runtime/descriptor_io.h"

namespace zorvik::dedup {
// At least 16 pairs, however small bufferSize is, as a buffer of none would leave Append no slot
// to write to.
PositionRun::PositionRun(runtime::UniqueFd fd, std::size_t bufferSize)
    : file_(std::move(fd)),
      bufferSize_(std::max<std::size_t>(bufferSize / sizeof(PositionCount), 16)) {}

void PositionRun::Close() {
    file_.Close();
    std::vector<PositionCount>().swap(buffer_);
}

bool PositionRun::Flush() {
    const std::size_t size = end_ * sizeof(PositionCount);
    end_ = 0;
    return file_.Write(buffer_.data(), size);
}

bool PositionRun::Append(const PositionCount& pair) {
    if (Error() != 0) return false;
    if (buffer_.empty()) buffer_.resize(bufferSize_);
    if (end_ == buffer_.size() && !Flush()) return false;
    buffer_[end_++] = pair;
    return true;
}

bool PositionRun::Rewind() {
    // On a second Rewind end_ counts pairs read, not pairs waiting to be written, so nothing goes
    // to the file.
    if (!file_.Rewind(buffer_.data(), reading_ ? 0 : end_ * sizeof(PositionCount))) return false;
    reading_ = true;
    next_ = end_ = 0;
    std::vector<PositionCount>().swap(buffer_);
    return true;
}

bool PositionRun::Next(PositionCount& pair) {
    if (Error() != 0 || !file_.IsOpen()) return false;
    if (next_ == end_) {
        if (buffer_.empty()) buffer_.resize(bufferSize_);
        char* data = reinterpret_cast<char*>(buffer_.data());
        std::size_t have = 0;
        const std::size_t want = buffer_.size() * sizeof(PositionCount);
        for (std::size_t got = 1; have < want && got != 0; have += got) {
            if (const int error = runtime::ReadSome(file_.Fd(), data + have, want - have, got)) {
                return file_.Fail(error);
            }
        }
        // Short reads were joined above, so a remainder here means the file ends inside a pair.
        if (have % sizeof(PositionCount) != 0) return file_.Fail(EIO);
        next_ = 0;
        end_ = have / sizeof(PositionCount);
        if (end_ == 0) return false;
    }
    pair = buffer_[next_++];
    return true;
}

PositionMerge::PositionMerge(std::vector<PositionRun*> runs) : runs_(std::move(runs)) {}

bool PositionMerge::Push(PositionRun* run) {
    Head head{{}, run};
    if (run->Next(head.pair)) {
        heap_.push_back(head);
        std::push_heap(heap_.begin(), heap_.end(), Later);
        return true;
    }
    if (run->Error() != 0) {
        failed_ = run;
        return false;
    }
    // A run at its end just leaves the heap; true lets Next still deliver the pair it took.
    return true;
}

bool PositionMerge::Next(PositionCount& pair) {
    if (failed_ != nullptr) return false;
    if (!started_) {
        started_ = true;
        for (PositionRun* run : runs_) {
            if (!Push(run)) return false;
        }
    }
    if (heap_.empty()) return false;
    std::pop_heap(heap_.begin(), heap_.end(), Later);
    const Head top = heap_.back();
    heap_.pop_back();
    pair = top.pair;
    return Push(top.run);
}

}  // namespace zorvik::dedup
