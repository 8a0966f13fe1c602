// A record of the serial line: one row per frame written, per receive chunk,
// per run of bytes found waiting when the port opened and per port event, kept from program start in a ring of the newest rows
// (older ones drop and are counted). Columns: the clock time (HH:MM:SS.mmm;
// copied and saved lines carry the date too), direction, the bytes in hex,
// and their meaning.
//
// The model knows no protocol: the window hands it a describer that words
// bytes as one line in the language in force. Hex and meaning are made when
// a row is shown, copied or saved, so recording costs a time stamp and a
// shared byte array, and a language change rewords every row.
#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

#include "Line.h"

namespace seqwidgets {

// One line of meaning, in the language in force, for bytes sent (request) or received.
using TrafficDescriber = std::function<QString(const std::uint8_t* bytes, std::size_t length, bool request)>;

class TrafficRecorder : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TimeColumn, DirectionColumn, BytesColumn, MeaningColumn, ColumnCount };
    static constexpr int kCapacity = 10000;

    explicit TrafficRecorder(TrafficDescriber describe, QObject* parent = nullptr, int capacity = kCapacity);

    // Records what the link writes, receives and goes through from now on.
    void Attach(const device::Line& link);

    void AddFrame(const QByteArray& frame, bool sent);
    void AddChunk(const QByteArray& chunk);
    // Bytes that were waiting when the port opened: received, but before it.
    void AddStaleInput(const QByteArray& bytes);
    void AddPortEvent(device::PortEventKind kind, const QString& commName, const device::PortFailure& failure,
                      const device::ServerNote& note = {});

    int Capacity() const { return capacity_; }
    // Rows dropped from the front since the start (or the last Clear).
    long long Dropped() const { return dropped_; }

    // A row as one line: date and time, direction, hex and meaning, tab-separated.
    QString RowText(int row) const;
    // The rows given (all when empty), one line each, each ending in '\n'.
    QString Text(QList<int> rows = {}) const;
    // Every row as UTF-8 text; false with the reason in *error when it cannot be written.
    bool SaveTo(const QString& path, QString* error = nullptr) const;
    void Clear();
    // Headers and texts follow a language change.
    void Retranslate();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void DroppedChanged(long long dropped);

private:
    enum class Kind : std::uint8_t { Sent, NotSent, Received, Stale, Port };
    struct Row {
        qint64 ms;  // since the epoch
        Kind kind;
        device::PortEventKind event;
        QByteArray bytes;
        QString name;                  // port events: the port, why it failed and,
        device::PortFailure failure;  // for a refused device, the group that owns it
        QString group;
        device::ServerNote note;      // what an rfc2217:// server told
    };

    void append(Row row);
    QString cell(const Row& row, int column) const;
    QString directionText(const Row& row) const;
    QString meaning(const Row& row) const;
    QString failureWords(const device::PortFailure& failure) const;
    QString serverWords(const Row& row) const;

    TrafficDescriber describe_;
    int capacity_;
    std::deque<Row> rows_;
    long long dropped_ = 0;
};

}  // namespace seqwidgets
