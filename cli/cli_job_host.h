#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dedup/job_host.h"

namespace zorvik::cli {

// The jobs' surroundings on a command line: the path fields and the output path come from the
// arguments, messages go to standard error, and progress is a line on standard error that
// rewrites itself when that is a terminal.
class CliJobHost : public dedup::JobHost {
  public:
    CliJobHost(std::string file1, std::string file2, std::string output, bool showProgress);

    std::string ReadPathField(int field) override;
    std::optional<std::string> AskOutputPath(std::string_view defaultName) override;
    void SetJobButtonBusy(dedup::JobKind kind, bool busy) override;
    void ShowMessage(std::string_view text) override;
    void ReportProgress(const dedup::JobProgress& progress) override;
    bool StopRequested() const override;

    // Makes StopRequested true; safe to call from a signal handler.
    static void RequestStop() noexcept;

  private:
    void EndProgressLine();

    std::string file1_;
    std::string file2_;
    std::string output_;
    bool showProgress_;
    bool progressShown_ = false;
};

}  // namespace zorvik::cli
