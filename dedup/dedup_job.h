#pragma once

#include <string>

#include "dedup/counting_plan.h"
#include "dedup/deciding_plan.h"
#include "dedup/job_host.h"
#include "dedup/job_plan.h"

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

// The frame of every job from the save dialog to the end message: it reads the inputs through
// the plan's engine (a DecidingPlan or a CountingPlan) and writes the lines the plan keeps.
// GUI-free: the window and the command line drive it through a JobHost.
class DedupJob {
  public:
    DedupJob(JobPlan& plan, JobHost& host) : plan_(plan), host_(host) {}

    JobOutcome Run();

  private:
    JobPlan& plan_;
    JobHost& host_;
};

}  // namespace zorvik::dedup
