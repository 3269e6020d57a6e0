#pragma once

#include <string>

#include "dedup/job_host.h"
#include "dedup/work_tables.h"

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
    JobProgress counts;
};

// MergeJob and SubtractJob over the work tables: the frame of both jobs from the save dialog to
// the end message. GUI-free: the window and the command line drive it through a JobHost.
class DedupJob {
  public:
    DedupJob(WorkTables& tables, JobHost& host) : tables_(tables), host_(host) {}

    JobOutcome Run(JobKind kind);

  private:
    WorkTables& tables_;
    JobHost& host_;
};

}  // namespace zorvik::dedup
