// What the end-to-end tests share: message boxes recorded instead of shown
// (or held open, as by a user who does not dismiss them), and the window's
// controls found by their names.
#pragma once

#include <QAction>
#include <QByteArray>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>

#include "MessageBox.h"
#include "SimProcess.h"
#include "StatusPanel.h"

class BoxRecorder {
public:
    BoxRecorder()
    {
        seqwidgets::SetMessageSink([this](const QString& text) {
            Texts << text;
            MaxOpen = std::max(MaxOpen, seqwidgets::OpenBoxes());
            if (HoldUntil) {
                // The box stays open, its modal loop dispatching, until the
                // test lets go: later replies are handled behind it.
                if (!QTest::qWaitFor(HoldUntil, 60000)) {
                    qWarning("a held box was let go after a minute");
                }
            }
        });
    }
    ~BoxRecorder() { seqwidgets::SetMessageSink({}); }
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    QStringList Texts;
    int MaxOpen = 0;
    std::function<bool()> HoldUntil;
};

// A control of the window by its name; a missing one ends the test run.
template <typename T>
T* Find(QWidget* window, const QString& name)
{
    T* found = window->findChild<T*>(name);
    if (found == nullptr) {
        qFatal("no control named %s", qPrintable(name));
    }
    return found;
}

inline QString PanelText(QWidget* window)
{
    return Find<seqwidgets::StatusPanel>(window, QStringLiteral("SB1"))->PanelText();
}

inline void Click(QWidget* window, const QString& buttonName)
{
    Find<QPushButton>(window, buttonName)->click();
}

inline void Trigger(QWidget* window, const QString& actionName)
{
    Find<QAction>(window, actionName)->trigger();
}

// Bytes of the chunks recorded by a ReceiveData spy from chunk `from` on.
inline qsizetype BytesReceivedSince(const QSignalSpy& chunks, qsizetype from)
{
    qsizetype n = 0;
    for (qsizetype i = from; i < chunks.size(); ++i) {
        n += chunks.at(i).at(0).toByteArray().size();
    }
    return n;
}

// Holds every box open, as a user who dismisses none, until the simulator
// has written all `count` flood replies and half a second has passed.
inline void HoldBoxesThroughFlood(BoxRecorder& boxes, const SimProcess& sim, int count)
{
    auto sinceLastWrite = std::make_shared<QElapsedTimer>();
    boxes.HoldUntil = [&sim, count, sinceLastWrite] {
        if (sim.Writes().size() < count) {
            return false;
        }
        if (!sinceLastWrite->isValid()) {
            sinceLastWrite->start();
        }
        return sinceLastWrite->elapsed() > 500;
    };
}
