/*
 * Runs the serve command from its arguments to its exit code. Run parses and checks the input
 * first, so that bad input ends with code 2 before a port is opened, then builds the server and
 * the optional NUT server and enters the event loop. A stop signal is carried from the signal
 * handler into that loop, where it either quits at once or lets a running venue job finish its
 * current rack for a short time. Declaration order in Run matters, because later objects use
 * earlier ones and are destroyed before them.
 */
#include "ServeCommand.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "Database.h"
#include "Failure.h"
#include "NutServer.h"
#include "PageWords.h"
#include "Rack.h"
#include "Server.h"
#include "Token.h"
#include "TokenCommand.h"
#include "Tokens.h"
#include "Values.h"
#include "VenueFile.h"
#include "VenueJob.h"

namespace serve {

namespace {

enum ExitCode { kDone = 0, kBadInput = 2, kCannotListen = 3 };

// A venue job's rack is given this long to finish after a stop signal, so
// the program ends within a second.
constexpr int kStopGraceMs = 800;

// Flushed after each line, because output to a pipe or file is otherwise buffered and a
// supervising program would not see the line in time.
void Say(FILE* to, const QString& text)
{
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), to);
    std::fflush(to);
}

// Timeout and retries stay as text here and are checked in Run, so a bad number is reported in the
// same way as other bad arguments. Empty paths mean that Run fills in the default.
struct Arguments {
    QString venue;
    QString listen = QStringLiteral("127.0.0.1:8080");
    QString tokenFile;
    QString tokensFile;
    QString data;
    QString lang = QStringLiteral("zh");
    QStringList allowHosts;
    QString timeout = QString::number(device::Timing::kDefaultTimeoutMs);
    QString retries = QString::number(device::Timing::kDefaultRetries);
    bool help = false;
};

// Accepts both "--name value" and "--name=value". When an option is repeated the last value wins,
// except for --allow-host, which collects them all. Throws BadArguments for an unknown name, a
// missing value, a missing venue or an unsupported language.
Arguments Parse(const QStringList& args)
{
    Arguments a;
    for (int i = 0; i < args.size(); ++i) {
        QString name = args.at(i);
        QString value;
        bool inline_ = false;
        // Splits at the first equals sign, so "--data=/a=b" gives the name "--data" and the value
        // "/a=b".
        if (name.startsWith(QLatin1String("--")) && name.contains(QLatin1Char('='))) {
            value = name.mid(name.indexOf(QLatin1Char('=')) + 1);
            name = name.left(name.indexOf(QLatin1Char('=')));
            inline_ = true;
        }
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            a.help = true;
            continue;
        }
        // Points at the field the value belongs in. --allow-host has no such field because it
        // appends to a list, so it is tested separately.
        QString* into = name == QLatin1String("--venue")        ? &a.venue
                        : name == QLatin1String("--listen")     ? &a.listen
                        : name == QLatin1String("--token-file") ? &a.tokenFile
                        : name == QLatin1String("--tokens")     ? &a.tokensFile
                        : name == QLatin1String("--data")       ? &a.data
                        : name == QLatin1String("--lang")       ? &a.lang
                        : name == QLatin1String("--timeout")    ? &a.timeout
                        : name == QLatin1String("--retries")    ? &a.retries
                                                                : nullptr;
        const bool allow = name == QLatin1String("--allow-host");
        if (into == nullptr && !allow) {
            throw device::BadArguments(QStringLiteral("serve: unknown argument \"%1\" (seqctl serve --help)").arg(name));
        }
        if (!inline_) {
            if (i + 1 >= args.size()) {
                throw device::BadArguments(QStringLiteral("serve: %1 needs a value").arg(name));
            }
            // The next argument is taken as it stands, even if it starts with dashes, and the
            // increment keeps the loop from reading it again as an option.
            value = args.at(++i);
        }
        if (allow) {
            a.allowHosts << value;
        } else {
            *into = value;
        }
    }
    // Help is returned before the required options are checked, so "--help" works without a venue.
    // An unknown argument beside it has still been refused above.
    if (a.help) {
        return a;
    }
    if (a.venue.isEmpty()) {
        throw device::BadArguments(QStringLiteral("serve: --venue FILE is needed (seqctl serve --help)"));
    }
    if (a.lang != QLatin1String("zh") && a.lang != QLatin1String("en")) {
        throw device::BadArguments(QStringLiteral("serve: --lang: expected zh or en, not \"%1\"").arg(a.lang));
    }
    return a;
}

// "127.0.0.1:8080", "[::1]:8080", "0.0.0.0:80"; port 0 takes any free one.
void ParseListen(const QString& text, QHostAddress* address, quint16* port)
{
    // The last colon separates the port, because an IPv6 address contains colons itself:
    // "[::1]:8080" splits into "[::1]" and "8080", and the brackets are then removed.
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
    }
    bool ok = false;
    const uint p = text.mid(colon + 1).toUInt(&ok);
    // The address is parsed last, so it is not touched when the port is wrong. Only numeric
    // addresses pass: "localhost:80" is refused, as is a port above 65535.
    if (colon < 0 || !ok || p > 65535 || !address->setAddress(host)) {
        throw device::BadArguments(QStringLiteral("serve: --listen: expected ADDRESS:PORT, not \"%1\"").arg(text));
    }
    *port = quint16(p);
}

#ifdef Q_OS_UNIX
// The handler writes to the second end and the event loop watches the first. It is global because
// a signal handler receives nothing but the signal number.
int signalPipe[2] = {-1, -1};

extern "C" void OnStopSignal(int)
{
    // A handler may interrupt any code, so it does only what is allowed there: one write of one
    // byte. Calling Qt or allocating memory here could deadlock.
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &c, 1);
}
#else
// Atomic because the handler may set it while the timer in OnStop is reading it.
std::atomic<bool> stopSignal{false};
extern "C" void OnStopSignal(int)
{
    stopSignal = true;
}
#endif

// Calls stop once SIGINT, SIGTERM or (Unix) SIGHUP comes. SIGHUP, the
// terminal closed, is a stop as the others are, not a reload: the venue file
// is read only at start, and the stop writes its log row.
void OnStop(QObject* owner, std::function<void()> stop)
{
#ifdef Q_OS_UNIX
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [notifier, stop] {
        char c = 0;
        [[maybe_unused]] const auto n = ::read(signalPipe[0], &c, 1);
        // Switched off after the first byte, so a second signal does not call stop again.
        notifier->setEnabled(false);
        stop();
    });
#else
    auto* poll = new QTimer(owner);
    QObject::connect(poll, &QTimer::timeout, owner, [poll, stop] {
        if (stopSignal.load()) {
            poll->stop();
            stop();
        }
    });
    // Here the flag is looked at every 100 ms, which is the longest a stop normally waits to be
    // noticed.
    poll->start(100);
#endif
    // Installed last, when the channel and its reader exist, so that an early signal has somewhere
    // to go.
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
#ifdef Q_OS_UNIX
    std::signal(SIGHUP, OnStopSignal);
#endif
}

// The connection timeouts, lowered by the tests through the environment:
// SEQCTL_SERVE_HEAD_MS, SEQCTL_SERVE_BODY_MS, SEQCTL_SERVE_IDLE_MS. Only lower.
void TimeoutsFromEnvironment(HttpLimits* limits)
{
    const auto lower = [](const char* name, int* into) {
        bool ok = false;
        const int ms = qEnvironmentVariableIntValue(name, &ok);
        // An unset variable or one that is not a number leaves ok false. With a limit of 1000, a
        // value of 200 is taken, while 0, -5 and 2000 are ignored.
        if (ok && ms > 0 && ms < *into) {
            *into = ms;
        }
    };
    lower("SEQCTL_SERVE_HEAD_MS", &limits->headMs);
    lower("SEQCTL_SERVE_BODY_MS", &limits->bodyMs);
    lower("SEQCTL_SERVE_IDLE_MS", &limits->idleMs);
}

// The log's health, said when it changes.
void SayHealth(bool healthy, const QString& problem)
{
    Say(stderr, healthy ? QStringLiteral("seqctl: serve: the event log is written again")
                        : QStringLiteral("seqctl: serve: the event log cannot be written (%1); serving on, rows kept to write later").arg(problem));
}

}  // namespace

// Takes the English "powerOutlet" text out of the page's words, so the NUT server and the page use
// the same wording. The placeholder for the outlet number is not filled here. The catalogue
// pointer is used unchecked because "en" is one of the two codes Catalogue knows.
QString NutOutletWord()
{
    const PageWords words;
    return PageWords::List(*words.Catalogue(QStringLiteral("en")))
        .value(QStringLiteral("page")).toObject().value(QStringLiteral("powerOutlet")).toString();
}

namespace {

// An empty list reads "none", so the stop message never ends in a blank.
QString List(const QStringList& ids)
{
    return ids.isEmpty() ? QStringLiteral("none") : ids.join(QStringLiteral(", "));
}

}  // namespace

QString DefaultDataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/PowerSequencerTools");
}

QString HelpText()
{
    // Each arg() call fills the lowest placeholder left, so the calls follow the numbers and not
    // the order in the text, where %3 comes first. The path goes in last, so a percent sign in it
    // cannot be taken for a placeholder.
    return QStringLiteral(
        "usage: seqctl serve --venue FILE [--listen ADDRESS:PORT] [--token-file FILE] [--tokens FILE] [--allow-host NAME]\n"
        "                    [--lang zh|en] [--data DIR] [--timeout MS] [--retries N]\n"
        "       seqctl serve token add NAME --role metrics|viewer|operator|admin | list | remove NAME [--tokens FILE]\n"
        "\n"
        "Serves every rack of a venue file to a browser (the page at /) and to control systems (a JSON API under /api),\n"
        "until SIGINT, SIGTERM or SIGHUP, each a clean stop.\n"
        "\n"
        "options:\n"
        "  --venue FILE         the venue file (JSON: name, rack_gap_seconds, racks; \"nut\" adds a NUT server)\n"
        "  --listen ADDR:PORT   default 127.0.0.1:8080; another address only when given here\n"
        "  --token-file FILE    the token, read from FILE or made and written there (mode 0600);\n"
        "                       default ~/.config/PowerSequencerTools/serve-token; it signs in as an admin named admin\n"
        "  --tokens FILE        the named tokens, each a viewer, an operator or an admin (seqctl serve token --help);\n"
        "                       default ~/.config/PowerSequencerTools/serve-tokens, none when it does not exist\n"
        "  --allow-host NAME    a name the server answers to besides its address (repeatable)\n"
        "  --lang zh|en         the page's language at first; default zh\n"
        "  --data DIR           where the event log and the current history are kept (venue.db);\n"
        "                       default %3\n"
        "  --timeout MS         how long to wait for a unit's reply after the request has left; default %1\n"
        "  --retries N          how many times to send again when no reply came; default %2\n"
        "\n"
        "exit codes: 0 stopped by a signal, 2 bad arguments, venue file or data folder (nothing opened), 3 cannot listen\n")
        .arg(device::Timing::kDefaultTimeoutMs)
        .arg(device::Timing::kDefaultRetries)
        .arg(DefaultDataDir());
}

// Returns the process exit code. It blocks in the event loop until a stop signal, and needs an
// existing QCoreApplication.
int Run(const QStringList& arguments)
{
    // "token" as the first word hands everything after it to the token command; no server is
    // started.
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("token")) {
        return RunTokenCommand(arguments.mid(1));
    }
    Arguments args;
    VenueFile venue;
    ServerOptions options;
    // Everything here can throw a Failure, and one handler turns that into a message and code 2.
    // Help leaves early, before any file is read or a token is made.
    try {
        args = Parse(arguments);
        if (args.help) {
            Say(stdout, HelpText());
            return kDone;
        }
        venue = ReadVenueFile(args.venue);
        ParseListen(args.listen, &options.address, &options.port);
        options.token = LoadOrMakeToken(args.tokenFile.isEmpty() ? DefaultTokenPath() : args.tokenFile);
        options.tokensFile = args.tokensFile.isEmpty() ? DefaultTokensPath() : args.tokensFile;
        // Refused now rather than at the first request: a file others can read, or no tokens file.
        Tokens::Load(options.tokensFile);
    } catch (const device::Failure& f) {
        Say(stderr, QStringLiteral("seqctl: %1").arg(f.message()));
        return kBadInput;
    }
    options.allowedHosts = args.allowHosts;
    try {
        options.timing.timeoutMs = device::Timing::TimeoutMs(args.timeout);
        // The option counts repeats and the setting counts all sends: 2 retries make 3 tries.
        options.timing.tries = device::Timing::Retries(args.retries) + 1;
    } catch (const device::Failure& f) {
        Say(stderr, QStringLiteral("seqctl: serve: %1").arg(f.message()));
        return kBadInput;
    }
    options.lang = args.lang;
    options.dataDir = args.data.isEmpty() ? DefaultDataDir() : args.data;
#ifdef Q_OS_UNIX
    // What the server makes from here on (the database, its -wal and -shm
    // made again after a full disk) is its user's alone, whatever the umask.
    ::umask(0077);
#endif
    // Another user's folder or database: refused before anything is opened.
    if (const QString notOurs = store::Database::NotOurs(options.dataDir); !notOurs.isEmpty()) {
        Say(stderr, QStringLiteral("seqctl: serve: --data: %1").arg(notOurs));
        return kBadInput;
    }
    TimeoutsFromEnvironment(&options.limits);
    // Each client takes up to three descriptors (its own and a pair to the server).
    HttpGuard::RaiseFileLimit();

    // Copied now because the venue is moved into the server on the next line.
    const std::optional<NutSettings> nut = venue.nut;
    Server server(std::move(venue), options);
    // A failure while the server was being built came before the connection below, so the state at
    // this point is asked for directly.
    if (!server.Log().Healthy()) {
        SayHealth(false, server.Log().Problem());
    }
    QObject::connect(&server.Log(), &Journal::HealthChanged, &server, &SayHealth);
    if (!server.Start()) {
        Say(stderr, QStringLiteral("seqctl: serve: cannot listen on %1").arg(args.listen));
        return kCannotListen;
    }
    // Declared after the server, whose core it uses, so it is destroyed first on every return
    // path.
    std::unique_ptr<NutServer> nutServer;
    if (nut) {
        nutServer = std::make_unique<NutServer>(*nut, server.Core(), options.token, options.tokensFile, NutOutletWord());
        if (!nutServer->Start()) {
            Say(stderr, QStringLiteral("seqctl: serve: cannot listen for NUT on %1:%2").arg(nut->address.toString()).arg(nut->port));
            return kCannotListen;
        }
    }
    Say(stdout, QStringLiteral("seqctl: serving %1 at %2").arg(server.venue().name, server.Address()));
    if (nutServer) {
        Say(stdout, QStringLiteral("seqctl: NUT server on %1:%2").arg(nut->address.toString()).arg(nutServer->Port()));
    }
    if (const auto& mqtt = server.mqtt()) {
        Say(stdout, QStringLiteral("seqctl: publishing on %1://%2:%3 under %4")
                        .arg(mqtt->tls ? QStringLiteral("mqtts") : QStringLiteral("mqtt"), mqtt->host)
                        .arg(mqtt->port)
                        .arg(mqtt->base));
    }

    // Owns the signal notifier or timer. It is destroyed before the server, which the stop
    // callback holds by reference.
    QObject stopper;
    OnStop(&stopper, [&server] {
        VenueJob* job = server.RunningJob();
        // With no venue job running there is nothing to wait for, so the program leaves the loop
        // at once.
        if (job == nullptr) {
            Say(stderr, QStringLiteral("seqctl: stopped"));
            QCoreApplication::quit();
            return;
        }
        // Between two racks: the one being switched finishes, no other starts.
        auto said = std::make_shared<bool>(false);
        // Called by whichever comes first, the job's end or the grace timer. Both hold copies of
        // this lambda, so the flag is shared through a pointer; a plain captured bool would give
        // each its own, and the message could appear twice.
        const auto report = [job, said] {
            if (*said) {
                return;
            }
            *said = true;
            // With racks a and b done and c left, the line ends in "switched a, b; not switched
            // c". The failed and interrupted parts appear only when they apply.
            QString line = QStringLiteral("seqctl: stopped during venue job %1 (%2): switched %3")
                               .arg(job->Id()).arg(job->Action(), List(job->Done()));
            if (!job->Failed().isEmpty()) {
                line += QStringLiteral("; failed %1").arg(List(job->Failed()));
            }
            // Still switching means that the grace time ran out first, so the rack in progress is
            // named as interrupted.
            if (job->IsSwitching()) {
                line += QStringLiteral("; interrupted %1").arg(job->ToJson().value(QStringLiteral("now")).toString());
            }
            line += QStringLiteral("; not switched %1").arg(List(job->Left()));
            Say(stderr, line);
            QCoreApplication::quit();
        };
        // Connected before Stop is called, so a job that finishes inside that call is still
        // reported. With the job as context, neither callback can run after it has been destroyed.
        QObject::connect(job, &VenueJob::Finished, job, report);
        QTimer::singleShot(kStopGraceMs, job, report);
        job->Stop();
    });
    QCoreApplication::exec();
    // A stop by signal counts as success, even when it cut a venue job short; the details are in
    // the message on stderr.
    return kDone;
}

}  // namespace serve
