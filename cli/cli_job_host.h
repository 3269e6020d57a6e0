#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dedup/job/job_host.h"
#include "dedup/job/job_outcome.h"
#include "dedup/job/job_settings.h"

namespace zorvik::cli {

// The jobs' surroundings on a command line: the output path comes from the arguments ("-" for
// standard output), messages go to standard error, and progress is a line on standard error that
// rewrites itself (only when that is a terminal).
class CliJobHost : public dedup::JobHost {
  public:
    // `job`: what the job reads (streams of unknown size make the progress line count lines
    // only); `output`: the path the save dialog's question gets.
    CliJobHost(const dedup::JobSettings& job, std::string output, bool showProgress, bool quiet);

    std::optional<std::string> AskOutputPath(std::string_view defaultName) override;
    void SetJobButtonBusy(dedup::JobKind kind, bool busy) override;
    // Also the end of a stopped job, which the job leaves to whoever ran it.
    void ShowEnd(const dedup::JobOutcome& outcome) override;
    void ReportProgress(const dedup::JobProgress& progress) override;
    bool StopRequested() const override;

    // Makes StopRequested true; safe to call from a signal handler.
    static void RequestStop() noexcept;

  private:
    void EndProgressLine();

    std::string output_;
    bool showProgress_;
    bool quiet_;
    // Standard input is a pipe or a terminal: its size, and so the share done, is unknown.
    bool totalUnknown_ = false;
    bool progressShown_ = false;
};

}  // namespace zorvik::cli
