// An object as one line of JSON, as every answer, event and message is sent.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace serve {

inline QByteArray Compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

}  // namespace serve
