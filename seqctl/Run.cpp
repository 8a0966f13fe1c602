#include "Run.h"

#include <cstdio>

#include <QElapsedTimer>

#include "BusDescribe.h"
#include "CommandTable.h"
#include "Exchanger.h"
#include "Failure.h"
#include "Help.h"
#include "Output.h"
#include "PortError.h"
#include "SeqDescribe.h"
#include "SerialLink.h"

namespace seqctl {

namespace {

const Command& FindCommand(const Invocation& inv)
{
    const CommandTable& table = inv.protocol == QLatin1String("korvel") ? KorvelCommands() : PowerCommands();
    if (inv.words.isEmpty()) {
        throw BadInput(QStringLiteral("no %1 command given (seqctl %1 --help lists them)").arg(inv.protocol));
    }
    const Command* c = table.Find(inv.words.first());
    if (c == nullptr) {
        throw BadInput(QStringLiteral("unknown %1 command \"%2\" (seqctl %1 --help lists them)")
                           .arg(inv.protocol, inv.words.first()));
    }
    if (inv.verify && c->name != QLatin1String("import")) {
        throw BadInput(QStringLiteral("--verify goes with import only"));
    }
    if (inv.countGiven && c->name != QLatin1String("watch")) {
        throw BadInput(QStringLiteral("--count goes with watch only"));
    }
    return *c;
}

// --verbose: one line a frame sent or bytes received, with the same meaning
// the windows' traffic view shows.
void TraceLine(seqlink::SerialLink& link, Exchanger& line, const QString& protocol)
{
    static QElapsedTimer clock;  // the lines' times: ms since the line was opened
    clock.start();
    const bool korvel = protocol == QLatin1String("korvel");
    const auto describe = [korvel](const QByteArray& bytes, bool request) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
        const auto size = std::size_t(bytes.size());
        const std::string text =
            korvel ? korvel::BusDescribe::Describe(data, size, request ? korvel::BusDescribe::Direction::Request
                                                                      : korvel::BusDescribe::Direction::Reply)
                   : power::SeqDescribe::Describe(data, size, request ? power::SeqDescribe::Direction::Request
                                                                     : power::SeqDescribe::Direction::Reply);
        return QString::fromStdString(text);
    };
    QObject::connect(&link, &seqlink::SerialLink::FrameWritten, &line, [describe](const QByteArray& bytes, bool sent) {
        Output::Message(QStringLiteral("%1 %2\t%3\t%4")
                            .arg(QString::number(clock.elapsed()), sent ? QStringLiteral("sent") : QStringLiteral("not sent"),
                                 HexText(bytes), describe(bytes, true)));
    });
    line.SetReceivedHook([describe](const QByteArray& bytes) {
        Output::Message(QStringLiteral("%1 received\t%2\t%3")
                            .arg(QString::number(clock.elapsed()), HexText(bytes), describe(bytes, false)));
    });
}

}  // namespace

int Run(const QStringList& arguments)
{
    Invocation inv;
    Job job;
    try {
        inv = ParseInvocation(arguments);
        if (inv.help) {
            const QByteArray text = HelpText(inv.protocol).toUtf8();
            std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
            return kDone;
        }
        if (inv.protocol.isEmpty()) {
            throw BadInput(QStringLiteral("no protocol given: seqctl [options] korvel|power COMMAND [ARGS] (seqctl --help)"));
        }
        const Command& command = FindCommand(inv);
        job = command.prepare(command, inv.words.mid(1), inv);
    } catch (const Failure& f) {
        Output::Message(f.Message());
        return f.Code();
    }

    seqlink::SerialLink link;
    link.SetCommName(inv.port);
    try {
        link.Open();
    } catch (const seqlink::PortError& e) {
        Output::Message(QStringLiteral("%1: %2: %3").arg(inv.port, QString::fromUtf8(e.what()).trimmed(),
                                                         seqlink::EnglishWords(e.failure())));
        return kPortFailed;
    }

    const Output out(inv.json);
    Exchanger line(link, out, inv.timeoutMs, inv.Tries());
    if (inv.verbose) {
        TraceLine(link, line, inv.protocol);
    }
    Session session{line, out, inv};
    try {
        job(session);
    } catch (const Failure& f) {
        Output::Message(f.Message());
        return f.Code();
    }
    return kDone;
}

}  // namespace seqctl
