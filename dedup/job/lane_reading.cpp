/*
 * Reads a file from a given offset to its end on a second thread and passes the trimmed, non-blank
 * lines to a spill. Start checks the file and sets the reader up before the thread exists; from
 * then on the thread alone uses the reader. Counts and the stop request cross between the threads
 * as relaxed atomics, while usable_ is published together with done_ under the mutex, so it holds
 * only once WaitFor has returned true.
 */
#include "dedup/job/lane_reading.h"

#include <fcntl.h>

#include <sys/stat.h>

#include <string_view>
#include <system_error>

#include "dedup/job/line_form.h"

namespace zorvik::dedup {

LaneReading::~LaneReading() {
    Stop();
    // Destroying a std::thread that is still joinable ends the process. After a failed Start, or a
    // WaitFor that joined, there is nothing left to join.
    if (thread_.joinable()) thread_.join();
}

bool LaneReading::Start(const std::string& path, const runtime::TextFileHandle& same,
                        runtime::ByteTap& tap) {
    if (!file_.Open(path, O_RDONLY)) return false;
    // The path may name another file by now: the lane reads the job's or none.
    struct stat mine {};
    struct stat its {};
    if (::fstat(same.Fd(), &mine) != 0 || ::fstat(file_.Fd(), &its) != 0 ||
        mine.st_dev != its.st_dev || mine.st_ino != its.st_ino || !reader_.Read(file_, from_)) {
        file_.Close();
        return false;
    }
    reader_.ContinueIn(encoding_);
    reader_.Tap(&tap);
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool LaneReading::WaitFor(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (!ended_.wait_for(lock, wait, [this] { return done_; })) return false;
    lock.unlock();
    if (thread_.joinable()) thread_.join();
    return true;
}

void LaneReading::Run() {
    const bool usable = ReadAll();
    bytesRead_.store(reader_.BytesRead(), std::memory_order_relaxed);
    reader_.Close();
    file_.Close();
    std::lock_guard lock(mutex_);
    usable_ = usable;
    done_ = true;
    ended_.notify_one();
}

bool LaneReading::ReadAll() {
    // How often the counts are handed over: the job shows them, now and then.
    constexpr std::uint64_t kLinesPerCount = 4096;
    std::string_view line;
    std::uint64_t lines = 0;
    while (!reader_.AtEnd()) {
        if (!reader_.ReadLine(line)) break;
        // Tested before Take, so the line that shows another encoding never reaches the spill.
        if (reader_.Encoding() != encoding_) return false;
        if (++lines % kLinesPerCount == 0) {
            if (stop_.load(std::memory_order_relaxed)) return false;
            linesRead_.store(lines, std::memory_order_relaxed);
            bytesRead_.store(reader_.BytesRead(), std::memory_order_relaxed);
        }
        const bool ascii = reader_.LineIsAscii();
        std::string_view trimmed = LineForm::Trim(encoding_, line, ascii);
        // A lane reads only lines compared as they are read: GBK as GBK.
        if (encoding_ == runtime::TextEncoding::kGbk && !ascii && reader_.MayHoldOldGbkCodes()) {
            trimmed = mender_.Mend(trimmed);
        }
        if (!trimmed.empty() && !lane_->Take(trimmed)) return false;
    }
    linesRead_.store(lines, std::memory_order_relaxed);
    return !reader_.TextEnded() && !reader_.Error().Failed() && !reader_.TapFailed() &&
           !stop_.load(std::memory_order_relaxed);
}

}  // namespace zorvik::dedup
