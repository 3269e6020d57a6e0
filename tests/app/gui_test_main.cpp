#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtGlobal>

#include <gtest/gtest.h>

#include "app/batch_dialog.h"
#include "app/count_result_dialog.h"
#include "app/main_window.h"
#include "app/main_window_file_dialog.h"
#include "app/multi_file_dialog.h"
#include "app/qt_chinese_translation.h"

namespace {

bool FitsScreen(const QWidget& widget);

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
    return picture.save(QString::fromLocal8Bit(path), "PNG") && FitsScreen(window) ? 0 : 1;
}

// Says so on standard error when `widget` (a window) does not fit its screen: at scale 2 a
// 1280×800 screen is 640×400.
bool FitsScreen(const QWidget& widget) {
    const QScreen* screen = widget.screen();
    const QRect room = screen != nullptr ? screen->availableGeometry() : QRect();
    if (room.isEmpty() || (widget.width() <= room.width() && widget.height() <= room.height())) {
        return true;
    }
    std::fprintf(stderr, "%s: %dx%d on a screen of %dx%d\n",
                 widget.objectName().toUtf8().constData(), widget.width(), widget.height(),
                 room.width(), room.height());
    return false;
}

// Serves the event loop until `done` holds or ten seconds have passed.
bool ServeUntil(const std::function<bool()>& done) {
    const QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The README's picture of a count's result: lines of a made-up visitor log, ranked.
int WriteResultScreenshot(const char* path) {
    zorvik::app::MainWindow window("/nonexistent");
    zorvik::app::CountResultDialog::Result result;
    const char* const pages[] = {"/首页",     "/产品/手机",     "/产品/耳机", "/购物车",
                                 "/登录",     "/搜索?q=充电器", "/帮助/退货", "/产品/平板",
                                 "/关于我们", "/活动/双十二"};
    std::uint64_t count = 48213;
    for (int i = 0; i < 100; ++i) {
        result.top.push_back({count, i < 10 ? QString::fromUtf8(pages[i])
                                            : QStringLiteral("/产品/%1").arg(1000 + i * 37)});
        count = count * 17 / 20 + 3;
    }
    result.lines = 412087;
    result.distinct = 20561;
    result.once = 9312;
    auto* view = new zorvik::app::CountResultDialog(result, &window);
    view->show();
    QApplication::processEvents();
    if (QWidget* focus = QApplication::focusWidget()) {
        focus->clearFocus();
    }
    QApplication::processEvents();
    const bool saved = view->grab().save(QString::fromLocal8Bit(path), "PNG");
    const bool fits = FitsScreen(*view);
    view->close();
    return saved && fits ? 0 : 1;
}

// The README's picture of a batch's table: three small files de-duplicated beside themselves,
// one of them gone before its turn.
int WriteBatchScreenshot(const char* path) {
    QTemporaryDir folder;
    if (!folder.isValid()) {
        return 1;
    }
    const QStringList names{QStringLiteral("一月名单.txt"), QStringLiteral("二月名单.txt"),
                            QStringLiteral("三月名单.txt"), QStringLiteral("四月名单.txt")};
    QStringList paths;
    for (int i = 0; i < names.size(); ++i) {
        paths << folder.filePath(names[i]);
        QFile file(paths.back());
        if (i == 2 || !file.open(QIODevice::WriteOnly)) {
            continue;
        }
        for (int line = 0; line < 3000 * (i + 1); ++line) {
            file.write(QStringLiteral("号码%1\r\n").arg(line % (1700 + i * 400)).toUtf8());
        }
    }
    zorvik::app::MainWindow window(QFile::encodeName(folder.path()).toStdString());
    if (!window.OnMainWindowCreated()) {
        return 1;
    }
    zorvik::app::MainWindowFileDialog files(&window);
    zorvik::app::BatchDialog dialog(
        files,
        [&](zorvik::dedup::JobKind kind, const QString& input) {
            zorvik::dedup::JobRequest request;
            request.kind = kind;
            request.settings.inputs.push_back(QFile::encodeName(input).toStdString());
            request.workParent = QFile::encodeName(folder.path()).toStdString();
            return request;
        },
        [](zorvik::dedup::JobKind) { return true; }, &window);
    dialog.AddPaths(paths);
    dialog.show();
    QApplication::processEvents();
    bool fits = FitsScreen(dialog);
    dialog.findChild<QPushButton*>(QStringLiteral("开始"))->click();
    auto* close = dialog.findChild<QPushButton*>(QStringLiteral("关闭"));
    if (!ServeUntil([&] { return close->isEnabled(); })) {
        return 1;
    }
    if (QWidget* focus = QApplication::focusWidget()) {
        focus->clearFocus();
    }
    QApplication::processEvents();
    QApplication::processEvents();
    fits = FitsScreen(dialog) && fits;
    return dialog.grab().save(QString::fromLocal8Bit(path), "PNG") && fits ? 0 : 1;
}

// The README's picture of subtract over many files: three lists, the last one's lines kept.
int WriteManyFilesScreenshot(const char* path) {
    zorvik::app::MainWindow window("/nonexistent");
    zorvik::app::MainWindowFileDialog files(&window);
    zorvik::app::MultiFileDialog dialog(files, &window);
    dialog.SetPaths({QStringLiteral("/home/用户/名单/已退订.txt"),
                     QStringLiteral("/home/用户/名单/已发送.txt"),
                     QStringLiteral("/home/用户/名单/新名单.txt")});
    auto* job = dialog.findChild<QComboBox*>(QStringLiteral("任务"));
    job->setCurrentIndex(job->findData(static_cast<int>(zorvik::dedup::JobKind::kSubtract)));
    dialog.show();
    QApplication::processEvents();
    if (QWidget* focus = QApplication::focusWidget()) {
        focus->clearFocus();
    }
    QApplication::processEvents();
    return dialog.grab().save(QString::fromLocal8Bit(path), "PNG") && FitsScreen(dialog) ? 0 : 1;
}

}  // namespace

// The window tests need one QApplication for the whole run. They run offscreen unless told
// otherwise; the test listing at build time has no display either.
// `zorvik_gui_tests --screenshot FILE` writes a picture of the window instead of testing;
// --screenshot-result, --screenshot-batch and --screenshot-many one of a count's result, of a
// batch's table and of subtract over many files.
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
    if (argc == 3 && std::strcmp(argv[1], "--screenshot-result") == 0) {
        return WriteResultScreenshot(argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "--screenshot-batch") == 0) {
        return WriteBatchScreenshot(argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "--screenshot-many") == 0) {
        return WriteManyFilesScreenshot(argv[2]);
    }
    // Windows are closed and destroyed test by test; no test runs the application's own loop.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
