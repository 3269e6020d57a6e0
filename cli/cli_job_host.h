#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dedup/job/job_host.h"
#include "dedup/job/job_outcome.h"

namespace zorvik::cli {

// The jobs' surroundings on a command line: the path fields and the output path come from the
// arguments ("-" for the standard streams), messages go to standard error, and progress is a
// line on standard error that rewrites itself (only when that is a terminal).
class CliJobHost : public dedup::JobHost {
  public:
    struct Settings {
        std::vector<std::string> inputs;
        std::string output;
        std::string workFolder;
        bool showProgress = false;
        bool quiet = false;  // no end message on success
        std::optional<runtime::TextEncoding> inputEncoding;
        std::optional<runtime::TextEncoding> outputEncoding;
        bool fold = false;
        unsigned threads = JobHost::DefaultThreads();
    };

    explicit CliJobHost(Settings settings);

    int InputCount() const override { return static_cast<int>(settings_.inputs.size()); }
    std::string ReadPathField(int field) override;
    std::optional<std::string> AskOutputPath(std::string_view defaultName) override;
    void SetJobButtonBusy(dedup::JobKind kind, bool busy) override;
    // Also the end of a stopped job, which the job leaves to whoever ran it.
    void ShowEnd(const dedup::JobOutcome& outcome) override;
    void ReportProgress(const dedup::JobProgress& progress) override;
    bool StopRequested() const override;
    bool StandardStreams() const override { return true; }
    std::string ScratchFolder() const override { return settings_.workFolder; }
    std::optional<runtime::TextEncoding> InputEncoding() const override {
        return settings_.inputEncoding;
    }
    std::optional<runtime::TextEncoding> OutputEncoding() const override {
        return settings_.outputEncoding;
    }
    bool Fold() const override { return settings_.fold; }
    unsigned Threads() const override { return settings_.threads; }

    // Makes StopRequested true; safe to call from a signal handler.
    static void RequestStop() noexcept;

  private:
    void EndProgressLine();

    Settings settings_;
    // Standard input is a pipe or a terminal: its size, and so the share done, is unknown.
    bool totalUnknown_ = false;
    bool progressShown_ = false;
};

}  // namespace zorvik::cli
