#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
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
// position), and where they are asked for the lines it does not, are written, prepared as the
// job would prepare them (LineForm::PreparesTrimmed), into unnamed files of the scratch folder in
// the outputs' encoding and line ending. After the job's own part, each output takes its file's
// bytes as they are (JobOutput::Append), so it holds the very bytes one reader would have
// written. The stretch's bytes are summed again, for the job to compare with the lane's sum
// (JobInput::EndStretch).
class LaneRereading {
  public:
    // The lines of one output, written on the thread; read after its end, but for Lines.
    class Written {
      public:
        explicit Written(std::size_t bufferBytes) : writer_(bufferBytes) {}
        // While the thread runs, and after: how many lines it wrote.
        std::uint64_t Lines() const noexcept { return lines_.load(std::memory_order_relaxed); }
        // The file, and how many bytes it holds.
        int Fd() const noexcept { return fd_.Get(); }
        std::uint64_t Bytes() const noexcept { return bytes_; }
        const runtime::FileError& Failure() const noexcept { return failure_; }

      private:
        friend class LaneRereading;
        // An unnamed file in `folder`, written as `encoding` and `crlf` say.
        bool Open(const std::string& folder, runtime::TextEncoding encoding, bool crlf);
        // The lines written: false on failure.
        bool End();

        runtime::UniqueFd fd_;
        runtime::TextFileWriter writer_;
        std::atomic<std::uint64_t> lines_{0};
        std::uint64_t bytes_ = 0;
        runtime::FileError failure_;
    };

    // `plan` outlives the reading.
    LaneRereading(const JobPlan& plan, const JobInput::LaneStretch& stretch,
                  std::size_t bufferBytes)
        : plan_(plan),
          stretch_(stretch),
          bufferBytes_(bufferBytes),
          reader_(bufferBytes),
          kept_(bufferBytes) {}
    LaneRereading(const LaneRereading&) = delete;
    LaneRereading& operator=(const LaneRereading&) = delete;
    // Stops the thread, if running, and waits for it.
    ~LaneRereading();

    // Reads the stretch of `file` on a descriptor of its own, writing into `scratchFolder` in
    // `encoding`, lines ending in CR LF or (`crlf` false) LF; `removing`: the lines not kept
    // too. False when it cannot start: then the job reads the stretch itself.
    bool Start(const runtime::TextFileHandle& file, const std::string& scratchFolder,
               runtime::TextEncoding encoding, bool crlf, bool removing);
    // Waits at most `wait` for the reading's end: whether it ended.
    bool WaitFor(std::chrono::milliseconds wait);
    void Stop() noexcept { stop_.store(true, std::memory_order_relaxed); }

    // While it runs, and after: how far it read.
    std::uint64_t BytesRead() const noexcept { return bytesRead_.load(std::memory_order_relaxed); }
    // The lines kept, and those not (where they are written; else none).
    const Written& Kept() const noexcept { return kept_; }
    const Written& Removed() const noexcept { return removed_ ? *removed_ : kept_; }
    std::uint64_t LinesRemoved() const noexcept { return removed_ ? removed_->Lines() : 0; }

    // After its end (WaitFor true): one past the last position read, the sum of the bytes
    // read, a failure to read (see JobInput::EndStretch).
    std::uint64_t EndPosition() const noexcept { return position_; }
    runtime::ByteChecksum::Sum Sum() const { return sum_.Result(); }
    const runtime::FileError& ReadFailure() const noexcept { return readFailure_; }
    const std::string& ScratchFolder() const noexcept { return scratchFolder_; }

  private:
    void Run();
    // Whether it read every line of the stretch.
    bool ReadAll();

    const JobPlan& plan_;
    JobInput::LaneStretch stretch_;
    std::size_t bufferBytes_;
    std::string scratchFolder_;
    runtime::TextFileHandle file_;
    runtime::TextFileReader reader_;
    runtime::ByteChecksum sum_;
    runtime::GbkFormMender mender_;
    Written kept_;
    std::unique_ptr<Written> removed_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> bytesRead_{0};
    // Set by the thread before its end, read after it.
    std::uint64_t position_ = 0;
    runtime::FileError readFailure_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace zorvik::dedup
