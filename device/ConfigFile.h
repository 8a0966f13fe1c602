// Configuration files: one unit's tables as JSON, written by export and
// read by import.
//
//   {"format": 1, "protocol": "korvel", "unit": 7, "power_on": [8], "power_off": [8]}
//   {"format": 1, "protocol": "power", "switch_on": [10], "switch_off": [10], "thresholds": [10]}
//
// Unknown keys are ignored. Reading checks everything before anything is
// sent: a missing key, a wrong length, a value out of range, an unknown
// format or protocol, malformed JSON, a file that is not a regular file, is
// larger than kMaxFileBytes or cannot be read is a BadArguments Failure
// naming the source, the key and what is wrong.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace device {

// No configuration file comes near this; anything larger is not one.
inline constexpr qint64 kMaxConfigBytes = 1024 * 1024;

struct KorvelConfig {
    int unit = 0;          // the unit it was read from
    QList<int> powerOn;    // 8 values, 0..255 s (0: not powered)
    QList<int> powerOff;   // 8 values, 1..255 s
};

struct PowerConfig {
    QList<int> switchOn;    // 10 values, 0..255 s
    QList<int> switchOff;   // 10 values, 0..255 s
    QList<int> thresholds;  // 10 values, 0..65535 mA
};

// A whole JSON file of ours, refused before reading when it is no regular
// file (a fifo nobody writes to would block, /dev/zero never ends) or larger
// than kMaxConfigBytes: a BadArguments Failure naming the path.
QByteArray ReadWholeFile(const QString& path);

KorvelConfig ReadKorvelConfig(const QString& path);
PowerConfig ReadPowerConfig(const QString& path);

// The same checks on a document already in hand (a request's body); source
// names it in the messages.
KorvelConfig ParseKorvelConfig(const QByteArray& json, const QString& source);
PowerConfig ParsePowerConfig(const QByteArray& json, const QString& source);

QJsonObject ToJson(const KorvelConfig& config);
QJsonObject ToJson(const PowerConfig& config);

}  // namespace device
