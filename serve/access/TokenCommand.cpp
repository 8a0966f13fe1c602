/*
 * Carries out one add, list or remove of named tokens and turns the outcome into an exit code. The
 * arguments are parsed first, then the tokens file is loaded, changed in memory and saved, and
 * success is told only once the save went through. Results go to standard output and messages to
 * standard error, so a script can capture a new token or the list alone. A device::Failure thrown
 * on the way, by Parse or by Tokens, ends in the one catch of RunTokenCommand.
 */
#include "TokenCommand.h"

#include <cstdio>

#include "Failure.h"
#include "Tokens.h"

namespace serve {

namespace {

enum ExitCode { kDone = 0, kBadInput = 2 };

// The flush keeps lines sent to the two streams in the order they were said when both end at one
// terminal.
void Say(FILE* to, const QString& text)
{
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), to);
    std::fflush(to);
}

struct Arguments {
    QString action;  // add, list, remove
    QString name;
    QString role;
    QString file;
    bool help = false;
};

Arguments Parse(const QStringList& args)
{
    Arguments a;
    QStringList words;
    // Options and words may be mixed in any order, and --role viewer and --role=viewer mean the
    // same. An argument with a single dash, other than -h, counts as a word.
    for (int i = 0; i < args.size(); ++i) {
        QString name = args.at(i);
        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            a.help = true;
            continue;
        }
        if (!name.startsWith(QLatin1String("--"))) {
            words << name;
            continue;
        }
        QString value;
        if (name.contains(QLatin1Char('='))) {
            value = name.mid(name.indexOf(QLatin1Char('=')) + 1);
            name = name.left(name.indexOf(QLatin1Char('=')));
        } else if (i + 1 < args.size()) {
            // The next argument is the value whatever it looks like: in "--role --help" the role
            // becomes "--help" and no help is shown.
            value = args.at(++i);
        } else {
            throw device::BadArguments(QStringLiteral("serve token: %1 needs a value").arg(name));
        }
        // An option given twice keeps its last value.
        QString* into = name == QLatin1String("--role") ? &a.role : name == QLatin1String("--tokens") ? &a.file : nullptr;
        if (into == nullptr) {
            throw device::BadArguments(QStringLiteral("serve token: unknown argument \"%1\" (seqctl serve token --help)").arg(name));
        }
        *into = value;
    }
    // Help wins over a missing action or NAME, but not over an unknown option or one lacking its
    // value: the loop has already thrown for those.
    if (a.help) {
        return a;
    }
    a.action = words.value(0);
    const bool named = a.action == QLatin1String("add") || a.action == QLatin1String("remove");
    if (!named && a.action != QLatin1String("list")) {
        throw device::BadArguments(QStringLiteral("serve token: expected add, list or remove (seqctl serve token --help)"));
    }
    if (words.size() != (named ? 2 : 1)) {
        throw device::BadArguments(named ? QStringLiteral("serve token %1: expected one NAME").arg(a.action)
                                         : QStringLiteral("serve token list: takes no NAME"));
    }
    a.name = words.value(1);
    // add needs a role, the other two refuse one. When this test fails with an empty role the
    // action can only be add, which is how the message is chosen; "--role=" counts as no role.
    if (a.action == QLatin1String("add") ? a.role.isEmpty() : !a.role.isEmpty()) {
        throw device::BadArguments(a.role.isEmpty() ? QStringLiteral("serve token add: --role metrics|viewer|operator|admin is needed")
                                                    : QStringLiteral("serve token %1: takes no --role").arg(a.action));
    }
    if (a.file.isEmpty()) {
        a.file = DefaultTokensPath();
    }
    return a;
}

}  // namespace

QString TokenHelpText()
{
    // The first arg call fills %1; the second then takes the lowest numbers left, %2 and %3.
    return QStringLiteral(
        "usage: seqctl serve token add NAME --role metrics|viewer|operator|admin [--tokens FILE]\n"
        "       seqctl serve token list [--tokens FILE]\n"
        "       seqctl serve token remove NAME [--tokens FILE]\n"
        "\n"
        "The named tokens a venue server takes besides its own. add prints the new token on standard output, once:\n"
        "it is kept nowhere (the file holds a salted hash). A metrics token reads GET /metrics only (for a Prometheus\n"
        "scrape job); a viewer sees everything and changes nothing; an operator also switches (venue on/off, run,\n"
        "scan); an admin also writes configurations and holds the schedule.\n"
        "A running server takes a change at once; a removed token's sign-ins end with it.\n"
        "\n"
        "  NAME            1 to %1 of a-z 0-9 . _ - (\"%2\" is the server's own token)\n"
        "  --tokens FILE   default %3 (mode 0600; refused when others can read it)\n"
        "\n"
        "exit codes: 0 done, 2 bad arguments, a bad, taken or unknown name, or a tokens file refused\n")
        .arg(Tokens::kMaxName)
        .arg(Tokens::kOwnName, DefaultTokensPath());
}

int RunTokenCommand(const QStringList& arguments)
{
    try {
        const Arguments a = Parse(arguments);
        if (a.help) {
            Say(stdout, TokenHelpText());
            return kDone;
        }
        // A file that does not exist loads as an empty set: list prints nothing and succeeds, add
        // starts the file, remove fails on the unknown name.
        Tokens tokens = Tokens::Load(a.file);
        if (a.action == QLatin1String("list")) {
            for (const NamedToken& t : tokens.List()) {
                Say(stdout, QStringLiteral("%1\t%2\t%3").arg(t.name, NameOf(t.role), t.created.toUTC().toString(Qt::ISODate)));
            }
            return kDone;
        }
        if (a.action == QLatin1String("remove")) {
            tokens.Remove(a.name);
            tokens.Save(a.file);
            Say(stderr, QStringLiteral("seqctl: removed the token %1 from %2").arg(a.name, a.file));
            return kDone;
        }
        const std::optional<Role> role = ParseRole(a.role);
        if (!role) {
            throw device::BadArguments(QStringLiteral("serve token add: --role: expected metrics, viewer, operator or admin, not \"%1\"").arg(a.role));
        }
        // Saved before it is shown: if Save throws, no token is printed that the file does not
        // know.
        const QByteArray token = tokens.Add(a.name, *role);
        tokens.Save(a.file);
        Say(stderr, QStringLiteral("seqctl: added %1 (%2) to %3; its token, shown only now:").arg(a.name, NameOf(*role), a.file));
        Say(stdout, QString::fromLatin1(token));
        return kDone;
    } catch (const device::Failure& f) {
        Say(stderr, QStringLiteral("seqctl: %1").arg(f.message()));
        return kBadInput;
    }
}

}  // namespace serve
