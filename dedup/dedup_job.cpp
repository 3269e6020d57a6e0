#include "dedup/dedup_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string_view>
#include <vector>

#include "runtime/error_text.h"
#include "runtime/text.h"
#include "runtime/text_converter.h"
#include "runtime/text_encoding.h"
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

// What is left of standard input when it is a regular file (`< FILE`), for the progress total.
std::uint64_t SizeOfStandardInput() {
    struct stat info {};
    if (::fstat(STDIN_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    return at >= 0 && at <= info.st_size ? static_cast<std::uint64_t>(info.st_size - at) : 0;
}

// One run of a job: the files, the counts and the way out.
class JobRun {
  public:
    JobRun(LineEngine& engine, JobHost& host) : engine_(engine), host_(host) {}
    ~JobRun() {
        if (inputCopy_ >= 0) ::close(inputCopy_);
    }
    JobRun(const JobRun&) = delete;
    JobRun& operator=(const JobRun&) = delete;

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
        runtime::TextEncoding encoding = runtime::TextEncoding::kAscii;
        std::uint64_t lineNumber = 0;  // of the line being read, from 1
    };

    bool IsStandardStream(const std::string& path) const {
        return path == "-" && host_.StandardStreams();
    }
    // `again`: for the second reading.
    bool OpenInput(const Input& input, bool again);
    bool OpenStandardInput(const Input& input, bool again);
    // First reading: every line to the engine. False when the job must end (failure_ says why,
    // or stopped_ is set).
    bool ReadInput(Input& input);
    // Second reading, when the engine put verdicts off: writes the lines it kept.
    bool RereadInput(Input& input, std::uint64_t firstLater);
    // After the input's opening: its encoding as far as known, the output's when it decides.
    bool StartInput(Input& input);
    // The input turned out to be `encoding`: decides the output's encoding when it is the
    // first to know, and how the input's lines are converted.
    bool LearnEncoding(Input& input, runtime::TextEncoding encoding);
    // The line as the engines compare it and the output gets it: trimmed by its encoding's
    // rules and converted to the compared form; empty for a blank line. False when it cannot
    // be converted (failure_ says which line).
    bool PrepareLine(Input& input, std::string_view line, std::string_view& prepared);
    std::string Encodings() const;
    bool HandleLine(std::string_view line, Step step);
    bool Write(std::string_view line);
    std::string WriteFailure() const;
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
    bool toStream_ = false;
    int inputCopy_ = -1;  // the copy of standard input, unnamed; -1 when none was kept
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
    // kAscii until decided: while every line so far is ASCII, GBK and UTF-8 write it alike.
    runtime::TextEncoding outputEncoding_ = runtime::TextEncoding::kAscii;
    // The form the engines see: the output's, or UTF-8 for a UTF-16 output.
    runtime::TextEncoding comparedForm_ = runtime::TextEncoding::kAscii;
    bool fileOneMark_ = false;
    bool convert_ = false;  // the current input's lines go through converter_
    runtime::TextConverter converter_;
};

std::string JobRun::Encodings() const {
    std::string text;
    for (const Input& input : inputs_) {
        text += FileName(input.field) + "：";
        text += runtime::EncodingName(input.encoding);
        text += "　";
    }
    text += "输出：";
    text += runtime::EncodingName(outputEncoding_);
    return text;
}

bool JobRun::StartInput(Input& input) {
    input.encoding = runtime::TextEncoding::kAscii;
    input.lineNumber = 0;
    convert_ = false;
    // The first look at the file finds its mark, or takes the encoding forced on it.
    reader_.AtEnd();
    if (!rereading_ && &input == &inputs_.front()) {
        fileOneMark_ = reader_.HasByteOrderMark();
        if (outputEncoding_ != runtime::TextEncoding::kAscii) {
            output_.SetEncoding(
                outputEncoding_,
                runtime::IsUtf16(outputEncoding_) ||
                    (outputEncoding_ == runtime::TextEncoding::kUtf8 && fileOneMark_));
        }
    }
    if (reader_.Encoding() == runtime::TextEncoding::kAscii) return true;
    return LearnEncoding(input, reader_.Encoding());
}

bool JobRun::LearnEncoding(Input& input, runtime::TextEncoding encoding) {
    using runtime::TextEncoding;
    input.encoding = encoding;
    if (outputEncoding_ == TextEncoding::kAscii) {
        // Lines already written are ASCII, which GBK and UTF-8 write alike but UTF-16 does not:
        // a UTF-16 input after an ASCII file 1 gives UTF-8.
        const bool first = &input == &inputs_.front();
        outputEncoding_ = runtime::IsUtf16(encoding) && !first ? TextEncoding::kUtf8 : encoding;
        const bool mark = first && (runtime::IsUtf16(encoding) || fileOneMark_);
        output_.SetEncoding(outputEncoding_, mark);
    }
    comparedForm_ = runtime::IsUtf16(outputEncoding_) ? TextEncoding::kUtf8 : outputEncoding_;
    // Ill-formed UTF-8 cannot be written as UTF-16: a UTF-8 line is checked then.
    convert_ = runtime::IsUtf16(encoding) || encoding != comparedForm_ ||
               (encoding == TextEncoding::kUtf8 && runtime::IsUtf16(outputEncoding_));
    if (convert_ && !converter_.Open(encoding, comparedForm_)) {
        failure_ = "无法把" + FileName(input.field) + "从 " +
                   std::string(runtime::EncodingName(encoding)) + " 转换为 " +
                   std::string(runtime::EncodingName(outputEncoding_)) + "（缺少转换器）";
        return false;
    }
    return true;
}

bool JobRun::PrepareLine(Input& input, std::string_view line, std::string_view& prepared) {
    ++input.lineNumber;
    const runtime::TextEncoding encoding = reader_.Encoding();
    if (encoding != input.encoding && !LearnEncoding(input, encoding)) return false;
    prepared = encoding == runtime::TextEncoding::kGbk || encoding == runtime::TextEncoding::kAscii
                   ? runtime::TrimBlanks(line)
                   : runtime::TrimBlanks(line, encoding);
    if (!convert_ || prepared.empty() || converter_.Convert(prepared, prepared)) return true;
    failure_ = FileName(input.field) + "第 " + std::to_string(input.lineNumber) + " 行含有无效的 " +
               std::string(runtime::EncodingName(encoding)) + " 字节";
    if (encoding != outputEncoding_) {
        failure_ += "，无法转换为 ";
        failure_ += runtime::EncodingName(outputEncoding_);
    }
    failure_ += "：“" + input.path + "”";
    return false;
}

JobProgress JobRun::Progress() const {
    JobProgress progress;
    progress.bytesRead =
        rereading_ ? bytesOfClosedInputs_ : bytesOfClosedInputs_ + reader_.BytesRead();
    for (std::uint64_t size : sizes_) progress.bytesTotal += size;
    if (progress.bytesRead > progress.bytesTotal) progress.bytesTotal = progress.bytesRead;
    progress.linesRead = linesRead_;
    progress.linesWritten = linesWritten_;
    progress.encodings = Encodings();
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
    failure_ = WriteFailure();
    return false;
}

std::string JobRun::WriteFailure() const {
    // A reader of standard output that went away wants no more: the job ends without a word.
    if (toStream_ && output_.Error() == EPIPE) return {};
    return WithReason("无法写入输出文件：", outputPath_, output_.Error());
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

bool JobRun::OpenInput(const Input& input, bool again) {
    if (IsStandardStream(input.path)) return OpenStandardInput(input, again);
    if (reader_.Open(input.path)) return true;
    failure_ = WithReason("无法打开" + FileName(input.field) + "：", input.path, reader_.Error());
    return false;
}

// Standard input can be read only once: for an engine that may put verdicts off, a copy is
// kept in the host's private folder as it is read, and the second reading reads the copy.
bool JobRun::OpenStandardInput(const Input& input, bool again) {
    const std::string folder = host_.ScratchFolder();
    if (again) {
        if (inputCopy_ >= 0 && ::lseek(inputCopy_, 0, SEEK_SET) == 0 &&
            reader_.OpenDescriptor(inputCopy_)) {
            return true;
        }
        failure_ = WithReason("无法再次读取标准输入：", folder, inputCopy_ < 0 ? ENOENT : errno);
        return false;
    }
    if (!reader_.OpenDescriptor(STDIN_FILENO)) {
        failure_ =
            WithReason("无法打开" + FileName(input.field) + "：", input.path, reader_.Error());
        return false;
    }
    if (!engine_.MayPutOff()) return true;
    if (folder.empty()) {
        failure_ = WithReason("无法保存标准输入的副本：", folder, ENOENT);
        return false;
    }
    const std::string path = folder + "/standard-input";
    inputCopy_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (inputCopy_ < 0) {
        failure_ = WithReason("无法保存标准输入的副本：", folder, errno);
        return false;
    }
    // Unnamed at once, so that the copy goes with its descriptor whatever the job's end.
    ::unlink(path.c_str());
    reader_.CopyTo(inputCopy_);
    return true;
}

bool JobRun::EndOfInput(const Input& input, bool counted) {
    if (reader_.CopyFailed()) {
        failure_ = WithReason("无法保存标准输入的副本：", host_.ScratchFolder(), reader_.Error());
        return false;
    }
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
    if (!OpenInput(input, false)) return false;
    sizes_[input.field - 1] = reader_.Size();
    input.firstOrdinal = ordinal_;
    if (!StartInput(input)) return false;
    std::string_view line;
    std::string_view prepared;
    while (!reader_.AtEnd()) {
        if (StopNow()) return false;
        if (!reader_.ReadLine(line)) break;
        ++linesRead_;
        if (!PrepareLine(input, line, prepared)) return false;
        if (!prepared.empty() && !HandleLine(prepared, input.step)) return false;
        if (linesRead_ % kLinesPerClockCheck == 0) MaybeReport();
    }
    input.endOrdinal = ordinal_;
    return EndOfInput(input, true);
}

bool JobRun::RereadInput(Input& input, std::uint64_t firstLater) {
    if (!OpenInput(input, true)) return false;
    if (!StartInput(input)) return false;
    std::uint64_t ordinal = input.firstOrdinal;
    std::string_view line;
    std::string_view trimmed;
    std::uint64_t lines = 0;
    while (!reader_.AtEnd() && ordinal < input.endOrdinal) {
        if (StopNow()) return false;
        if (!reader_.ReadLine(line)) break;
        if (!PrepareLine(input, line, trimmed)) return false;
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
    toStream_ = IsStandardStream(outputPath_);
    if (!(toStream_ ? output_.BeginStream(STDOUT_FILENO) : output_.Begin(outputPath_))) {
        return Fail(WithReason("无法创建输出文件：", outputPath_, output_.Error()));
    }
    // The progress total counts every input from the start, so the bar never moves back.
    for (int field = 1; field <= fields; ++field) {
        const std::string path = host_.ReadPathField(field);
        sizes_[field - 1] = IsStandardStream(path) ? SizeOfStandardInput() : SizeOf(path);
    }
    if (!engine_.Reset()) return Fail(engine_.FailureText());
    reader_.ReadAs(host_.InputEncoding());
    if (const auto forced = host_.OutputEncoding()) {
        outputEncoding_ = *forced;
        comparedForm_ = runtime::IsUtf16(*forced) ? runtime::TextEncoding::kUtf8 : *forced;
    }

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
        for (Input& input : inputs_) {
            if (!ok) break;
            if (input.endOrdinal > firstLater) ok = RereadInput(input, firstLater);
        }
    }

    // Once the host asks the job to stop, nothing more is committed or shown.
    if (stopped_ || host_.StopRequested()) return Stop();
    if (!ok) return Fail(std::move(failure_));
    if (!output_.Commit()) return Fail(WriteFailure());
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
    // A job that ended without a word (its output's reader went away) shows no message.
    if (!outcome.message.empty()) host_.ShowMessage(outcome.message);
    return outcome;
}

}  // namespace zorvik::dedup
