#pragma once

#include <string>

#include "dedup/job_host.h"
#include "dedup/line_engine.h"

namespace zorvik::dedup {

inline constexpr const char* kMergeDefaultName = "去重复后的数据.txt";
inline constexpr const char* kSubtractDefaultName = "文件2去重复后的数据.txt";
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
};

// MergeJob and SubtractJob: the frame of both jobs from the save dialog to the end message,
// over an engine that tells which lines are new. GUI-free: the window and the command line
// drive it through a JobHost.
class DedupJob {
  public:
    DedupJob(LineEngine& engine, JobHost& host) : engine_(engine), host_(host) {}

    JobOutcome Run(JobKind kind);

  private:
    LineEngine& engine_;
    JobHost& host_;
};

}  // namespace zorvik::dedup
