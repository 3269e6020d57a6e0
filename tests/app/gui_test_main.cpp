#include <QApplication>

#include <gtest/gtest.h>

// The window tests need one QApplication for the whole run (offscreen platform, see CTest env).
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
