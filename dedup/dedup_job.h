#pragma once

#include <string>

#include "dedup/job_host.h"
#include "dedup/line_engine.h"
#include "dedup/tally_engine.h"

namespace zorvik::dedup {

inline constexpr const char* kMergeDefaultName = "去重复后的数据.txt";
inline constexpr const char* kSubtractDefaultName = "文件2去重复后的数据.txt";
inline constexpr const char* kCountDefaultName = "各行计数.txt";
inline constexpr const char* kRepeatedDefaultName = "重复的行.txt";
inline constexpr const char* kUniqueDefaultName = "只出现一次的行.txt";
inline constexpr const char* kCommonDefaultName = "文件2与文件1共有的行.txt";
inline constexpr const char* kDoneMessage = "去重复完毕！";
inline constexpr const char* kBusyCaption = "正在去重复中。。。";
inline constexpr const char* kIdleCaption = "去重复并保存";

struct JobOutcome {
    enum class Status {
        kCancelled,  // the save dialog was cancelled: nothing touched
        kDone,       // output written; the end message was shown
        kFailed,     // stopped with a message naming the problem; no output left behind
        kStopped,    // StopRequested(): stopped at a line; no output left behind
    };
    Status status = Status::kCancelled;
    std::string message;  // the text shown to the user (UTF-8); empty when none
    // Lines read; lines written is 0 unless the output was committed.
    JobProgress counts;
    // The output was a stream (standard output, a device, FIFO or socket): lines written before
    // a failure or a stop have gone out already.
    bool streamed = false;
};

// The frame of every job from the save dialog to the end message, over an engine that tells
// which lines are new. The window's two jobs, MergeJob and SubtractJob, are Run(JobKind::kMerge)
// and Run(JobKind::kSubtract). GUI-free: the window and the command line drive it through a
// JobHost. The counting jobs (count, repeated, unique, common) run in the same frame over a
// TallyEngine; they always read their inputs twice.
class DedupJob {
  public:
    static constexpr std::uint64_t kDefaultAtLeast = 2;

    DedupJob(LineEngine& engine, JobHost& host) : lines_(&engine), host_(host) {}
    DedupJob(TallyEngine& engine, JobHost& host) : tally_(&engine), host_(host) {}

    // `atLeast`: how often a line of the repeated job occurs at least (from 1).
    JobOutcome Run(JobKind kind, std::uint64_t atLeast = kDefaultAtLeast);

  private:
    LineEngine* lines_ = nullptr;
    TallyEngine* tally_ = nullptr;
    JobHost& host_;
};

}  // namespace zorvik::dedup
