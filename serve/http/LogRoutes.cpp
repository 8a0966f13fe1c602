// The routes of the venue's memory: the event log (as JSON and as CSV) and a
// power rack's current history.
#include <QDateTime>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

#include <limits>

#include "Database.h"
#include "Failure.h"
#include "ServeKeys.h"
#include "Protocol.h"
#include "Rack.h"
#include "ResultValues.h"
#include "Server.h"

namespace serve {

namespace key = serve::key;

namespace {

// The history's default span, and how many steps a default step gives at most.
constexpr qint64 kHourMs = 3600 * 1000;
constexpr qint64 kDefaultSteps = 360;
constexpr qint64 kMinuteStepMs = 60 * 1000;

// A page of the log, as JSON or as CSV, holds rows up to this many bytes (at
// least one row): 1,000 rows of a usual length (about 250 bytes) fit four
// times over; rows of long details (up to 12 KB each) are paged.
constexpr qsizetype kLogPageBytes = 1024 * 1024;

// ms since the epoch, or ISO 8601 ("2026-12-17T08:00:00Z", "...+08:00"; without a zone: UTC).
qint64 Moment(const QString& text, const QString& name)
{
    bool ok = false;
    const qint64 ms = text.toLongLong(&ok);
    if (ok && ms >= 0) {
        return ms;
    }
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!ok && t.isValid()) {
        if (t.timeSpec() == Qt::LocalTime) {
            t.setTimeSpec(Qt::UTC);
        }
        return t.toMSecsSinceEpoch();
    }
    throw device::BadArguments(QStringLiteral("%1: expected ms since the epoch or an ISO 8601 time, not \"%2\"").arg(name, text));
}

qint64 Whole(const QString& text, const QString& name, qint64 min, qint64 max)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n < min || n > max) {
        throw device::BadArguments(QStringLiteral("%1: expected a whole number from %2 to %3, not \"%4\"").arg(name).arg(min).arg(max).arg(text));
    }
    return n;
}

}  // namespace

void Server::logRoute(const Call& call, bool csv)
{
    QHttpServerResponder& responder = call.responder;
    const QUrlQuery query(call.request.url());
    const auto given = [&query](const char* name) { return query.hasQueryItem(QLatin1String(name)); };
    const auto value = [&query](const char* name) { return query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded); };
    store::LogQuery q;
    if (given("rack")) {
        q.rack = value("rack");
        if (FindRack(q.rack) == nullptr) {
            throw device::BadArguments(QStringLiteral("rack: no rack \"%1\" in this venue").arg(q.rack));
        }
    }
    if (given("kind")) {
        q.kind = value("kind");
        if (!LogKindNames().contains(q.kind)) {
            throw device::BadArguments(QStringLiteral("kind: expected one of %1").arg(LogKindNames().join(QStringLiteral(", "))));
        }
    }
    if (given("since")) {
        q.sinceMs = Moment(value("since"), QStringLiteral("since"));
    }
    if (given("before")) {
        q.beforeId = Whole(value("before"), QStringLiteral("before"), 1, std::numeric_limits<qint64>::max());
    }
    if (given("limit")) {
        q.limit = int(Whole(value("limit"), QStringLiteral("limit"), 1, store::LogQuery::kMaxLimit));
    }
    const QList<store::LogEntry> rows = core_->Log().Store() != nullptr ? core_->Log().Store()->Log(q) : QList<store::LogEntry>{};
    // The rows that fit the page's bytes; a full page may have more behind it.
    QByteArray body = csv ? store::ToCsv({}) : QByteArray();
    QJsonArray entries;
    qsizetype bytes = body.size();
    qsizetype taken = 0;
    for (const store::LogEntry& e : rows) {
        const QJsonObject entry = Journal::Json(e);
        const QByteArray line = csv ? store::ToCsv({e}, false) : QJsonDocument(entry).toJson(QJsonDocument::Compact);
        if (taken > 0 && bytes + line.size() > kLogPageBytes) {
            break;
        }
        bytes += line.size();
        ++taken;
        if (csv) {
            body += line;
        } else {
            entries.append(entry);
        }
    }
    const bool more = taken < rows.size() || rows.size() == q.limit;
    const qint64 nextBefore = more && taken > 0 ? rows.at(taken - 1).id : 0;
    if (csv) {
        // The CSV's paging is a header, so the file holds rows only: next_before, empty on the last page.
        responder.write(body,
                        {{"Content-Type", "text/csv; charset=utf-8"},
                         {"Content-Disposition", "attachment; filename=\"seqctl-log.csv\""},
                         {"Cache-Control", "no-store"},
                         {"X-Content-Type-Options", "nosniff"},
                         {"X-Next-Before", nextBefore > 0 ? QByteArray::number(nextBefore) : QByteArray()}},
                        QHttpServerResponder::StatusCode::Ok);
        return;
    }
    const QJsonValue next = nextBefore > 0 ? QJsonValue(nextBefore) : QJsonValue(QJsonValue::Null);
    Json(responder, 200, QJsonObject{{key::kEntries, entries}, {key::kNextBefore, next}});
}

void Server::historyRoute(const Call& call)
{
    const Rack* found = rackOf(call);
    if (found == nullptr) {
        return;
    }
    const Rack& rack = *found;
    QHttpServerResponder& responder = call.responder;
    if (rack.Entry().protocol != device::Protocol::Power) {
        Error(responder, 404, QStringLiteral("rack %1: only a power sequencer's currents are kept").arg(rack.Entry().id));
        return;
    }
    const QUrlQuery query(call.request.url());
    const auto value = [&query](const char* name) { return query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded); };
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    store::HistoryQuery q;
    q.rack = rack.Entry().id;
    q.toMs = query.hasQueryItem(QStringLiteral("to")) ? Moment(value("to"), QStringLiteral("to")) : now;
    q.fromMs = query.hasQueryItem(QStringLiteral("from")) ? Moment(value("from"), QStringLiteral("from")) : q.toMs - kHourMs;
    if (q.fromMs >= q.toMs) {
        throw device::BadArguments(QStringLiteral("from: must be before to"));
    }
    if (query.hasQueryItem(QStringLiteral("step"))) {
        q.stepMs = Whole(value("step"), QStringLiteral("step"), 1000, 366 * 24 * kHourMs);
    } else {
        // Whole seconds giving at most 360 steps; whole minutes beyond the raw hour.
        q.stepMs = std::max<qint64>(1000, ((q.toMs - q.fromMs + kDefaultSteps - 1) / kDefaultSteps + 999) / 1000 * 1000);
        if (q.fromMs < now - kHourMs) {
            q.stepMs = std::max(kMinuteStepMs, (q.stepMs + kMinuteStepMs - 1) / kMinuteStepMs * kMinuteStepMs);
        }
    }
    store::HistorySeries series;
    series.fromMs = q.fromMs;
    series.toMs = q.toMs;
    series.stepMs = q.stepMs;
    if (core_->Log().Store() != nullptr) {
        series = core_->Log().Store()->History(q);
    }
    QJsonArray channels;
    for (const QList<store::HistoryPoint>& points : series.channels) {
        QJsonArray channel;
        for (const store::HistoryPoint& p : points) {
            channel.append(QJsonArray{p.atMs, p.min, p.mean, p.max});
        }
        channels.append(channel);
    }
    const auto& thresholds = rack.Thresholds();
    Json(responder, 200,
         QJsonObject{{key::kRack, rack.Entry().id},
                     {key::kFrom, series.fromMs},
                     {key::kTo, series.toMs},
                     {key::kStep, series.stepMs},
                     {key::kThresholds, thresholds ? QJsonValue(device::Array(*thresholds)) : QJsonValue(QJsonValue::Null)},
                     {key::kChannels, channels}});
}

}  // namespace serve
