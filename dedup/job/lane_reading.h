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

#include "dedup/engine/stretch_spill.h"
#include "runtime/byte_tap.h"
#include "runtime/gbk_form_mender.h"
#include "runtime/text_encoding.h"
#include "runtime/text_file_handle.h"
#include "runtime/text_file_reader.h"

namespace zorvik::dedup {

// The reading of a lane: the stretch of a file input from a line start to its end, read on a
// thread of its own into a StretchSpill while the job reads the lines before it. Its lines must
// be those the job's own reading would find there, so the lane reads on in the encoding the
// job's reading had when the lane began, and gives up (Usable() false) at anything that could
// read otherwise or go wrong: a line in another encoding (the encoding was decided within the
// stretch), a NUL or Ctrl-Z, a failure to read or to spill, a stop. The job then reads the
// stretch itself, and meets whatever the lane met where it stands.
class LaneReading {
  public:
    // `from`: where the stretch begins; `encoding`: the job's reading's so far.
    LaneReading(std::unique_ptr<StretchSpill> lane, std::uint64_t from,
                runtime::TextEncoding encoding, std::size_t bufferBytes)
        : lane_(std::move(lane)), from_(from), encoding_(encoding), reader_(bufferBytes) {}
    LaneReading(const LaneReading&) = delete;
    LaneReading& operator=(const LaneReading&) = delete;
    // Stops the thread, if running, and waits for it.
    ~LaneReading();

    // Opens the stretch of the file `path` names, on a descriptor of its own, and reads it on
    // a thread of its own, every byte given to `tap`. False when it cannot: when `path` no
    // longer names `same` (the job's input), or no thread could be started.
    bool Start(const std::string& path, const runtime::TextFileHandle& same, runtime::ByteTap& tap);
    // Waits at most `wait` for the lane's end: whether it ended.
    bool WaitFor(std::chrono::milliseconds wait);
    void Stop() noexcept { stop_.store(true, std::memory_order_relaxed); }

    std::uint64_t From() const noexcept { return from_; }
    runtime::TextEncoding Encoding() const noexcept { return encoding_; }
    // While the lane runs, and after: how far it read.
    std::uint64_t BytesRead() const noexcept { return bytesRead_.load(std::memory_order_relaxed); }
    std::uint64_t LinesRead() const noexcept { return linesRead_.load(std::memory_order_relaxed); }
    // After its end (WaitFor true): whether it read its stretch whole, and so what.
    bool Usable() const noexcept { return usable_; }
    StretchSpill& Lane() noexcept { return *lane_; }

  private:
    void Run();
    bool ReadAll();

    std::unique_ptr<StretchSpill> lane_;
    std::uint64_t from_;
    runtime::TextEncoding encoding_;
    runtime::GbkFormMender mender_;
    runtime::TextFileHandle file_;
    runtime::TextFileReader reader_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> bytesRead_{0};
    std::atomic<std::uint64_t> linesRead_{0};
    bool usable_ = false;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace zorvik::dedup
