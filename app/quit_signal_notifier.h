#pragma once

#include <csignal>

#include <QObject>

#include "runtime/unique_fd.h"

class QSocketNotifier;

namespace zorvik::app {

class MainWindow;

// Treats SIGTERM, SIGINT and SIGHUP like a click on the window's close button, without the
// question a running job asks (nobody may be there to answer): a running job stops and removes
// its unfinished output, the window closes, and the program ends as it does
// after a close. A modal dialog that is up is closed first (cancelled), so that nothing waits
// for a user who is not there.
//
// The handler only writes the signal's number into a pipe; the window is closed from the GUI
// thread's event loop when the pipe becomes readable, where Qt may be called. A signal that is
// ignored when the object is made (nohup) stays ignored. One object at a time; the signals'
// earlier handling comes back when it is destroyed.
class QuitSignalNotifier : public QObject {
    Q_OBJECT

  public:
    explicit QuitSignalNotifier(MainWindow& window, QObject* parent = nullptr);
    ~QuitSignalNotifier() override;

    // False when the pipe or a handler could not be set up; the signals then end the process
    // as they would without this object.
    bool Installed() const noexcept { return installed_; }

  private:
    void OnSignal();

    MainWindow& window_;
    QSocketNotifier* notifier_ = nullptr;
    runtime::UniqueFd pipeRead_;  // closed after the notifier that watches it is gone
    runtime::UniqueFd pipeWrite_;
    struct sigaction saved_[3]{};
    bool handled_[3] = {false, false, false};
    bool installed_ = false;
};

}  // namespace zorvik::app
