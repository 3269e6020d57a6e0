#include <QApplication>
#include <QtGlobal>

#include <gtest/gtest.h>

// The window tests need one QApplication for the whole run. They run offscreen unless told
// otherwise; the test listing at build time has no display either.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // Windows are closed and destroyed test by test; no test runs the application's own loop.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
