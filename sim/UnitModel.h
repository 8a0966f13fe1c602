// What a simulated unit is to the simulator around it: it hears bytes from
// the line, answers with whole replies, reports what happens as events and
// tells when its state changed.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QStringList>

namespace sim {

class UnitModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Bytes the host wrote, in the pieces they came off the line.
    virtual void Receive(const QByteArray& bytes) = 0;
    // The whole state, as printed on "state" and after each change.
    virtual QJsonObject State() const = 0;
    // The reply "flood" repeats: one that opens a box at the host.
    virtual QByteArray FloodReply() const = 0;
    // A command of this kind of unit; false when it is not one.
    virtual bool Command(const QStringList& words) { Q_UNUSED(words); return false; }
    // Lines of help for the commands above.
    virtual QStringList CommandHelp() const { return {}; }

protected:
    // "misstore K" (K 1..slotCount): reports the fault and gives K, or reports
    // the usage and gives 0.
    int TakeMisstore(const QStringList& words, int slotCount)
    {
        bool ok = false;
        const int k = words.value(1).toInt(&ok);
        if (!ok || k < 1 || k > slotCount) {
            emit Event(QJsonObject{{"event", "error"}, {"message", QStringLiteral("usage: misstore K (K 1..%1)").arg(slotCount)}});
            return 0;
        }
        emit Event(QJsonObject{{"event", "fault"}, {"fault", "misstore"}, {"slot", k}});
        return k;
    }

signals:
    void Reply(const QByteArray& bytes);
    void Event(const QJsonObject& event);
    void Changed();
};

// "FE 01 00 00 00 FF"
inline QString Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

}  // namespace sim
