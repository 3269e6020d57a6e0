#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/db/temp_folder.h"
#include "tests/runtime/cjk_lines.h"
#include "tests/runtime/fifo_feeder.h"
#include "tests/runtime/file_size_limit.h"

extern char** environ;

namespace {

using namespace std::string_literals;

using zorvik::testing::FifoFeeder;
using zorvik::testing::ReadFile;
using zorvik::testing::TempFolder;
using zorvik::testing::WriteFile;

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// How the program's standard streams are connected.
struct Streams {
    std::optional<std::string> input;  // fed through a pipe; else /dev/null
    bool closedOutput = false;         // standard output: a pipe nobody reads
    bool socketOutput = false;         // standard output: a socket, read into Result::out
    // Standard output: a file that holds these bytes, opened for appending (>>).
    std::optional<std::string> appendTo;
    bool terminalErrors = false;  // standard error: a terminal
    // Called with the program's id once it is running; before the input pipe is closed.
    std::function<void(pid_t)> whileRunning;
    bool holdInput = false;  // the input pipe stays open until the program has ended
    // The program must end by itself within half a minute: a hang fails the test instead of
    // hanging it. Always so with holdInput.
    bool bounded = false;
    // The program may open this many files at most (`ulimit -n`); 0 for the test's limit.
    int openFilesLimit = 0;
};

Streams WithInput(std::string bytes) {
    Streams streams;
    streams.input = std::move(bytes);
    return streams;
}

// True while one of the process's threads is in read(2) on standard input (x86-64 and arm64
// system call numbers), as /proc/PID/task/TID/syscall tells.
bool WaitsToReadInput(pid_t pid) {
#if defined(__x86_64__)
    const std::string_view readOfInput = "0 0x0 ";
#elif defined(__aarch64__)
    const std::string_view readOfInput = "63 0x0 ";
#else
    const std::string_view readOfInput;  // unknown numbers: the caller's pause alone
#endif
    if (readOfInput.empty()) return true;
    std::error_code error;
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream in(task.path() / "syscall");
        std::string line;
        if (std::getline(in, line) && line.starts_with(readOfInput)) return true;
    }
    return false;
}

// Lines with repeats, enough for the hash engine to spill within a budget of 1 MiB.
std::string ManyLines() {
    std::string lines;
    for (int i = 0; i < 100000; ++i) lines += std::to_string((i * 7919) % 90001) + "\n";
    return lines;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class CliTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // ZORVIK_CLI names the program under test; by default it sits next to this one.
        const char* cli = std::getenv("ZORVIK_CLI");
        cli_ =
            cli != nullptr && *cli != '\0'
                ? std::string(cli)
                : (fs::read_symlink("/proc/self/exe").parent_path() / "zorvik-dedup-cli").string();
        ASSERT_TRUE(fs::exists(cli_)) << cli_;
        fs::create_directory(Temporary());
    }

    fs::path Temporary() const { return tmp_.Path() / temporaryName_; }
    std::string File(const std::string& name) const { return files_.File(name); }

    std::set<std::string> TemporaryEntries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(Temporary())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // Runs the program with its own TMPDIR; what it writes to standard output and error is
    // caught in files (or as Streams says).
    Result Run(const std::vector<std::string>& arguments, const Streams& streams = {}) {
        std::vector<std::string> args{cli_};
        if (streams.openFilesLimit > 0) {
            args = {
                "/bin/sh", "-c",
                "ulimit -n " + std::to_string(streams.openFilesLimit) + " && exec \"$0\" \"$@\"",
                cli_};
        }
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        std::vector<std::string> env{"TMPDIR=" + Temporary().string()};
        for (char** e = environ; *e != nullptr; ++e) {
            if (std::string_view(*e).rfind("TMPDIR=", 0) != 0) env.emplace_back(*e);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        const std::set<std::string> before = TemporaryEntries();
        const std::string outPath = tmp_.File("stdout");
        const std::string errPath = tmp_.File("stderr");
        int inputPipe[2] = {-1, -1};
        int outputPipe[2] = {-1, -1};
        int terminal = -1;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Relative names are files of the test.
        posix_spawn_file_actions_addchdir_np(&actions, files_.Path().c_str());
        if (streams.input) {
            EXPECT_EQ(pipe2(inputPipe, O_CLOEXEC), 0);
            posix_spawn_file_actions_adddup2(&actions, inputPipe[0], 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        }
        int outputSocket[2] = {-1, -1};
        if (streams.closedOutput) {
            EXPECT_EQ(pipe2(outputPipe, O_CLOEXEC), 0);
            posix_spawn_file_actions_adddup2(&actions, outputPipe[1], 1);
        } else if (streams.socketOutput) {
            EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, outputSocket), 0);
            posix_spawn_file_actions_adddup2(&actions, outputSocket[1], 1);
        } else if (streams.appendTo) {
            WriteFile(outPath, *streams.appendTo);
            posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_APPEND, 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        if (streams.terminalErrors) {
            terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            EXPECT_GE(terminal, 0);
            grantpt(terminal);
            unlockpt(terminal);
            posix_spawn_file_actions_addopen(&actions, 2, ptsname(terminal), O_RDWR | O_NOCTTY, 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        pid_t pid = 0;
        Result result;
        const int spawned =
            posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        if (outputPipe[1] >= 0) {
            close(outputPipe[1]);
            close(outputPipe[0]);  // the reader is gone before the first line
        }
        if (outputSocket[1] >= 0) close(outputSocket[1]);
        if (spawned == 0 && streams.input) {
            close(inputPipe[0]);
            const std::string& bytes = *streams.input;
            // A pipe holds only so much: a thread feeds it while this one waits.
            std::thread feeder([&] {
                // A program that ends before reading all makes the write fail (EPIPE) instead
                // of ending the test.
                sigset_t pipeSignal;
                sigemptyset(&pipeSignal);
                sigaddset(&pipeSignal, SIGPIPE);
                pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
                for (std::size_t at = 0; at < bytes.size();) {
                    const ssize_t n = write(inputPipe[1], bytes.data() + at, bytes.size() - at);
                    if (n <= 0) break;
                    at += static_cast<std::size_t>(n);
                }
                if (streams.whileRunning) streams.whileRunning(pid);
                if (!streams.holdInput) close(inputPipe[1]);
            });
            feeder.join();
        }
        std::string terminalText;
        if (terminal >= 0) {
            // Read until the program's side closes, so that it never blocks on a full terminal.
            char buffer[4096];
            ssize_t n;
            while ((n = read(terminal, buffer, sizeof buffer)) > 0) terminalText.append(buffer, n);
            close(terminal);
        }
        int wstatus = 0;
        if (spawned == 0 && (streams.holdInput || streams.bounded)) {
            pid_t ended = 0;
            for (int i = 0; i < 3000 && ended == 0; ++i) {
                ended = waitpid(pid, &wstatus, WNOHANG);
                if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            if (ended == 0) {
                ADD_FAILURE() << "the program did not end by itself";
                kill(pid, SIGKILL);
                waitpid(pid, &wstatus, 0);
            }
            if (streams.holdInput) close(inputPipe[1]);
        } else if (spawned == 0) {
            waitpid(pid, &wstatus, 0);
        }
        result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        if (outputSocket[0] >= 0) {
            // The little the tests write waits in the socket's buffer.
            char buffer[4096];
            ssize_t n;
            while ((n = read(outputSocket[0], buffer, sizeof buffer)) > 0)
                result.out.append(buffer, n);
            close(outputSocket[0]);
        } else {
            result.out = ReadFile(outPath);
        }
        result.err = terminal >= 0 ? terminalText : ReadFile(errPath);
        // Nothing of the run is left in the temporary folder.
        for (const std::string& name : TemporaryEntries()) {
            EXPECT_TRUE(before.count(name) == 1) << name << " left behind";
        }
        return result;
    }

    std::string cli_;
    TempFolder files_;
    TempFolder tmp_;
    std::string temporaryName_ = "tmp";  // the TMPDIR of the runs, in tmp_
};

TEST_F(CliTest, MergeAndSubtract) {
    WriteFile(File("1.txt"), "1\n2\n2\n3\n");
    WriteFile(File("2.txt"), "3\r\n4\r\n1\r\n5");

    Result merge = Run({"merge", File("1.txt"), File("2.txt"), "-o", File("merged.txt")});
    EXPECT_EQ(merge.status, 0) << merge.err;
    EXPECT_EQ(ReadFile(File("merged.txt")), "1\r\n2\r\n3\r\n4\r\n5\r\n");
    EXPECT_TRUE(Contains(merge.err, "去重复完毕！")) << merge.err;
    EXPECT_TRUE(Contains(merge.err, "读入 8 行，写出 5 行")) << merge.err;
    EXPECT_FALSE(Contains(merge.err, "\r")) << "progress shown off a terminal";

    Result subtract = Run({"subtract", File("1.txt"), File("2.txt"), "-o", File("rest.txt")});
    EXPECT_EQ(subtract.status, 0) << subtract.err;
    EXPECT_EQ(ReadFile(File("rest.txt")), "4\r\n5\r\n");
}

// The counting jobs: their output, a UTF-8 input, standard input and output past the memory
// budget, and the engine they refuse.
TEST_F(CliTest, CountingJobs) {
    WriteFile(File("1.txt"), "1\n2\n2\n007\n");
    WriteFile(File("2.txt"), "7\r\n4\r\n1\r\n5");
    const std::pair<std::vector<std::string>, std::string> jobs[] = {
        {{"count", File("1.txt"), File("2.txt")}, "2\t1\r\n2\t2\r\n2\t007\r\n1\t4\r\n1\t5\r\n"},
        {{"repeated", File("1.txt"), File("2.txt")}, "1\r\n2\r\n007\r\n"},
        {{"repeated", "--at-least", "1", File("1.txt")}, "1\r\n2\r\n007\r\n"},
        {{"unique", File("1.txt"), File("2.txt")}, "4\r\n5\r\n"},
        {{"common", File("1.txt"), File("2.txt")}, "7\r\n1\r\n"},
    };
    for (auto [arguments, expected] : jobs) {
        arguments.insert(arguments.end(), {"-o", File("out.txt")});
        Result result = Run(arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(ReadFile(File("out.txt")), expected) << arguments[0];
        EXPECT_TRUE(Contains(result.err, "去重复完毕！")) << result.err;
    }

    WriteFile(File("utf8.txt"), "中\n文\n中\n");
    Result utf8 = Run({"count", File("utf8.txt"), "-o", "-"});
    EXPECT_EQ(utf8.status, 0) << utf8.err;
    EXPECT_EQ(utf8.out, "2\t中\r\n1\t文\r\n");

    const std::string many = ManyLines();
    WriteFile(File("many.txt"), many);
    Result reference = Run({"count", File("many.txt"), "-o", File("ref.txt")});
    ASSERT_EQ(reference.status, 0) << reference.err;
    Result piped = Run({"count", "-", "-o", "-", "--memory", "1"}, WithInput(many));
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(piped.out == ReadFile(File("ref.txt")));

    Result sqlite = Run({"unique", File("1.txt"), "-o", File("no.txt"), "--engine", "sqlite"});
    EXPECT_EQ(sqlite.status, 2);
    EXPECT_TRUE(Contains(sqlite.err, "unique 只能用 hash 引擎")) << sqlite.err;
    EXPECT_FALSE(fs::exists(File("no.txt")));
}

// subtract and common over more than two files; count in count order and its top N.
TEST_F(CliTest, SetsOfManyFilesAndCountOrder) {
    WriteFile(File("1.txt"), "a\nb\nc\n");
    WriteFile(File("2.txt"), "b\nc\nd\n");
    WriteFile(File("3.txt"), "e\nd\nc\nb\na\ne\n");
    const std::pair<std::vector<std::string>, std::string> jobs[] = {
        {{"subtract", "1.txt", "2.txt", "3.txt"}, "e\r\n"},
        {{"subtract", "1.txt", "2.txt", "3.txt", "--engine", "sqlite"}, "e\r\n"},
        {{"common", "1.txt", "2.txt", "3.txt"}, "c\r\nb\r\n"},
        {{"count", "3.txt", "2.txt", "--sort", "count"},
         "2\te\r\n2\td\r\n2\tc\r\n2\tb\r\n1\ta\r\n"},
        {{"count", "3.txt", "1.txt", "2.txt", "--top", "2"}, "3\tc\r\n3\tb\r\n"},
        {{"count", "3.txt", "--sort=first"}, "2\te\r\n1\td\r\n1\tc\r\n1\tb\r\n1\ta\r\n"},
    };
    for (auto [arguments, expected] : jobs) {
        arguments.insert(arguments.end(), {"-o", "out.txt"});
        Result result = Run(arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(ReadFile(File("out.txt")), expected) << ::testing::PrintToString(arguments);
    }
    // Sorted in runs at a small budget: the same bytes.
    const std::string many = ManyLines();
    WriteFile(File("many.txt"), many);
    Result sorted = Run({"count", "many.txt", "--sort", "count", "-o", "ref.txt"});
    ASSERT_EQ(sorted.status, 0) << sorted.err;
    Result spilled =
        Run({"count", "-", "--sort", "count", "--memory", "1", "-o", "-"}, WithInput(many));
    EXPECT_EQ(spilled.status, 0) << spilled.err;
    EXPECT_TRUE(spilled.out == ReadFile(File("ref.txt")));
    EXPECT_TRUE(ReadFile(File("ref.txt")).starts_with("2\t")) << "most frequent first";
}

// --each: a job a file, beside it, into a folder or in place; one file's failure is named at
// the end and does not stop the others.
TEST_F(CliTest, EachFileOnItsOwn) {
    WriteFile(File("a.txt"), "1\n2\n1\n");
    WriteFile(File("b.list"), "x\nx\ny\n");
    WriteFile(File("noext"), "k\nk\n");
    Result beside = Run({"merge", "--each", "a.txt", "missing.txt", "b.list", "noext"});
    EXPECT_EQ(beside.status, 1) << beside.err;
    EXPECT_EQ(ReadFile(File("a.去重复.txt")), "1\r\n2\r\n");
    EXPECT_EQ(ReadFile(File("b.去重复.list")), "x\r\ny\r\n");
    EXPECT_EQ(ReadFile(File("noext.去重复")), "k\r\n");
    EXPECT_FALSE(fs::exists(File("missing.去重复.txt")));
    EXPECT_TRUE(Contains(beside.err, "3 个文件完成，1 个失败")) << beside.err;
    EXPECT_TRUE(Contains(beside.err, "“missing.txt”：无法打开文件1")) << beside.err;

    fs::create_directory(File("out"));
    Result folder =
        Run({"count", "--each", "--output-dir", "out", "a.txt", "b.list", "--sort", "count"});
    EXPECT_EQ(folder.status, 0) << folder.err;
    EXPECT_EQ(ReadFile(File("out/a.去重复.txt")), "2\t1\r\n1\t2\r\n");
    EXPECT_EQ(ReadFile(File("out/b.去重复.list")), "2\tx\r\n1\ty\r\n");
    EXPECT_TRUE(Contains(folder.err, "2 个文件完成")) << folder.err;

    // Two outputs of one name in the folder: the second file is refused, the first stays.
    fs::create_directory(File("sub"));
    WriteFile(File("sub/a.txt"), "9\n");
    Result clash = Run({"unique", "--each", "--output-dir", "out", "a.txt", "sub/a.txt"});
    EXPECT_EQ(clash.status, 1);
    EXPECT_EQ(ReadFile(File("out/a.去重复.txt")), "2\r\n");
    EXPECT_TRUE(Contains(clash.err, "“sub/a.txt”：输出文件是本批中另一文件或其输出")) << clash.err;

    // In place: the file itself replaced once the new one is whole; a failing file kept as it
    // was (a line that is no GBK fails its conversion to UTF-8).
    WriteFile(File("c.txt"), "5\n5\n6\n");
    WriteFile(File("bad.txt"), "ok\n\x81\x20x\n");
    Result inPlace = Run({"repeated", "--each", "--in-place", "c.txt", "bad.txt", "a.txt",
                          "--encoding", "gbk", "--output-encoding", "utf-8"});
    EXPECT_EQ(inPlace.status, 1) << inPlace.err;
    EXPECT_EQ(ReadFile(File("c.txt")), "5\r\n");
    EXPECT_EQ(ReadFile(File("a.txt")), "1\r\n");
    EXPECT_EQ(ReadFile(File("bad.txt")), "ok\n\x81\x20x\n");
    EXPECT_TRUE(Contains(inPlace.err, "2 个文件完成，1 个失败")) << inPlace.err;
    EXPECT_TRUE(Contains(inPlace.err, "“bad.txt”：文件1第 2 行含有无效的 GBK 字节")) << inPlace.err;
}

// Encodings on the command line: detected, or forced both ways; the summary names them.
TEST_F(CliTest, EncodingsReadAndWritten) {
    WriteFile(File("1.txt"), "中\n文\n中\n");
    WriteFile(File("2.txt"), "\xD6\xD0\n\xD0\xC2\n");  // 中 新 in GBK
    Result detected = Run({"merge", File("1.txt"), File("2.txt"), "-o", File("out.txt")});
    EXPECT_EQ(detected.status, 0) << detected.err;
    EXPECT_EQ(ReadFile(File("out.txt")), "中\r\n文\r\n新\r\n");
    EXPECT_TRUE(Contains(detected.err, "文件1：UTF-8　文件2：GBK　输出：UTF-8")) << detected.err;

    Result utf16 = Run({"merge", File("2.txt"), "--output-encoding=utf-16le", "-o", File("out.txt"),
                        "--engine", "sqlite"});
    EXPECT_EQ(utf16.status, 0) << utf16.err;
    EXPECT_EQ(ReadFile(File("out.txt")), "\xFF\xFE-N\r\0\n\0\xB0\x65\r\0\n\0"s);
    EXPECT_TRUE(Contains(utf16.err, "输出：UTF-16LE")) << utf16.err;

    // As before this version: the UTF-8 file read by GBK's rule.
    Result gbk = Run({"merge", File("1.txt"), "--encoding", "gbk", "-o", File("out.txt")});
    EXPECT_EQ(gbk.status, 0) << gbk.err;
    EXPECT_TRUE(Contains(gbk.err, "读入 1 行")) << gbk.err;

    WriteFile(File("odd.txt"), "\xFF\xFE\x31");
    Result odd = Run({"merge", File("odd.txt"), "-o", File("odd-out.txt")});
    EXPECT_EQ(odd.status, 1);
    EXPECT_TRUE(Contains(odd.err, File("odd.txt"))) << odd.err;
    EXPECT_FALSE(std::filesystem::exists(File("odd-out.txt")));
}

// A word list in UTF-16 without a mark, as iconv writes it, meets its UTF-8 copy line for line,
// alone, mixed, and from standard input.
TEST_F(CliTest, Utf16WithoutAMarkMeetsItsUtf8Copy) {
    const auto lines = zorvik::testing::CjkLines(4000, 3000);
    WriteFile(File("utf8.txt"), zorvik::testing::Utf8Text(lines));
    WriteFile(File("le.txt"), zorvik::testing::Utf16Text(lines, false));
    WriteFile(File("be.txt"), zorvik::testing::Utf16Text(lines, true, u"\r\n"));
    const auto out = [&](const char* job, std::vector<std::string> inputs, Streams streams = {}) {
        std::vector<std::string> arguments{job};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        arguments.insert(arguments.end(), {"-o", "-", "--output-encoding", "utf-8"});
        Result result = Run(arguments, streams);
        EXPECT_EQ(result.status, 0) << job << ": " << result.err;
        EXPECT_FALSE(Contains(result.err, "未读")) << result.err;
        return result.out;
    };
    const std::string merged = out("merge", {"utf8.txt"});
    const std::string common = out("common", {"utf8.txt", "utf8.txt"});
    ASSERT_GT(std::count(merged.begin(), merged.end(), '\n'), 3000);
    for (const char* utf16 : {"le.txt", "be.txt"}) {
        EXPECT_TRUE(out("merge", {utf16}) == merged) << utf16;
        EXPECT_TRUE(out("merge", {utf16, "utf8.txt"}) == merged) << utf16;
        EXPECT_EQ(out("subtract", {"utf8.txt", utf16}), "") << utf16;
        EXPECT_TRUE(out("common", {utf16, "utf8.txt"}) == common) << utf16;
    }
    EXPECT_TRUE(out("merge", {"-", "utf8.txt"}, WithInput(ReadFile(File("le.txt")))) == merged);
    Result named = Run({"merge", "le.txt", "be.txt", "-o", "-"});
    EXPECT_TRUE(Contains(named.err, "文件1：UTF-16LE　文件2：UTF-16BE　输出：UTF-16LE"))
        << named.err;
}

// A text ended early is told, with exit status 0, quiet or not; --fold makes width and case one.
TEST_F(CliTest, TextEndNoticeAndFolding) {
    WriteFile(File("1.txt"), "Ａ\na\n7\0rest\n"s);
    WriteFile(File("2.txt"), "７\nA\nb\n");
    const std::string notice = "文件1在第 3 行后遇到 NUL（或 Ctrl-Z），其后 5 字节未读";
    for (const char* engine : {"hash", "sqlite"}) {
        Result folded = Run({"merge", File("1.txt"), File("2.txt"), "--fold", "-o", File("out.txt"),
                             "--engine", engine});
        EXPECT_EQ(folded.status, 0) << folded.err;
        EXPECT_EQ(ReadFile(File("out.txt")), "Ａ\r\n7\r\nb\r\n") << engine;
        EXPECT_TRUE(Contains(folded.err, notice)) << folded.err;
    }
    Result quiet = Run({"merge", File("1.txt"), "-q", "-o", File("out.txt")});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(ReadFile(File("out.txt")), "Ａ\r\na\r\n7\r\n");
    EXPECT_EQ(quiet.err, notice + "\n");

    // More unread than read: the end is a warning that names the file, quiet or not, once.
    WriteFile(File("3.txt"), "x\n\0"s + std::string(40, 'y'));
    const std::string warning = "去重复完毕，但文件2“" + File("3.txt") +
                                "”大半未读，可能不是文本或编码不符：文件2在第 1 行后遇到 NUL（或 "
                                "Ctrl-Z），其后 40 字节未读\n";
    for (const bool beQuiet : {true, false}) {
        std::vector<std::string> arguments{"merge", File("2.txt"), File("3.txt"), "-o",
                                           File("out.txt")};
        if (beQuiet) arguments.push_back("-q");
        Result mostly = Run(arguments);
        EXPECT_EQ(mostly.status, 0) << mostly.err;
        EXPECT_EQ(ReadFile(File("out.txt")), "７\r\nA\r\nb\r\nx\r\n");
        if (beQuiet) {
            EXPECT_EQ(mostly.err, warning);
        } else {
            EXPECT_TRUE(mostly.err.starts_with(warning)) << mostly.err;
            EXPECT_FALSE(Contains(mostly.err.substr(warning.size()), "未读")) << mostly.err;
            EXPECT_FALSE(Contains(mostly.err, "去重复完毕！")) << mostly.err;
        }
    }
}

// Options stand anywhere after the job's name; the result is what the table says.
TEST_F(CliTest, OptionsAnywhereAfterTheJob) {
    WriteFile(File("1.txt"), "1\n2\n2\n3\n");
    WriteFile(File("2.txt"), "3\n4\n");
    WriteFile(File("-o"), "-o\n");
    const std::string out = File("out.txt");
    struct Case {
        std::vector<std::string> arguments;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"merge", "-o", out, File("1.txt")}, "1\r\n2\r\n3\r\n"},
        {{"merge", "--engine", "sqlite", File("1.txt"), File("2.txt"), "-o", out},
         "1\r\n2\r\n3\r\n4\r\n"},
        {{"merge", File("1.txt"), "--engine=hash", "-o", out, "--memory", "1", File("2.txt")},
         "1\r\n2\r\n3\r\n4\r\n"},
        {{"subtract", "--memory=8", File("1.txt"), "--quiet", File("2.txt"), "-o", out}, "4\r\n"},
        {{"merge", "-o", out, "--", "-o", "1.txt"}, "-o\r\n1\r\n2\r\n3\r\n"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(out);
        Result result = Run(c.arguments);
        EXPECT_EQ(result.status, 0) << ::testing::PrintToString(c.arguments) << result.err;
        EXPECT_EQ(ReadFile(out), c.expected) << ::testing::PrintToString(c.arguments);
    }
}

TEST_F(CliTest, QuietVersionAndHelp) {
    WriteFile(File("1.txt"), "1\n1\n");
    Result quiet = Run({"merge", File("1.txt"), "-q", "-o", File("out.txt")});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(ReadFile(File("out.txt")), "1\r\n");

    Result version = Run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(version.out.starts_with("zorvik-dedup-cli ")) << version.out;
    EXPECT_GT(version.out.size(), std::string("zorvik-dedup-cli \n").size());

    Result help = Run({"merge", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.err.empty());
    for (const char* part :
         {"--engine hash|sqlite", "hash ", "sqlite ", "--memory", "--encoding auto|gbk|utf-8",
          "--output-encoding gbk|utf-8", "字节顺序标记", "zorvik-dedup-cli merge 一月.txt",
          "zorvik-dedup-cli subtract 已发送"}) {
        EXPECT_TRUE(Contains(help.out, part)) << part;
    }
}

// What the help says of lines, as the program does it: only spaces are trimmed, SQLite's
// integer rule with its white space and real forms, no byte-order mark in GBK.
TEST_F(CliTest, LinesAreKeyedAsTheHelpSays) {
    struct Case {
        std::string input;
        std::string output;
    };
    const Case cases[] = {
        {"x\n\tx\nx\t\n x \n\u3000x\n", "x\r\n\tx\r\nx\t\r\n"},
        {"7\n007\n+7\n7.0\n70e-1\n\t7\n\v7\r\n7 \t\n", "7\r\n"},
        {"12345678901234567\t\n12345678901234568\n12345678901234567\n",
         "12345678901234567\t\r\n12345678901234567\r\n"},
    };
    for (const Case& c : cases) {
        const Result result = Run({"merge", "-", "-o", "-", "-q"}, WithInput(c.input));
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.output) << ::testing::PrintToString(c.input);
    }
    const Result gbk = Run({"merge", "-", "-o", "-", "-q", "--output-encoding", "gbk"},
                           WithInput("\xef\xbb\xbf\xe4\xb8\xad\n"));
    EXPECT_EQ(gbk.status, 0) << gbk.err;
    EXPECT_EQ(gbk.out, "\xd6\xd0\r\n");
    const Result help = Run({"--help"});
    for (const char* part : {"制表符等控制字符留在行中", "7.0、70e-1、<TAB>7 都是 7",
                             "数字后面跟着空白的行按实数读", "GBK 输出总没有"}) {
        EXPECT_TRUE(Contains(help.out, part)) << part;
    }
}

// The lines compared by a column, exactly or by a pattern; the last copies kept; the lines not
// written set aside with LF line ends; the summary counts the lines without the key.
TEST_F(CliTest, ComparisonsKeepLastAndRemovedLines) {
    WriteFile(File("1.txt"), "张三,13812345678\n张三 ,13812345678\n李四,13812345678\n王五\n王五\n");
    Result column = Run({"merge", File("1.txt"), "-k", "2", "-t", ",", "-o", File("out.txt"),
                         "--removed", File("removed.txt"), "--line-ending", "lf"});
    EXPECT_EQ(column.status, 0) << column.err;
    EXPECT_EQ(ReadFile(File("out.txt")), "张三,13812345678\n王五\n");
    EXPECT_EQ(ReadFile(File("removed.txt")), "张三 ,13812345678\n李四,13812345678\n王五\n");
    EXPECT_TRUE(Contains(column.err, "读入 5 行，写出 2 行，另存被删除的 3 行")) << column.err;
    EXPECT_TRUE(Contains(column.err, "2 行没有所选的列，按整行比较")) << column.err;

    WriteFile(File("codes.txt"), "007\n7\n\n 7\n\n");
    Result exact = Run({"merge", File("codes.txt"), "--exact", "-o", File("out.txt")});
    EXPECT_EQ(exact.status, 0) << exact.err;
    EXPECT_EQ(ReadFile(File("out.txt")), "007\r\n7\r\n\r\n 7\r\n");

    WriteFile(File("log.txt"), "a id=7\nb id=8\nc id=007\nd\n");
    Result last = Run({"merge", File("log.txt"), "--key-regex", "id=(\\d+)", "--keep-last", "-o",
                       File("out.txt")});
    EXPECT_EQ(last.status, 0) << last.err;
    EXPECT_EQ(ReadFile(File("out.txt")), "b id=8\r\nc id=007\r\nd\r\n");
    EXPECT_TRUE(Contains(last.err, "1 行没有匹配正则，按整行比较")) << last.err;

    // A failed job leaves no file of removed lines either.
    Result failed = Run({"merge", File("1.txt"), File("missing.txt"), "-o", File("none.txt"),
                         "--removed", File("none-removed.txt")});
    EXPECT_EQ(failed.status, 1);
    EXPECT_FALSE(std::filesystem::exists(File("none-removed.txt")));
}

TEST_F(CliTest, UsageErrorsExitWithTwo) {
    WriteFile(File("1.txt"), "1\n");
    const std::string a = File("1.txt");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"sort", a, "-o", "b"},
        {"--bogus", "merge", a, "-o", "b"},
        {"merge", a},
        {"merge", a, "-o"},
        {"merge", a, "-o", "b", "-o", "c"},
        {"merge", "", "-o", "d"},
        {"subtract", a, "-o", "d"},
        {"common", a, "-o", "d"},
        {"subtract", a, a, "--each"},
        {"count", a, "--top", "x", "-o", "d"},
        {"merge", a, "-x", "-o", "d"},
        {"merge", a, "--engine", "btree", "-o", "d"},
        {"merge", a, "--engine", "-o", "d"},
        {"merge", a, "--memory", "0", "-o", "d"},
        {"merge", a, "--memory=12x", "-o", "d"},
        {"merge", a, "--memory=-5", "-o", "d"},
        {"merge", a, "--memory=99999999999999999999", "-o", "d"},
        {"merge", a, "--quiet=yes", "-o", "d"},
        {"merge", "-", a, "-", "-o", "d"},
        {"merge", a, "--encoding", "latin1", "-o", "d"},
        {"merge", a, "--encoding=ascii", "-o", "d"},
        {"merge", a, "--output-encoding", "auto", "-o", "d"},
        {"merge", a, "--output-encoding", "-o", "d"},
        {"merge", a, "-k", "0", "-o", "d"},
        {"merge", a, "--key-regex", "(", "-o", "d"},
        {"unique", a, "--keep-last", "-o", "d"},
        {"count", a, "--removed", "r", "-o", "d"},
    };
    for (const auto& arguments : cases) {
        Result result = Run(arguments);
        EXPECT_EQ(result.status, 2) << ::testing::PrintToString(arguments);
        EXPECT_TRUE(Contains(result.err, "用法")) << ::testing::PrintToString(arguments);
    }
}

// The two engines write the same bytes, also when the hash engine spills to disk.
TEST_F(CliTest, EnginesAgreeByteForByte) {
    const std::string many = ManyLines();
    const std::vector<std::pair<std::string, std::string>> inputs = {
        {"007\n7\n+7\n 7.0\n1e3\n1000\n9223372036854775808\n0x10\n-0\n0\n",
         "abc\r\n\xb0\xa1\xa1\xa1x\nx\n'; DROP TABLE kx; --\n\x81\n7\n\x1a"
         "after\n"},
        {many, "3\n150002\nzz\n"},
        {"", "a\n\na\n"},
    };
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        WriteFile(File("1.txt"), inputs[i].first);
        WriteFile(File("2.txt"), inputs[i].second);
        for (const char* job : {"merge", "subtract"}) {
            std::vector<std::string> outputs;
            for (const std::vector<std::string>& engine :
                 {std::vector<std::string>{"--engine", "sqlite"},
                  std::vector<std::string>{"--engine", "hash"},
                  std::vector<std::string>{"--memory", "1"}}) {
                std::vector<std::string> arguments{job, File("1.txt"), File("2.txt"), "-o",
                                                   File("out.txt")};
                arguments.insert(arguments.end(), engine.begin(), engine.end());
                Result result = Run(arguments);
                EXPECT_EQ(result.status, 0) << result.err;
                outputs.push_back(ReadFile(File("out.txt")));
            }
            EXPECT_EQ(outputs[0], outputs[1]) << job << " input " << i;
            EXPECT_EQ(outputs[0], outputs[2]) << job << " input " << i << " (spilled)";
        }
    }
}

// The thread count changes nothing in what a job writes, spilling or not: every job on the same
// inputs, with one thread and with two.
TEST_F(CliTest, OneAndTwoThreadsWriteTheSameBytes) {
    std::string first;
    std::string second;
    for (int i = 0; i < 300000; ++i) {
        const long long n = i * 7919LL % 120011;
        first += i % 3 == 0 ? "w" + std::to_string(n) + "@example.com\n" : std::to_string(n) + "\n";
        if (i % 5 == 0) second += std::to_string(i * 104729LL % 150001) + "\n";
    }
    first += "\xb0\xa1\n 7.0\n007\n\xb0\xa1\n";
    WriteFile(File("1.txt"), first);
    WriteFile(File("2.txt"), second);
    for (const char* job : {"merge", "subtract", "count", "repeated", "unique", "common"}) {
        for (const char* memory : {"192", "1"}) {
            std::string outputs[2];
            for (int threads = 1; threads <= 2; ++threads) {
                const Result result =
                    Run({job, File("1.txt"), File("2.txt"), "-o", File("out.txt"), "--memory",
                         memory, "--threads", std::to_string(threads), "-q"});
                EXPECT_EQ(result.status, 0) << job << ": " << result.err;
                outputs[threads - 1] = ReadFile(File("out.txt"));
            }
            EXPECT_FALSE(outputs[0].empty()) << job;
            EXPECT_TRUE(outputs[0] == outputs[1]) << job << " --memory " << memory;
        }
    }
}

// The work database lives in TMPDIR, whatever bytes its name is made of.
TEST_F(CliTest, SqliteEngineInATemporaryFolderNamedOutsideGbk) {
    temporaryName_ = "临时\xF0\x9F\x98\x80\xFF";
    fs::create_directory(Temporary());
    WriteFile(File("1.txt"), "1\n七\n1\n");
    Result result =
        Run({"merge", File("1.txt"), "-o", File("out.txt"), "--engine", "sqlite", "--quiet"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFile(File("out.txt")), "1\r\n七\r\n");
}

TEST_F(CliTest, MergeOfManyFilesInOrder) {
    std::vector<std::string> arguments{"merge"};
    for (int i = 0; i < 12; ++i) {
        const std::string name = File(std::to_string(i) + ".txt");
        WriteFile(name, std::to_string(i) + "\n" + std::to_string(i / 2) + "\nx\n");
        arguments.push_back(name);
    }
    arguments.insert(arguments.end(), {"-o", File("out.txt")});
    Result result = Run(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    // Every number once, in the order first met: file i brings i, then only repeats.
    std::string all;
    for (int i = 0; i < 12; ++i) all += std::to_string(i) + "\r\n" + (i == 0 ? "x\r\n" : "");
    EXPECT_EQ(ReadFile(File("out.txt")), all);
    EXPECT_TRUE(Contains(result.err, "读入 36 行，写出 13 行")) << result.err;
}

// "-" reads standard input (a pipe) and "-o -" writes standard output, with either engine and
// also when the hash engine's spill needs a second pass over standard input.
TEST_F(CliTest, StandardInputAndOutput) {
    const std::string many = ManyLines();
    WriteFile(File("many.txt"), many);
    WriteFile(File("2.txt"), "b\na\n");
    Result reference = Run({"merge", File("many.txt"), File("2.txt"), "-o", File("ref.txt")});
    ASSERT_EQ(reference.status, 0) << reference.err;
    const std::string expected = ReadFile(File("ref.txt"));

    for (const std::vector<std::string>& engine : {std::vector<std::string>{"--engine", "sqlite"},
                                                   std::vector<std::string>{"--memory", "1"}}) {
        std::vector<std::string> arguments{"merge", "-", File("2.txt"), "-o", "-"};
        arguments.insert(arguments.end(), engine.begin(), engine.end());
        Result result = Run(arguments, WithInput(many));
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, expected) << engine[1];
        EXPECT_TRUE(Contains(result.err, "读入 100002 行")) << result.err;
    }

    Result subtract =
        Run({"subtract", File("2.txt"), "-", "-o", File("out.txt")}, WithInput("a\nc\nb\nc\n"));
    EXPECT_EQ(subtract.status, 0) << subtract.err;
    EXPECT_EQ(ReadFile(File("out.txt")), "c\r\n");
}

// A device, FIFO or socket as the output is written as standard output is: nothing created or
// replaced there, and what went out before a failure is gone. A block device is refused.
TEST_F(CliTest, OutputToDevicesFifosAndSockets) {
    WriteFile(File("1.txt"), "1\n2\n2\n");
    Result null = Run({"merge", File("1.txt"), "-o", "/dev/null"});
    EXPECT_EQ(null.status, 0) << null.err;
    EXPECT_TRUE(Contains(null.err, "读入 3 行，写出 2 行")) << null.err;

    // A socket cannot be opened by name: the descriptor itself is written.
    Streams socket;
    socket.socketOutput = true;
    Result viaSocket = Run({"merge", File("1.txt"), "-o", "/dev/stdout"}, socket);
    EXPECT_EQ(viaSocket.status, 0) << viaSocket.err;
    EXPECT_EQ(viaSocket.out, "1\r\n2\r\n");
    // Standard output appending to a file: /dev/stdout appends as -o - does, nothing replaced.
    Streams appending;
    appending.appendTo = "old\n";
    for (const char* name : {"/dev/stdout", "/proc/self/fd/1", "-"}) {
        Result appended = Run({"merge", File("1.txt"), "-o", name, "--quiet"}, appending);
        EXPECT_EQ(appended.status, 0) << appended.err;
        EXPECT_EQ(appended.out, "old\n1\r\n2\r\n") << name;
    }

    // A FIFO whose reader is there before the program: what it wrote waits in the FIFO.
    const std::string fifo = File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    Result viaFifo = Run({"subtract", File("1.txt"), File("1.txt"), "-o", fifo, "--quiet"});
    EXPECT_EQ(viaFifo.status, 0) << viaFifo.err;
    Result again = Run({"merge", File("1.txt"), "-o", fifo, "--output-encoding", "utf-16le"});
    EXPECT_EQ(again.status, 0) << again.err;
    char buffer[256];
    const ssize_t n = read(reader, buffer, sizeof buffer);
    close(reader);
    EXPECT_EQ(std::string(buffer, n > 0 ? n : 0),
              "\xFF\xFE"
              "1\0\r\0\n\0"
              "2\0\r\0\n\0"s);
    struct stat info {};
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));

    Result full = Run({"merge", File("1.txt"), "-o", "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(Contains(full.err, "无法写入输出文件：“/dev/full”")) << full.err;
    EXPECT_TRUE(Contains(full.err, "读入 3 行，输出不完整")) << full.err;

    // Only where this user may make a block device.
    const std::string block = File("block");
    if (mknod(block.c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0) {
        Result refused = Run({"merge", File("1.txt"), "-o", block});
        EXPECT_EQ(refused.status, 1);
        EXPECT_TRUE(Contains(refused.err, "无法创建输出文件：“" + block + "”（不是普通文件）"))
            << refused.err;
    }
}

// Standard input, or a FIFO, is copied for a second pass only from its first deferred line on:
// a pipe whose lines are all decided at once (its keys fit the memory budget), or that is only
// remembered, takes no room in TMPDIR (a file-size limit stands in for a small one).
TEST_F(CliTest, StandardInputTakesNoRoomUnlessReadAgain) {
    std::string repeats;
    for (int i = 0; i < 200000; ++i) repeats += std::to_string(i % 3) + "\n";
    WriteFile(File("2.txt"), "3\n-5\n");
    zorvik::testing::FileSizeLimit limit(256 * 1024);
    ASSERT_TRUE(limit.Applied());

    Result merge = Run({"merge", "-", "-o", "-"}, WithInput(repeats));
    EXPECT_EQ(merge.status, 0) << merge.err;
    EXPECT_EQ(merge.out, "0\r\n1\r\n2\r\n");
    const std::string fifo = File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        FifoFeeder feeder(fifo, repeats);
        Result viaFifo = Run({"merge", "fifo", "-o", "-"});
        EXPECT_EQ(viaFifo.status, 0) << viaFifo.err;
        EXPECT_EQ(viaFifo.out, "0\r\n1\r\n2\r\n");
    }
    Result subtract =
        Run({"subtract", "-", "2.txt", "-o", "-", "--memory", "1"}, WithInput(ManyLines()));
    EXPECT_EQ(subtract.status, 0) << subtract.err;
    EXPECT_EQ(subtract.out, "-5\r\n");

    // Lines of a few MiB, far more than a large job's first table holds but well within the
    // budget: no copy, whatever the stream's size.
    std::string distinct;
    for (int i = 0; i < 300000; ++i) distinct += "line " + std::to_string(i * 7919LL) + "\n";
    ASSERT_GT(distinct.size(), 3u << 20);
    const std::string summary = "读入 300000 行，写出 300000 行";
    Result large = Run({"merge", "-", "-o", "/dev/null"}, WithInput(distinct));
    EXPECT_EQ(large.status, 0) << large.err;
    EXPECT_TRUE(Contains(large.err, summary)) << large.err;
    {
        FifoFeeder feeder(fifo, distinct);
        Result largeViaFifo = Run({"merge", "2.txt", "fifo", "-o", "/dev/null"});
        EXPECT_EQ(largeViaFifo.status, 0) << largeViaFifo.err;
        EXPECT_TRUE(Contains(largeViaFifo.err, "读入 300002 行，写出 300002 行"))
            << largeViaFifo.err;
    }
}

// A FIFO named as an input (`merge <(zcat a.gz) b.txt`), or a pipe named /dev/stdin, is read as
// standard input is: once, copied for a second reading only where the job reads again (subtract,
// the counting jobs, merge once it spills). A device is a stream too.
TEST_F(CliTest, NamedStreamsAreReadAsStandardInputIs) {
    const std::string many = ManyLines();
    WriteFile(File("many.txt"), many);
    WriteFile(File("2.txt"), "b\n17\na\n");
    const std::string fifo = File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> job;
        int streamField;
    };
    const Case cases[] = {
        {{"merge"}, 1},    {{"merge", "--memory", "1"}, 1},    {{"merge", "--engine", "sqlite"}, 2},
        {{"subtract"}, 1}, {{"subtract", "--memory", "1"}, 2}, {{"count", "--memory", "1"}, 1},
        {{"common"}, 2},
    };
    for (const Case& c : cases) {
        const auto arguments = [&](const std::string& stream, const std::string& output) {
            std::vector<std::string> arguments = c.job;
            arguments.push_back(c.streamField == 1 ? stream : File("2.txt"));
            arguments.push_back(c.streamField == 1 ? File("2.txt") : stream);
            arguments.insert(arguments.end(), {"-o", output, "--quiet"});
            return arguments;
        };
        const std::string name = c.job[0] + " " + std::to_string(c.job.size());
        Result reference = Run(arguments(File("many.txt"), File("ref.txt")));
        ASSERT_EQ(reference.status, 0) << reference.err;
        const std::string expected = ReadFile(File("ref.txt"));
        {
            FifoFeeder feeder(fifo, many);
            Result viaFifo = Run(arguments(fifo, File("out.txt")));
            EXPECT_EQ(viaFifo.status, 0) << name << viaFifo.err;
        }
        EXPECT_EQ(ReadFile(File("out.txt")), expected) << name;
        Result viaStdin = Run(arguments("/dev/stdin", "-"), WithInput(many));
        EXPECT_EQ(viaStdin.status, 0) << name << viaStdin.err;
        EXPECT_EQ(viaStdin.out, expected) << name;
    }

    Result null = Run({"merge", "/dev/null", File("2.txt"), "-o", "-", "--quiet"});
    EXPECT_EQ(null.status, 0) << null.err;
    EXPECT_EQ(null.out, "b\r\n17\r\na\r\n");
}

// A stream can be read only once: named twice, by one name or by two, it is a usage error that
// names both, before anything is read (the second reading would find nothing, or wait forever
// for a FIFO's second writer).
TEST_F(CliTest, AStreamNamedTwiceIsAUsageError) {
    const std::string fifo = File("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, File("fifo-link"));
    fs::create_symlink("/dev/null", File("null-link"));
    WriteFile(File("2.txt"), "b\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string first;   // how the message names the first of the two
        std::string second;  // and the second
    };
    const Case cases[] = {
        {{"merge", "fifo", "fifo"}, "文件1（fifo）", "文件2（fifo）"},
        {{"merge", "2.txt", "fifo", "fifo-link"}, "文件2（fifo）", "文件3（fifo-link）"},
        {{"merge", "-", "/dev/stdin"}, "文件1（-）", "文件2（/dev/stdin）"},
        {{"subtract", "/dev/fd/0", "-"}, "文件1（/dev/fd/0）", "文件2（-）"},
        {{"count", "/dev/null", "2.txt", "null-link"}, "文件1（/dev/null）", "文件3（null-link）"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"-o", "out.txt"});
        Streams streams = WithInput("a\n");
        streams.bounded = true;
        const Result result = Run(arguments, streams);
        const std::string name = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(result.status, 2) << name << result.err;
        EXPECT_TRUE(Contains(result.err, c.first + "与" + c.second + "是同一个流")) << result.err;
        EXPECT_TRUE(Contains(result.err, "用法")) << name;
        EXPECT_FALSE(fs::exists(File("out.txt"))) << name;
    }

    // One stream and the same regular file twice are no such thing.
    const Result once = Run({"merge", "-", "2.txt", "2.txt", "-o", "-"}, WithInput("a\n"));
    EXPECT_EQ(once.status, 0) << once.err;
    EXPECT_EQ(once.out, "a\r\nb\r\n");
}

// With few descriptors (`ulimit -n 40`) and a small budget, every job settles its spilled lines
// in fewer files a level and on fewer threads, and writes what it writes without the limit.
TEST_F(CliTest, EveryJobAdaptsToFewDescriptors) {
    std::string lines;
    for (int i = 0; i < 250000; ++i) lines += "w" + std::to_string((i * 7919) % 200003) + "\n";
    WriteFile(File("1.txt"), lines);
    Streams few;
    few.openFilesLimit = 40;
    for (const char* job : {"merge", "subtract", "count", "repeated", "unique", "common"}) {
        const std::string pair = job == "subtract"s || job == "common"s ? "1.txt" : "";
        std::vector<std::string> arguments{job, "1.txt"};
        if (!pair.empty()) arguments.push_back(pair);
        arguments.insert(arguments.end(), {"--memory", "1", "--threads", "2", "-q", "-o"});
        arguments.push_back("ref.txt");
        const Result reference = Run(arguments);
        ASSERT_EQ(reference.status, 0) << job << reference.err;
        arguments.back() = "out.txt";
        // Two runs: the threads race for the descriptors.
        for (int run = 0; run < 2; ++run) {
            const Result limited = Run(arguments, few);
            EXPECT_EQ(limited.status, 0) << job << limited.err;
            EXPECT_TRUE(ReadFile(File("out.txt")) == ReadFile(File("ref.txt"))) << job;
        }
    }
}

TEST_F(CliTest, BrokenPipeEndsQuietlyWithFailure) {
    std::string many;
    for (int i = 0; i < 100000; ++i) many += std::to_string(i) + "\n";
    WriteFile(File("many.txt"), many);
    Streams closedOutput;
    closedOutput.closedOutput = true;
    for (const char* engine : {"hash", "sqlite"}) {
        Result result =
            Run({"merge", File("many.txt"), "-o", "-", "--engine", engine}, closedOutput);
        EXPECT_EQ(result.status, 1) << engine;
        EXPECT_EQ(result.err, "") << engine;
    }
}

// After a failure or a stop the summary says what was read, and that nothing was written.
TEST_F(CliTest, FailuresAndStopsWriteNothing) {
    WriteFile(File("1.txt"), "1\n2\n3\n");
    WriteFile(File("out.txt"), "old");
    Result missing = Run({"merge", File("1.txt"), File("missing.txt"), "-o", File("out.txt")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(Contains(missing.err, "无法打开文件2：“" + File("missing.txt") + "”"))
        << missing.err;
    EXPECT_TRUE(Contains(missing.err, "读入 3 行，未写出文件")) << missing.err;
    EXPECT_FALSE(Contains(missing.err, "写出 ")) << missing.err;
    EXPECT_FALSE(Contains(missing.err, "去重复完毕！"));
    EXPECT_EQ(ReadFile(File("out.txt")), "old");

    Result unwritable = Run({"merge", File("1.txt"), "-o", File("none/out.txt")});
    EXPECT_EQ(unwritable.status, 1);
    EXPECT_TRUE(Contains(unwritable.err, "无法创建输出文件：")) << unwritable.err;
    EXPECT_TRUE(Contains(unwritable.err, "读入 0 行，未写出文件")) << unwritable.err;

    // A stop: the program is waiting for more of standard input when the signal comes.
    Streams stopped = WithInput("1\n2\n");
    stopped.whileRunning = [this](pid_t pid) {
        // The work folder shows the program is past its start and catches the signal.
        for (int i = 0; i < 500 && TemporaryEntries().empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(pid, SIGTERM);
    };
    Result stop = Run({"merge", "-", "-o", File("out.txt")}, stopped);
    EXPECT_EQ(stop.status, 1);
    EXPECT_TRUE(Contains(stop.err, "已中止")) << stop.err;
    EXPECT_TRUE(Contains(stop.err, "行，未写出文件")) << stop.err;
    EXPECT_EQ(ReadFile(File("out.txt")), "old");
}

// One signal stops a job that waits for more of standard input, which never ends.
TEST_F(CliTest, OneSignalStopsAJobWaitingForInput) {
    WriteFile(File("out.txt"), "old");
    for (const char* engine : {"hash", "sqlite"}) {
        Streams waiting = WithInput("1\n2\n");
        waiting.holdInput = true;
        waiting.whileRunning = [this](pid_t pid) {
            for (int i = 0; i < 500 && TemporaryEntries().empty(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            // The input was fed before this runs, so a read of standard input that blocks is
            // the one after both lines; a slow (sanitized, loaded) program may take seconds.
            for (int i = 0; i < 1000 && !WaitsToReadInput(pid); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            kill(pid, SIGINT);
        };
        Result stop = Run({"merge", "-", "-o", File("out.txt"), "--engine", engine}, waiting);
        EXPECT_EQ(stop.status, 1) << engine;
        EXPECT_TRUE(Contains(stop.err, "已中止。")) << stop.err;
        EXPECT_TRUE(Contains(stop.err, "读入 2 行，未写出文件")) << stop.err;
        EXPECT_EQ(ReadFile(File("out.txt")), "old");
    }
}

// Work folders of earlier runs go at start when nobody holds their lock; the rest stay. A run
// killed while it made its folder leaves its lock file under its first name, lock.new, or no
// file at all: those go too, unless the lock is held.
TEST_F(CliTest, RemovesWorkFoldersOfRunsThatAreGone) {
    const fs::path tmp = Temporary();
    auto makeFolder = [&](const std::string& name, const char* lock) {
        fs::create_directories(tmp / name / "zorvik-dedup-spill0");
        WriteFile((tmp / name / "vex.db").string(), "x");
        WriteFile((tmp / name / "zorvik-dedup-spill0" / "0").string(), "x");
        if (lock != nullptr) WriteFile((tmp / name / lock).string(), "");
    };
    makeFolder("zorvik-dedup-gone01", "lock");
    makeFolder("zorvik-dedup-alive1", "lock");
    makeFolder("zorvik-dedup-nolock", nullptr);
    makeFolder("other-folder", "lock");
    makeFolder("target", "lock");
    fs::create_directory_symlink(tmp / "target", tmp / "zorvik-dedup-link01");
    fs::create_directory(tmp / "zorvik-dedup-empty1");
    fs::create_directory(tmp / "zorvik-dedup-new001");
    WriteFile((tmp / "zorvik-dedup-new001" / "lock.new").string(), "");
    fs::create_directory(tmp / "zorvik-dedup-new002");
    WriteFile((tmp / "zorvik-dedup-new002" / "lock.new").string(), "");
    const int held = open((tmp / "zorvik-dedup-alive1" / "lock").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const int heldNew =
        open((tmp / "zorvik-dedup-new002" / "lock.new").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(heldNew, LOCK_EX), 0);
    if (geteuid() == 0) {
        makeFolder("zorvik-dedup-other1", "lock");
        ASSERT_EQ(chown((tmp / "zorvik-dedup-other1").c_str(), 12345, 12345), 0);
    }

    WriteFile(File("1.txt"), "1\n");
    Result result = Run({"merge", File("1.txt"), "-o", File("out.txt")});
    EXPECT_EQ(result.status, 0) << result.err;
    close(held);
    close(heldNew);

    for (const char* gone : {"zorvik-dedup-gone01", "zorvik-dedup-empty1", "zorvik-dedup-new001"}) {
        EXPECT_FALSE(fs::exists(tmp / gone)) << gone;
    }
    for (const char* kept : {"zorvik-dedup-alive1", "zorvik-dedup-nolock", "other-folder",
                             "target/vex.db", "zorvik-dedup-link01", "zorvik-dedup-new002"}) {
        EXPECT_TRUE(fs::exists(fs::symlink_status(tmp / kept))) << kept;
    }
    if (geteuid() == 0) {
        EXPECT_TRUE(fs::exists(tmp / "zorvik-dedup-other1"));
    }
}

// The progress line (at the least its last state, at the job's end) shows on a terminal only;
// MergeAndSubtract checks that it stays off a file.
TEST_F(CliTest, ProgressOnlyOnATerminal) {
    WriteFile(File("1.txt"), "1\n2\n2\n");
    Streams streams;
    streams.terminalErrors = true;
    Result shown = Run({"merge", File("1.txt"), "-o", File("out.txt")}, streams);
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_TRUE(Contains(shown.err, "\r100.0%  读入 3 行，写出 2 行")) << shown.err;

    Result quiet = Run({"merge", File("1.txt"), "-q", "-o", File("out.txt")}, streams);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}

}  // namespace
