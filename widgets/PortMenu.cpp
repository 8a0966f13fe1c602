/*
 * Fills a menu with numbered ports, the ports found on the machine and an entry for a network
 * port, and reports choices through two callbacks. The numbered and network entries are made once;
 * the found ones are rebuilt whenever the menu is about to show. The object is a child of the menu
 * and goes with it.
 */
#include "PortMenu.h"

#include "NetworkPortDialog.h"
#include "Line.h"

#include <QAction>
#include <QEvent>
#include <QMenu>

#include <utility>

namespace seqwidgets {

PortMenu::PortMenu(QMenu* menu, const QStringList& numberedNames, std::function<void(int)> onNumbered,
                   std::function<void(const QString&)> onPresent)
    : QObject(menu), menu_(menu), onPresent_(std::move(onPresent))
{
    for (int n = 1; n <= 8; ++n) {
        QAction* a = menu_->addAction(QString());
        // A names list shorter than eight leaves the remaining entries without an object name.
        if (n - 1 < numberedNames.size())
            a->setObjectName(numberedNames.at(n - 1));
        connect(a, &QAction::triggered, this, [onNumbered, n] { onNumbered(n); });
        numbered_.append(a);
    }
    networkSeparator_ = menu_->addSeparator();
    network_ = menu_->addAction(tr("网络串口…"));
    network_->setObjectName(QStringLiteral("NetworkPort"));
    connect(network_, &QAction::triggered, this, [this] {
        QWidget* window = menu_->parentWidget() ? menu_->parentWidget()->window() : nullptr;
        const QString name = NetworkPortDialog::Ask(window);
        if (!name.isEmpty())
            onPresent_(name);
    });
    // The numbered entries were created without text and get it here.
    Retranslate();
    connect(menu_, &QMenu::aboutToShow, this, &PortMenu::RefreshPresent);
    menu_->installEventFilter(this);
}

void PortMenu::Retranslate()
{
    for (int n = 1; n <= numbered_.size(); ++n)
        numbered_.at(n - 1)->setText(tr("串口%1").arg(n));
    network_->setText(tr("网络串口…"));
}

bool PortMenu::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed: the menu still receives it.
    if (watched == menu_ && event->type() == QEvent::LanguageChange)
        Retranslate();
    return QObject::eventFilter(watched, event);
}

QAction* PortMenu::Numbered(int n) const
{
    return (n >= 1 && n <= numbered_.size()) ? numbered_.at(n - 1) : nullptr;
}

void PortMenu::RefreshPresent()
{
    for (QAction* a : std::as_const(present_)) {
        menu_->removeAction(a);
        // Removing an action from the menu does not delete it, and the menu as its parent would
        // keep it, so old entries would pile up with each opening.
        a->deleteLater();
    }
    present_.clear();

    const QList<device::PortInfo> ports = device::Line::AvailablePorts();
    // Leaving before the separator is added keeps two separators from standing side by side.
    if (ports.isEmpty())
        return;
    // Between the numbered ports and the network entry.
    present_.append(menu_->insertSeparator(networkSeparator_));
    // The separator is in present_ as well, so the next refresh takes it out with the ports.
    for (const device::PortInfo& p : ports) {
        const QString label = p.description.isEmpty() ? p.name : p.name + QStringLiteral("  ") + p.description;
        QAction* a = new QAction(label, menu_);
        menu_->insertAction(networkSeparator_, a);
        a->setData(p.name);
        const QString name = p.name;
        // The callback gets the plain port name, without the description shown in the label.
        connect(a, &QAction::triggered, this, [this, name] { onPresent_(name); });
        present_.append(a);
    }
}

}  // namespace seqwidgets
