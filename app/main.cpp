#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QStringList>

#include "app/main_window.h"
#include "app/qt_chinese_translation.h"
#include "app/quit_signal_notifier.h"
#include "app/single_instance.h"

namespace {

// The files named on the command line (a file manager's "open with"): file 1, then file 2, or
// more for a job over many files, as absolute paths, since a running copy may be elsewhere.
// QApplication has taken Qt's options.
QStringList PathsFromCommandLine() {
    QStringList paths;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        paths << QFileInfo(arguments.at(i)).absoluteFilePath();
    }
    return paths;
}

int Run() {
    zorvik::app::MainWindow window;
    zorvik::app::SingleInstance instance(window.RunDirectory());
    const QStringList paths = PathsFromCommandLine();
    // A copy already at work on this work database takes the paths and comes forward.
    if (instance.HandOver(paths)) {
        return 0;
    }
    if (!window.OnMainWindowCreated()) {
        return 0;
    }
    instance.Listen();
    QObject::connect(&instance, &zorvik::app::SingleInstance::Started, &window,
                     [&window](const QStringList& handed) {
                         window.OpenPaths(handed);
                         window.BringForward();
                     });
    window.OpenPaths(paths);
    window.show();
    // From here on a job may run: SIGTERM, SIGINT and SIGHUP close the window as a user would.
    zorvik::app::QuitSignalNotifier quitSignals(window);
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // The window's class (WM_CLASS) and the settings' file are named after the program.
    QApplication::setApplicationName(QStringLiteral("zorvik-dedup"));
    QApplication::setOrganizationName(QStringLiteral("zorvik"));
    QApplication::setApplicationVersion(QStringLiteral(ZORVIK_VERSION));
    // Ties the window to its menu entry (and its icon) on the desktop.
    QApplication::setDesktopFileName(QStringLiteral("example.zorvik.dedup"));
    zorvik::app::InstallQtChineseTranslation(application);
    // The window closes its work database as it goes: the transaction is rolled back and the
    // journal removed; the file itself stays until the next start.
    return Run();
}
