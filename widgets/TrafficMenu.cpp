/*
 * Adds a menu with one entry that opens the traffic window, and owns the recorder behind it, which
 * is attached to the link in the constructor and so collects rows without the window.
 */
#include "TrafficMenu.h"

#include <QAction>
#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "TrafficLog.h"

namespace seqwidgets {

TrafficMenu::TrafficMenu(QMainWindow* window, const device::Line& link, TrafficDescriber describe)
    : QObject(window), window_(window), recorder_(new TrafficRecorder(std::move(describe), this))
{
    setObjectName(QStringLiteral("TrafficMenu"));
    recorder_->Attach(link);

    menu_ = window_->menuBar()->addMenu(QString());
    menu_->setObjectName(QStringLiteral("ToolsMenu"));
    menu_->menuAction()->setObjectName(QStringLiteral("ToolsMenu"));
    open_ = menu_->addAction(QString());
    open_->setObjectName(QStringLiteral("TrafficLogAction"));
    connect(open_, &QAction::triggered, this, &TrafficMenu::OpenLog);
    retranslate();
}

void TrafficMenu::retranslate()
{
    menu_->setTitle(tr("工具"));
    open_->setText(tr("通信记录…"));
}

bool TrafficMenu::event(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    return QObject::event(event);
}

TrafficLog* TrafficMenu::OpenLog()
{
    // log_ is a QPointer and reads as null once the window is destroyed; a new window is then made
    // over the same recorder, with its rows intact.
    if (!log_)
        log_ = new TrafficLog(recorder_, window_);
    log_->ShowBeside(window_);
    return log_;
}

TrafficMenu* AddTrafficMenu(QMainWindow* window, const device::Line& link, TrafficDescriber describe)
{
    return new TrafficMenu(window, link, std::move(describe));
}

}  // namespace seqwidgets
