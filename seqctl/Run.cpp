#include "Run.h"

#include <QElapsedTimer>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "Describe.h"
#include "Failure.h"
#include "Help.h"
#include "Invocation.h"
#include "Line.h"
#include "Operation.h"
#include "OperationRun.h"
#include "Output.h"
#include "RequestQueue.h"
#include "ResultValues.h"
#ifdef SEQ_HAVE_SERVE
#include "ServeCommand.h"
#endif

namespace seqctl {

namespace {

enum ExitCode {
    kDone = 0,
    kNoAnswer = 1,    // no reply after the retries, a reply of the wrong kind, a verification mismatch
    kBadInput = 2,    // usage error or bad input: nothing was sent
    kPortFailed = 3,  // the port could not be opened
};

int ExitCodeOf(const device::Failure& f)
{
    return f.kind() == device::Failure::Kind::BadArguments ? kBadInput : kNoAnswer;
}

constexpr int kStopPollMs = 100;

std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int)
{
    interrupted = true;
}

// The operation the words name, with the options that go with it checked.
const device::Operation& FindOperation(const Invocation& inv)
{
    const device::OperationTable& table = device::OperationsOf(*inv.protocol);
    const QString protocol = device::NameOf(*inv.protocol);
    if (inv.words.isEmpty()) {
        throw device::BadArguments(QStringLiteral("no %1 command given (seqctl %1 --help lists them)").arg(protocol));
    }
    const device::Operation* o = table.Find(inv.words.first());
    if (o == nullptr) {
        throw device::BadArguments(QStringLiteral("unknown %1 command \"%2\" (seqctl %1 --help lists them)")
                                       .arg(protocol, inv.words.first()));
    }
    if (inv.verify && o->name != QLatin1String("import")) {
        throw device::BadArguments(QStringLiteral("--verify goes with import only"));
    }
    if (inv.countGiven && o->name != QLatin1String("watch")) {
        throw device::BadArguments(QStringLiteral("--count goes with watch only"));
    }
    if (inv.offSeconds != 0 && o->changes && o->changes(inv.words.mid(1)).action != QLatin1String("cycle")) {
        throw device::BadArguments(QStringLiteral("--off-seconds goes with an outlet cycle only"));
    }
    return *o;
}

// --verbose: one line a frame sent or bytes received, with its meaning in the
// words of the windows' traffic view (a reply cut off before its last byte,
// which the line ignores, is said to be cut off).
// The trace's words for a direction: bytes that answered nothing are
// received all the same; port events are not traced.
QString TraceWord(device::Traffic::Direction direction)
{
    using D = device::Traffic::Direction;
    switch (direction) {
    case D::Sent: return QStringLiteral("sent");
    case D::NotSent: return QStringLiteral("not sent");
    case D::Received:
    case D::Ignored: return QStringLiteral("received");
    // Not a result of this run (nothing was asked yet): a trace line only.
    case D::Stale: return QStringLiteral("waiting before the port opened, ignored");
    case D::Port: break;
    }
    return QString();
}

void TraceLine(device::Line& line, device::Protocol protocol)
{
    static QElapsedTimer clock;  // the lines' times: ms since the line was opened
    clock.start();
    QObject::connect(&line, &device::Line::TrafficMade, &line, [protocol](const device::Traffic& t) {
        const QString word = TraceWord(t.direction);
        if (word.isNull()) {
            return;
        }
        Output::Message(QStringLiteral("%1 %2\t%3\t%4")
                            .arg(QString::number(clock.elapsed()), word, device::HexText(t.bytes),
                                 device::DescribeFrame(protocol, t.bytes, t.IsRequest())));
    });
}

}  // namespace

int Run(const QStringList& arguments)
{
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("serve")) {
#ifdef SEQ_HAVE_SERVE
        return serve::Run(arguments.mid(1));
#else
        Output::Message(QStringLiteral("serve: this seqctl was built without QtHttpServer, so it cannot serve a venue"));
        return kBadInput;
#endif
    }
    Invocation inv;
    device::Plan plan;
    try {
        inv = ParseInvocation(arguments);
        if (inv.version || inv.listCommands || inv.help) {
            const QByteArray text = (inv.version          ? QStringLiteral("seqctl %1\n").arg(QLatin1String(SEQCTL_VERSION))
                                     : inv.listCommands ? CommandList()
                                                        : HelpText(inv.protocol))
                                        .toUtf8();
            std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
            return kDone;
        }
        if (!inv.protocol) {
            throw device::BadArguments(
                QStringLiteral("no protocol given: seqctl [options] korvel|power COMMAND [ARGS] (seqctl --help)"));
        }
        const device::Operation& operation = FindOperation(inv);
        plan = operation.prepare(operation, inv.words.mid(1), device::Options{inv.noWait, inv.verify, inv.count, inv.offSeconds});
    } catch (const device::Failure& f) {
        Output::Message(f.message());
        return ExitCodeOf(f);
    }

    device::Line line;
    line.SetCommName(inv.port);
    try {
        line.Open();
    } catch (const device::PortError& e) {
        Output::Message(QStringLiteral("%1: %2: %3").arg(inv.port, QString::fromUtf8(e.what()).trimmed(),
                                                         device::EnglishWords(e.failure())));
        return kPortFailed;
    }

    const Output out(inv.json);
    const QMetaObject::Connection printIgnored =
        QObject::connect(&line, &device::Line::TrafficMade, &line, [&out](const device::Traffic& t) {
            if (t.direction == device::Traffic::Direction::Ignored) {
                out.Ignored(t.bytes);
            }
        });
    device::OperationRun run(line.Queue(), std::move(plan), device::Timing{inv.timeoutMs, inv.Tries()});
    QObject::connect(&run, &device::OperationRun::ResultMade, &run,
                     [&out](const device::Result& r) { out.Result(r.object, r.line); });
    if (inv.verbose) {
        TraceLine(line, *inv.protocol);
    }
    // What comes after the run's end (the acknowledgement of a frame sent
    // with --no-wait) is no part of it; the event loop may still hand it on
    // before the program ends.
    QObject::connect(&run, &device::OperationRun::Finished, &line, [printIgnored] { QObject::disconnect(printIgnored); });

    // Ctrl-C ends a watch like --count does: exit 0 after the last report.
    QTimer stopPoll;
    if (run.IsListening()) {
        interrupted = false;
        std::signal(SIGINT, OnInterrupt);
        stopPoll.setInterval(kStopPollMs);
        QObject::connect(&stopPoll, &QTimer::timeout, &run, [&run] {
            if (interrupted.load()) {
                run.Stop();
            }
        });
        stopPoll.start();
    }
    const std::optional<device::Failure> failure = device::RunToEnd(run);
    std::signal(SIGINT, SIG_DFL);
    if (failure) {
        Output::Message(failure->message());
        return ExitCodeOf(*failure);
    }
    return kDone;
}

}  // namespace seqctl
