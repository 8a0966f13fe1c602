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
#include "Line.h"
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

// What the window's link did, line by line with the milliseconds since the
// trace began: frames handed to it, frames given to the port, bytes read,
// chunks cut. With the simulator's own events it tells, after a failure,
// which side of an exchange lost what.
class LinkTrace {
public:
    explicit LinkTrace(device::Line* link)
    {
        clock_.start();
        using L = device::Line;
        QObject::connect(link, &L::FrameWritten, &context_, [this](const QByteArray& b, bool sent) {
            add(sent ? "write" : "write refused", b);
        });
        QObject::connect(link, &L::FrameOnLine, &context_, [this] { add("on the line", {}); });
        QObject::connect(link, &L::BytesArrived, &context_, [this](const QByteArray& b) { add("read", b); });
        QObject::connect(link, &L::ReceiveData, &context_, [this](const QByteArray& b) { add("chunk", b); });
        QObject::connect(link, &L::StaleInput, &context_, [this](const QByteArray& b) { add("stale", b); });
    }

    QStringList Lines() const { return lines_; }

private:
    void add(const char* what, const QByteArray& bytes)
    {
        lines_ << QStringLiteral("%1 ms %2 %3").arg(clock_.elapsed()).arg(QLatin1String(what),
                                                                          QString::fromLatin1(bytes.toHex(' ')));
    }

    QObject context_;
    QElapsedTimer clock_;
    QStringList lines_;
};

// Both sides of a failed exchange, for the test log.
inline void DumpExchange(const SimProcess* sim, const LinkTrace* trace, const BoxRecorder* boxes)
{
    if (trace != nullptr) {
        qWarning().noquote() << "window's link:\n  " + trace->Lines().join(QStringLiteral("\n  "));
    }
    if (sim != nullptr) {
        QStringList events;
        for (const QJsonObject& e : sim->Events()) {
            events << QString::fromUtf8(QJsonDocument(e).toJson(QJsonDocument::Compact));
        }
        qWarning().noquote() << "simulator:\n  " + events.join(QStringLiteral("\n  "));
    }
    if (boxes != nullptr) {
        qWarning().noquote() << "boxes:" << boxes->Texts;
    }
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
