// The process around a simulated unit: the pseudo-terminal line, the
// control channel on standard input and the event lines on standard output.
//
// With --tcp PORT the unit is also served on 127.0.0.1:PORT, as through a
// serial device server: requests from either line reach it, and its
// writes go to both.
//
// Standard output carries one JSON object per line: "ready" (with the link
// and device paths, and the TCP port), "client" (a network client came or
// went), "request", "ignored", "noise", "write", "dropped",
// "fault", "hangup", unit events, and "state" after every change and on
// the "state" command. Standard error carries a line for people.
#pragma once

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QObject>
#include <QRandomGenerator>
#include <QStringList>

#include "PtyLine.h"
#include "TcpLine.h"
#include "UnitModel.h"

class QSocketNotifier;

namespace sim {

class SimHost : public QObject {
    Q_OBJECT
public:
    SimHost(UnitModel* model, QString programName, QObject* parent = nullptr);
    ~SimHost() override;

    static void AddOptions(QCommandLineParser& parser);
    // Opens the line and starts listening; prints "ready". False (with a
    // message on standard error) when the line cannot be opened or an
    // option is wrong.
    bool Start(const QCommandLineParser& parser, const QString& description);

    // One line of the control channel.
    void Command(const QString& line);

private:
    void print(QJsonObject event);
    void printState();
    void onStdin();
    void onSignal();

    UnitModel* model_;
    QString programName_;
    PtyLine line_;
    TcpLine* tcp_ = nullptr;  // with --tcp: the same unit over the network
    QElapsedTimer clock_;
    QRandomGenerator noise_{7};
    QSocketNotifier* stdin_ = nullptr;
    QSocketNotifier* signals_ = nullptr;
    QByteArray stdinBuffer_;
    bool ignoreEof_ = false;
};

// "1,5,12" -> {1, 5, 12}; every value within [min, max], count values when
// count > 0. False with a message when the text is no such list.
bool ParseIntList(const QString& text, int count, int min, int max, QList<int>* values, QString* error);

}  // namespace sim
