#pragma once

#include <cstdint>
#include <string>

#include "dedup/job/job_host.h"
#include "dedup/job/job_outcome.h"
#include "dedup/key/line_comparison.h"
#include "runtime/status.h"

namespace zorvik::dedup {

// The words users read of a job (UTF-8): its names, its end and its failures. The layers below
// carry values, and the window and the command line make their words of them with these; the
// words of their own controls and options each keeps itself.

// The proposed output names of the six jobs.
inline constexpr const char* kMergeDefaultName = "去重复后的数据.txt";
inline constexpr const char* kSubtractDefaultName = "文件2去重复后的数据.txt";
inline constexpr const char* kCountDefaultName = "各行计数.txt";
inline constexpr const char* kRepeatedDefaultName = "重复的行.txt";
inline constexpr const char* kUniqueDefaultName = "只出现一次的行.txt";
inline constexpr const char* kCommonDefaultName = "文件2与文件1共有的行.txt";
inline constexpr const char* kDoneMessage = "去重复完毕！";
inline constexpr const char* kStoppedMessage = "已中止。";
// The start button's caption while a job runs, and otherwise.
inline constexpr const char* kBusyCaption = "正在去重复中。。。";
inline constexpr const char* kIdleCaption = "去重复并保存";
// The work database could not be opened (kOpenFailed), or its tables not made, or another
// copy holds it (both told as one).
inline constexpr const char* kOpenFailedMessage = "数据库链接失败";
inline constexpr const char* kWorkTablesFailedMessage = "抱歉！主数据库连接失败！";

const char* DefaultOutputName(JobKind kind);
// The words for a failure, in the form head“path”（reason）: the quotes show a path of blanks,
// or an empty one, for what it is. Empty for success, and for kOutputClosed (nobody is left to
// read more).
std::string StatusMessage(const runtime::Status& status);
// The same without its head: “path”（reason）, for a message whose head is said elsewhere.
std::string StatusWhere(const runtime::Status& status);
// The words for a job's end: kDoneMessage (a warning when inputs were mostly left unread, see
// EndIsWarning), the failure's StatusMessage, kStoppedMessage; empty for a cancelled job.
std::string EndMessage(const JobOutcome& outcome);
// Whether a job that succeeded left inputs mostly unread: its end is told as a warning, even to
// a quiet command line.
bool EndIsWarning(const JobOutcome& outcome);
// Input `field` at `path` ("-": standard input), for a sentence: 文件2“/a/b.txt”.
std::string InputNamed(int field, const std::string& path);
// The notice that a NUL or Ctrl-Z ended the text of input `field` after line `line`, with
// `bytes` bytes unread behind it.
std::string TextEndNotice(int field, std::uint64_t line, std::uint64_t bytes);
// The end of a batch of files one by one: how many were done, failed, and not run (after a stop).
std::string BatchEndMessage(int done, int failed, int notRun);
// One file of a batch that did not succeed: “input”：its end's words.
std::string BatchFileMessage(const std::string& input, const JobOutcome& outcome);
// What a job read and wrote, "文件1：UTF-8　文件2：GBK　输出：UTF-8"; empty before it began.
std::string EncodingsMessage(const JobProgress& progress);

// Why a comparison cannot be used ("正则表达式无效：…"); empty when it can. The window and the
// command line ask before a job starts.
std::string ComparisonProblem(const LineComparison& comparison);
// The comparison in force, for the line below the form: "按第 2 列比较，忽略大小写".
std::string ComparisonSummary(const LineComparison& comparison);
// "3 行没有所选的列，按整行比较"; empty when every line had its key.
std::string KeylessMessage(const JobProgress& progress, const LineComparison& comparison);

}  // namespace zorvik::dedup
