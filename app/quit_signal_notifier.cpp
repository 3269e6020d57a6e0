#include "app/quit_signal_notifier.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include "app/main_window.h"

namespace zorvik::app {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kMaxNestedDialogs = 16;

// The handler's way out; -1 while no notifier is installed.
std::atomic<int> signalPipe{-1};

extern "C" void WriteSignalToPipe(int number) {
    const int saved = errno;
    const int fd = signalPipe.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(number);
        // A full pipe already holds a wake-up; the byte may be dropped.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

QuitSignalNotifier::QuitSignalNotifier(MainWindow& window, QObject* parent)
    : QObject(parent), window_(window) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    pipeRead_.Reset(ends[0]);
    pipeWrite_.Reset(ends[1]);
    signalPipe.store(pipeWrite_.Get());
    notifier_ = new QSocketNotifier(pipeRead_.Get(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitSignalNotifier::OnSignal);

    struct sigaction action {};
    action.sa_handler = &WriteSignalToPipe;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls in the job's thread go on instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    installed_ = true;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        // A signal ignored from the start (nohup, a background job) stays ignored.
        if (::sigaction(kSignals[i], nullptr, &saved_[i]) != 0) {
            installed_ = false;
            continue;
        }
        if (saved_[i].sa_handler == SIG_IGN) continue;
        if (::sigaction(kSignals[i], &action, nullptr) == 0) {
            handled_[i] = true;
        } else {
            installed_ = false;
        }
    }
}

QuitSignalNotifier::~QuitSignalNotifier() {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        if (handled_[i]) ::sigaction(kSignals[i], &saved_[i], nullptr);
    }
    signalPipe.store(-1);
    delete notifier_;
}

void QuitSignalNotifier::OnSignal() {
    unsigned char bytes[64];
    while (::read(pipeRead_.Get(), bytes, sizeof bytes) > 0) {
    }
    // A dialog's own event loop would keep the program waiting for an answer; closing it
    // answers as the window's close button would (a save dialog cancels the job).
    for (int nested = 0; nested < kMaxNestedDialogs; ++nested) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || modal == &window_ || !modal->close()) break;
    }
    window_.CloseWithoutAsking();
}

}  // namespace zorvik::app
