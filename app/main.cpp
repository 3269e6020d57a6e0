#include <QApplication>

#include "app/main_window.h"
#include "app/qt_chinese_translation.h"
#include "app/quit_signal_notifier.h"
#include "app/work_objects.h"

// The program reads no command line of its own; QApplication takes Qt's options only.
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    zorvik::app::InstallQtChineseTranslation(application);
    // Ties the window to its menu entry (and its icon) on the desktop.
    QApplication::setDesktopFileName(QStringLiteral("example.zorvik.dedup"));
    zorvik::app::MainWindow window(zorvik::app::WorkDatabase, zorvik::app::WorkRecordSet);
    if (!window.OnMainWindowCreated()) {
        return 0;
    }
    window.show();
    // From here on a job may run: SIGTERM, SIGINT and SIGHUP close the window as a user would.
    zorvik::app::QuitSignalNotifier quitSignals(window);
    return application.exec();
}
