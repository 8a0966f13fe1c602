/*
 * Builds a network port name from a host, a port number and a kind, and keeps a short list of
 * those used before. Ask() runs the dialog, reads the name from the fields and remembers it. The
 * constructor turns the remembered names back into entries of the host list, and choosing one
 * fills all three fields. The list lives in a settings store that is read afresh on each use.
 */
#include "NetworkPortDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>

#include "Line.h"

namespace seqwidgets {

namespace {

// The names are given outright instead of taken from the application, so every program that calls
// this reaches the same list. QSettings cannot be copied; it is built directly in the caller's
// place.
QSettings Store()
{
    return QSettings(QStringLiteral("power-sequencer-tools"), QStringLiteral("network-ports"));
}

const QString kRecentKey = QStringLiteral("recent");

}  // namespace

NetworkPortDialog::NetworkPortDialog(QWidget* parent)
    : QDialog(parent), host_(new QComboBox), port_(new QSpinBox), kind_(new QComboBox), help_(new QLabel),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel))
{
    setObjectName(QStringLiteral("NetworkPortDialog"));
    setWindowTitle(tr("网络串口"));

    host_->setObjectName(QStringLiteral("HostBox"));
    host_->setEditable(true);
    host_->setInsertPolicy(QComboBox::NoInsert);
    host_->setMinimumContentsLength(24);
    // The recent ports, each "host:port" (RFC 2217 ones marked) with its
    // host, port and kind as data.
    for (const QString& name : Recent()) {
        QString host;
        quint16 port = 0;
        bool rfc2217 = false;
        if (device::Line::IsNetworkName(name, &host, &port, &rfc2217)) {
            const QString hostPort = name.mid(name.indexOf(QLatin1String("://")) + 3);
            host_->addItem(rfc2217 ? hostPort + QStringLiteral(" (RFC 2217)") : hostPort,
                           QStringList{host, QString::number(port), QString::number(rfc2217 ? Rfc2217 : RawTcp)});
        }
    }
    port_->setObjectName(QStringLiteral("PortBox"));
    port_->setRange(1, 65535);
    port_->setValue(kDefaultPort);
    kind_->setObjectName(QStringLiteral("KindBox"));
    // The items must stand in the order of Kind, since the index is compared with it and set from
    // it.
    kind_->addItem(tr("原始 TCP（tcp://）"));
    kind_->addItem(tr("RFC 2217（rfc2217://）"));
    help_->setObjectName(QStringLiteral("KindHelp"));
    help_->setWordWrap(true);
    help_->setText(tr("原始 TCP：服务器把字节原样转发到串口，串口须已在服务器上设为 9600 8N1。\n"
                      "RFC 2217：程序通过 Telnet 自行把串口设为 9600 8N1，并显示服务器报告的线路状态"
                      "（如 ser2net 的 telnet(rfc2217) 端口）。"));
    buttons_->button(QDialogButtonBox::Ok)->setText(tr("确定"));
    buttons_->button(QDialogButtonBox::Cancel)->setText(tr("取消"));

    auto* form = new QFormLayout(this);
    form->addRow(tr("主机"), host_);
    form->addRow(tr("端口"), port_);
    form->addRow(tr("类型"), kind_);
    form->addRow(help_);
    form->addRow(buttons_);

    // activated comes from a user's choice and not from code, which is why the constructor calls
    // pickRecent() itself below.
    connect(host_, &QComboBox::activated, this, &NetworkPortDialog::pickRecent);
    connect(host_, &QComboBox::editTextChanged, this, &NetworkPortDialog::updateOk);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    if (host_->count() > 0) {
        pickRecent(0);
    } else {
        host_->setEditText(QString());
    }
    // With no recent port the host text stays empty and no change signal comes, so the OK button
    // is set here once.
    updateOk();
}

QString NetworkPortDialog::Ask(QWidget* parent)
{
    NetworkPortDialog dialog(parent);
    if (dialog.exec() != QDialog::Accepted) {
        return {};
    }
    const QString name = dialog.PortName();
    if (!name.isEmpty()) {
        Remember(name);
    }
    return name;
}

QString NetworkPortDialog::PortName() const
{
    const QString host = host_->currentText().trimmed();
    if (host.isEmpty()) {
        return {};
    }
    const QString shown = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    const QString scheme = kind_->currentIndex() == Rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("tcp");
    return QStringLiteral("%1://%2:%3").arg(scheme, shown).arg(port_->value());
}

QStringList NetworkPortDialog::Recent()
{
    QStringList names = Store().value(kRecentKey).toStringList();
    // Names that do not parse are dropped before the cut, so they take none of the places.
    names.removeIf([](const QString& n) { return !device::Line::IsNetworkName(n); });
    return names.mid(0, kRemembered);
}

void NetworkPortDialog::Remember(const QString& portName)
{
    QStringList names = Recent();
    // Removing first moves a known name to the front instead of listing it twice. With a, b, c, d,
    // e stored, c gives c, a, b, d, e, and a new f gives f, a, b, c, d.
    names.removeAll(portName);
    names.prepend(portName);
    QSettings store = Store();
    store.setValue(kRecentKey, names.mid(0, kRemembered));
}

void NetworkPortDialog::pickRecent(int index)
{
    const QStringList hostPort = host_->itemData(index).toStringList();
    // An entry without the three stored strings, or an index outside the list, leaves the fields
    // alone.
    if (hostPort.size() != 3) {
        return;
    }
    // Replaces the entry's label, which also holds the port and perhaps the RFC mark, with the
    // bare host.
    host_->setEditText(hostPort.at(0));
    port_->setValue(hostPort.at(1).toInt());
    kind_->setCurrentIndex(hostPort.at(2).toInt());
}

void NetworkPortDialog::updateOk()
{
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(!host_->currentText().trimmed().isEmpty());
}

}  // namespace seqwidgets
