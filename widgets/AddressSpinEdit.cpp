#include "AddressSpinEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

#include <utility>

namespace seqwidgets {

namespace {

std::function<void()>& beepHook()
{
    static std::function<void()> hook;
    return hook;
}

void beep()
{
    if (beepHook())
        beepHook()();
    else
        QApplication::beep();
}

int clampAddress(long long v)
{
    if (v < AddressSpinEdit::kMin)
        return AddressSpinEdit::kMin;
    if (v > AddressSpinEdit::kMax)
        return AddressSpinEdit::kMax;
    return static_cast<int>(v);
}

// The text as an address: a whole number (optional sign) pulled into the
// range; anything else reads as the least address.
int addressFromText(const QString& text)
{
    bool ok = false;
    const long long v = text.trimmed().toLongLong(&ok);
    if (!ok)
        return AddressSpinEdit::kMin;
    return clampAddress(v);
}

bool isTypingCharacter(QChar c)
{
    return c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-')
           || c == QLocale().decimalPoint().front();
}

}  // namespace

AddressSpinEdit::AddressSpinEdit(QWidget* parent) : QSpinBox(parent)
{
    setRange(kMin, kMax);
    setValue(kMin);
    // Keep whatever the user typed until the field loses focus.
    setKeyboardTracking(false);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
}

void AddressSpinEdit::SetBeepHook(std::function<void()> hook) { beepHook() = std::move(hook); }

int AddressSpinEdit::Address() const { return addressFromText(lineEdit()->text()); }

void AddressSpinEdit::SetAddress(int value)
{
    setValue(clampAddress(value));
    lineEdit()->setText(QString::number(this->value()));
}

QValidator::State AddressSpinEdit::validate(QString& input, int& /*pos*/) const
{
    // Anything may stand in the field while it has focus (pasted text
    // included); the number is settled when it loses focus.
    Q_UNUSED(input);
    return QValidator::Acceptable;
}

int AddressSpinEdit::valueFromText(const QString& text) const { return addressFromText(text); }

void AddressSpinEdit::fixup(QString& input) const { input = QString::number(addressFromText(input)); }

void AddressSpinEdit::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    const bool printable = !text.isEmpty() && text.front().isPrint();
    const bool isEnter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const bool isShortcut = event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Copy)
                            || event->matches(QKeySequence::Cut) || event->matches(QKeySequence::SelectAll)
                            || event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo);
    if (isEnter || (printable && !isShortcut && !isTypingCharacter(text.front()))) {
        event->accept();
        beep();
        return;
    }
    QSpinBox::keyPressEvent(event);
}

void AddressSpinEdit::focusOutEvent(QFocusEvent* event)
{
    SetAddress(addressFromText(lineEdit()->text()));
    QSpinBox::focusOutEvent(event);
}

}  // namespace seqwidgets
