#include "dedup/dedup_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "dedup/status_message.h"
#include "runtime/byte_checksum.h"
#include "runtime/descriptor_copy.h"
#include "runtime/line_fold.h"
#include "runtime/stream_target.h"
#include "runtime/text.h"
#include "runtime/text_converter.h"
#include "runtime/text_encoding.h"
#include "runtime/text_file_handle.h"
#include "runtime/text_file_reader.h"
#include "runtime/text_file_writer.h"
#include "runtime/unique_fd.h"

namespace zorvik::dedup {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);
// Lines between two looks at the clock: a look per line would cost more than the line.
constexpr std::uint64_t kLinesPerClockCheck = 1024;

using What = runtime::Status::What;

// The words of the frame's own failures, made where every failure's are.
std::string Message(What what, const std::string& path, int error) {
    return StatusMessage(runtime::Status(what, error, path));
}

std::string InputMessage(What what, int field, const std::string& path, int error) {
    return StatusMessage(runtime::Status::OfInput(what, field, error, path));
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

// One run of a job: the files, the counts and the way out. A run reads its inputs in a first
// pass, handing each line to the engine with its position; when the engine deferred verdicts,
// it has them settled and reads the inputs again in a second pass from the first deferred line
// on, writing the deferred lines that are kept. Each input read again stays open from one pass
// to the other, and the second pass must read the very bytes the first one read. The counting
// jobs hand every line to their TallyEngine instead, and always read again each input whose
// lines may be written: the tallies decide only once every line is known.
class JobRun {
  public:
    JobRun(LineEngine* lines, TallyEngine* tally, JobHost& host)
        : lines_(lines), tally_(tally), host_(host) {
        // A stop ends even a wait for standard input's next bytes.
        reader_.StopWhen([this] { return host_.StopRequested(); });
    }
    JobRun(const JobRun&) = delete;
    JobRun& operator=(const JobRun&) = delete;

    JobOutcome Execute(JobKind kind, std::uint64_t atLeast, const std::string& outputPath);
    // The output went to a stream, not a file.
    bool Streamed() const noexcept { return toStream_; }

  private:
    // kTally: the line goes to the TallyEngine in the input's role.
    enum class Step { kRemember, kKeepIfNew, kTally };
    using Role = TallyEngine::Role;

    // One input of the job, from its first pass to its second.
    struct Input {
        int field;
        std::string path;
        Step step;
        Role role = Role::kBoth;
        // Open from the first pass to the second; null for standard input, and once the input
        // needs no second pass.
        std::unique_ptr<runtime::TextFileHandle> file;
        std::uint64_t endPosition = 0;  // one past the position of its last line
        runtime::TextEncoding encoding = runtime::TextEncoding::kAscii;
        std::uint64_t lineNumber = 0;  // of the line being read, from 1
        // Whether the second pass reads it: from this byte (of its first deferred line, or 0),
        // this line position and line number on, up to the bytes whose sum the first pass took.
        bool readAgain = false;
        std::uint64_t againOffset = 0;
        std::uint64_t againPosition = 0;
        std::uint64_t againLineNumber = 0;
        runtime::ByteChecksum::Sum sum;
    };

    bool BeginOutput(const std::string& outputPath);
    void CountTotals();
    bool FirstPass(JobKind kind);
    bool ReadFirstPass(Input& input);
    bool OpenForFirstPass(Input& input);
    // `key`: the line as the engines compare it (its folded form, or the line itself).
    bool HandleLine(std::string_view key, std::string_view line, Input& input);
    // From the last line read on (or from its start), `input` is read again in the second pass.
    bool ReadAgainFromHere(Input& input, std::uint64_t position);
    bool StartCopyOfStandardInput();
    bool Deferred() const { return firstDeferred_ != kNone; }
    bool SettleDeferred();
    // The counting jobs' lines to write, from the repeated job's `atLeast` on.
    bool SettleTallies(JobKind kind, std::uint64_t atLeast);
    bool SecondPass();
    // In the second pass: writes the line at `position` when it is one to write.
    bool WriteIfKept(std::uint64_t position, std::string_view line);
    bool ReadSecondPass(Input& input);
    bool OpenForSecondPass(Input& input);
    // After the input's opening: its encoding as far as known, the output's when it decides.
    bool StartInput(Input& input);
    // The input turned out to be `encoding`: decides the output's encoding when it is the
    // first to know, and how the input's lines are converted.
    bool LearnEncoding(Input& input, runtime::TextEncoding encoding);
    // The line as the engines compare it and the output gets it: trimmed by its encoding's
    // rules and converted to the compared form; empty for a blank line. False when it cannot
    // be converted (failure_ says which line).
    bool PrepareLine(Input& input, std::string_view line, std::string_view& prepared);
    bool OpenFold();
    // A prepared line's key for the engines: its folded form when the host asks for folding.
    std::string_view Key(std::string_view prepared) {
        return fold_ ? folder_.Fold(prepared) : prepared;
    }
    std::string Encodings() const;
    bool Write(std::string_view line);
    std::string WriteFailure() const;
    // After the last line of a pass over `input`: false on a failure of the reading.
    bool ReadingSucceeded(const Input& input);
    // After the first pass over `input`: tells the user of bytes behind a NUL or Ctrl-Z.
    void NoteTextEnd(const Input& input);
    bool StopNow();
    void MaybeReport();
    JobProgress Progress() const;
    JobOutcome Finish(bool ok);
    JobOutcome Fail(std::string message);
    JobOutcome Stop();

    bool IsStandardStream(const std::string& path) const {
        return path == "-" && host_.StandardStreams();
    }

    static constexpr std::uint64_t kNone = UINT64_MAX;

    LineEngine* lines_;
    TallyEngine* tally_;
    JobHost& host_;
    runtime::TextFileReader reader_;
    // A device, FIFO or socket named as the output; outlives the writer that writes to it.
    runtime::UniqueFd outputStream_;
    runtime::TextFileWriter output_;
    runtime::ByteChecksum checksum_;
    std::string outputPath_;
    bool toStream_ = false;
    runtime::UniqueFd inputCopy_;  // the copy of standard input, unnamed
    std::optional<runtime::DescriptorCopy> copy_;
    std::vector<Input> inputs_;
    std::vector<std::uint64_t> sizes_;  // of each field's file, as known so far
    std::uint64_t bytesOfClosedInputs_ = 0;
    std::uint64_t linesRead_ = 0;
    std::uint64_t linesWritten_ = 0;
    std::uint64_t position_ = 0;  // of the next line handed to the engine
    std::uint64_t firstDeferred_ = kNone;
    DeferredVerdicts verdicts_;
    TallyEngine::PositionCount next_{TallyEngine::kNoPosition, 0};  // the next line to write
    bool countPrefix_ = false;  // the count job: each line written as "N<TAB>line"
    std::string counted_;       // the line with its count, reused from line to line
    Clock::time_point lastReport_ = Clock::now();
    bool stopped_ = false;
    bool secondPass_ = false;
    std::string failure_;
    std::string textEnds_;  // see JobProgress
    // kAscii until decided: while every line so far is ASCII, GBK and UTF-8 write it alike.
    runtime::TextEncoding outputEncoding_ = runtime::TextEncoding::kAscii;
    // The form the engines see: the output's, or UTF-8 for a UTF-16 output.
    runtime::TextEncoding comparedForm_ = runtime::TextEncoding::kAscii;
    bool fileOneMark_ = false;
    bool convert_ = false;  // the current input's lines go through converter_
    runtime::TextConverter converter_;
    bool fold_ = false;
    runtime::LineFold folder_;  // opened for comparedForm_
};

JobOutcome JobRun::Execute(JobKind kind, std::uint64_t atLeast, const std::string& outputPath) {
    // A stop may end the wait for a FIFO's reader.
    if (!BeginOutput(outputPath)) return host_.StopRequested() ? Stop() : Fail(std::move(failure_));
    CountTotals();
    if (tally_ != nullptr) {
        if (!tally_->Reset()) return Fail(StatusMessage(tally_->Failure()));
        countPrefix_ = kind == JobKind::kCount;
        return Finish(FirstPass(kind) && SettleTallies(kind, atLeast) && SecondPass());
    }
    if (!lines_->Reset()) return Fail(StatusMessage(lines_->Failure()));
    const bool ok = FirstPass(kind) && (!Deferred() || (SettleDeferred() && SecondPass()));
    return Finish(ok);
}

bool JobRun::BeginOutput(const std::string& outputPath) {
    outputPath_ = outputPath;
    toStream_ = IsStandardStream(outputPath_);
    if (!toStream_ && host_.StandardStreams()) {
        runtime::StreamTarget target = runtime::OpenStreamTarget(outputPath_);
        if (target.isStream && target.error != 0) {
            failure_ = Message(What::kCreateOutput, outputPath_, target.error);
            return false;
        }
        toStream_ = target.isStream;
        outputStream_ = std::move(target.fd);
    }
    const int streamFd = outputStream_.IsOpen() ? outputStream_.Get() : STDOUT_FILENO;
    if (!(toStream_ ? output_.BeginStream(streamFd) : output_.Begin(outputPath_))) {
        failure_ = Message(What::kCreateOutput, outputPath_, output_.Error());
        return false;
    }
    reader_.ReadAs(host_.InputEncoding());
    if (const auto forced = host_.OutputEncoding()) {
        outputEncoding_ = *forced;
        comparedForm_ = runtime::IsUtf16(*forced) ? runtime::TextEncoding::kUtf8 : *forced;
    }
    fold_ = host_.Fold();
    return !fold_ || OpenFold();
}

// The progress total counts every input from the start, so the bar never moves back.
void JobRun::CountTotals() {
    const int fields = host_.InputCount();
    sizes_.assign(static_cast<std::size_t>(fields), 0);
    for (int field = 1; field <= fields; ++field) {
        const std::string path = host_.ReadPathField(field);
        sizes_[field - 1] = IsStandardStream(path) ? SizeOfStandardInput() : SizeOf(path);
    }
}

bool JobRun::FirstPass(JobKind kind) {
    // subtract and common take file 1 for reference and file 2; the other jobs read a file after
    // the first only when its field is set.
    const bool pairJob = kind == JobKind::kSubtract || kind == JobKind::kCommon;
    const int fields = host_.InputCount();
    for (int field = 1; field <= fields; ++field) {
        // The field is read for that test and again for the path (CountTotals read it first).
        if (!pairJob && field > 1 && host_.ReadPathField(field).empty()) continue;
        Input& input = inputs_.emplace_back();
        input.field = field;
        input.path = host_.ReadPathField(field);
        input.step = pairJob && field == 1 ? Step::kRemember : Step::kKeepIfNew;
        if (tally_ != nullptr) {
            input.step = Step::kTally;
            if (pairJob) input.role = field == 1 ? Role::kCounted : Role::kCandidate;
        }
        if (!ReadFirstPass(input)) return false;
    }
    return true;
}

bool JobRun::ReadFirstPass(Input& input) {
    if (!OpenForFirstPass(input)) return false;
    sizes_[input.field - 1] = reader_.Size();
    // Every line of an input begun after a deferred verdict may be deferred too; every line
    // that may be written in a counting job is.
    const bool mayWrite = input.step == Step::kKeepIfNew ||
                          (input.step == Step::kTally && input.role != Role::kCounted);
    if ((Deferred() || tally_ != nullptr) && mayWrite && !ReadAgainFromHere(input, position_)) {
        return false;
    }
    if (!StartInput(input)) return false;
    std::string_view line;
    std::string_view prepared;
    while (!reader_.AtEnd()) {
        if (StopNow()) return false;
        if (!reader_.ReadLine(line)) break;
        ++linesRead_;
        if (!PrepareLine(input, line, prepared)) return false;
        if (!prepared.empty() && !HandleLine(Key(prepared), prepared, input)) return false;
        if (linesRead_ % kLinesPerClockCheck == 0) MaybeReport();
    }
    NoteTextEnd(input);
    input.endPosition = position_;
    if (!ReadingSucceeded(input)) return false;
    bytesOfClosedInputs_ += reader_.BytesRead();
    if (input.readAgain) input.sum = checksum_.Result();
    reader_.Close();
    if (!input.readAgain) input.file.reset();
    return true;
}

bool JobRun::OpenForFirstPass(Input& input) {
    int error;
    if (IsStandardStream(input.path)) {
        error = reader_.OpenDescriptor(STDIN_FILENO) ? 0 : reader_.Error();
    } else {
        input.file = std::make_unique<runtime::TextFileHandle>();
        error = runtime::TextFileReader::OpenFile(input.path, *input.file);
        if (error == 0 && !reader_.Read(*input.file, 0)) error = reader_.Error();
    }
    if (error == 0) return true;
    failure_ = InputMessage(What::kOpenInput, input.field, input.path, error);
    return false;
}

bool JobRun::HandleLine(std::string_view key, std::string_view line, Input& input) {
    const std::uint64_t position = position_++;
    if (input.step == Step::kTally) {
        if (tally_->Add(key, position, input.role)) return true;
        failure_ = StatusMessage(tally_->Failure());
        return false;
    }
    if (input.step == Step::kRemember) {
        if (lines_->Remember(key, position)) return true;
    } else {
        switch (lines_->KeepIfNew(key, position)) {
            case LineEngine::Verdict::kFound:
                return true;
            case LineEngine::Verdict::kDeferred:
                if (Deferred()) return true;
                firstDeferred_ = position;
                return ReadAgainFromHere(input, position);
            case LineEngine::Verdict::kNew:
                return Write(line);
            case LineEngine::Verdict::kError:
                break;
        }
    }
    runtime::Status failure = lines_->Failure();
    // Only the frame knows where the line stands.
    if (failure.Kind() == What::kLineTooLong) failure.At(input.field, input.path, input.lineNumber);
    failure_ = StatusMessage(failure);
    return false;
}

bool JobRun::ReadAgainFromHere(Input& input, std::uint64_t position) {
    input.readAgain = true;
    input.againOffset = reader_.LineOffset();
    input.againPosition = position;
    // The line just read, or none yet.
    input.againLineNumber = input.lineNumber > 0 ? input.lineNumber - 1 : 0;
    if (input.file == nullptr) return StartCopyOfStandardInput();
    checksum_.Reset();
    reader_.Tap(&checksum_);
    return !reader_.TapFailed();
}

// Standard input can be read only once: from the first deferred line on, it is copied as it is
// read into the host's private folder, and the second pass reads the copy.
bool JobRun::StartCopyOfStandardInput() {
    const std::string folder = host_.ScratchFolder();
    if (folder.empty()) {
        failure_ = Message(What::kCopyStandardInput, folder, ENOENT);
        return false;
    }
    const std::string path = folder + "/standard-input";
    inputCopy_.Reset(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!inputCopy_.IsOpen()) {
        failure_ = Message(What::kCopyStandardInput, folder, errno);
        return false;
    }
    // Unnamed at once, so that the copy goes with its descriptor whatever the job's end.
    ::unlink(path.c_str());
    copy_.emplace(inputCopy_.Get());
    reader_.Tap(&*copy_);
    if (!reader_.TapFailed()) return true;
    failure_ = Message(What::kCopyStandardInput, folder, reader_.Error());
    return false;
}

bool JobRun::SettleDeferred() {
    if (!verdicts_.Cover(firstDeferred_, position_)) {
        failure_ = StatusMessage(runtime::Status(What::kOutOfMemory, ENOMEM));
        return false;
    }
    if (lines_->SettleDeferred(verdicts_)) return true;
    failure_ = StatusMessage(lines_->Failure());
    return false;
}

bool JobRun::SettleTallies(JobKind kind, std::uint64_t atLeast) {
    const std::uint64_t least = kind == JobKind::kRepeated ? atLeast : 1;
    const std::uint64_t most = kind == JobKind::kUnique ? 1 : TallyEngine::kNoLimit;
    if (tally_->Settle(least, most) && tally_->Next(next_)) return true;
    failure_ = StatusMessage(tally_->Failure());
    return false;
}

bool JobRun::WriteIfKept(std::uint64_t position, std::string_view line) {
    if (tally_ == nullptr) return !verdicts_.IsKept(position) || Write(line);
    if (position != next_.position) return true;
    if (countPrefix_) {
        char digits[24];
        counted_.assign(digits, std::to_chars(digits, digits + sizeof digits, next_.count).ptr);
        counted_ += '\t';
        counted_ += line;
        line = counted_;
    }
    if (!Write(line)) return false;
    if (tally_->Next(next_)) return true;
    failure_ = StatusMessage(tally_->Failure());
    return false;
}

bool JobRun::SecondPass() {
    secondPass_ = true;
    for (Input& input : inputs_) {
        if (input.readAgain && !ReadSecondPass(input)) return false;
    }
    return true;
}

bool JobRun::ReadSecondPass(Input& input) {
    if (!OpenForSecondPass(input) || !StartInput(input)) return false;
    input.lineNumber = input.againLineNumber;
    std::uint64_t position = input.againPosition;
    std::uint64_t lines = 0;
    std::string_view line;
    std::string_view prepared;
    while (!reader_.AtEnd()) {
        if (StopNow()) return false;
        if (!reader_.ReadLine(line)) break;
        if (!PrepareLine(input, line, prepared)) return false;
        if (prepared.empty()) continue;
        if (!WriteIfKept(position, prepared)) return false;
        ++position;
        if (++lines % kLinesPerClockCheck == 0) MaybeReport();
    }
    reader_.SkipRest();
    if (!ReadingSucceeded(input)) return false;
    const bool same =
        position == input.endPosition && (input.file == nullptr || checksum_.Result() == input.sum);
    reader_.Close();
    input.file.reset();
    if (same) return true;
    failure_ = InputMessage(What::kInputChanged, input.field, input.path, 0);
    return false;
}

bool JobRun::OpenForSecondPass(Input& input) {
    if (input.file != nullptr) {
        if (!reader_.Read(*input.file, input.againOffset)) {
            failure_ = InputMessage(What::kReadInput, input.field, input.path, reader_.Error());
            return false;
        }
        reader_.LimitTo(input.sum.bytes);
        checksum_.Reset();
        reader_.Tap(&checksum_);
    } else if (::lseek(inputCopy_.Get(), 0, SEEK_SET) != 0 ||
               !reader_.OpenDescriptor(inputCopy_.Get())) {
        failure_ = Message(What::kRereadStandardInput, host_.ScratchFolder(), errno);
        return false;
    }
    // From a line after the start, the text reads on as the first pass read it there.
    if (input.againOffset > 0) reader_.ContinueIn(input.encoding);
    return true;
}

bool JobRun::ReadingSucceeded(const Input& input) {
    if (reader_.TapFailed()) {
        failure_ = Message(What::kCopyStandardInput, host_.ScratchFolder(), reader_.Error());
        return false;
    }
    if (reader_.Error() == 0) return true;
    failure_ = InputMessage(What::kReadInput, input.field, input.path, reader_.Error());
    return false;
}

void JobRun::NoteTextEnd(const Input& input) {
    std::uint64_t bytes = 0;
    // A read error on the way is the reading's failure, reported after this.
    if (!reader_.TextEnded() || !reader_.BytesAfterTextEnd(bytes) || bytes == 0) return;
    if (!textEnds_.empty()) textEnds_ += "　";
    textEnds_ += TextEndNotice(input.field, input.lineNumber, bytes);
}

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
    if (!secondPass_ && &input == &inputs_.front()) {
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
    if (fold_ && !OpenFold()) return false;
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

bool JobRun::OpenFold() {
    if (folder_.Open(comparedForm_)) return true;
    failure_ = "无法比较折叠后的行（缺少 ICU 数据）";
    return false;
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
        secondPass_ ? bytesOfClosedInputs_ : bytesOfClosedInputs_ + reader_.BytesRead();
    for (std::uint64_t size : sizes_) progress.bytesTotal += size;
    if (progress.bytesRead > progress.bytesTotal) progress.bytesTotal = progress.bytesRead;
    progress.linesRead = linesRead_;
    progress.linesWritten = linesWritten_;
    progress.encodings = Encodings();
    progress.textEnds = textEnds_;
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
    return Message(What::kWriteOutput, outputPath_, output_.Error());
}

JobOutcome JobRun::Finish(bool ok) {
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

const char* DefaultName(JobKind kind) {
    switch (kind) {
        case JobKind::kMerge:
            return kMergeDefaultName;
        case JobKind::kSubtract:
            return kSubtractDefaultName;
        case JobKind::kCount:
            return kCountDefaultName;
        case JobKind::kRepeated:
            return kRepeatedDefaultName;
        case JobKind::kUnique:
            return kUniqueDefaultName;
        case JobKind::kCommon:
            return kCommonDefaultName;
    }
    return kMergeDefaultName;
}

}  // namespace

JobOutcome DedupJob::Run(JobKind kind, std::uint64_t atLeast) {
    const auto outputPath = host_.AskOutputPath(DefaultName(kind));
    if (!outputPath) return JobOutcome{};
    // Each kind of job needs its kind of engine.
    const bool counting = kind != JobKind::kMerge && kind != JobKind::kSubtract;
    if (counting != (tally_ != nullptr) || atLeast == 0) {
        JobOutcome outcome;
        outcome.status = JobOutcome::Status::kFailed;
        outcome.message = "此引擎不能完成这项工作。";
        return outcome;
    }

    host_.SetJobButtonBusy(kind, true);
    JobRun run(lines_, tally_, host_);
    JobOutcome outcome = run.Execute(kind, atLeast, *outputPath);
    outcome.streamed = run.Streamed();
    // A stopped job makes no further call on its host: the window is waiting for it to end.
    if (outcome.status == JobOutcome::Status::kStopped) return outcome;

    host_.ReportProgress(outcome.counts);
    host_.SetJobButtonBusy(kind, false);
    // A job that ended without a word (its output's reader went away) shows no message.
    if (!outcome.message.empty()) host_.ShowMessage(outcome.message);
    return outcome;
}

}  // namespace zorvik::dedup
