#pragma once

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "db/database.h"
#include "db/recordset.h"
#include "dedup/engine/sqlite_engine.h"
#include "dedup/job/dedup_job.h"
#include "dedup/job/job_host.h"
#include "dedup/job/status_message.h"
#include "dedup/workdb/work_database.h"
#include "tests/db/temp_folder.h"
#include "tests/dedup/run_job.h"

namespace zorvik::dedup::testing {

using zorvik::testing::ReadFile;
using zorvik::testing::WriteFile;

inline std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A failure as the tests compare it: what failed, for which input, at which path and line (and
// the limit it went past), and why; the words for it are StatusMessage's, tested on their own.
inline std::string Describe(const runtime::Status& status) {
    return "what " + std::to_string(static_cast<int>(status.Kind())) + ", input " +
           std::to_string(status.Input()) + ", path “" + status.Path() + "”, line " +
           std::to_string(status.Line()) + ", limit " + std::to_string(status.Limit()) +
           ", errno " + std::to_string(status.Error()) + ", cause " +
           std::to_string(static_cast<int>(status.Cause()));
}

// The job's surroundings, scripted: the path fields and the save dialog's answer; it records
// every end shown, button change and progress report.
class FakeHost : public JobHost {
  public:
    std::string field1;
    std::string field2;
    // Fields after the second: the jobs over many files.
    std::vector<std::string> moreFields;
    std::optional<std::string> outputPath;
    // StopRequested answers true from this call on (0: never).
    int stopAfterCalls = 0;
    std::optional<runtime::TextEncoding> inputEncoding;
    std::optional<runtime::TextEncoding> outputEncoding;
    bool fold = false;
    LineComparison comparison;
    std::string removedPath;
    JobSettings::LineEnding lineEnding = JobSettings::LineEnding::kCrLf;
    // As on a command line: FIFOs and devices are read as streams, copied into `scratch` where
    // the job reads them again.
    bool streams = false;
    std::string scratch;
    // Done at this call of StopRequested (0: never): what somebody else does while the job runs.
    int actAtCall = 0;
    std::function<void()> act;
    std::size_t bufferBytes = JobSettings::kDefaultBufferBytes;
    unsigned threads = JobSettings::DefaultThreads();
    std::uint64_t splitBytes = JobSettings::kDefaultSplitBytes;

    std::vector<JobOutcome::End> ends;
    std::vector<std::pair<JobKind, bool>> buttonStates;
    std::vector<std::string> askedNames;
    int progressReports = 0;
    JobProgress lastProgress;

    // What the job reads, from the fields above.
    JobSettings Settings() const {
        JobSettings settings;
        settings.inputs = {field1, field2};
        settings.inputs.insert(settings.inputs.end(), moreFields.begin(), moreFields.end());
        settings.standardStreams = streams;
        settings.scratchFolder = scratch;
        settings.bufferBytes = bufferBytes;
        settings.threads = threads;
        settings.splitBytes = splitBytes;
        settings.inputEncoding = inputEncoding;
        settings.outputEncoding = outputEncoding;
        settings.fold = fold;
        settings.comparison = comparison;
        settings.removedPath = removedPath;
        settings.lineEnding = lineEnding;
        return settings;
    }
    std::optional<std::string> AskOutputPath(std::string_view defaultName) override {
        askedNames.emplace_back(defaultName);
        return outputPath;
    }
    void SetJobButtonBusy(JobKind kind, bool busy) override {
        buttonStates.emplace_back(kind, busy);
    }
    void ShowEnd(const JobOutcome& outcome) override { ends.push_back(outcome.end); }
    void ReportProgress(const JobProgress& progress) override {
        ++progressReports;
        lastProgress = progress;
    }
    bool StopRequested() const override {
        ++stopCalls_;
        if (stopCalls_ == actAtCall && act) act();
        return stopAfterCalls > 0 && stopCalls_ >= stopAfterCalls;
    }

  private:
    mutable int stopCalls_ = 0;
};

// A job's surroundings: its inputs and its output, out.txt, in one temporary folder, and the
// engine's spill files in another, which every job leaves empty.
class JobFixture : public ::testing::Test {
  protected:
    std::string In(const std::string& name) const { return input_.File(name); }
    std::string Out() const { return input_.File("out.txt"); }
    // host_ made anew, reading the fields given (empty: unset) into out.txt.
    void NewHost(std::string field1, std::string field2 = {}) {
        host_ = FakeHost{};
        host_.field1 = std::move(field1);
        host_.field2 = std::move(field2);
        host_.outputPath = Out();
    }
    // Runs `kind` on `engine` as host_ says, into out.txt (removed first): what the job
    // wrote, or "(none)" when it left no output.
    template <typename Engine, typename... More>
    std::string RunJob(Engine& engine, JobKind kind, More... more) {
        std::filesystem::remove(Out());
        outcome_ = RunDedupJob(engine, host_, kind, more...);
        return std::filesystem::exists(Out()) ? ReadFile(Out()) : "(none)";
    }
    std::vector<std::string> SpillEntries() const { return FolderEntries(spill_.Path()); }

    zorvik::testing::TempFolder input_;
    zorvik::testing::TempFolder spill_;
    FakeHost host_;
    JobOutcome outcome_;
};

// A real work database in a temporary folder, with the job's tables on it.
class WorkDatabaseFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder_.Path().empty());
        ASSERT_EQ(work_.Open(folder_.File("vex.db")), WorkDatabase::Result::kReady);
    }

    std::string File(const std::string& name) const { return folder_.File(name); }

    zorvik::testing::TempFolder folder_;
    WorkDatabase work_;
    db::Database& database_ = work_.Connection();
    db::RecordSet& cursor_ = work_.Cursor();
    SqliteEngine engine_{database_, cursor_};
};

}  // namespace zorvik::dedup::testing
