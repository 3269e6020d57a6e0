// The two job engines held to one answer. The input is split into file 1 and file 2 (the first
// byte says where, the second picks a memory budget small enough that the hash engine spills);
// both jobs run with the work tables and with the hash engine, in memory and spilling, with
// and without folding, and must end the same way with byte-identical output. With the inputs read
// as GBK, the tests' model holds the work tables and the counting jobs' tally engine (in memory and
// spilling) to its answer.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "dedup/dedup_job.h"
#include "dedup/hash_engine.h"
#include "dedup/sqlite_engine.h"
#include "dedup/status_message.h"
#include "dedup/tally_engine.h"
#include "dedup/work_database.h"
#include "fuzz/fuzz_check.h"
#include "tests/db/temp_folder.h"
#include "tests/dedup/job_model.h"
#include "tests/dedup/run_job.h"

namespace {

using namespace zorvik::dedup;
using zorvik::dedup::testing::RunDedupJob;
using zorvik::fuzz::Require;
using zorvik::fuzz::Show;

// A folder of this process, with the work database in it; gone when the process ends.
class Workspace {
  public:
    Workspace() {
        Require(!folder_.Path().empty(), "mkdtemp");
        Require(work_.Open(File("vex.db")) == WorkDatabase::Result::kReady, "work database set-up");
    }

    std::string File(const char* name) const { return folder_.File(name); }
    SqliteEngine& Sqlite() { return engine_; }

  private:
    zorvik::testing::TempFolder folder_;
    WorkDatabase work_;
    SqliteEngine engine_{work_.Connection(), work_.Cursor()};
};

class Host : public JobHost {
  public:
    // `gbk`: every input read as GBK, as the tests' model reads it.
    Host(std::string file1, std::string file2, std::string output, bool gbk, bool fold)
        : file1_(std::move(file1)),
          file2_(std::move(file2)),
          output_(std::move(output)),
          gbk_(gbk),
          fold_(fold) {}
    bool Fold() const override { return fold_; }
    std::optional<zorvik::runtime::TextEncoding> InputEncoding() const override {
        if (gbk_) return zorvik::runtime::TextEncoding::kGbk;
        return std::nullopt;
    }
    std::string ReadPathField(int field) override { return field == 1 ? file1_ : file2_; }
    std::optional<std::string> AskOutputPath(std::string_view) override { return output_; }
    void SetJobButtonBusy(JobKind, bool) override {}
    void ShowEnd(const JobOutcome&) override {}
    void ReportProgress(const JobProgress&) override {}
    bool StopRequested() const override { return false; }

  private:
    std::string file1_, file2_, output_;
    bool gbk_;
    bool fold_;
};

// A missing output reads differently from an empty one.
std::string Read(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored) ? zorvik::testing::ReadFile(path) : "(no output)";
}

struct Result {
    JobOutcome::End end;
    std::string message;
    std::string output;
};

template <typename Engine>
Result Run(Workspace& space, Engine& engine, JobKind kind, bool gbk = false, bool fold = false) {
    const std::string output = space.File("out.txt");
    ::unlink(output.c_str());
    Host host(space.File("1.txt"), space.File("2.txt"), output, gbk, fold);
    const JobOutcome outcome = RunDedupJob(engine, host, kind);
    return {outcome.end, zorvik::dedup::EndMessage(outcome), Read(output)};
}

void Differ(const char* what, std::string_view file1, std::string_view file2,
            const std::string& expected, const std::string& actual) {
    Show("file 1", file1);
    Show("file 2", file2);
    Show("expected", expected);
    Show("actual", actual);
    zorvik::fuzz::Fail(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Workspace space;
    if (size < 2) return 0;
    const std::string_view text = zorvik::fuzz::AsText(data + 2, size - 2);
    const std::size_t split = text.size() * data[0] / 255;
    const std::size_t budget = std::size_t{64} << (data[1] % 8);  // 64 bytes .. 8 KiB
    zorvik::testing::WriteFile(space.File("1.txt"), std::string(text.substr(0, split)));
    zorvik::testing::WriteFile(space.File("2.txt"), std::string(text.substr(split)));

    for (const JobKind kind : {JobKind::kMerge, JobKind::kSubtract}) {
        for (const bool fold : {false, true}) {
            const Result expected = Run(space, space.Sqlite(), kind, false, fold);
            for (const std::size_t limit : {HashEngine::kDefaultMemoryBudget, budget}) {
                HashEngine hash(limit);
                const Result actual = Run(space, hash, kind, false, fold);
                if (actual.end != expected.end || actual.message != expected.message ||
                    actual.output != expected.output) {
                    Show("file 1", text.substr(0, split));
                    Show("file 2", text.substr(split));
                    Show("sqlite output", expected.output);
                    Show("hash output", actual.output);
                    Show("sqlite message", expected.message);
                    Show("hash message", actual.message);
                    if (fold) std::fprintf(stderr, "  with folding\n");
                    zorvik::fuzz::Fail(kind == JobKind::kMerge ? "merge: engines differ"
                                                               : "subtract: engines differ");
                }
            }
        }
    }

    // Read as GBK, the model's answer: the work tables' for merge and subtract; the tally
    // engine's, in memory and spilling, for the counting jobs. Read as each input is, the tally
    // engine gives one answer in memory and spilling.
    static zorvik::dedup::testing::JobModel model;
    const std::string file1(text.substr(0, split));
    const std::string file2(text.substr(split));
    for (const JobKind kind : {JobKind::kMerge, JobKind::kSubtract}) {
        const std::string expected = model.Run(kind, {file1, file2});
        const Result actual = Run(space, space.Sqlite(), kind, true);
        if (actual.output != expected)
            Differ("work tables differ from the model", file1, file2, expected, actual.output);
    }
    for (const JobKind kind :
         {JobKind::kCount, JobKind::kRepeated, JobKind::kUnique, JobKind::kCommon}) {
        const std::string expected = model.Run(kind, {file1, file2});
        TallyEngine inMemory(TallyEngine::kDefaultMemoryBudget);
        TallyEngine spilling(budget);
        const Result actual = Run(space, inMemory, kind, true);
        if (actual.output != expected) {
            Differ("tally engine differs from the model", file1, file2, expected, actual.output);
        }
        const Result spilled = Run(space, spilling, kind, true);
        if (spilled.output != expected) {
            Differ("spilling tally engine differs from the model", file1, file2, expected,
                   spilled.output);
        }
        // Folded, as each input is.
        const Result asIs = Run(space, inMemory, kind, false, true);
        const Result asIsSpilled = Run(space, spilling, kind, false, true);
        if (asIs.end != asIsSpilled.end || asIs.message != asIsSpilled.message ||
            asIs.output != asIsSpilled.output) {
            Differ("tally engine in memory and spilling differ", file1, file2, asIs.output,
                   asIsSpilled.output);
        }
    }
    return 0;
}
