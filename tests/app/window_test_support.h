#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QList>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

extern char** environ;

// What the window tests share: serving the event loop, playing the user in modal dialogs, and
// running the command line beside the window to compare their outputs.
namespace zorvik::testing {

inline constexpr int kWindowTimeoutMs = 60000;

// Serves the event loop until `condition` holds; false when the time ran out.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kWindowTimeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(2);
    }
    return true;
}

// Plays the user's part in modal dialogs: each step runs on the next modal widget that comes
// up, in order. A modal widget with no step left for it is a failure (and is closed so that the
// test does not hang).
class ModalScript {
  public:
    using Step = std::function<void(QWidget*)>;

    ModalScript() {
        poll_.setInterval(5);
        QObject::connect(&poll_, &QTimer::timeout, [this] { Poll(); });
        poll_.start();
    }

    // A step for a widget of kind T; another kind fails the test.
    template <typename T>
    ModalScript& Then(std::function<void(T*)> step) {
        steps_.push_back([step = std::move(step)](QWidget* widget) {
            T* typed = qobject_cast<T*>(widget);
            if (typed == nullptr) {
                ADD_FAILURE() << "unexpected modal widget " << widget->metaObject()->className()
                              << " \"" << widget->windowTitle().toStdString() << "\"";
                widget->close();
                return;
            }
            step(typed);
        });
        return *this;
    }

    bool Done() const { return steps_.empty() && acting_.isEmpty(); }

  private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible() || acting_.contains(modal)) {
            return;
        }
        if (steps_.empty()) {
            ADD_FAILURE() << "unexpected modal widget " << modal->metaObject()->className() << " \""
                          << modal->windowTitle().toStdString() << "\"";
            modal->close();
            return;
        }
        Step step = std::move(steps_.front());
        steps_.pop_front();
        // Run outside the poll's own call so that the step may open further modal widgets
        // (a confirmation) that the poll then serves.
        acting_.append(modal);
        QTimer::singleShot(0, modal, [this, step = std::move(step), modal] {
            step(modal);
            acting_.removeAll(modal);
        });
    }

    QTimer poll_;
    std::deque<Step> steps_;
    QList<QWidget*> acting_;  // widgets whose step is running
};

// QFileDialog hides its accept(); through QDialog it still runs the file dialog's checks.
inline void Accept(QDialog* dialog) {
    dialog->accept();
}

// What the user types into the dialog's file name field.
inline void TypeFileName(QFileDialog* dialog, const QString& path) {
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(path);
}

// Runs zorvik-dedup-cli, which is built beside this program, quietly, with nothing on its
// standard input; its exit status.
inline int RunCli(const std::vector<std::string>& arguments) {
    std::vector<std::string> args{
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "zorvik-dedup-cli")
            .string(),
        "-q"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : args) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zorvik::testing
