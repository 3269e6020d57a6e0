#include "dedup/dedup_job.h"

#include <sys/stat.h>

#include <chrono>
#include <string_view>
#include <vector>

#include "runtime/error_text.h"
#include "runtime/text.h"
#include "runtime/text_file_reader.h"
#include "runtime/text_file_writer.h"

namespace zorvik::dedup {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// Lines between two looks at the clock: a look per line would cost more than the line.
constexpr std::uint64_t kLinesPerClockCheck = 1024;

// "head“path”（reason）": the quotes show a path of blanks, or an empty one, for what it is.
std::string WithReason(std::string_view head, std::string_view path, int error) {
    std::string text(head);
    text.append("“");
    text.append(path);
    text.append("”（");
    text.append(runtime::ErrorText(error));
    text.append("）");
    return text;
}

std::string FileName(int field) {
    return "文件" + std::to_string(field);
}

// The size of what `path` names, for the progress total; 0 when it cannot be read.
std::uint64_t SizeOf(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

// One run of a job: the files, the counts and the way out.
class JobRun {
  public:
    JobRun(LineEngine& engine, JobHost& host) : engine_(engine), host_(host) {}

    JobOutcome Execute(JobKind kind, const std::string& outputPath);

  private:
    enum class Step { kRemember, kKeepIfNew };

    // One input file as the first reading found it.
    struct Input {
        int field;
        std::string path;
        Step step;
        std::uint64_t firstOrdinal;  // of its first line handed to the engine
        std::uint64_t endOrdinal;    // one past its last
    };

    bool OpenInput(const Input& input);
    // First reading: every line to the engine. False when the job must end (failure_ says why,
    // or stopped_ is set).
    bool ReadInput(Input& input);
    // Second reading, when the engine put verdicts off: writes the lines it kept.
    bool RereadInput(const Input& input, std::uint64_t firstLater);
    bool HandleLine(std::string_view line, Step step);
    bool Write(std::string_view line);
    // Closes the input; `counted`: its bytes count towards the progress (first reading only).
    bool EndOfInput(const Input& input, bool counted);
    bool StopNow();
    void MaybeReport();
    JobProgress Progress() const;
    JobOutcome Fail(std::string message);
    JobOutcome Stop();

    LineEngine& engine_;
    JobHost& host_;
    runtime::TextFileReader reader_;
    runtime::TextFileWriter output_;
    std::string outputPath_;
    std::vector<Input> inputs_;
    std::vector<std::uint64_t> sizes_;  // of each field's file, as known so far
    std::uint64_t bytesOfClosedInputs_ = 0;
    std::uint64_t linesRead_ = 0;
    std::uint64_t linesWritten_ = 0;
    std::uint64_t ordinal_ = 0;
    Clock::time_point lastReport_ = Clock::now();
    bool stopped_ = false;
    bool rereading_ = false;
    std::string failure_;
};

JobProgress JobRun::Progress() const {
    JobProgress progress;
    progress.bytesRead =
        rereading_ ? bytesOfClosedInputs_ : bytesOfClosedInputs_ + reader_.BytesRead();
    for (std::uint64_t size : sizes_) progress.bytesTotal += size;
    if (progress.bytesRead > progress.bytesTotal) progress.bytesTotal = progress.bytesRead;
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

bool JobRun::StopNow() {
    if (!host_.StopRequested()) return false;
    stopped_ = true;
    return true;
}

bool JobRun::Write(std::string_view line) {
    if (output_.WriteLine(line)) {
        ++linesWritten_;
        return true;
    }
    failure_ = WithReason("无法写入输出文件：", outputPath_, output_.Error());
    return false;
}

bool JobRun::HandleLine(std::string_view line, Step step) {
    ++ordinal_;
    if (step == Step::kRemember) {
        if (engine_.Remember(line)) return true;
    } else {
        switch (engine_.KeepIfNew(line)) {
            case LineEngine::Verdict::kFound:
            case LineEngine::Verdict::kLater:
                return true;
            case LineEngine::Verdict::kNew:
                return Write(line);
            case LineEngine::Verdict::kError:
                break;
        }
    }
    failure_ = engine_.FailureText();
    return false;
}

bool JobRun::OpenInput(const Input& input) {
    if (reader_.Open(input.path)) return true;
    failure_ = WithReason("无法打开" + FileName(input.field) + "：", input.path, reader_.Error());
    return false;
}

bool JobRun::EndOfInput(const Input& input, bool counted) {
    if (reader_.Error() != 0) {
        failure_ =
            WithReason("无法读取" + FileName(input.field) + "：", input.path, reader_.Error());
        return false;
    }
    if (counted) bytesOfClosedInputs_ += reader_.BytesRead();
    reader_.Close();
    return true;
}

bool JobRun::ReadInput(Input& input) {
    if (!OpenInput(input)) return false;
    sizes_[input.field - 1] = reader_.Size();
    input.firstOrdinal = ordinal_;
    std::string_view line;
    while (!reader_.AtEnd()) {
        if (StopNow()) return false;
        if (!reader_.ReadLine(line)) break;
        ++linesRead_;
        const std::string_view trimmed = runtime::TrimBlanks(line);
        if (!trimmed.empty() && !HandleLine(trimmed, input.step)) return false;
        if (linesRead_ % kLinesPerClockCheck == 0) MaybeReport();
    }
    input.endOrdinal = ordinal_;
    return EndOfInput(input, true);
}

bool JobRun::RereadInput(const Input& input, std::uint64_t firstLater) {
    if (!OpenInput(input)) return false;
    std::uint64_t ordinal = input.firstOrdinal;
    std::string_view line;
    std::uint64_t lines = 0;
    while (!reader_.AtEnd() && ordinal < input.endOrdinal) {
        if (StopNow()) return false;
        if (!reader_.ReadLine(line)) break;
        const std::string_view trimmed = runtime::TrimBlanks(line);
        if (trimmed.empty()) continue;
        if (ordinal >= firstLater && input.step == Step::kKeepIfNew && engine_.IsKept(ordinal) &&
            !Write(trimmed)) {
            return false;
        }
        ++ordinal;
        if (++lines % kLinesPerClockCheck == 0) MaybeReport();
    }
    if (reader_.Error() == 0 && ordinal != input.endOrdinal) {
        failure_ = FileName(input.field) + "在去重复时被改动：“" + input.path + "”";
        return false;
    }
    return EndOfInput(input, false);
}

JobOutcome JobRun::Fail(std::string message) {
    output_.Discard();
    reader_.Close();
    JobOutcome outcome;
    outcome.status = JobOutcome::Status::kFailed;
    outcome.message = std::move(message);
    outcome.counts = Progress();
    outcome.counts.linesWritten = 0;
    return outcome;
}

JobOutcome JobRun::Stop() {
    output_.Discard();
    reader_.Close();
    JobOutcome outcome;
    outcome.status = JobOutcome::Status::kStopped;
    outcome.counts = Progress();
    outcome.counts.linesWritten = 0;
    return outcome;
}

JobOutcome JobRun::Execute(JobKind kind, const std::string& outputPath) {
    outputPath_ = outputPath;
    const int fields = host_.InputCount();
    sizes_.resize(static_cast<std::size_t>(fields));
    if (!output_.Begin(outputPath_)) {
        return Fail(WithReason("无法创建输出文件：", outputPath_, output_.Error()));
    }
    // The progress total counts every input from the start, so the bar never moves back.
    for (int field = 1; field <= fields; ++field) {
        sizes_[field - 1] = SizeOf(host_.ReadPathField(field));
    }
    if (!engine_.Reset()) return Fail(engine_.FailureText());

    const bool merge = kind == JobKind::kMerge;
    bool ok = true;
    for (int field = 1; ok && field <= fields; ++field) {
        // The merge job reads a file after the first only when its field is set; the field
        // is read once for that test and again for the path.
        if (merge && field > 1 && host_.ReadPathField(field).empty()) continue;
        const Step step = merge || field > 1 ? Step::kKeepIfNew : Step::kRemember;
        inputs_.push_back(Input{field, host_.ReadPathField(field), step, 0, 0});
        ok = ReadInput(inputs_.back());
    }

    const std::uint64_t firstLater = engine_.FirstLater();
    if (ok && firstLater != LineEngine::kNoOrdinal) {
        ok = engine_.Settle();
        if (!ok) failure_ = engine_.FailureText();
        rereading_ = true;
        for (const Input& input : inputs_) {
            if (!ok) break;
            if (input.endOrdinal > firstLater) ok = RereadInput(input, firstLater);
        }
    }

    // Once the host asks the job to stop, nothing more is committed or shown.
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
    JobOutcome outcome = JobRun(engine_, host_).Execute(kind, *outputPath);
    // A stopped job makes no further call on its host: the window is waiting for it to end.
    if (outcome.status == JobOutcome::Status::kStopped) return outcome;

    host_.ReportProgress(outcome.counts);
    host_.SetJobButtonBusy(kind, false);
    host_.ShowMessage(outcome.message);
    return outcome;
}

}  // namespace zorvik::dedup
