// The "工具" menu with "通信记录…", added last to a main window's menu bar,
// and the traffic record behind it: rows are kept from the moment this is
// added (call it before the window opens its first port), whether or not
// the traffic window is open. The window is made the first time it is
// opened. One call per main window:
//
//   seqwidgets::AddTrafficMenu(this, Comm1, [](const std::uint8_t* b, std::size_t n, bool request) {
//       return words::KorvelMeaning(b, n, request);
//   });
#pragma once

#include <QObject>
#include <QPointer>

#include "TrafficRecorder.h"

class QAction;
class QMainWindow;
class QMenu;

namespace seqwidgets {

class TrafficLog;

class TrafficMenu : public QObject {
    Q_OBJECT
public:
    TrafficMenu(QMainWindow* window, const device::Line& link, TrafficDescriber describe);

    TrafficRecorder* Recorder() const { return recorder_; }
    QMenu* Menu() const { return menu_; }
    // The traffic window, made on first use; shown beside the main window.
    TrafficLog* OpenLog();

protected:
    // The main window passes a language change on to its children.
    bool event(QEvent* event) override;

private:
    void retranslate();

    QMainWindow* window_;
    QMenu* menu_;
    QAction* open_;
    TrafficRecorder* recorder_;
    QPointer<TrafficLog> log_;
};

TrafficMenu* AddTrafficMenu(QMainWindow* window, const device::Line& link, TrafficDescriber describe);

}  // namespace seqwidgets
