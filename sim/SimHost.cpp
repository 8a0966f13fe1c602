/*
 * Runs a simulated unit as a process, tying its model to a pseudo-terminal, an optional loopback
 * TCP line and a control channel on standard input. Start takes the parsed options, opens the
 * lines and makes the connections; from then on the event loop drives everything. Bytes from
 * either line go to the model, its replies go to line_, and the network client gets what line_
 * emits as Leaving. onStdin cuts the input into lines for Command, which plays faults on the line
 * or passes the words to the model. JSON events leave through print, which ends the process when
 * the reader is gone.
 */
#include "SimHost.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {

namespace {

// -1 while no pair is open. A signal handler is given no pointer to the host, so the descriptors
// live at file scope, and a process can hold just one started SimHost.
int signalPipe[2] = {-1, -1};

// Writes one byte and no more: write is allowed inside a signal handler, Qt calls are not. The
// byte wakes signals_, and onSignal then ends the event loop from ordinary code.
extern "C" void OnSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

constexpr int kDefaultSplitMs = 300;  // well past the host's 100 ms chunk rule
constexpr int kDefaultGarbage = 12;
constexpr int kDefaultFloodGapMs = 150;
constexpr int kMaxFlood = 100000;

const QStringList kHelp = {
    QStringLiteral("split [MS] [N]  the next reply leaves in two parts, MS ms apart (default 300), the first N bytes long (default half)"),
    QStringLiteral("garbage [N]     N bytes of line noise now (default 12), never a valid reply"),
    QStringLiteral("flood N [MS]    N copies of a reply that opens a box, MS ms apart (default 150; 0 = back to back)"),
    QStringLiteral("hangup          close the line: the host's port sees a hang-up (and the network client's connection closes)"),
    QStringLiteral("drop            close the network client's connection; new ones are still accepted"),
    QStringLiteral("tcp off|on      refuse or accept network connections again"),
    QStringLiteral("state           print the state"),
    QStringLiteral("quit            end the simulator"),
};

}  // namespace

// Empty parts are kept, so "1,,3" and an empty text fail instead of passing as shorter lists. With
// count 0 any length passes, but the list still holds at least one value. After a failure values
// may keep the items before the bad one: "1,x" leaves {1}.
bool ParseIntList(const QString& text, int count, int min, int max, QList<int>* values, QString* error)
{
    values->clear();
    const QStringList parts = text.split(QLatin1Char(','), Qt::KeepEmptyParts);
    for (const QString& part : parts) {
        bool ok = false;
        const int v = part.trimmed().toInt(&ok);
        if (!ok || v < min || v > max) {
            *error = QStringLiteral("\"%1\" is not a number from %2 to %3").arg(part.trimmed()).arg(min).arg(max);
            return false;
        }
        values->append(v);
    }
    if (count > 0 && values->size() != count) {
        *error = QStringLiteral("%1 values expected, %2 given").arg(count).arg(values->size());
        return false;
    }
    return true;
}

SimHost::SimHost(UnitModel* model, QString programName, QObject* parent)
    : QObject(parent), model_(model), programName_(std::move(programName))
{
    clock_.start();
}

SimHost::~SimHost()
{
    if (signalPipe[0] >= 0) {
        ::close(signalPipe[0]);
        ::close(signalPipe[1]);
        signalPipe[0] = signalPipe[1] = -1;
    }
}

// Static, so that main can put these options and its own into one parser before a host exists;
// Start reads them back by the same names.
void SimHost::AddOptions(QCommandLineParser& parser)
{
    parser.addOption({QStringLiteral("link"),
                      QStringLiteral("Make the unit's line reachable at <path> (a symlink to the pseudo-terminal)."),
                      QStringLiteral("path")});
    parser.addOption({QStringLiteral("reply-gap"),
                      QStringLiteral("Pause before each write, in ms (default 150; above 100 keeps replies in chunks of their own)."),
                      QStringLiteral("ms"), QStringLiteral("150")});
    parser.addOption({QStringLiteral("tcp"),
                      QStringLiteral("Also serve the unit on 127.0.0.1:<port> (loopback only), as a serial device server does."),
                      QStringLiteral("port")});
    parser.addOption({QStringLiteral("ignore-eof"),
                      QStringLiteral("Keep running when standard input ends (stop with a signal).")});
}

bool SimHost::Start(const QCommandLineParser& parser, const QString& description)
{
    bool ok = false;
    const int gap = parser.value(QStringLiteral("reply-gap")).toInt(&ok);
    if (!ok || gap < 0 || gap > 60000) {
        std::fprintf(stderr, "%s: --reply-gap takes 0..60000 ms\n", qPrintable(programName_));
        return false;
    }
    line_.SetReplyGap(gap);
    ignoreEof_ = parser.isSet(QStringLiteral("ignore-eof"));

    if (!line_.Open(parser.value(QStringLiteral("link")))) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(programName_), qPrintable(line_.ErrorText()));
        return false;
    }
    if (parser.isSet(QStringLiteral("tcp"))) {
        const int port = parser.value(QStringLiteral("tcp")).toInt(&ok);
        if (!ok || port < 1 || port > 65535) {
            std::fprintf(stderr, "%s: --tcp takes a port 1..65535\n", qPrintable(programName_));
            return false;
        }
        tcp_ = new TcpLine(this);
        if (!tcp_->Listen(static_cast<quint16>(port))) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(programName_), qPrintable(tcp_->ErrorText()));
            return false;
        }
        // The client is fed from line_, not from the model's Reply, so garbage and flood copies,
        // which Command hands to line_, take the same path as real replies.
        line_.SetTapped(true);
        connect(&line_, &PtyLine::Leaving, tcp_, &TcpLine::Send);
        connect(tcp_, &TcpLine::Received, model_, &UnitModel::Receive);
        connect(tcp_, &TcpLine::ClientChanged, this,
                [this](bool connected) { print({{"event", "client"}, {"connected", connected}}); });
    }

    // Signals end the simulator through the event loop, so the link is removed.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        // The handlers are installed only once the pair exists: OnSignal writes to end 1 and this
        // notifier watches end 0.
        signals_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
        connect(signals_, &QSocketNotifier::activated, this, &SimHost::onSignal);
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGINT, &sa, nullptr);
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGHUP, &sa, nullptr);
    }
    // A reader that went away ends the simulator (see print), not a signal.
    std::signal(SIGPIPE, SIG_IGN);

    connect(&line_, &PtyLine::Received, model_, &UnitModel::Receive);
    connect(model_, &UnitModel::Reply, &line_, &PtyLine::Send);
    connect(model_, &UnitModel::Event, this, &SimHost::print);
    connect(model_, &UnitModel::Changed, this, &SimHost::printState);
    connect(&line_, &PtyLine::Written, this,
            [this](const QByteArray& bytes) { print({{"event", "write"}, {"bytes", Hex(bytes)}}); });
    connect(&line_, &PtyLine::Dropped, this, [this](const QByteArray& bytes, const QString& why) {
        print({{"event", "dropped"}, {"bytes", Hex(bytes)}, {"reason", why}});
    });

    stdin_ = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(stdin_, &QSocketNotifier::activated, this, &SimHost::onStdin);

    const QString where = line_.LinkPath().isEmpty() ? line_.DevicePath() : line_.LinkPath();
    QJsonObject ready{{"event", "ready"}, {"link", line_.LinkPath()}, {"device", line_.DevicePath()}};
    if (tcp_ != nullptr) {
        ready.insert(QStringLiteral("tcp"), parser.value(QStringLiteral("tcp")).toInt());
    }
    // Comes after all connections are made and before the event loop runs, so no client event can
    // precede it and a script may send commands as soon as it reads it.
    print(ready);
    printState();
    std::fprintf(stderr, "%s: %s on %s (%s); commands on standard input, \"help\" lists them\n",
                 qPrintable(programName_), qPrintable(description), qPrintable(where),
                 qPrintable(line_.DevicePath()));
    return true;
}

// The first word is the verb. A verb handled here with a bad argument falls through to the error
// at the end without being offered to the model. A word not matched here goes to the model first;
// that includes drop and tcp when there is no TCP line, and flood without a count.
void SimHost::Command(const QString& text)
{
    const QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty()) {
        return;
    }
    const QString& verb = words.first();
    // A missing word gives the fallback without a range check, so the fallback may lie outside
    // min..max: "split 50" gives 50 ms and -1 for the length, while "split 50 0" fails because 0
    // is below 1.
    const auto number = [&words](int i, int fallback, int min, int max, bool* ok) {
        if (words.size() <= i) {
            *ok = true;
            return fallback;
        }
        const int v = words.at(i).toInt(ok);
        *ok = *ok && v >= min && v <= max;
        return v;
    };
    bool ok = true;
    bool ok2 = true;
    if (verb == QLatin1String("split")) {
        const int ms = number(1, kDefaultSplitMs, 0, 60000, &ok);
        const int at = number(2, -1, 1, 2047, &ok2);
        if (ok && ok2) {
            line_.ArmSplit(ms, at);
            print({{"event", "fault"}, {"fault", "split"}, {"pauseMs", ms}, {"firstBytes", at}});
            return;
        }
    } else if (verb == QLatin1String("garbage")) {
        const int n = number(1, kDefaultGarbage, 1, 2048, &ok);
        if (ok) {
            // 00..9F only: no start byte of either protocol and no end
            // byte, so no host can take any of it for a reply.
            QByteArray bytes(n, Qt::Uninitialized);
            // noise_ has a fixed seed, so the same commands give the same bytes in every run.
            // bounded leaves out its limit, which makes 9F the highest value.
            for (char& c : bytes) {
                c = char(noise_.bounded(0xA0));
            }
            print({{"event", "fault"}, {"fault", "garbage"}, {"bytes", Hex(bytes)}});
            line_.Send(bytes);
            return;
        }
    } else if (verb == QLatin1String("flood") && words.size() >= 2) {
        const int n = number(1, 0, 1, kMaxFlood, &ok);
        const int gap = number(2, kDefaultFloodGapMs, 0, 60000, &ok2);
        if (ok && ok2) {
            // Fetched once, so the copies stay identical even if the unit's state changes while
            // the flood is under way.
            const QByteArray reply = model_->FloodReply();
            print({{"event", "fault"}, {"fault", "flood"}, {"count", n}, {"gapMs", gap}, {"bytes", Hex(reply)}});
            for (int i = 0; i < n; ++i) {
                line_.SendAfter(reply, gap);
            }
            return;
        }
    } else if (verb == QLatin1String("drop") && tcp_ != nullptr) {
        tcp_->Drop();
        return;
    } else if (verb == QLatin1String("tcp") && tcp_ != nullptr && words.size() == 2
               && (words.at(1) == QLatin1String("on") || words.at(1) == QLatin1String("off"))) {
        tcp_->SetAccepting(words.at(1) == QLatin1String("on"));
        print({{"event", "tcp"}, {"accepting", words.at(1) == QLatin1String("on")}});
        return;
    } else if (verb == QLatin1String("hangup")) {
        // Dropping first puts the client event ahead of the hangup event; with no client
        // connected, Drop reports nothing.
        if (tcp_ != nullptr) {
            tcp_->Drop();
        }
        line_.HangUp();
        print({{"event", "hangup"}});
        printState();
        return;
    } else if (verb == QLatin1String("state")) {
        printState();
        return;
    } else if (verb == QLatin1String("quit")) {
        print({{"event", "quit"}});
        QCoreApplication::quit();
        return;
    } else if (verb == QLatin1String("help")) {
        QJsonArray lines;
        for (const QString& l : kHelp + model_->CommandHelp()) {
            lines.append(l);
        }
        print({{"event", "help"}, {"commands", lines}});
        return;
    } else if (model_->Command(words)) {
        return;
    }
    print({{"event", "error"}, {"message", QStringLiteral("not a command: \"%1\" (try help)").arg(text.simplified())}});
}

// Stamps the event with the milliseconds since the host was built and writes it unbuffered, so the
// reader gets it at once. Compact JSON contains no line break, so the newline reliably ends the
// object.
void SimHost::print(QJsonObject event)
{
    event.insert(QStringLiteral("t"), clock_.elapsed());
    QByteArray line = QJsonDocument(event).toJson(QJsonDocument::Compact);
    line.append('\n');
    // write may take only part of the line: if it takes 40 of 100 bytes, the next pass sends the
    // other 60.
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, line.constData() + done, size_t(line.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Start ignores SIGPIPE, so a closed reader shows up here as a failed write instead of
        // killing the process before its cleanup.
        if (n <= 0) {
            // Nobody reads us any more (the test or script that started us
            // is gone): end, rather than play a unit for no one.
            QCoreApplication::quit();
            return;
        }
        done += n;
    }
}

// insert replaces a value the model itself may have put under "event" or "line".
void SimHost::printState()
{
    QJsonObject state = model_->State();
    state.insert(QStringLiteral("event"), QStringLiteral("state"));
    state.insert(QStringLiteral("line"), line_.IsOpen() ? QStringLiteral("open") : QStringLiteral("hung up"));
    print(state);
}

// An unfinished line waits in stdinBuffer_ for its newline: "fl" in one read and "ood 3" with a
// newline in the next run as one flood command.
void SimHost::onStdin()
{
    char buf[1024];
    const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    if (n <= 0) {
        // At the end of input the descriptor stays readable, so with --ignore-eof an enabled
        // notifier would fire without pause.
        stdin_->setEnabled(false);
        if (!ignoreEof_) {
            QCoreApplication::quit();
        }
        return;
    }
    stdinBuffer_.append(buf, n);
    qsizetype end;
    // One read can bring several commands. Those after a quit are still carried out, since quit
    // only asks the event loop to end.
    while ((end = stdinBuffer_.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(stdinBuffer_.left(end));
        stdinBuffer_.remove(0, end + 1);
        Command(line);
    }
}

void SimHost::onSignal()
{
    char c;
    [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &c, 1);
    QCoreApplication::quit();
}

}  // namespace sim
