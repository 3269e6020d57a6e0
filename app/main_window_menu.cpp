#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>

#include "app/main_window.h"
#include "ui_main_window.h"

namespace zorvik::app {

namespace {

constexpr const char* kEngineKey = "engine";
constexpr const char* kStandardValue = "standard";
constexpr const char* kFastValue = "fast";

}  // namespace

void MainWindow::BuildMenu() {
    QMenu* file = menuBar_->addMenu(QStringLiteral("文件(&F)"));
    actionBrowse1_ =
        file->addAction(QStringLiteral("选择文件1(&1)…"), this, &MainWindow::OnBrowseFile1);
    actionBrowse2_ =
        file->addAction(QStringLiteral("选择文件2(&2)…"), this, &MainWindow::OnBrowseFile2);
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("退出(&Q)"), this, &QWidget::close);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* jobs = menuBar_->addMenu(QStringLiteral("任务(&T)"));
    actionMerge_ =
        jobs->addAction(QStringLiteral("合并去重复(&M)…"), this, &MainWindow::OnStartMerge);
    actionSubtract_ =
        jobs->addAction(QStringLiteral("固定文件1去重复(&D)…"), this, &MainWindow::OnStartSubtract);
    jobs->addSeparator();
    actionStop_ = jobs->addAction(QStringLiteral("停止(&S)"), this, &MainWindow::StopJob);
    actionStop_->setShortcut(QKeySequence(Qt::Key_Escape));
    actionStop_->setEnabled(false);

    QMenu* options = menuBar_->addMenu(QStringLiteral("选项(&O)"));
    options->addSection(QStringLiteral("引擎"));
    auto* engines = new QActionGroup(this);
    actionStandard_ = options->addAction(QStringLiteral("标准（工作数据库）(&S)"));
    actionFast_ = options->addAction(QStringLiteral("快速（内存散列，结果相同）(&F)"));
    for (QAction* action : {actionStandard_, actionFast_}) {
        action->setCheckable(true);
        engines->addAction(action);
    }
    // The standard engine unless the user chose the fast one.
    engine_ = QSettings().value(kEngineKey).toString() == QLatin1String(kFastValue)
                  ? Engine::kFast
                  : Engine::kStandard;
    (engine_ == Engine::kFast ? actionFast_ : actionStandard_)->setChecked(true);
    connect(actionStandard_, &QAction::triggered, this,
            [this] { SetJobEngine(Engine::kStandard); });
    connect(actionFast_, &QAction::triggered, this, [this] { SetJobEngine(Engine::kFast); });

    QMenu* help = menuBar_->addMenu(QStringLiteral("帮助(&H)"));
    help->addAction(QStringLiteral("关于(&A)"), this, &MainWindow::ShowAbout);
    help->addAction(QStringLiteral("关于 Qt(&Q)"), qApp, &QApplication::aboutQt);
}

void MainWindow::SetJobEngine(Engine engine) {
    engine_ = engine;
    (engine == Engine::kFast ? actionFast_ : actionStandard_)->setChecked(true);
    QSettings settings;
    settings.setValue(kEngineKey, engine == Engine::kFast ? kFastValue : kStandardValue);
    settings.sync();
}

void MainWindow::ShowAbout() {
    const QString text =
        QStringLiteral(
            "<p><b>Zorvik 文本去重复</b> %1</p>"
            "<p>去掉 GBK 文本文件中的重复行：合并两个文件，或从文件2中去掉文件1已有的行。</p>"
            "<p>标准引擎：逐行查询工作数据库。<br>"
            "快速引擎：在内存中用散列表，超出内存限额时写到工作文件夹；结果与标准引擎相同，"
            "处理大文件时快得多。</p>"
            "<p>许可证：MIT<br>主页：<a href=\"https://zorvik.example/\">"
            "https://zorvik.example/</a></p>"
            "<p>Copyright © 2026 Zorvik软件</p>")
            .arg(QStringLiteral(ZORVIK_VERSION));
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("关于 Zorvik 文本去重复"), text,
                    QMessageBox::Ok, this);
    box.setIconPixmap(windowIcon().pixmap(64, 64));
    box.setTextFormat(Qt::RichText);
    box.exec();
}

}  // namespace zorvik::app
