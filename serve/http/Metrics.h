// The venue in Prometheus's text exposition format (0.0.4), as GET /metrics
// serves it: each rack's line, its units' readings and its runs, made from
// the typed readings when asked. Labels carry only bounded values (venue,
// rack, unit, outlet, the outlet's name, a failure's kind); a value not
// known yet (a unit never asked, a table never read) is left out, not 0.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace serve {

class Rack;

inline constexpr char kMetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";

// now: ms since the epoch, for the readings' age.
QByteArray MetricsText(const QString& venue, const QList<Rack*>& racks, qint64 now);

}  // namespace serve
