#include "NetworkPortDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>

#include "SerialLink.h"

namespace seqwidgets {

namespace {

QSettings Store()
{
    return QSettings(QStringLiteral("power-sequencer-tools"), QStringLiteral("network-ports"));
}

const QString kRecentKey = QStringLiteral("recent");

}  // namespace

NetworkPortDialog::NetworkPortDialog(QWidget* parent)
    : QDialog(parent), host_(new QComboBox), port_(new QSpinBox),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel))
{
    setObjectName(QStringLiteral("NetworkPortDialog"));
    setWindowTitle(tr("网络串口"));

    host_->setObjectName(QStringLiteral("HostBox"));
    host_->setEditable(true);
    host_->setInsertPolicy(QComboBox::NoInsert);
    host_->setMinimumContentsLength(24);
    // The recent ports, each "host:port" with its host and port as data.
    for (const QString& name : Recent()) {
        QString host;
        quint16 port = 0;
        if (seqlink::SerialLink::IsNetworkName(name, &host, &port)) {
            host_->addItem(name.mid(6), QStringList{host, QString::number(port)});
        }
    }
    port_->setObjectName(QStringLiteral("PortBox"));
    port_->setRange(1, 65535);
    port_->setValue(kDefaultPort);
    buttons_->button(QDialogButtonBox::Ok)->setText(tr("确定"));
    buttons_->button(QDialogButtonBox::Cancel)->setText(tr("取消"));

    auto* form = new QFormLayout(this);
    form->addRow(tr("主机"), host_);
    form->addRow(tr("端口"), port_);
    form->addRow(buttons_);

    connect(host_, &QComboBox::activated, this, &NetworkPortDialog::pickRecent);
    connect(host_, &QComboBox::editTextChanged, this, &NetworkPortDialog::updateOk);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    if (host_->count() > 0) {
        pickRecent(0);
    } else {
        host_->setEditText(QString());
    }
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
    return QStringLiteral("tcp://%1:%2").arg(shown).arg(port_->value());
}

QStringList NetworkPortDialog::Recent()
{
    QStringList names = Store().value(kRecentKey).toStringList();
    names.removeIf([](const QString& n) { return !seqlink::SerialLink::IsNetworkName(n); });
    return names.mid(0, kRemembered);
}

void NetworkPortDialog::Remember(const QString& portName)
{
    QStringList names = Recent();
    names.removeAll(portName);
    names.prepend(portName);
    QSettings store = Store();
    store.setValue(kRecentKey, names.mid(0, kRemembered));
}

void NetworkPortDialog::pickRecent(int index)
{
    const QStringList hostPort = host_->itemData(index).toStringList();
    if (hostPort.size() != 2) {
        return;
    }
    host_->setEditText(hostPort.at(0));
    port_->setValue(hostPort.at(1).toInt());
}

void NetworkPortDialog::updateOk()
{
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(!host_->currentText().trimmed().isEmpty());
}

}  // namespace seqwidgets
