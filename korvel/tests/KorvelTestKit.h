// What the korvel window tests share: a pseudo-terminal that plays the unit
// on the line, and helpers that find the window's controls by name and fill
// them in as a user would (typing, picking list entries).
#pragma once

#include <QByteArray>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QSpinBox>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace korveltest {

// The unit's end of the line. The window opens the device side through
// SEQ_COM<n>; the test reads and writes the controller side.
class UnitPty {
public:
    UnitPty()
    {
        char name[256] = {};
        if (::openpty(&controller_, &device_, name, nullptr, nullptr) != 0) {
            controller_ = device_ = -1;
            return;
        }
        path_ = QByteArray(name);
        termios t{};
        ::tcgetattr(device_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(device_, TCSANOW, &t);
        ::fcntl(controller_, F_SETFL, ::fcntl(controller_, F_GETFL) | O_NONBLOCK);
    }
    ~UnitPty()
    {
        HangUp();
        if (device_ >= 0)
            ::close(device_);
    }
    UnitPty(const UnitPty&) = delete;
    UnitPty& operator=(const UnitPty&) = delete;

    bool IsValid() const { return controller_ >= 0; }
    QByteArray Path() const { return path_; }
    void BindTo(int n) const { qputenv("SEQ_COM" + QByteArray::number(n), path_); }

    // The unit answers.
    bool Send(const QByteArray& bytes) const
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(controller_, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
            } else if (n < 0 && errno == EAGAIN) {
                pollfd p{controller_, POLLOUT, 0};
                ::poll(&p, 1, 50);
            } else {
                return false;
            }
        }
        return true;
    }

    // What the window sent, until count bytes came or the time is up. The
    // event loop runs meanwhile (the window writes from it).
    QByteArray Receive(qsizetype count, int timeoutMs = 10000) const
    {
        QByteArray got;
        QDeadlineTimer deadline(timeoutMs);
        while (got.size() < count && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            char buf[512];
            const ssize_t n = ::read(controller_, buf, size_t(std::min<qsizetype>(sizeof buf, count - got.size())));
            if (n > 0) {
                got.append(buf, n);
            } else {
                pollfd p{controller_, POLLIN, 0};
                ::poll(&p, 1, 5);
            }
        }
        return got;
    }

    // The unit goes away, as when its adapter is pulled.
    void HangUp()
    {
        if (controller_ >= 0) {
            ::close(controller_);
            controller_ = -1;
        }
    }

private:
    int controller_ = -1;
    int device_ = -1;  // kept open so the line survives the window closing its side
    QByteArray path_;
};

// "FE 01 0C" -> bytes
inline QByteArray Hex(const QString& spaced) { return QByteArray::fromHex(spaced.toLatin1()); }

// The status-bar echo of a frame written as "FE 01 0C ...": a space before
// the first byte and one after each.
inline QString Echo(const QString& spaced) { return QLatin1Char(' ') + spaced.simplified() + QLatin1Char(' '); }

// Clears a text field and types text into it, key by key.
inline void TypeInto(QWidget* keyTarget, QLineEdit* line, const QString& text)
{
    keyTarget->setFocus(Qt::OtherFocusReason);
    line->selectAll();
    QTest::keyClick(keyTarget, Qt::Key_Backspace);
    bool latin = true;
    for (QChar c : text)
        latin = latin && c.unicode() < 0x80;
    if (latin)
        QTest::keyClicks(keyTarget, text);
    else
        line->insert(text);  // Chinese comes from an input method, committed at once
}

// Fills a control named in "Name=value":
//   SpinEdit4=12      types 12 into the address field
//   ComboBox17=#3     picks the list's entry at position 3
//   ComboBox3=30      types 30 into the list
//   Edit2=x           sets the text field
inline bool Apply(QWidget* form, const QString& assignment)
{
    const qsizetype eq = assignment.indexOf(QLatin1Char('='));
    const QString name = assignment.left(eq);
    const QString value = assignment.mid(eq + 1);
    QWidget* w = form->findChild<QWidget*>(name);
    if (auto* spin = qobject_cast<QSpinBox*>(w)) {
        TypeInto(spin, spin->findChild<QLineEdit*>(), value);
        return true;
    }
    if (auto* list = qobject_cast<QComboBox*>(w)) {
        if (value.startsWith(QLatin1Char('#')))
            list->setCurrentIndex(value.mid(1).toInt());
        else
            TypeInto(list->lineEdit(), list->lineEdit(), value);
        return true;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        edit->setText(value);
        return true;
    }
    return false;
}

// The text a control shows.
inline QString Shown(QWidget* form, const QString& name)
{
    QWidget* w = form->findChild<QWidget*>(name);
    if (auto* spin = qobject_cast<QSpinBox*>(w))
        return spin->findChild<QLineEdit*>()->text();
    if (auto* list = qobject_cast<QComboBox*>(w))
        return list->currentText();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    return QStringLiteral("<no control %1>").arg(name);
}

}  // namespace korveltest
