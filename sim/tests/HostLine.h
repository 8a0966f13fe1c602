// The host end of a simulator's line for the simulator tests: the real
// serial link, so replies arrive in the chunks a program would get.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

#include "SerialLink.h"

class HostLine {
public:
    explicit HostLine(const QString& device)
    {
        link_.SetCommName(device);
        QObject::connect(&link_, &seqlink::SerialLink::ReceiveData,
                         [this](const QByteArray& chunk) { chunks_.append(chunk); });
        link_.Open();
    }

    void Send(const std::vector<std::uint8_t>& frame)
    {
        link_.Write(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size()));
    }
    void SendRaw(const QByteArray& bytes) { link_.Write(bytes); }

    QList<QByteArray>& Chunks() { return chunks_; }
    seqlink::SerialLink& Link() { return link_; }

private:
    seqlink::SerialLink link_;
    QList<QByteArray> chunks_;
};

inline QByteArray Unhex(const char* text) { return QByteArray::fromHex(text); }
