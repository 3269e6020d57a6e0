#include "dedup/dedup_job.h"

#include <chrono>
#include <cstring>
#include <string_view>

#include "db/engine_text.h"
#include "runtime/text.h"
#include "runtime/text_file_reader.h"
#include "runtime/text_file_writer.h"

namespace zorvik::dedup {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// Lines between two looks at the clock: cheap enough to do per line would be wasteful.
constexpr std::uint64_t kLinesPerClockCheck = 1024;

std::string WithReason(std::string_view head, std::string_view path, int error) {
    std::string text(head);
    text.append(path);
    text.append("（");
    text.append(std::strerror(error));
    text.append("）");
    return text;
}

std::string EngineFailure(db::Database& database) {
    const std::string gbk = database.GetErrorMessage();
    const runtime::ByteBlock utf8 = db::ToEngineText(gbk);
    std::string text = "数据库操作失败：";
    if (utf8.size() > 1) {
        text.append(reinterpret_cast<const char*>(utf8.data()), utf8.size() - 1);
    } else {
        text.append("错误码 " + std::to_string(database.GetErrorCode()));
    }
    return text;
}

// One run of a job: the files, the counts and the way out.
class JobRun {
  public:
    JobRun(WorkTables& tables, JobHost& host) : tables_(tables), host_(host) {}

    JobOutcome Execute(JobKind kind, const std::string& outputPath);

  private:
    enum class Step { kInsertOnly, kKeepIfNew };

    // Reads one input file through `step`; false when the job must end (outcome_ says why).
    bool ReadInput(int field, const std::string& path, Step step);
    bool HandleLine(std::string_view line, Step step);
    void MaybeReport();
    JobProgress Progress() const;
    JobOutcome Fail(std::string message);
    JobOutcome Stop();

    WorkTables& tables_;
    JobHost& host_;
    runtime::TextFileReader input_;
    runtime::TextFileWriter output_;
    std::string outputPath_;
    std::uint64_t bytesOfClosedInputs_ = 0;
    std::uint64_t bytesTotal_ = 0;
    std::uint64_t linesRead_ = 0;
    std::uint64_t linesWritten_ = 0;
    Clock::time_point lastReport_ = Clock::now();
    bool stopped_ = false;
    std::string failure_;
};

JobProgress JobRun::Progress() const {
    JobProgress progress;
    progress.bytesRead = bytesOfClosedInputs_ + input_.BytesRead();
    progress.bytesTotal = bytesTotal_;
    progress.linesRead = linesRead_;
    progress.linesWritten = linesWritten_;
    return progress;
}

void JobRun::MaybeReport() {
    const Clock::time_point now = Clock::now();
    if (now - lastReport_ < kProgressInterval) return;
    lastReport_ = now;
    host_.ReportProgress(Progress());
}

bool JobRun::HandleLine(std::string_view line, Step step) {
    if (step == Step::kInsertOnly) {
        if (tables_.Insert(line)) return true;
        failure_ = EngineFailure(tables_.Database());
        return false;
    }
    switch (tables_.InsertIfNew(line)) {
        case WorkTables::Lookup::kFound:
            return true;
        case WorkTables::Lookup::kNew:
            if (output_.WriteLine(line)) {
                ++linesWritten_;
                return true;
            }
            failure_ = WithReason("无法写入输出文件：", outputPath_, output_.Error());
            return false;
        case WorkTables::Lookup::kError:
            break;
    }
    failure_ = EngineFailure(tables_.Database());
    return false;
}

bool JobRun::ReadInput(int field, const std::string& path, Step step) {
    const char* name = field == 1 ? "文件1" : "文件2";
    if (!input_.Open(path)) {
        failure_ = WithReason(std::string("无法打开") + name + "：", path, input_.Error());
        return false;
    }
    bytesTotal_ += input_.Size();
    std::string_view line;
    while (!input_.AtEnd()) {
        if (host_.StopRequested()) {
            stopped_ = true;
            return false;
        }
        if (!input_.ReadLine(line)) break;
        ++linesRead_;
        const std::string_view trimmed = runtime::TrimBlanks(line);
        if (!trimmed.empty() && !HandleLine(trimmed, step)) return false;
        if (linesRead_ % kLinesPerClockCheck == 0) MaybeReport();
    }
    if (input_.Error() != 0) {
        failure_ = WithReason(std::string("无法读取") + name + "：", path, input_.Error());
        return false;
    }
    bytesOfClosedInputs_ += input_.BytesRead();
    input_.Close();
    return true;
}

JobOutcome JobRun::Fail(std::string message) {
    output_.Discard();
    input_.Close();
    JobOutcome outcome;
    outcome.status = JobOutcome::Status::kFailed;
    outcome.message = std::move(message);
    outcome.counts = Progress();
    return outcome;
}

JobOutcome JobRun::Stop() {
    output_.Discard();
    JobOutcome outcome;
    outcome.status = JobOutcome::Status::kStopped;
    outcome.counts = Progress();
    input_.Close();
    return outcome;
}

JobOutcome JobRun::Execute(JobKind kind, const std::string& outputPath) {
    outputPath_ = outputPath;
    if (!output_.Begin(outputPath_)) {
        return Fail(WithReason("无法创建输出文件：", outputPath_, output_.Error()));
    }
    if (!tables_.Reset()) return Fail(EngineFailure(tables_.Database()));

    const bool merge = kind == JobKind::kMerge;
    bool ok = ReadInput(1, host_.ReadPathField(1), merge ? Step::kKeepIfNew : Step::kInsertOnly);
    // The merge job reads file 2 only when its field is set; the field is read once for that
    // test and again for the path.
    if (ok && (!merge || !host_.ReadPathField(2).empty())) {
        ok = ReadInput(2, host_.ReadPathField(2), Step::kKeepIfNew);
    }
    // Once the window asks the job to stop, nothing more is committed or shown.
    if (stopped_ || host_.StopRequested()) return Stop();
    if (!ok) return Fail(std::move(failure_));
    if (!output_.Commit()) {
        return Fail(WithReason("无法写入输出文件：", outputPath_, output_.Error()));
    }
    JobOutcome outcome;
    outcome.status = JobOutcome::Status::kDone;
    outcome.message = kDoneMessage;
    outcome.counts = Progress();
    return outcome;
}

}  // namespace

JobOutcome DedupJob::Run(JobKind kind) {
    const auto outputPath =
        host_.AskOutputPath(kind == JobKind::kMerge ? kMergeDefaultName : kSubtractDefaultName);
    if (!outputPath) return JobOutcome{};

    host_.SetJobButtonBusy(kind, true);
    JobOutcome outcome = JobRun(tables_, host_).Execute(kind, *outputPath);
    // A stopped job makes no further call on its host: the window is waiting for it to end.
    if (outcome.status == JobOutcome::Status::kStopped) return outcome;

    host_.ReportProgress(outcome.counts);
    host_.SetJobButtonBusy(kind, false);
    host_.ShowMessage(outcome.message);
    return outcome;
}

}  // namespace zorvik::dedup
