/*
 * Carries one job's dealings with the terminal. The constructor decides once whether a share done
 * can be worked out, ReportProgress draws and redraws one line on standard error, and ShowEnd
 * closes that line before it prints the end message. The stop flag belongs to the process, not to
 * a host, so every host made in a run sees the same request.
 */
#include "cli/cli_job_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <utility>

#include "dedup/job/job_request.h"
#include "dedup/job/status_message.h"

namespace zorvik::cli {
namespace {

// Nothing here sets it back to false: once a stop is asked for, hosts made later report it too.
std::atomic<bool> stopRequested{false};

// Whether the input's size is known before it is read: not for a stream. A path that cannot be
// looked at fails the job when it is opened.
bool SizeKnown(const std::string& input) {
    struct stat info {};
    if (input == "-") return ::fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode);
    return ::stat(input.c_str(), &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode);
}

}  // namespace

CliJobHost::CliJobHost(const dedup::JobSettings& job, std::string output, bool showProgress,
                       bool quiet)
    : output_(std::move(output)), showProgress_(showProgress), quiet_(quiet) {
    for (const std::string& input : job.inputs) {
        if (!SizeKnown(input)) totalUnknown_ = true;
    }
}

std::optional<std::string> CliJobHost::AskOutputPath(std::string_view) {
    return output_;
}

void CliJobHost::SetJobButtonBusy(dedup::JobKind, bool) {}

void CliJobHost::ShowEnd(const dedup::JobOutcome& outcome) {
    // The reader of the output went away: nobody is left to tell.
    if (dedup::EndsSilently(outcome)) return;
    EndProgressLine();
    if (quiet_ && outcome.end == dedup::JobOutcome::End::kDone) return;
    const std::string text = dedup::EndMessage(outcome);
    if (!text.empty()) std::fprintf(stderr, "%s\n", text.c_str());
}

void CliJobHost::ReportProgress(const dedup::JobProgress& progress) {
    if (!showProgress_) return;
    if (totalUnknown_) {
        // \r goes back to the line's start and \033[K clears what a longer earlier text left
        // behind.
        std::fprintf(stderr, "\r读入 %" PRIu64 " 行，写出 %" PRIu64 " 行\033[K", progress.linesRead,
                     progress.linesWritten);
    } else {
        // 512 of 2048 bytes give 25.0; a total of 0 counts as finished, which also avoids dividing
        // by zero.
        const double percent = progress.bytesTotal > 0
                                   ? 100.0 * static_cast<double>(progress.bytesRead) /
                                         static_cast<double>(progress.bytesTotal)
                                   : 100.0;
        std::fprintf(stderr, "\r%5.1f%%  读入 %" PRIu64 " 行，写出 %" PRIu64 " 行\033[K", percent,
                     progress.linesRead, progress.linesWritten);
    }
    std::fflush(stderr);
    progressShown_ = true;
}

bool CliJobHost::StopRequested() const {
    return stopRequested.load(std::memory_order_relaxed);
}

void CliJobHost::RequestStop() noexcept {
    stopRequested.store(true, std::memory_order_relaxed);
}

// Clearing the flag keeps a second call from printing an empty line.
void CliJobHost::EndProgressLine() {
    if (!progressShown_) return;
    std::fputs("\n", stderr);
    progressShown_ = false;
}

}  // namespace zorvik::cli
