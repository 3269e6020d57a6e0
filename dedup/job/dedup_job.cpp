// A job's run reads its inputs once, and again from where a verdict had to wait, through its
// parts: job_output (where the kept lines go), job_input (an input read twice, unchanged between
// the readings), split_reading (a file's later half read on a second thread), line_form (a
// line as the engines compare it), job_plan with deciding_plan and counting_plan (which lines
// are kept, and when that is known), progress_meter (the counts the host shows), status_message
// (the notice of a text's early end), lane_rereading (a lane's stretch read again on a second
// thread). What is here is the two readings and the one way out.

#include "dedup/job/dedup_job.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string_view>

#include "dedup/job/job_input.h"
#include "dedup/job/job_output.h"
#include "dedup/job/lane_rereading.h"
#include "dedup/job/line_form.h"
#include "dedup/job/progress_meter.h"
#include "dedup/job/split_reading.h"
#include "dedup/job/status_message.h"
#include "runtime/status.h"
#include "runtime/text_converter.h"
#include "runtime/text_file_reader.h"

namespace zorvik::dedup {
namespace {

// One run of a job. The first reading hands each line to the plan with its position; when the
// plan has more to say only once every line is known (a deferred verdict, a count), it settles,
// and the second reading reads each input concerned again from its first such line on, writing
// the lines the plan keeps.
class JobRun {
  public:
    JobRun(JobPlan& plan, const JobSettings& settings, JobHost& host)
        : plan_(plan),
          settings_(settings),
          host_(host),
          reader_(settings.bufferBytes),
          output_(settings.bufferBytes),
          removed_(settings.removedPath.empty() ? 0 : settings.bufferBytes),
          removing_(!settings.removedPath.empty()) {
        // A stop ends even a wait for standard input's next bytes.
        reader_.StopWhen([this] { return host_.StopRequested(); });
    }
    JobRun(const JobRun&) = delete;
    JobRun& operator=(const JobRun&) = delete;

    JobOutcome Execute(const std::string& outputPath);
    bool Streamed() const noexcept { return output_.Streamed(); }

  private:
    bool FirstReading();
    bool ReadFirst(JobInput& input);
    // At the line read where the split reading turns (`joined`: the input's first reading is
    // over). False on failure or a stop.
    bool Split(bool& joined);
    // `key`: the line as the engines compare it; `line`: as it is written.
    bool Take(std::string_view key, std::string_view line, JobInput& input);
    // After the first reading of `input`: tells the user of bytes behind a NUL or Ctrl-Z.
    void NoteTextEnd(const JobInput& input);
    bool ReadAgainFromHere(JobInput& input, std::uint64_t position);
    bool Settle() { return plan_.Settle(position_) || Failed(plan_.Failure()); }
    bool SecondReading();
    bool ReadSecond(JobInput& input);
    // Where the second reading of `input` hands the stretch a lane read to a second thread:
    // starts it (rereading_), and gives the offset from the reading's start where the job's
    // reader stops.
    std::uint64_t StartRereading(JobInput& input);
    // After the job's part of the second reading: waits for the second thread's, checks it and
    // puts its lines after the job's.
    bool EndRereading(JobInput& input);
    bool WriteKept(std::string_view line);
    // After the second reading: the lines the plan held back, in its order.
    bool WriteHeld();
    // The plan's summary of a count job, its lines in UTF-8.
    std::optional<CountSummary> Summary();
    bool WriteRemoved(std::string_view line) {
        return !removing_ || removed_.Write(line) || Failed(removed_.Failure());
    }
    // A reading of `input` begins: its first look, and the line form's start.
    bool Begin(JobInput& input, bool first);

    bool Failed(runtime::Status failure) {
        failure_ = std::move(failure);
        return false;
    }
    bool Check(runtime::Status status) { return status.Ok() || Failed(std::move(status)); }
    bool StopNow();
    // Called once a line: the look at the meter inline, the report (rare) out of line.
    void Tick() {
        if (meter_.Due()) Report();
    }
    void Report();
    JobProgress Progress() const;
    JobOutcome Finish(bool ok);
    // The one way out of a run that did not succeed: nothing of the output is left.
    JobOutcome End(JobOutcome::End end);

    JobPlan& plan_;
    const JobSettings& settings_;
    JobHost& host_;
    runtime::TextFileReader reader_;
    JobOutput output_;
    JobOutput removed_;  // the lines not written, where they are asked for
    bool removing_;
    LineForm form_{output_, removing_ ? &removed_ : nullptr};
    ProgressMeter meter_;
    std::deque<JobInput> inputs_;
    // Declared after the inputs, whose sums its lane feeds.
    SplitReading split_{plan_, settings_, form_};
    std::unique_ptr<LaneRereading> rereading_;  // in the second reading of an input
    std::uint64_t rereadFrom_ = 0;              // where rereading_'s stretch begins, past
                                                // the input's second reading's start
    std::uint64_t position_ = 0;                // of the next line handed to the plan
    bool countedReading_ = false;               // the reading under way is in the progress total
    bool stopped_ = false;
    runtime::Status failure_;
    std::string textEnds_;      // see JobProgress
    std::string mostlyUnread_;  // see JobProgress
};

JobOutcome JobRun::Execute(const std::string& outputPath) {
    if (!Check(output_.Begin(outputPath, settings_.standardStreams))) {
        // A stop may end the wait for a FIFO's reader.
        return End(host_.StopRequested() ? JobOutcome::End::kStopped : JobOutcome::End::kFailed);
    }
    if (removing_ && !Check(removed_.Begin(settings_.removedPath, settings_.standardStreams))) {
        return End(host_.StopRequested() ? JobOutcome::End::kStopped : JobOutcome::End::kFailed);
    }
    const bool crlf = settings_.lineEnding == JobSettings::LineEnding::kCrLf;
    output_.SetLineEnding(crlf);
    removed_.SetLineEnding(crlf);
    reader_.ReadAs(settings_.inputEncoding);
    if (const auto forced = settings_.outputEncoding) form_.ForceOutput(*forced);
    const LineComparison& comparison = settings_.comparison;
    if ((settings_.fold && !form_.StartFolding()) ||
        (!comparison.IsDefault() && !form_.StartComparing(comparison))) {
        failure_ = form_.Failure();
        return End(host_.StopRequested() ? JobOutcome::End::kStopped : JobOutcome::End::kFailed);
    }
    plan_.SetFields(settings_.InputCount());
    meter_.CountTotals(settings_, plan_);
    const bool ok =
        (plan_.Begin(meter_.InputBytes(), !comparison.exact) || Failed(plan_.Failure())) &&
        FirstReading() && (!plan_.ReadsAgain() || (Settle() && SecondReading()));
    return Finish(ok);
}

bool JobRun::FirstReading() {
    const int fields = settings_.InputCount();
    for (int field = 1; field <= fields; ++field) {
        const std::string& path = settings_.Input(field);
        if (!plan_.KeepsLast() && field > 1 && path.empty()) continue;
        if (!ReadFirst(inputs_.emplace_back(field, path, settings_.standardStreams))) return false;
    }
    return true;
}

bool JobRun::ReadFirst(JobInput& input) {
    if (!Check(input.OpenFirst(reader_))) return false;
    meter_.SetSize(input.Field(), reader_.Size());
    countedReading_ = true;
    if (plan_.StartInput(input.Field()) && !ReadAgainFromHere(input, position_)) return false;
    if (!Begin(input, true)) return false;
    split_.Begin(input, reader_);
    bool joined = false;
    std::string_view line;
    std::string_view prepared;
    while (!reader_.AtEnd()) {
        if (StopNow()) return false;
        if (!input.ReadLine(line)) break;
        if (split_.Due(reader_.LineOffset())) {
            if (!Split(joined)) return false;
            if (joined) break;
        }
        meter_.CountLine();
        if (!form_.Prepare(input, line, reader_.LineIsAscii(), reader_.MayHoldOldGbkCodes(),
                           prepared)) {
            return Failed(form_.Failure());
        }
        if (!form_.Skips(prepared) && !Take(form_.Key(prepared), prepared, input)) return false;
        Tick();
    }
    std::uint64_t bytes = reader_.BytesRead();
    if (joined) {
        bytes = reader_.Size();
    } else {
        split_.End();
        NoteTextEnd(input);
    }
    if (!Check(input.ReadingFailure())) return false;
    meter_.AddClosed(bytes);
    countedReading_ = false;
    input.EndFirst(position_);
    return true;
}

bool JobRun::Split(bool& joined) {
    switch (split_.At(position_, [this] {
        if (StopNow()) return false;
        Report();
        return true;
    })) {
        case SplitReading::Turn::kReadOn:
            return true;
        case SplitReading::Turn::kJoined:
            joined = true;
            meter_.CountLines(split_.LinesJoined());
            return true;
        case SplitReading::Turn::kStopped:
            return false;
        case SplitReading::Turn::kFailed:
            break;
    }
    return Failed(split_.Failure());
}

bool JobRun::Take(std::string_view key, std::string_view line, JobInput& input) {
    const std::uint64_t position = position_++;
    switch (plan_.Take(key, position)) {
        case JobPlan::Next::kOn:
            return true;
        case JobPlan::Next::kWrite:
            return output_.Write(line) || Failed(output_.Failure());
        case JobPlan::Next::kDropped:
            return WriteRemoved(line);
        case JobPlan::Next::kFirstDeferred:
            return ReadAgainFromHere(input, position);
        case JobPlan::Next::kFailed:
            break;
    }
    runtime::Status failure = plan_.Failure();
    // Only the run knows where the line stands.
    if (failure.Kind() == runtime::Status::What::kLineTooLong) {
        failure.At(input.Field(), input.Path(), input.LineNumber());
    }
    return Failed(std::move(failure));
}

void JobRun::NoteTextEnd(const JobInput& input) {
    std::uint64_t bytes = 0;
    // A read error on the way is the reading's failure, reported after this.
    if (!reader_.TextEnded() || !reader_.BytesAfterTextEnd(bytes) || bytes == 0) return;
    if (!textEnds_.empty()) textEnds_ += "　";
    textEnds_ += TextEndNotice(input.Field(), input.LineNumber(), bytes);
    if (bytes > reader_.TextEndOffset()) {
        if (!mostlyUnread_.empty()) mostlyUnread_ += "、";
        mostlyUnread_ += InputNamed(input.Field(), input.Path());
    }
}

bool JobRun::ReadAgainFromHere(JobInput& input, std::uint64_t position) {
    return Check(input.ReadAgainFromHere(position, settings_.scratchFolder));
}

bool JobRun::SecondReading() {
    for (JobInput& input : inputs_) {
        if (input.ReadAgain() && !ReadSecond(input)) return false;
    }
    return !plan_.Holds() || WriteHeld();
}

bool JobRun::WriteHeld() {
    std::string_view line;
    while (true) {
        if (StopNow()) return false;
        switch (plan_.NextHeld(line)) {
            case JobPlan::Next::kWrite:
                if (!output_.Write(line)) return Failed(output_.Failure());
                Tick();
                continue;
            case JobPlan::Next::kOn:
                return true;
            case JobPlan::Next::kDropped:
            case JobPlan::Next::kFirstDeferred:
            case JobPlan::Next::kFailed:
                break;
        }
        return Failed(plan_.Failure());
    }
}

std::optional<CountSummary> JobRun::Summary() {
    std::optional<CountSummary> summary = plan_.TakeSummary();
    if (!summary) return summary;
    // The lines are in the compared form: the output's encoding, or UTF-8.
    const runtime::TextEncoding form = form_.OutputEncoding();
    if (form != runtime::TextEncoding::kGbk) return summary;
    runtime::TextConverter converter;
    if (!converter.Open(runtime::TextEncoding::kGbk, runtime::TextEncoding::kUtf8)) {
        summary->lines.clear();
        return summary;
    }
    for (CountSummary::Line& line : summary->lines) {
        std::string_view converted;
        // Every line written converted to GBK, and converts back.
        if (converter.Convert(line.text, converted)) line.text.assign(converted);
    }
    return summary;
}

bool JobRun::ReadSecond(JobInput& input) {
    const std::uint64_t until = StartRereading(input);
    if (!Check(input.OpenSecond(reader_, rereading_ != nullptr)) || !Begin(input, false)) {
        return false;
    }
    countedReading_ = meter_.CountsSecondReading(input.Field());
    std::uint64_t position = input.AgainPosition();
    std::string_view line;
    std::string_view prepared;
    while (!reader_.AtEnd()) {
        if (StopNow()) return false;
        if (!input.ReadLine(line) || reader_.LineOffset() >= until) break;
        if (!form_.Prepare(input, line, reader_.LineIsAscii(), reader_.MayHoldOldGbkCodes(),
                           prepared)) {
            return Failed(form_.Failure());
        }
        if (form_.Skips(prepared)) continue;
        if (plan_.Kept(position, prepared) ? !WriteKept(prepared) : !WriteRemoved(prepared)) {
            return false;
        }
        ++position;
        Tick();
    }
    // Read before EndSecond closes the reader.
    std::uint64_t bytes = reader_.BytesRead();
    if (!Check(input.EndSecond(position))) return false;
    if (rereading_ != nullptr) {
        bytes = std::min(bytes, rereadFrom_) + rereading_->BytesRead();
        if (!EndRereading(input)) return false;
    }
    if (countedReading_) meter_.AddClosed(bytes);
    countedReading_ = false;
    return true;
}

std::uint64_t JobRun::StartRereading(JobInput& input) {
    constexpr std::uint64_t kNowhere = UINT64_MAX;
    JobInput::LaneStretch stretch;
    // Lines the other thread can prepare and the plan can tell apart by position alone.
    if (settings_.threads < 2 || settings_.scratchFolder.empty() || !plan_.KeepsByPosition() ||
        plan_.Holds() || !input.StretchAfterAgain(stretch) ||
        !form_.PreparesTrimmed(stretch.encoding)) {
        return kNowhere;
    }
    auto rereading = std::make_unique<LaneRereading>(plan_, stretch, settings_.bufferBytes);
    // Where it cannot start, the job reads the stretch itself. The removed lines' file is set as
    // the output is (LineForm::SetEncoding).
    if (!rereading->Start(*input.File(), settings_.scratchFolder, output_.Encoding(),
                          output_.CrLf(), removing_)) {
        return kNowhere;
    }
    rereading_ = std::move(rereading);
    rereadFrom_ = stretch.from - input.AgainOffset();
    return rereadFrom_;
}

bool JobRun::EndRereading(JobInput& input) {
    while (!rereading_->WaitFor(std::chrono::milliseconds(100))) {
        if (StopNow()) return false;
        Report();
    }
    const std::unique_ptr<LaneRereading> rereading = std::move(rereading_);
    for (const LaneRereading::Written* written : {&rereading->Kept(), &rereading->Removed()}) {
        if (written->Failure().Failed()) {
            return Failed(runtime::Status(runtime::Status::What::kWriteTemporaryFile,
                                          written->Failure(), rereading->ScratchFolder()));
        }
    }
    if (!Check(input.EndStretch(rereading->EndPosition(), rereading->Sum(),
                                rereading->ReadFailure()))) {
        return false;
    }
    const LaneRereading::Written& kept = rereading->Kept();
    if (!output_.Append(kept.Fd(), kept.Bytes(), kept.Lines())) return Failed(output_.Failure());
    if (removing_) {
        const LaneRereading::Written& removed = rereading->Removed();
        if (!removed_.Append(removed.Fd(), removed.Bytes(), removed.Lines())) {
            return Failed(removed_.Failure());
        }
    }
    Tick();
    return true;
}

bool JobRun::WriteKept(std::string_view line) {
    if (plan_.Holds()) return plan_.Hold(line) || Failed(plan_.Failure());
    if (!output_.Write(line)) return Failed(output_.Failure());
    return plan_.Written() || Failed(plan_.Failure());
}

bool JobRun::Begin(JobInput& input, bool first) {
    input.Begin();
    return form_.Begin(input, first, reader_.HasByteOrderMark()) || Failed(form_.Failure());
}

bool JobRun::StopNow() {
    if (!host_.StopRequested()) return false;
    stopped_ = true;
    return true;
}

void JobRun::Report() {
    host_.ReportProgress(Progress());
}

JobProgress JobRun::Progress() const {
    std::uint64_t bytes = split_.BytesRead(countedReading_ ? reader_.BytesRead() : 0);
    std::uint64_t written = output_.LinesWritten();
    if (rereading_ != nullptr) {
        if (countedReading_) bytes = std::min(bytes, rereadFrom_) + rereading_->BytesRead();
        written += rereading_->Kept().Lines();
    }
    JobProgress progress = meter_.Progress(bytes, written);
    progress.linesRead += split_.LinesRead();
    for (const JobInput& input : inputs_)
        progress.inputEncodings.emplace_back(input.Field(), input.Encoding());
    progress.outputEncoding = form_.OutputEncoding();
    progress.linesRemoved =
        removed_.LinesWritten() + (rereading_ != nullptr ? rereading_->LinesRemoved() : 0);
    progress.keylessLines = form_.KeylessLines();
    progress.textEnds = textEnds_;
    progress.mostlyUnread = mostlyUnread_;
    return progress;
}

JobOutcome JobRun::Finish(bool ok) {
    // Once the host asks the job to stop, nothing more is committed or shown.
    if (stopped_ || host_.StopRequested()) return End(JobOutcome::End::kStopped);
    if (!ok) return End(JobOutcome::End::kFailed);
    // The removed lines first: once the output stands, its removed lines stand beside it.
    if (removing_ && !removed_.Commit()) {
        failure_ = removed_.Failure();
        return End(JobOutcome::End::kFailed);
    }
    if (!output_.Commit()) {
        failure_ = output_.Failure();
        return End(JobOutcome::End::kFailed);
    }
    JobOutcome outcome;
    outcome.end = JobOutcome::End::kDone;
    outcome.counts = Progress();
    outcome.countSummary = Summary();
    return outcome;
}

JobOutcome JobRun::End(JobOutcome::End end) {
    JobOutcome outcome;
    // Taken while the reader still knows how far it read.
    outcome.counts = Progress();
    outcome.counts.linesWritten = 0;
    outcome.counts.linesRemoved = 0;
    split_.End();
    rereading_.reset();
    output_.Discard();
    removed_.Discard();
    reader_.Close();
    outcome.end = end;
    if (end == JobOutcome::End::kFailed) outcome.failure = std::move(failure_);
    return outcome;
}

}  // namespace

JobOutcome DedupJob::Run() {
    const JobKind kind = plan_.Kind();
    const auto outputPath = host_.AskOutputPath(DefaultOutputName(kind));
    if (!outputPath) return JobOutcome{};

    JobSettings settings = settings_;
    if (settings.removedPath.empty()) settings.removedPath = host_.RemovedPathFor(*outputPath);
    host_.SetJobButtonBusy(kind, true);
    JobRun run(plan_, settings, host_);
    JobOutcome outcome = run.Execute(*outputPath);
    outcome.streamed = run.Streamed();
    // A stopped job makes no further call on its host: the window is waiting for it to end.
    if (outcome.end == JobOutcome::End::kStopped) return outcome;

    host_.ReportProgress(outcome.counts);
    host_.SetJobButtonBusy(kind, false);
    host_.ShowEnd(outcome);
    return outcome;
}

}  // namespace zorvik::dedup
