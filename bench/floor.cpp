// The floor for start-up time and memory: the least a Qt Widgets program of
// this size costs. A main window with a menu, a status bar and a tab widget
// of four pages holding some sixty child widgets (labels, buttons, line
// edits, lists), and no serial port, protocol or data of its own.
//
// With SEQ_BENCH_EXIT_ON_PAINT=1 it prints the steady clock at its first
// painted frame and quits, as korvel and power do. With
// SEQ_BENCH_TICK_MS=n a timer that does nothing wakes it every n ms: the
// cost of a bare wake-up of a Qt window's thread, for the idle figure.
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

#include "FirstPaintProbe.h"

namespace {

// One page: a row of labels over a row of fields, a row of buttons.
QWidget* Page(int labels, int fields, int lists, int buttons)
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    for (int i = 0; i < labels; ++i)
        grid->addWidget(new QLabel(QStringLiteral("标签%1").arg(i + 1)), 0, i);
    for (int i = 0; i < fields; ++i)
        grid->addWidget(new QLineEdit, 1, i);
    for (int i = 0; i < lists; ++i) {
        auto* list = new QComboBox;
        list->addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
        grid->addWidget(list, 2, i);
    }
    for (int i = 0; i < buttons; ++i)
        grid->addWidget(new QPushButton(QStringLiteral("按钮%1").arg(i + 1)), 3, i);
    grid->setRowStretch(4, 1);
    return page;
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    QMenu* menu = window.menuBar()->addMenu(QStringLiteral("软件"));
    menu->addAction(QStringLiteral("退出"), &window, &QWidget::close);
    window.menuBar()->addMenu(QStringLiteral("选择串口"));
    auto* tabs = new QTabWidget;
    // 16 + 16 + 16 + 12 = 60 widgets on the pages.
    tabs->addTab(Page(4, 4, 4, 4), QStringLiteral("第一页"));
    tabs->addTab(Page(4, 4, 4, 4), QStringLiteral("第二页"));
    tabs->addTab(Page(4, 4, 4, 4), QStringLiteral("第三页"));
    tabs->addTab(Page(3, 3, 3, 3), QStringLiteral("第四页"));
    window.setCentralWidget(tabs);
    window.setStatusBar(new QStatusBar);
    window.statusBar()->showMessage(QStringLiteral("就绪"));
    window.resize(698, 430);
    seqwidgets::ExitOnFirstPaintIfAsked(&window);
    window.show();
    QTimer tick;
    if (const int ms = qEnvironmentVariableIntValue("SEQ_BENCH_TICK_MS"); ms > 0) {
        QObject::connect(&tick, &QTimer::timeout, [] {});
        tick.start(ms);
    }
    return QApplication::exec();
}
