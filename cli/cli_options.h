#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dedup/job/batch_job.h"
#include "dedup/job/job_request.h"

namespace zorvik::cli {

// The command line of zorvik-dedup-cli: a job's name, then its files and options in any order.
class CliOptions {
  public:
    enum class Engine { kHash, kSqlite };
    enum class Action { kRun, kHelp, kVersion, kUsageError };

    // Reads argv; on kUsageError, Problem() says what is wrong (for the user).
    Action Parse(int argc, const char* const* argv);

    dedup::JobKind Kind() const noexcept { return kind_; }
    // The input paths in order; "-" is standard input.
    const std::vector<std::string>& Inputs() const noexcept { return inputs_; }
    // The output path; "-" is standard output.
    const std::string& Output() const noexcept { return output_; }
    Engine EngineKind() const noexcept { return engine_; }
    // --at-least of the repeated job.
    std::uint64_t AtLeast() const noexcept { return atLeast_; }
    std::size_t MemoryBudget() const noexcept { return memoryBudget_; }
    // --sort count (or --top): the count job writes the most frequent lines first.
    bool SortByCount() const noexcept { return sortByCount_ || top_ != 0; }
    // --top N: only the N most frequent (0: all).
    std::uint64_t Top() const noexcept { return top_; }
    // --threads: how many threads the hash engine may use (JobSettings::DefaultThreads by default).
    unsigned Threads() const noexcept { return threads_; }
    bool Quiet() const noexcept { return quiet_; }
    // --fold: lines are compared by their folded form.
    bool Fold() const noexcept { return fold_; }
    // -k, -t, --csv, --key-regex, --exact, -i: what makes two lines the same.
    const dedup::LineComparison& Comparison() const noexcept { return comparison_; }
    // Whether --removed names a file for the lines not written.
    bool Removed() const noexcept { return !removed_.empty(); }
    // --encoding: how inputs are read (nullopt: auto, detected per input).
    std::optional<runtime::TextEncoding> InputEncoding() const noexcept { return inputEncoding_; }
    // --output-encoding (nullopt: file 1's, or the first non-ASCII input's).
    std::optional<runtime::TextEncoding> OutputEncoding() const noexcept { return outputEncoding_; }
    const std::string& Problem() const noexcept { return problem_; }

    // --each: every input is a job of its own (see Batch).
    bool Each() const noexcept { return each_; }

    // The job these options ask for, its work folder made under `workParent`.
    dedup::JobRequest Request(std::string workParent) const;
    // The files one by one that --each asks for (with --output-dir or --in-place).
    dedup::BatchJob Batch(std::string workParent) const;

  private:
    Action UsageError(std::string problem);
    Action Check();

    dedup::JobKind kind_ = dedup::JobKind::kMerge;
    std::string command_;
    std::vector<std::string> inputs_;
    std::string output_;
    bool haveOutput_ = false;
    Engine engine_ = Engine::kHash;
    std::uint64_t atLeast_ = 2;
    bool atLeastGiven_ = false;
    bool sortByCount_ = false;
    bool sortGiven_ = false;
    std::uint64_t top_ = 0;
    bool each_ = false;
    bool inPlace_ = false;
    std::string outputDir_;
    std::size_t memoryBudget_ = 0;
    unsigned threads_ = 1;
    bool quiet_ = false;
    bool fold_ = false;
    dedup::LineComparison comparison_;
    bool separatorGiven_ = false;
    bool keepLast_ = false;
    std::string removed_;
    bool crlf_ = true;
    std::optional<runtime::TextEncoding> inputEncoding_;
    std::optional<runtime::TextEncoding> outputEncoding_;
    std::string problem_;
};

}  // namespace zorvik::cli
