// The two job engines held to one answer. The first byte says where the input splits into file 1
// and the files after it (two to four in all, as the second byte's top bits say, cut into equal
// parts), the second picks a memory budget small enough that the engines spill and the size of
// the job's read and write buffers (small, so that lines cross their ends), the third the job,
// whether lines are folded and, with its higher values, the options: how lines are compared
// (exactly, without case, by a column of blanks, commas or CSV, by a pattern), whether the lines
// not written are set aside, whether merge keeps the last copy. A merge or subtract runs with the
// work tables and with the hash engine, in memory and spilling, and must end the same way with
// byte-identical output and lines set aside; read as GBK with the default comparison, the tests'
// model holds the work tables to its answer. A counting job (or merge keeping the last copy) read
// as GBK with the default comparison runs on the tally engine, in memory and spilling, held to
// the model's answer; as each input is, folded and compared as drawn, it gives one answer in
// memory and spilling.
//
// One input runs one job kind (a few jobs), so that the fuzzer tries many inputs a second rather
// than a few: the job's fixed costs (buffers, files, a commit) are most of a small input's time.
// For the same reason the work database, the inputs, the outputs and the spill files live in one
// folder in memory (/dev/shm) where there is one, and the buffers are small.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include "dedup/engine/hash_engine.h"
#include "dedup/engine/sqlite_engine.h"
#include "dedup/engine/tally_engine.h"
#include "dedup/job/dedup_job.h"
#include "dedup/job/status_message.h"
#include "dedup/workdb/work_database.h"
#include "fuzz/fuzz_check.h"
#include "tests/db/temp_folder.h"
#include "tests/dedup/job_model.h"
#include "tests/dedup/run_job.h"

namespace {

using namespace zorvik::dedup;
using zorvik::dedup::testing::RunDedupJob;
using zorvik::fuzz::Require;
using zorvik::fuzz::Show;

// In memory where the system has a folder for that, else under $TMPDIR.
std::filesystem::path WorkspaceParent() {
    const std::filesystem::path memory = "/dev/shm";
    std::error_code error;
    if (std::filesystem::is_directory(memory, error) && ::access(memory.c_str(), W_OK) == 0) {
        return memory;
    }
    return std::filesystem::temp_directory_path();
}

// A folder of this process, with the work database and a folder for the spill files in it; gone
// when the process ends. One connection serves every input: each job starts by emptying the
// work tables.
class Workspace {
  public:
    Workspace() {
        Require(!folder_.Path().empty(), "mkdtemp");
        Require(::mkdir(Spill().c_str(), 0700) == 0, "spill folder");
        Require(work_.Open(File("vex.db")) == WorkDatabase::Result::kReady, "work database set-up");
    }

    std::string File(const std::string& name) const { return folder_.File(name); }
    std::string Spill() const { return folder_.File("spill"); }
    SqliteEngine& Sqlite() { return engine_; }

    // The read and write buffers of the jobs of the input under way.
    std::size_t bufferBytes = JobSettings::kDefaultBufferBytes;

  private:
    zorvik::testing::TempFolder folder_{WorkspaceParent()};
    WorkDatabase work_;
    SqliteEngine engine_{work_.Connection(), work_.Cursor()};
};

class Host : public JobHost {
  public:
    // `gbk`: every input read as GBK, as the tests' model reads it.
    Host(std::vector<std::string> inputs, std::string output, bool gbk, bool fold,
         std::size_t bufferBytes)
        : inputs_(std::move(inputs)),
          output_(std::move(output)),
          gbk_(gbk),
          fold_(fold),
          bufferBytes_(bufferBytes) {}
    JobSettings Settings() const {
        JobSettings settings;
        settings.inputs = inputs_;
        settings.bufferBytes = bufferBytes_;
        if (gbk_) settings.inputEncoding = zorvik::runtime::TextEncoding::kGbk;
        settings.fold = fold_;
        settings.comparison = comparison;
        settings.removedPath = removedPath;
        settings.threads = threads;
        // A lane for any stretch, where there are two threads.
        settings.splitBytes = 0;
        return settings;
    }
    LineComparison comparison;
    std::string removedPath;
    unsigned threads = 1;
    std::optional<std::string> AskOutputPath(std::string_view) override { return output_; }
    void SetJobButtonBusy(JobKind, bool) override {}
    void ShowEnd(const JobOutcome&) override {}
    void ReportProgress(const JobProgress&) override {}
    bool StopRequested() const override { return false; }

  private:
    std::vector<std::string> inputs_;
    std::string output_;
    bool gbk_;
    bool fold_;
    std::size_t bufferBytes_;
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
    std::string removed;

    bool operator==(const Result&) const = default;
};

// How the input under way compares its lines, and whether it sets the lines not written aside
// and keeps merge's last copies.
struct Options {
    LineComparison comparison;
    bool removed = false;
    bool keepLast = false;
};
Options options;

// The input files' contents, file 1 first.
using Files = std::vector<std::string_view>;

template <typename Engine>
Result Run(Workspace& space, Engine& engine, JobKind kind, std::size_t files, bool gbk = false,
           bool fold = false, unsigned threads = 1) {
    const std::string output = space.File("out.txt");
    const std::string removed = space.File("removed.txt");
    ::unlink(output.c_str());
    ::unlink(removed.c_str());
    std::vector<std::string> inputs;
    for (std::size_t i = 1; i <= files; ++i)
        inputs.push_back(space.File(std::to_string(i) + ".txt"));
    Host host(std::move(inputs), output, gbk, fold, space.bufferBytes);
    host.comparison = options.comparison;
    host.threads = threads;
    if (options.removed) host.removedPath = removed;
    JobOutcome outcome;
    if constexpr (std::is_same_v<Engine, TallyEngine>) {
        if (options.keepLast) {
            const JobSettings settings = host.Settings();
            CountingPlan plan(engine, CountingJob::kKeepLast);
            outcome = DedupJob(plan, settings, host).Run();
        } else {
            outcome = RunDedupJob(engine, host, kind);
        }
    } else {
        outcome = RunDedupJob(engine, host, kind);
    }
    return {outcome.end, zorvik::dedup::EndMessage(outcome), Read(output), Read(removed)};
}

// The comparisons the fourth byte picks from.
LineComparison Comparison(int pick) {
    LineComparison comparison;
    switch (pick % 8) {
        case 1:
            comparison.exact = true;
            break;
        case 2:
            comparison.ignoreCase = true;
            break;
        case 3:
            comparison.by = LineComparison::By::kFields;
            comparison.fields = {{2, 2}};
            break;
        case 4:
            comparison.by = LineComparison::By::kFields;
            comparison.fields = {{2, 3}, {1, 1}};
            comparison.separator = ",";
            comparison.exact = true;
            break;
        case 5:
            comparison.by = LineComparison::By::kFields;
            comparison.fields = {{1, 1}};
            comparison.csv = true;
            comparison.ignoreCase = true;
            break;
        case 6:
            comparison.by = LineComparison::By::kPattern;
            comparison.pattern = "([0-9]+)|\\p{Han}";
            break;
        case 7:
            comparison.by = LineComparison::By::kFields;
            comparison.fields = {{2, 2}};
            comparison.separator = "\xEF\xBC\x8C";  // a full-width comma
            break;
        default:
            break;
    }
    return comparison;
}

void ShowFiles(const Files& files) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        Show(("file " + std::to_string(i + 1)).c_str(), files[i]);
    }
}

void Differ(const char* what, const Files& files, const std::string& expected,
            const std::string& actual) {
    ShowFiles(files);
    Show("expected", expected);
    Show("actual", actual);
    zorvik::fuzz::Fail(what);
}

// Merge or subtract: the work tables, and the hash engine in memory and spilling, on one thread
// and on two with a lane for any stretch (an input's later part read on the second thread),
// give one answer; read as GBK and not folded, the work tables give the model's.
void CheckDeciding(Workspace& space, JobKind kind, bool fold, std::size_t budget,
                   const Files& files) {
    const std::size_t n = files.size();
    const Result expected = Run(space, space.Sqlite(), kind, n, false, fold);
    for (const std::size_t limit : {HashEngine::kDefaultMemoryBudget, budget}) {
        for (const unsigned threads : {1u, 2u}) {
            HashEngine hash(limit, space.Spill(), static_cast<int>(threads));
            const Result actual = Run(space, hash, kind, n, false, fold, threads);
            if (actual != expected) {
                ShowFiles(files);
                Show("sqlite output", expected.output);
                Show("hash output", actual.output);
                Show("sqlite message", expected.message);
                Show("hash message", actual.message);
                Show("sqlite removed", expected.removed);
                Show("hash removed", actual.removed);
                if (fold) std::fprintf(stderr, "  with folding\n");
                std::fprintf(stderr, "  hash engine on %u threads, budget %zu\n", threads, limit);
                zorvik::fuzz::Fail(kind == JobKind::kMerge ? "merge: engines differ"
                                                           : "subtract: engines differ");
            }
        }
    }
    if (fold || !options.comparison.IsDefault()) return;
    static zorvik::dedup::testing::JobModel model;
    const std::string modelOutput = model.Run(kind, {files.begin(), files.end()});
    const Result gbk = Run(space, space.Sqlite(), kind, n, true);
    if (gbk.output != modelOutput)
        Differ("work tables differ from the model", files, modelOutput, gbk.output);
}

// A counting job: read as GBK, the tally engine in memory and spilling gives the model's answer;
// folded, as each input is, it gives one answer in memory and spilling.
void CheckCounting(Workspace& space, JobKind kind, std::size_t budget, const Files& files) {
    static zorvik::dedup::testing::JobModel model;
    const std::size_t n = files.size();
    TallyEngine inMemory(TallyEngine::kDefaultMemoryBudget, space.Spill());
    TallyEngine spilling(budget, space.Spill());
    if (options.comparison.IsDefault() && !options.keepLast) {
        const std::string expected = model.Run(kind, {files.begin(), files.end()});
        const Result actual = Run(space, inMemory, kind, n, true);
        if (actual.output != expected) {
            Differ("tally engine differs from the model", files, expected, actual.output);
        }
        const Result spilled = Run(space, spilling, kind, n, true);
        if (spilled.output != expected) {
            Differ("spilling tally engine differs from the model", files, expected, spilled.output);
        }
    }
    const Result asIs = Run(space, inMemory, kind, n, false, true);
    const Result asIsSpilled = Run(space, spilling, kind, n, false, true);
    if (asIs != asIsSpilled) {
        Differ("tally engine in memory and spilling differ", files, asIs.output,
               asIsSpilled.output);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Workspace space;
    static constexpr JobKind kKinds[] = {JobKind::kMerge,    JobKind::kSubtract, JobKind::kCount,
                                         JobKind::kRepeated, JobKind::kUnique,   JobKind::kCommon};
    constexpr std::size_t kKindCount = std::size(kKinds);
    if (size < 3) return 0;
    const std::string_view text = zorvik::fuzz::AsText(data + 3, size - 3);
    const std::size_t split = text.size() * data[0] / 255;
    const std::size_t budget = std::size_t{64} << (data[1] % 8);  // 64 bytes .. 8 KiB
    space.bufferBytes = std::size_t{16} << (data[1] / 8 % 8);     // 16 bytes .. 2 KiB
    const JobKind kind = kKinds[data[2] % kKindCount];
    const bool fold = (data[2] / kKindCount) % 2 != 0;
    // The rest of the third byte: the options (none below 12, as the seeds were written).
    const int more = data[2] / (2 * kKindCount);
    options.comparison = Comparison(more % 8);
    // count has no lines it removes.
    options.removed = more / 8 == 1 && kind != JobKind::kCount;
    options.keepLast = more / 8 == 2 && kind == JobKind::kMerge;
    // The second byte's top bits: how many files (two below 64, as the seeds were written).
    const std::size_t count = 2 + data[1] / 64 % 3;
    Files files{text.substr(0, split)};
    const std::string_view rest = text.substr(split);
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const std::size_t from = rest.size() * i / (count - 1);
        const std::size_t to = rest.size() * (i + 1) / (count - 1);
        files.push_back(rest.substr(from, to - from));
    }
    for (std::size_t i = 0; i < count; ++i) {
        zorvik::testing::WriteFile(space.File(std::to_string(i + 1) + ".txt"),
                                   std::string(files[i]));
    }
    if ((kind == JobKind::kMerge && !options.keepLast) || kind == JobKind::kSubtract) {
        CheckDeciding(space, kind, fold, budget, files);
    } else {
        CheckCounting(space, kind, budget, files);
    }
    return 0;
}
