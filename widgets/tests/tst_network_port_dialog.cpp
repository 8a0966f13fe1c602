// "网络串口…" in the port menu: the dialog that asks for a device server's
// host, port and kind (raw TCP or RFC 2217), the five ports it remembers,
// and the name it hands over.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "NetworkPortDialog.h"
#include "PortMenu.h"

using seqwidgets::NetworkPortDialog;

class NetworkPortDialogTest : public QObject {
    Q_OBJECT
    QTemporaryDir settings_;

    // The two names must match those the dialog stores under, or the entries of one test would
    // turn up in the next.
    static void ClearRecent()
    {
        QSettings(QStringLiteral("power-sequencer-tools"), QStringLiteral("network-ports")).clear();
    }

    // Answers the dialog that is about to open: fills it and accepts, or cancels.
    static void AnswerNextDialog(const QString& host, int port, int kind, bool accept)
    {
        // A modal dialog keeps its caller waiting in an event loop of its own, so the answer is
        // queued before the dialog opens and runs inside that loop. The values are captured by
        // copy because this function has returned by then.
        QTimer::singleShot(0, [host, port, kind, accept] {
            auto* dialog = qobject_cast<NetworkPortDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            dialog->HostBox()->setEditText(host);
            dialog->PortBox()->setValue(port);
            dialog->KindBox()->setCurrentIndex(kind);
            // click() does nothing on a disabled button, so accepting also needs fields that make
            // a name.
            if (accept)
                dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
            else
                dialog->reject();
        });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(settings_.isValid());
        // On Unix this moves the user's settings path, and it affects only QSettings objects made
        // afterwards, so it has to come before the first ClearRecent.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
    }

    void init() { ClearRecent(); }

    void remembersTheLastFive()
    {
        // Seven names for five places: 1 and 2 fall out, and the rest come back newest first.
        for (int i = 1; i <= 7; ++i)
            NetworkPortDialog::Remember(QStringLiteral("tcp://10.0.0.%1:4001").arg(i));
        QCOMPARE(NetworkPortDialog::Recent(),
                 (QStringList{"tcp://10.0.0.7:4001", "tcp://10.0.0.6:4001", "tcp://10.0.0.5:4001",
                              "tcp://10.0.0.4:4001", "tcp://10.0.0.3:4001"}));
        // One used again moves to the front, once.
        NetworkPortDialog::Remember(QStringLiteral("tcp://10.0.0.4:4001"));
        // The 4 goes from fourth place to first and 7, 6 and 5 each move down one. The 3 stays,
        // since a repeated name takes no extra place.
        QCOMPARE(NetworkPortDialog::Recent(),
                 (QStringList{"tcp://10.0.0.4:4001", "tcp://10.0.0.7:4001", "tcp://10.0.0.6:4001",
                              "tcp://10.0.0.5:4001", "tcp://10.0.0.3:4001"}));
    }

    void fieldsMakeTheName_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        const int raw = NetworkPortDialog::RawTcp;
        const int rfc2217 = NetworkPortDialog::Rfc2217;
        QTest::newRow("address") << "10.0.0.5" << 4001 << raw << "tcp://10.0.0.5:4001";
        QTest::newRow("host name, spaces around") << " rack-7 " << 23 << raw << "tcp://rack-7:23";
        // An IPv6 address has colons of its own, so brackets set it apart from the port.
        QTest::newRow("IPv6") << "fe80::1" << 4002 << raw << "tcp://[fe80::1]:4002";
        QTest::newRow("no host") << "" << 4001 << raw << "";
        QTest::newRow("RFC 2217") << "10.0.0.5" << 2217 << rfc2217 << "rfc2217://10.0.0.5:2217";
        QTest::newRow("RFC 2217, IPv6") << "fe80::1" << 4002 << rfc2217 << "rfc2217://[fe80::1]:4002";
        // A host of spaces alone is trimmed to nothing and gives no name, just like an empty one.
        QTest::newRow("RFC 2217, no host") << " " << 4001 << rfc2217 << "";
    }

    void fieldsMakeTheName()
    {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(int, kind);
        QFETCH(QString, name);
        NetworkPortDialog dialog;
        // Raw TCP unless chosen otherwise, as before there was a choice.
        QCOMPARE(dialog.KindBox()->currentIndex(), int(NetworkPortDialog::RawTcp));
        QCOMPARE(dialog.KindBox()->count(), 2);
        dialog.HostBox()->setEditText(host);
        dialog.PortBox()->setValue(port);
        dialog.KindBox()->setCurrentIndex(kind);
        QCOMPARE(dialog.PortName(), name);
        // OK is enabled exactly when the fields make a name.
        QCOMPARE(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled(), !name.isEmpty());
    }

    void recentPortsAreOffered()
    {
        // Remembered oldest first, so the box lists them the other way round: the RFC 2217 port at
        // 0, [::1] at 1 and port 4009 at 2.
        NetworkPortDialog::Remember(QStringLiteral("tcp://10.0.0.9:4009"));
        NetworkPortDialog::Remember(QStringLiteral("tcp://[::1]:4001"));
        NetworkPortDialog::Remember(QStringLiteral("rfc2217://10.0.0.9:2217"));
        NetworkPortDialog dialog;
        QCOMPARE(dialog.HostBox()->count(), 3);
        // The list shows no scheme; an RFC 2217 entry is told apart by its suffix, and a raw TCP
        // entry has none.
        QCOMPARE(dialog.HostBox()->itemText(0), QStringLiteral("10.0.0.9:2217 (RFC 2217)"));
        QCOMPARE(dialog.HostBox()->itemText(1), QStringLiteral("[::1]:4001"));
        // The newest fills the fields, its kind too; picking another fills them with its own.
        QCOMPARE(dialog.PortName(), QStringLiteral("rfc2217://10.0.0.9:2217"));
        QCOMPARE(dialog.KindBox()->currentIndex(), int(NetworkPortDialog::Rfc2217));
        dialog.HostBox()->setCurrentIndex(1);
        // Qt sends activated for a user's choice, not for setCurrentIndex, so the test sends it
        // itself to have the fields filled.
        emit dialog.HostBox()->activated(1);
        QCOMPARE(dialog.PortName(), QStringLiteral("tcp://[::1]:4001"));
        dialog.HostBox()->setCurrentIndex(2);
        emit dialog.HostBox()->activated(2);
        // The edit line now holds the host alone; the port has gone to its own box, and the name
        // is put together again from the fields.
        QCOMPARE(dialog.HostBox()->currentText(), QStringLiteral("10.0.0.9"));
        QCOMPARE(dialog.PortBox()->value(), 4009);
        QCOMPARE(dialog.PortName(), QStringLiteral("tcp://10.0.0.9:4009"));
    }

    void menuEntryOpensTheAnswer_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("accepted") << true << int(NetworkPortDialog::RawTcp) << "tcp://10.0.0.5:4001";
        QTest::newRow("accepted, RFC 2217") << true << int(NetworkPortDialog::Rfc2217) << "rfc2217://10.0.0.5:4001";
        QTest::newRow("cancelled") << false << int(NetworkPortDialog::Rfc2217) << "";
    }

    void menuEntryOpensTheAnswer()
    {
        QFETCH(bool, accept);
        QFETCH(int, kind);
        QFETCH(QString, name);
        QWidget window;
        QMenu menu(&window);
        QStringList chosen;
        new seqwidgets::PortMenu(&menu, {}, [](int) {}, [&chosen](const QString& name) { chosen << name; });
        // The menu is not popped up here, so the signal that fills it is sent by hand.
        QMetaObject::invokeMethod(&menu, "aboutToShow");  // lists the present ports
        QAction* last = menu.actions().last();
        QCOMPARE(last->objectName(), QStringLiteral("NetworkPort"));
        QCOMPARE(last->text(), QStringLiteral("网络串口…"));
        // Counted from the end, since the number of ports listed above depends on the machine.
        QVERIFY(menu.actions().at(menu.actions().size() - 2)->isSeparator());

        AnswerNextDialog(QStringLiteral("10.0.0.5"), 4001, kind, accept);
        last->trigger();
        if (accept) {
            // Accepting both hands the name over and remembers it; cancelling must do neither.
            QCOMPARE(chosen, QStringList{name});
            QCOMPARE(NetworkPortDialog::Recent(), QStringList{name});
        } else {
            QCOMPARE(chosen, QStringList());
            QCOMPARE(NetworkPortDialog::Recent(), QStringList());
        }
    }
};

QTEST_MAIN(NetworkPortDialogTest)
#include "tst_network_port_dialog.moc"
