#include "Run.h"

#include <cstdio>

#include "CommandTable.h"
#include "Exchanger.h"
#include "Failure.h"
#include "Help.h"
#include "Output.h"
#include "PortError.h"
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
                                                         QString::fromStdString(e.reason())));
        return kPortFailed;
    }

    const Output out(inv.json);
    Exchanger line(link, out, inv.timeoutMs, inv.Tries());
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
