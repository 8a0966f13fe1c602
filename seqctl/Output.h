// What seqctl prints: results on standard output (one readable line each,
// or with --json exactly one JSON object a line), messages and errors on
// standard error. Every line is flushed at once, so a script reading a
// watch sees each report as it comes.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace seqctl {

class Output {
public:
    explicit Output(bool json) : json_(json) {}

    bool Json() const { return json_; }
    // One result: the object with --json, else the readable line.
    void Result(const QJsonObject& object, const QString& line) const;
    // Bytes that were not the awaited reply: {"ignored": "hex"} with
    // --json, else a line on standard error.
    void Ignored(const QByteArray& bytes) const;
    // A line for people on standard error.
    static void Message(const QString& text);

private:
    bool json_;
};

}  // namespace seqctl
