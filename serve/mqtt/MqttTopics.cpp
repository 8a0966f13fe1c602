/*
 * Tells a command topic from any other and turns it into a Command, and makes an id out of the
 * base. ParseCommand works on the topic's text alone: it cuts off the base and picks the target by
 * the number of levels left. A topic of another shape gives nullopt, while one of the right shape
 * with bad content throws, so a caller can ignore the first and answer the second. Whether the
 * rack exists is not looked at here.
 */
#include "MqttTopics.h"

#include "Failure.h"
#include "Ranges.h"
#include "Values.h"

namespace serve::mqtt {

QString Topics::Node() const
{
    QString node = base;
    // The levels of the base are joined by underscores: "seqctl/hall-a" becomes "seqctl_hall-a".
    for (QChar& c : node) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_');
        if (!ok) {
            c = QLatin1Char('_');
        }
    }
    return node;
}

std::optional<Command> ParseCommand(const Topics& topics, const QString& topic, const QByteArray& payload)
{
    // The slash is part of the prefix, so base "hall" does not take "hall-b/set" for its own.
    const QString prefix = topics.base + QLatin1Char('/');
    if (!topic.startsWith(prefix) || !topic.endsWith(QLatin1String("/set"))) {
        return std::nullopt;
    }
    // "r1/5/outlet/3/set" after the base gives five parts, with the unit at 1 and the outlet at 3;
    // the venue's own command leaves just "set".
    const QStringList parts = topic.mid(prefix.size()).split(QLatin1Char('/'));
    Command c;
    if (parts.size() == 1) {
        c.target = Command::Target::Venue;
    } else if (parts.size() == 2) {
        c.target = Command::Target::Rack;
        c.rack = parts[0];
    } else if (parts.size() == 5 && parts[2] == QLatin1String("outlet")) {
        c.target = Command::Target::Outlet;
        c.rack = parts[0];
        // The numbers the API and the command line take, refused as they refuse them.
        c.unit = device::Number(parts[1], QStringLiteral("unit"), seqproto::Range::kUnitMin, seqproto::Range::kUnitMax);
        c.outlet = device::Number(parts[3], QStringLiteral("outlet"), seqproto::Range::kOutletMin, seqproto::Range::kOutletMax);
    } else {
        return std::nullopt;
    }
    // An empty level still matches the bridge's "+": answer it rather than look up a rack "".
    if (c.target != Command::Target::Venue && c.rack.isEmpty()) {
        throw device::BadArguments(QStringLiteral("%1: no rack between the base and the command").arg(topic));
    }
    // Case and surrounding blanks do not matter: "on" with a line end is ON.
    const QByteArray word = payload.trimmed().toUpper();
    if (word != kOn && word != kOff) {
        throw device::BadArguments(QStringLiteral("%1: expected ON or OFF, not \"%2\"").arg(topic, QString::fromUtf8(payload.left(kEchoBytes))));
    }
    c.on = word == kOn;
    return c;
}

}  // namespace serve::mqtt
