/*
 * Builds two texts from the operation tables: the help shown to a person and a flat list meant for
 * tools. The help is put together from blocks, the options first, then the commands of the chosen
 * protocols, then ranges and exit codes, and the blocks are joined with a blank line between them.
 * Both texts walk the usage forms in the tables, so an operation with no form shows up in neither.
 */
#include "Help.h"

#include <QStringList>

#include "Operation.h"

namespace seqctl {

namespace {

// Width the forms are padded to: "  korvel status UNIT" is 20 characters and gets 18 spaces, then
// one more before the summary. A longer form is not cut; it pushes its summary to the right.
constexpr int kFormWidth = 38;

QString Commands(const device::OperationTable& table)
{
    QStringList lines{QStringLiteral("%1 commands (%2):").arg(device::NameOf(table.protocol), table.about)};
    for (const device::Operation& c : table.operations) {
        for (qsizetype i = 0; i < c.usage.size(); ++i) {
            const QString form = QStringLiteral("  %1 %2").arg(device::NameOf(table.protocol), c.usage.at(i));
            lines << (i == 0 ? form.leftJustified(kFormWidth) + QLatin1Char(' ') + c.summary : form);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

QString HelpText(std::optional<device::Protocol> protocol)
{
    QStringList parts;
    // The placeholders %1 to %3 are filled at the end from the off-time limits and default, lowest
    // number first; another numbered placeholder in this text would shift them.
    parts << QStringLiteral(
        "usage: seqctl [--port NAME] [--timeout MS] [--retries N] [--json] [--no-wait] [--off-seconds N] [--verbose] korvel|power COMMAND [ARGS]\n"
        "       seqctl serve --venue FILE [...]   a venue's racks from a browser and over HTTP (seqctl serve --help)\n"
        "       seqctl serve token add|list|remove   the server's named tokens and their roles (seqctl serve token --help)\n"
        "\n"
        "Drives power sequencers over a serial line from a shell or a scheduler.\n"
        "\n"
        "options:\n"
        "  --port NAME    COM1..COMn (SEQ_COM<n> names the device behind COMn), a device path or tcp://HOST:PORT; default COM1\n"
        "                 (or rfc2217://HOST:PORT: a network serial server that speaks RFC 2217; seqctl sets its line)\n"
        "  --timeout MS   how long to wait for a reply after the request has left; default 500\n"
        "  --retries N    how many times to send again when no reply came; default 1\n"
        "  --json         one JSON object a line on standard output; messages on standard error\n"
        "  --no-wait      send and end as soon as the frame has left (commands that switch or store)\n"
        "  --off-seconds N  an outlet cycle's off-time, %1..%2 s; default %3\n"
        "  --verbose      every frame sent and every reply taken or ignored, with its meaning, on standard error\n"
        "  --help         this text; seqctl korvel --help lists korvel's commands alone\n"
        "  --version      the program's version")
                 .arg(device::OffTime::kMinSeconds).arg(device::OffTime::kMaxSeconds).arg(device::OffTime::kDefaultSeconds);
    if (!protocol || *protocol == device::Protocol::Korvel) {
        parts << Commands(device::KorvelOperations());
    }
    if (!protocol || *protocol == device::Protocol::Power) {
        parts << Commands(device::PowerOperations());
    }
    // These ranges and codes are plain text, so a change to a limit or to ExitCode has to be made
    // here as well.
    parts << QStringLiteral(
        "ranges: unit 1..255, outlet 1..8, seconds 0..255 (power-off timing 1..255), thresholds 0..65535 mA\n"
        "\n"
        "exit codes:\n"
        "  0  done\n"
        "  1  no reply after the retries, a reply of the wrong kind, or a verification mismatch\n"
        "  2  usage error or bad input (nothing was sent)\n"
        "  3  the port could not be opened");
    return parts.join(QStringLiteral("\n\n")) + QLatin1Char('\n');
}

QString CommandList()
{
    QString text;
    for (const auto* table : {&device::KorvelOperations(), &device::PowerOperations()}) {
        for (const device::Operation& c : table->operations) {
            // A command with two forms gives two lines that repeat its name and summary.
            for (const QString& form : c.usage)
                text += QStringList{device::NameOf(table->protocol), c.name, form, c.summary}.join(QLatin1Char('\t')) + QLatin1Char('\n');
        }
    }
    return text;
}

}  // namespace seqctl
