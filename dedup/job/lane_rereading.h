#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "dedup/job/job_input.h"
#include "dedup/job/job_plan.h"
#include "runtime/byte_checksum.h"
#include "runtime/file_error.h"
#include "runtime/gbk_form_mender.h"
#include "runtime/text_file_handle.h"
#include "runtime/text_file_reader.h"
#include "runtime/text_file_writer.h"
#include "runtime/unique_fd.h"

namespace zorvik::dedup {

// The second reading of a lane's stretch (JobInput::StretchAfterAgain) on a thread of its own,
// while the job reads the lines before it again: the lines the plan keeps (KeptAt, asked by
// position) are written, prepared as the job would prepare them (LineForm::PreparesTrimmed),
// into an unnamed file of the scratch folder in the output's encoding and line ending. After
// the job's own part, the output takes that file's bytes as they are (JobOutput::Append), so it
// holds the very bytes one reader would have written. The stretch's bytes are summed again,
// for the job to compare with the lane's sum (JobInput::EndStretch).
class LaneRereading {
  public:
    // `plan` outlives the reading.
    LaneRereading(const JobPlan& plan, const JobInput::LaneStretch& stretch,
                  std::size_t bufferBytes)
        : plan_(plan), stretch_(stretch), reader_(bufferBytes), writer_(bufferBytes) {}
    LaneRereading(const LaneRereading&) = delete;
    LaneRereading& operator=(const LaneRereading&) = delete;
    // Stops the thread, if running, and waits for it.
    ~LaneRereading();

    // Reads the stretch of `file` on a descriptor of its own, writing into `scratchFolder`
    // as `output` (its encoding, whether lines end in CR LF) says. False when it cannot start:
    // then the job reads the stretch itself.
    bool Start(const runtime::TextFileHandle& file, const std::string& scratchFolder,
               runtime::TextEncoding encoding, bool crlf);
    // Waits at most `wait` for the reading's end: whether it ended.
    bool WaitFor(std::chrono::milliseconds wait);
    void Stop() noexcept { stop_.store(true, std::memory_order_relaxed); }

    // While it runs, and after: how far it read, and how many lines it wrote.
    std::uint64_t BytesRead() const noexcept { return bytesRead_.load(std::memory_order_relaxed); }
    std::uint64_t LinesWritten() const noexcept {
        return linesWritten_.load(std::memory_order_relaxed);
    }

    // After its end (WaitFor true): one past the last position read, the sum of the bytes
    // read, a failure to read (see JobInput::EndStretch), and whether it was stopped.
    std::uint64_t EndPosition() const noexcept { return position_; }
    runtime::ByteChecksum::Sum Sum() const { return sum_.Result(); }
    const runtime::FileError& ReadFailure() const noexcept { return readFailure_; }
    bool Stopped() const noexcept { return stopped_; }
    // The lines written: the file, how many bytes, or the failure to write them.
    int Fd() const noexcept { return fd_.Get(); }
    std::uint64_t BytesWritten() const noexcept { return bytesWritten_; }
    const runtime::FileError& WriteFailure() const noexcept { return writeFailure_; }
    const std::string& ScratchFolder() const noexcept { return scratchFolder_; }

  private:
    void Run();
    // Whether it read every line of the stretch.
    bool ReadAll();

    const JobPlan& plan_;
    JobInput::LaneStretch stretch_;
    std::string scratchFolder_;
    runtime::TextFileHandle file_;
    runtime::TextFileReader reader_;
    runtime::ByteChecksum sum_;
    runtime::GbkFormMender mender_;
    runtime::UniqueFd fd_;
    runtime::TextFileWriter writer_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> bytesRead_{0};
    std::atomic<std::uint64_t> linesWritten_{0};
    // Set by the thread before its end, read after it.
    std::uint64_t position_ = 0;
    std::uint64_t bytesWritten_ = 0;
    runtime::FileError readFailure_;
    runtime::FileError writeFailure_;
    bool stopped_ = false;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace zorvik::dedup
