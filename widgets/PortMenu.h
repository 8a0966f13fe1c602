// The "选择串口" menu: "串口1" to "串口8" (COM1..COM8), then, after a
// separator, the serial ports present on the machine, listed afresh each
// time the menu opens (name and description), and last "网络串口…", which
// asks for a serial device server's host, port and kind and opens
// tcp://HOST:PORT or rfc2217://HOST:PORT.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QMenu;

namespace seqwidgets {

class PortMenu : public QObject {
    Q_OBJECT
public:
    // Adds "串口1".."串口8" to menu (objectNames given by numberedNames,
    // e.g. {"N3", ..., "N10"}) calling onNumbered(n) with n = 1..8, and
    // lists present ports after them, calling onPresent(name) when one is
    // chosen ("ttyUSB0", "COM3"...) or a network port is asked for
    // ("tcp://10.0.0.5:4001").
    PortMenu(QMenu* menu, const QStringList& numberedNames, std::function<void(int)> onNumbered,
             std::function<void(const QString&)> onPresent);

    QAction* Numbered(int n) const;  // n = 1..8
    void RefreshPresent();           // done on every aboutToShow

protected:
    // The menu's language changes: "串口1".."串口8" follow.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Retranslate();

    QMenu* menu_;
    QList<QAction*> numbered_;
    QList<QAction*> present_;
    QAction* networkSeparator_;
    QAction* network_;
    std::function<void(const QString&)> onPresent_;
};

}  // namespace seqwidgets
