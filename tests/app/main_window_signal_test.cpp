/*
 * Checks how the application answers SIGTERM, SIGINT and SIGHUP, first inside this process and
 * then from outside. The fixture tests raise a signal at their own process while a window and its
 * notifier live, then serve events until the window is hidden and no job runs. The last test
 * starts the built program as a child, reads its caught signals from /proc, signals it and judges
 * its wait status. The in-process part depends on order: the notifier is made after the window and
 * destroyed before it.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/quit_signal_notifier.h"
#include "runtime/text_file_writer.h"
#include "tests/app/window_test_support.h"
#include "tests/db/temp_folder.h"

extern char** environ;

namespace zorvik::app {
namespace {

using testing::TempFolder;
using testing::WaitUntil;
using testing::WriteFile;

constexpr int kTimeoutMs = 60000;
// Bounds the wait for a started program to catch its signal; the longer limit above bounds the
// wait for a process to end.
constexpr int kStartTimeoutMs = 20000;

// Hidden files the writer names `.out.txt.<hex>.tmp` while it works.
int HiddenOutputFiles(const std::filesystem::path& folder) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // The prefix starts and ends with a dot, so .out.txt.3f.tmp counts but the finished
        // out.txt does not.
        if (entry.path().filename().string().rfind(".out.txt.", 0) == 0) ++count;
    }
    return count;
}

class MainWindowSignalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The named temporary file shows that the unfinished output is removed.
        runtime::TextFileWriter::ForceNamedTemporaryFile(true);
        window_ = std::make_unique<MainWindow>(folder_.Path().string());
        ASSERT_TRUE(window_->OnMainWindowCreated());
        notifier_ = std::make_unique<QuitSignalNotifier>(*window_);
        ASSERT_TRUE(notifier_->Installed());
        window_->show();
    }
    void TearDown() override {
        // The notifier was built on a reference to the window, so it has to go first.
        notifier_.reset();
        window_.reset();
        // The switch is static and would otherwise carry over into later tests of this run.
        runtime::TextFileWriter::ForceNamedTemporaryFile(false);
    }

    // Clicks the merge button on file 1 = `input` and runs `step` on the save dialog, from a
    // timer: the dialog runs an event loop of its own.
    void StartMerge(const std::string& input, std::function<void(QFileDialog*)> step) {
        window_->findChild<QLineEdit*>(QStringLiteral("编辑框1"))
            ->setText(QString::fromStdString(input));
        poll_.setInterval(5);
        QObject::connect(&poll_, &QTimer::timeout, [this, step = std::move(step)] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible()) return;
            // Stopped before the step runs, so a step that serves events cannot be entered a
            // second time.
            poll_.stop();
            step(dialog);
        });
        poll_.start();
        window_->findChild<QPushButton*>(QStringLiteral("按钮_去重复1"))->click();
    }

    // Members are destroyed in reverse order, so the folder outlives the window that works in it.
    TempFolder folder_;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<QuitSignalNotifier> notifier_;
    QTimer poll_;
};

TEST_F(MainWindowSignalTest, TerminationStopsTheJobRemovesItsOutputAndClosesTheWindow) {
    std::ostringstream lines;
    // About 3 MB of distinct lines, meant to keep the job busy long enough for the signal to
    // arrive in the middle of it.
    for (int i = 0; i < 400000; ++i) lines << i << "\r\n";
    WriteFile(folder_.File("big.txt"), lines.str());
    const std::string output = folder_.File("out.txt");

    StartMerge(folder_.File("big.txt"), [&](QFileDialog* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
            ->setText(QString::fromStdString(output));
        // QFileDialog declares accept() protected while QDialog has it public; the call is
        // virtual, so the file dialog's own version still runs.
        static_cast<QDialog*>(dialog)->accept();
    });
    // The hidden file is the proof that the job is past the save dialog and has begun its output.
    ASSERT_TRUE(WaitUntil([&] { return HiddenOutputFiles(folder_.Path()) == 1; }));
    ASSERT_TRUE(window_->JobRunning());

    std::raise(SIGTERM);
    ASSERT_TRUE(WaitUntil([&] { return !window_->JobRunning() && !window_->isVisible(); }));
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_EQ(HiddenOutputFiles(folder_.Path()), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // no end message
}

TEST_F(MainWindowSignalTest, InterruptAndHangUpCloseAnIdleWindow) {
    for (int number : {SIGINT, SIGHUP}) {
        // The SIGINT round leaves the window hidden, so it is shown again before SIGHUP; the same
        // notifier has to serve both.
        window_->show();
        ASSERT_TRUE(window_->isVisible());
        std::raise(number);
        EXPECT_TRUE(WaitUntil([&] { return !window_->isVisible(); })) << number;
    }
}

TEST_F(MainWindowSignalTest, SignalIgnoredFromTheStartStaysIgnored) {
    // The notifier from SetUp goes first, so that the new one finds SIGHUP already ignored when it
    // is constructed.
    notifier_.reset();
    auto* oldHandler = std::signal(SIGHUP, SIG_IGN);
    notifier_ = std::make_unique<QuitSignalNotifier>(*window_);
    std::raise(SIGHUP);
    // Here the time-out is the expected result: the window must still be visible after 200 ms of
    // served events.
    EXPECT_FALSE(WaitUntil([&] { return !window_->isVisible(); }, 200));
    notifier_.reset();
    // std::signal returns the handler it replaces, so one call both checks that SIGHUP is still
    // ignored and puts the old handler back.
    EXPECT_EQ(std::signal(SIGHUP, oldHandler), SIG_IGN);
}

TEST_F(MainWindowSignalTest, SignalCancelsTheSaveDialogAndClosesTheWindow) {
    WriteFile(folder_.File("1.txt"), "1\r\n");
    bool dialogSeen = false;
    // The step neither accepts nor rejects the dialog, which leaves the signal as the only thing
    // that can end it.
    StartMerge(folder_.File("1.txt"), [&](QFileDialog*) {
        dialogSeen = true;
        std::raise(SIGHUP);
    });
    ASSERT_TRUE(WaitUntil([&] { return !window_->JobRunning() && !window_->isVisible(); }));
    EXPECT_TRUE(dialogSeen);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(HiddenOutputFiles(folder_.Path()), 0);
}

// The signal bits a process catches, from /proc/PID/status; 0 when it cannot be read.
std::uint64_t CaughtSignals(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The mask is hexadecimal with signal n at bit n - 1; substr(7) skips the label and stoull
        // skips the blank after it.
        if (line.rfind("SigCgt:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
    }
    return 0;
}

// Starts `program` with `arguments` as from a desktop session, whatever this test runner
// ignores (nohup). QT_QPA_PLATFORM=offscreen comes with this process's environment.
pid_t Spawn(const std::string& program, const std::vector<std::string>& arguments = {}) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t signalSet;
    // An empty mask starts the child with no signal blocked, even if this process blocks some.
    sigemptyset(&signalSet);
    ::posix_spawnattr_setsigmask(&attributes, &signalSet);
    // The attributes hold their own copy of the mask, so the set can be reused for the signals to
    // reset to their default action.
    for (int n : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signalSet, n);
    ::posix_spawnattr_setsigdefault(&attributes, &signalSet);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv.data(), environ);
    ::posix_spawnattr_destroy(&attributes);
    // posix_spawn returns an error number rather than setting errno; callers check for a pid above
    // 0.
    return spawned == 0 ? pid : -1;
}

// Waits for `pid` to end; its wait status, or nullopt (and the process killed) on time-out.
std::optional<int> WaitForEnd(pid_t pid) {
    int status = 0;
    pid_t ended = 0;
    QDeadlineTimer deadline(kTimeoutMs);
    // waitpid with WNOHANG gives 0 while the child runs, its pid once it has ended and -1 on an
    // error; the last two both leave the loop.
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && !deadline.hasExpired()) {
        QThread::msleep(10);
    }
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return std::nullopt;
    }
    return status;
}

// The whole program, killed as a session's end or a service manager would: it ends by itself,
// with the exit code of a closed window, and closes its work database (no journal stays). While
// it runs, a second start hands it its files and ends at once.
TEST(QuitSignalProgramTest, SignalEndsTheProgramNormally) {
    // The program is expected beside the test binary, wherever the tests are started from.
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::string program = (folder / "zorvik-dedup").string();
    ASSERT_TRUE(std::filesystem::exists(program)) << program;
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        const pid_t pid = Spawn(program);
        ASSERT_GT(pid, 0);
        int status = 0;
        pid_t ended = 0;
        // SIGHUP is 1 and gives 0x1, SIGINT is 2 and gives 0x2, SIGTERM is 15 and gives 0x4000.
        const std::uint64_t bit = std::uint64_t{1} << (number - 1);
        QDeadlineTimer deadline(kStartTimeoutMs);
        // A signal sent before the handler is in place would kill the program by default, so this
        // polls until it is caught, the program ends or time runs out.
        while ((CaughtSignals(pid) & bit) == 0 && !deadline.hasExpired() &&
               (ended = ::waitpid(pid, &status, WNOHANG)) == 0) {
            QThread::msleep(10);
        }
        ASSERT_EQ(ended, 0) << "the program ended before it was signalled";
        EXPECT_NE(CaughtSignals(pid) & bit, 0u) << "signal " << number << " is not caught";
        if (number == SIGTERM) {
            const pid_t second = Spawn(program, {"一.txt", "二.txt"});
            ASSERT_GT(second, 0);
            const std::optional<int> secondStatus = WaitForEnd(second);
            ASSERT_TRUE(secondStatus.has_value()) << "the second start did not end";
            EXPECT_TRUE(WIFEXITED(*secondStatus));
            EXPECT_EQ(WEXITSTATUS(*secondStatus), 0);
            // 0 means the first process is still running after the second start has come and gone.
            EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the first copy ended";
        }
        ::kill(pid, number);
        const std::optional<int> endStatus = WaitForEnd(pid);
        if (!endStatus.has_value()) {
            ADD_FAILURE() << "the program did not end after signal " << number;
            // WaitForEnd has already killed and reaped the process, so the next signal can be
            // tried with a fresh one.
            continue;
        }
        // Death by the signal itself would make WIFEXITED false; only a return from main or a call
        // to exit passes.
        EXPECT_TRUE(WIFEXITED(*endStatus)) << "signal " << number;
        EXPECT_EQ(WEXITSTATUS(*endStatus), 0) << "signal " << number;
        EXPECT_TRUE(std::filesystem::exists(folder / "vex.db"));
        EXPECT_FALSE(std::filesystem::exists(folder / "vex.db-journal")) << "signal " << number;
    }
}

}  // namespace
}  // namespace zorvik::app
