// What the korvel window tests share: a pseudo-terminal that plays the unit
// on the line, and helpers that find the window's controls by name and fill
// them in as a user would (typing, picking list entries).
#pragma once

#include <QByteArray>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include "PtyPair.h"

namespace korveltest {

// The unit's end of the line: the window opens the device side through
// SEQ_COM<n>, the test reads and writes the controller side.
using seqtest::PtyPair;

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
