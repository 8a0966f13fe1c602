// The small dialog behind "网络串口…": asks for the host and TCP port of a
// serial device server and how it speaks, and gives back the port name:
// tcp://HOST:PORT for a raw TCP port, rfc2217://HOST:PORT for one that
// speaks Telnet with the Com Port option. The last five ports opened this
// way are offered again, each with its kind (kept with QSettings, shared by
// both programs).
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QSpinBox;

namespace seqwidgets {

class NetworkPortDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kRemembered = 5;
    static constexpr int kDefaultPort = 4001;  // the usual first port of a device server

    explicit NetworkPortDialog(QWidget* parent = nullptr);

    // Asks; the chosen port's name (and it is remembered), or empty when
    // the user cancelled.
    static QString Ask(QWidget* parent);

    // The kinds KindBox offers, in its order.
    enum Kind { RawTcp, Rfc2217 };

    // tcp://HOST:PORT or rfc2217://HOST:PORT of what the fields hold (an
    // IPv6 host in brackets); empty while the host is.
    QString PortName() const;

    // Names of the ports opened last, newest first; Remember puts one in front.
    static QStringList Recent();
    static void Remember(const QString& portName);

    QComboBox* HostBox() const { return host_; }
    QSpinBox* PortBox() const { return port_; }
    QComboBox* KindBox() const { return kind_; }

private:
    void pickRecent(int index);
    void updateOk();

    QComboBox* host_;
    QSpinBox* port_;
    QComboBox* kind_;
    QLabel* help_;
    QDialogButtonBox* buttons_;
};

}  // namespace seqwidgets
