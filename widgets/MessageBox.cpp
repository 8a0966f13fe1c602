/*
 * Shows modal messages and keeps count of how many are open, so that nested ones stay within a
 * limit.
 */
#include "MessageBox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include <utility>

namespace seqwidgets {

namespace {

int openBoxes = 0;
long long suppressed = 0;

std::function<void(const QString&)>& sink()
{
    static std::function<void(const QString&)> s;
    return s;
}

}  // namespace

void ShowMessage(QWidget* parent, const QString& text)
{
    // Tested before counting: with eight open, the ninth is dropped.
    if (openBoxes >= kMaxStacked) {
        ++suppressed;
        return;
    }
    // Counted before the box runs, because its event loop can lead back into this function.
    ++openBoxes;
    if (sink()) {
        sink()(text);
    } else {
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), text,
                        QMessageBox::Ok, parent);
        box.exec();
    }
    --openBoxes;
}

int OpenBoxes() { return openBoxes; }
long long Suppressed() { return suppressed; }

void SetMessageSink(std::function<void(const QString&)> s) { sink() = std::move(s); }

}  // namespace seqwidgets
