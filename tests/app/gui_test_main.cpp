#include <cstring>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "app/qt_chinese_translation.h"

namespace {

// The README's picture: the window as it opens, with two paths typed in and the menu of jobs
// open, drawn by the window itself. Nothing is opened or written but the picture.
int WriteScreenshot(const char* path) {
    zorvik::app::MainWindow window("/nonexistent");
    window.findChild<QLineEdit*>(QStringLiteral("编辑框1"))
        ->setText(QStringLiteral("/home/用户/号码/一月.txt"));
    window.findChild<QLineEdit*>(QStringLiteral("编辑框2"))
        ->setText(QStringLiteral("/home/用户/号码/二月.txt"));
    window.show();
    QApplication::processEvents();
    // No blinking text cursor (the window gives a field the focus as it shows): the picture stays
    // the same from one run to the next.
    if (QWidget* focus = QApplication::focusWidget()) {
        focus->clearFocus();
    }
    QApplication::processEvents();
    auto* menuBar = window.findChild<QMenuBar*>();
    QAction* jobs = menuBar->actions().value(1);
    if (jobs == nullptr || jobs->menu() == nullptr) {
        return 1;
    }
    menuBar->setActiveAction(jobs);
    QApplication::processEvents();
    QMenu* menu = jobs->menu();
    // The menu is a window of its own: painted over the window where it stands.
    QPixmap picture = window.grab();
    QPainter painter(&picture);
    painter.drawPixmap(menu->geometry().topLeft() - window.geometry().topLeft(), menu->grab());
    painter.end();
    menu->close();
    return picture.save(QString::fromLocal8Bit(path), "PNG") ? 0 : 1;
}

}  // namespace

// The window tests need one QApplication for the whole run. They run offscreen unless told
// otherwise; the test listing at build time has no display either.
// `zorvik_gui_tests --screenshot FILE` writes a picture of the window instead of testing.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Settings and the single-window socket of this run, apart from the user's and from other
    // test runs; the programs the tests start inherit them.
    QTemporaryDir home;
    if (!home.isValid()) {
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zorvik-dedup"));
    QApplication::setOrganizationName(QStringLiteral("zorvik"));
    // Qt's dialogs and buttons in Chinese, as the program shows them.
    zorvik::app::InstallQtChineseTranslation(app);
    if (argc == 3 && std::strcmp(argv[1], "--screenshot") == 0) {
        return WriteScreenshot(argv[2]);
    }
    // Windows are closed and destroyed test by test; no test runs the application's own loop.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
