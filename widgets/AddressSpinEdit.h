// Spin field for a unit address (the range is seqproto::Range's) that behaves
// like the original consoles' fields rather than a plain QSpinBox:
//  - arrows and the Up/Down keys step the value;
//  - typing accepts digits, '+', '-', the decimal separator and editing keys;
//    any other character (Enter among them) is refused with a beep;
//  - pasting is allowed, whatever it holds;
//  - "300" may be typed: the number is pulled into the range when the field
//    loses focus (before a button acts on its click);
//  - text that is not a whole number (empty, letters) reads as the least;
//  - a value written into the field is pulled into the range.
#pragma once

#include <QSpinBox>

#include <functional>

#include "Ranges.h"

namespace seqwidgets {

class AddressSpinEdit : public QSpinBox {
    Q_OBJECT
public:
    static constexpr int kMin = seqproto::Range::kUnitMin;
    static constexpr int kMax = seqproto::Range::kUnitMax;

    explicit AddressSpinEdit(QWidget* parent = nullptr);

    // The field's number as a command uses it: the typed text pulled into
    // the range, or kMin when it is not a whole number. Does not change the text.
    int Address() const;
    // Writes a value, pulled into the range.
    void SetAddress(int value);

    // Called instead of QApplication::beep() when a key is refused (tests).
    static void SetBeepHook(std::function<void()> hook);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    int valueFromText(const QString& text) const override;
    void fixup(QString& input) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

}  // namespace seqwidgets
