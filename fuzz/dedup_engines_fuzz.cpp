// The two job engines held to one answer. The input is split into file 1 and file 2 (the first
// byte says where, the second picks a memory budget small enough that the hash engine spills);
// both jobs run with the work tables and with the hash engine, in memory and spilling, and must
// end the same way with byte-identical output.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "dedup/dedup_job.h"
#include "dedup/hash_engine.h"
#include "dedup/sqlite_engine.h"
#include "dedup/work_database.h"
#include "fuzz/fuzz_check.h"
#include "tests/db/temp_folder.h"

namespace {

using namespace zorvik::dedup;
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
    Host(std::string file1, std::string file2, std::string output)
        : file1_(std::move(file1)), file2_(std::move(file2)), output_(std::move(output)) {}
    std::string ReadPathField(int field) override { return field == 1 ? file1_ : file2_; }
    std::optional<std::string> AskOutputPath(std::string_view) override { return output_; }
    void SetJobButtonBusy(JobKind, bool) override {}
    void ShowMessage(std::string_view) override {}
    void ReportProgress(const JobProgress&) override {}
    bool StopRequested() const override { return false; }

  private:
    std::string file1_, file2_, output_;
};

// A missing output reads differently from an empty one.
std::string Read(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored) ? zorvik::testing::ReadFile(path) : "(no output)";
}

struct Result {
    JobOutcome::Status status;
    std::string message;
    std::string output;
};

Result Run(Workspace& space, LineEngine& engine, JobKind kind) {
    const std::string output = space.File("out.txt");
    ::unlink(output.c_str());
    Host host(space.File("1.txt"), space.File("2.txt"), output);
    const JobOutcome outcome = DedupJob(engine, host).Run(kind);
    return {outcome.status, outcome.message, Read(output)};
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
        const Result expected = Run(space, space.Sqlite(), kind);
        for (const std::size_t limit : {HashEngine::kDefaultMemoryBudget, budget}) {
            HashEngine hash(limit);
            const Result actual = Run(space, hash, kind);
            if (actual.status != expected.status || actual.message != expected.message ||
                actual.output != expected.output) {
                Show("file 1", text.substr(0, split));
                Show("file 2", text.substr(split));
                Show("sqlite output", expected.output);
                Show("hash output", actual.output);
                Show("sqlite message", expected.message);
                Show("hash message", actual.message);
                zorvik::fuzz::Fail(kind == JobKind::kMerge ? "merge: engines differ"
                                                           : "subtract: engines differ");
            }
        }
    }
    return 0;
}
