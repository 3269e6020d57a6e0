#include "cli/cli_job_host.h"

#include <cinttypes>
#include <cstdio>

namespace zorvik::cli {
namespace {

std::atomic<bool> stopRequested{false};

}  // namespace

CliJobHost::CliJobHost(std::string file1, std::string file2, std::string output, bool showProgress)
    : file1_(std::move(file1)),
      file2_(std::move(file2)),
      output_(std::move(output)),
      showProgress_(showProgress) {}

std::string CliJobHost::ReadPathField(int field) {
    return field == 1 ? file1_ : file2_;
}

std::optional<std::string> CliJobHost::AskOutputPath(std::string_view) {
    return output_;
}

void CliJobHost::SetJobButtonBusy(dedup::JobKind, bool) {}

void CliJobHost::ShowMessage(std::string_view text) {
    EndProgressLine();
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

void CliJobHost::ReportProgress(const dedup::JobProgress& progress) {
    if (!showProgress_) return;
    const double percent = progress.bytesTotal > 0
                               ? 100.0 * static_cast<double>(progress.bytesRead) /
                                     static_cast<double>(progress.bytesTotal)
                               : 100.0;
    std::fprintf(stderr, "\r%5.1f%%  读入 %" PRIu64 " 行，写出 %" PRIu64 " 行\033[K", percent,
                 progress.linesRead, progress.linesWritten);
    std::fflush(stderr);
    progressShown_ = true;
}

bool CliJobHost::StopRequested() const {
    return stopRequested.load(std::memory_order_relaxed);
}

void CliJobHost::RequestStop() noexcept {
    stopRequested.store(true, std::memory_order_relaxed);
}

void CliJobHost::EndProgressLine() {
    if (!progressShown_) return;
    std::fputs("\n", stderr);
    progressShown_ = false;
}

}  // namespace zorvik::cli
