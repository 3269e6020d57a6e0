// zorvik-dedup-cli: the de-duplication jobs of the window program, from a command line.

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/cli_job_host.h"
#include "db/database.h"
#include "db/recordset.h"
#include "dedup/dedup_job.h"
#include "dedup/sqlite_engine.h"
#include "dedup/work_database_setup.h"

namespace {

using zorvik::dedup::JobKind;
using zorvik::dedup::JobOutcome;

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "用法：\n"
    "  zorvik-dedup-cli merge FILE1 [FILE2] -o OUT\n"
    "      FILE1 的不同行（按文件顺序），再加上 FILE2 中尚未写出的行\n"
    "  zorvik-dedup-cli subtract FILE1 FILE2 -o OUT\n"
    "      FILE2 中 FILE1 没有的不同行\n"
    "\n"
    "每行去掉首尾空格（半角与全角），跳过空行；输出行以 CR LF 结尾。\n"
    "进度显示在标准错误上（当它是终端时），结束时显示读入与写出的行数。\n"
    "退出状态：0 完成，1 失败，2 用法错误。\n";

struct Arguments {
    JobKind kind = JobKind::kMerge;
    std::vector<std::string> files;
    std::string output;
};

int UsageError(const char* problem) {
    std::fprintf(stderr, "%s\n\n%s", problem, kUsage);
    return kExitUsage;
}

// Parses the command line; returns -1 when the job should run, else the exit status.
int Parse(int argc, char** argv, Arguments& arguments) {
    if (argc < 2) return UsageError("缺少命令。");
    const std::string_view command = argv[1];
    if (command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        return kExitDone;
    }
    if (command == "merge") {
        arguments.kind = JobKind::kMerge;
    } else if (command == "subtract") {
        arguments.kind = JobKind::kSubtract;
    } else {
        return UsageError("未知命令。");
    }
    bool haveOutput = false;
    bool optionsEnded = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (!optionsEnded && (argument == "--help" || argument == "-h")) {
            std::fputs(kUsage, stdout);
            return kExitDone;
        }
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && argument == "-o") {
            if (i + 1 >= argc) return UsageError("-o 后缺少输出文件。");
            if (haveOutput) return UsageError("输出文件只能指定一次。");
            arguments.output = argv[++i];
            haveOutput = true;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            return UsageError("未知选项。");
        } else {
            arguments.files.emplace_back(argument);
        }
    }
    if (!haveOutput || arguments.output.empty()) return UsageError("请用 -o 指定输出文件。");
    if (arguments.kind == JobKind::kMerge) {
        if (arguments.files.empty() || arguments.files[0].empty()) {
            return UsageError("请设置文件1路径！");
        }
        if (arguments.files.size() > 2) return UsageError("文件太多。");
        arguments.files.resize(2);
    } else {
        if (arguments.files.size() != 2 || arguments.files[0].empty() ||
            arguments.files[1].empty()) {
            return UsageError("请设置文件路径！");
        }
    }
    return -1;
}

void OnSignal(int) {
    zorvik::cli::CliJobHost::RequestStop();
}

void CatchStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// A private folder for the work database, removed with its contents at the end.
class PrivateFolder {
  public:
    PrivateFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zorvik-dedup-XXXXXX";
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~PrivateFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    const std::string& Path() const noexcept { return path_; }

  private:
    std::string path_;
};

int RunJob(const Arguments& arguments) {
    PrivateFolder folder;
    if (folder.Path().empty()) {
        std::fprintf(stderr, "无法创建临时文件夹（%s）\n", std::strerror(errno));
        return kExitFailed;
    }
    // Declared in this order so that the connection is closed before the lock is released.
    zorvik::dedup::WorkDatabaseSetup setup;
    zorvik::db::Database database;
    zorvik::db::RecordSet cursor;
    struct CloseAtEnd {
        zorvik::db::Database& database;
        zorvik::db::RecordSet& cursor;
        ~CloseAtEnd() {
            cursor.Close();
            database.Close();
        }
    } closeAtEnd{database, cursor};

    switch (setup.Build(database, cursor, folder.Path() + "/vex.db")) {
        case zorvik::dedup::WorkDatabaseSetup::Result::kReady:
            break;
        case zorvik::dedup::WorkDatabaseSetup::Result::kOpenFailed:
            std::fprintf(stderr, "%s\n", zorvik::dedup::kOpenFailedMessage);
            return kExitFailed;
        case zorvik::dedup::WorkDatabaseSetup::Result::kCreateTableFailed:
            std::fprintf(stderr, "%s\n", zorvik::dedup::kCreateTableFailedMessage);
            return kExitFailed;
    }

    zorvik::cli::CliJobHost host(arguments.files[0], arguments.files[1], arguments.output,
                                 isatty(STDERR_FILENO) == 1);
    zorvik::dedup::SqliteEngine engine(database, cursor);
    const JobOutcome outcome = zorvik::dedup::DedupJob(engine, host).Run(arguments.kind);
    if (outcome.status == JobOutcome::Status::kStopped) host.ShowMessage("已中止，未写出文件。");
    std::fprintf(stderr, "读入 %" PRIu64 " 行，写出 %" PRIu64 " 行\n", outcome.counts.linesRead,
                 outcome.counts.linesWritten);
    return outcome.status == JobOutcome::Status::kDone ? kExitDone : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    const int status = Parse(argc, argv, arguments);
    if (status >= 0) return status;
    CatchStopSignals();
    return RunJob(arguments);
}
