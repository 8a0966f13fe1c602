/*
 * Keeps line traffic and port events as raw rows in a bounded queue and serves them as a table
 * model and as text. The link's signals arrive in the Add methods, which stamp the time and hand a
 * Row to append, the one place where rows enter and old ones leave. Wording happens on the way
 * out: data() and RowText() both go through cell(), which picks the direction word, the hex or the
 * meaning. Because rows hold no finished sentences, Retranslate only has to tell the views to ask
 * again. Text() joins the lines for the clipboard and for SaveTo.
 */
#include "TrafficRecorder.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

#include "FrameEcho.h"
#include "Words.h"

namespace seqwidgets {

namespace {

qint64 Now() { return QDateTime::currentMSecsSinceEpoch(); }

QString ClockTime(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss.zzz")); }

// The group owning the device a port name leads to ("dialout" when unknown).
QString DeviceGroup([[maybe_unused]] const QString& commName)
{
    QString group;
#ifdef Q_OS_LINUX
    QString path = device::Line::DeviceForName(commName);
    // A bare name is taken as an entry of /dev: ttyUSB0 becomes /dev/ttyUSB0, while a full path
    // stays as it is.
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QStringLiteral("/dev/"));
    group = QFileInfo(path).group();
#endif
    return group.isEmpty() ? QStringLiteral("dialout") : group;
}

}  // namespace

// Capacity is at least 1 because append removes the front row whenever the size has reached it; at
// 0 it would pop from an empty queue.
TrafficRecorder::TrafficRecorder(TrafficDescriber describe, QObject* parent, int capacity)
    : QAbstractTableModel(parent), describe_(std::move(describe)), capacity_(std::max(1, capacity))
{
}

// The link is not stored, only connected to, and Qt drops the connections when either object is
// destroyed.
void TrafficRecorder::Attach(const device::Line& link)
{
    connect(&link, &device::Line::FrameWritten, this, &TrafficRecorder::AddFrame);
    connect(&link, &device::Line::ReceiveData, this, &TrafficRecorder::AddChunk);
    connect(&link, &device::Line::StaleInput, this, &TrafficRecorder::AddStaleInput);
    connect(&link, &device::Line::PortEvent, this, &TrafficRecorder::AddPortEvent);
}

void TrafficRecorder::AddFrame(const QByteArray& frame, bool sent)
{
    // The braces follow the member order of Row: ms, kind, event, bytes, name, failure, group,
    // note. A member added in the middle of Row shifts the values here and in the other Add
    // methods.
    append(Row{Now(), sent ? Kind::Sent : Kind::NotSent, {}, frame, {}, {}, {}, {}});
}

void TrafficRecorder::AddChunk(const QByteArray& chunk)
{
    append(Row{Now(), Kind::Received, {}, chunk, {}, {}, {}, {}});
}

void TrafficRecorder::AddStaleInput(const QByteArray& bytes)
{
    append(Row{Now(), Kind::Stale, {}, bytes, {}, {}, {}, {}});
}

void TrafficRecorder::AddPortEvent(device::PortEventKind kind, const QString& commName,
                                   const device::PortFailure& failure, const device::ServerNote& note)
{
    Row row{Now(), Kind::Port, kind, {}, commName, failure, {}, note};
    // Looked up now: the device's ownership is what refused the open.
    if (kind == device::PortEventKind::OpenFailed && failure.kind == device::PortFailureKind::PermissionDenied)
        row.group = DeviceGroup(commName);
    append(std::move(row));
}

// Makes room first, then adds at the end, each step inside its own begin/end pair so that attached
// views stay in step with rows_. With capacity 3 and three rows held, row 0 goes, dropped_ rises
// by one and the new row becomes row 2.
void TrafficRecorder::append(Row row)
{
    if (static_cast<int>(rows_.size()) >= capacity_) {
        beginRemoveRows({}, 0, 0);
        rows_.pop_front();
        endRemoveRows();
        ++dropped_;
        // Listeners run between the removal and the insertion, so they see one row fewer than the
        // capacity.
        emit DroppedChanged(dropped_);
    }
    // Must be taken after the removal, or it would point one past the place where the row goes.
    const int at = static_cast<int>(rows_.size());
    beginInsertRows({}, at, at);
    rows_.push_back(std::move(row));
    endInsertRows();
}

void TrafficRecorder::Clear()
{
    beginResetModel();
    rows_.clear();
    endResetModel();
    // The dropped count starts again with the empty table, and the signal is sent only if it
    // changed.
    if (dropped_ != 0) {
        dropped_ = 0;
        emit DroppedChanged(dropped_);
    }
}

void TrafficRecorder::Retranslate()
{
    emit headerDataChanged(Qt::Horizontal, 0, ColumnCount - 1);
    // Times read the same in each language, so the range starts at the direction column. An empty
    // table is skipped because it has no last row to build an index from.
    if (!rows_.empty())
        emit dataChanged(index(0, DirectionColumn), index(rowCount() - 1, MeaningColumn));
}

int TrafficRecorder::rowCount(const QModelIndex& parent) const
{
    // A valid parent asks for the children of a cell, and a flat table has none.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TrafficRecorder::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TrafficRecorder::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole)
        return {};
    // The text is made anew on each request, so it follows the language in force.
    return cell(rows_[static_cast<std::size_t>(index.row())], index.column());
}

QVariant TrafficRecorder::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case TimeColumn: return tr("时间");
    case DirectionColumn: return tr("方向");
    case BytesColumn: return tr("数据");
    case MeaningColumn: return tr("含义");
    default: return {};
    }
}

QString TrafficRecorder::cell(const Row& row, int column) const
{
    switch (column) {
    case TimeColumn: return ClockTime(row.ms);
    case DirectionColumn: return directionText(row);
    case BytesColumn: return HexEcho(row.bytes, false).trimmed();
    case MeaningColumn: return meaning(row);
    default: return {};
    }
}

// Stale rows share the word for received ones; only meaning() tells the two apart.
QString TrafficRecorder::directionText(const Row& row) const
{
    switch (row.kind) {
    case Kind::Sent: return words::DirectionWord(words::Direction::Sent);
    case Kind::NotSent: return words::DirectionWord(words::Direction::NotSent);
    case Kind::Received:
    case Kind::Stale: return words::DirectionWord(words::Direction::Received);
    case Kind::Port: return words::DirectionWord(words::Direction::Port);
    }
    return {};
}

// Words bytes through the describer and port events through the fixed sentences below. With no
// describer set, the meaning of sent and received rows is empty.
QString TrafficRecorder::meaning(const Row& row) const
{
    if (row.kind != Kind::Port) {
        QString described;
        if (describe_) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(row.bytes.constData());
            // A frame that could not be sent is still described as a request, since it was built
            // as one.
            const bool request = row.kind == Kind::Sent || row.kind == Kind::NotSent;
            described = describe_(bytes, static_cast<std::size_t>(row.bytes.size()), request);
        }
        if (row.kind == Kind::Stale)
            return tr("%1（打开端口前已在等待，不是回复）").arg(described).trimmed();
        return described;
    }
    switch (row.event) {
    case device::PortEventKind::Opened:
        return tr("%1 打开成功！").arg(row.name);
    case device::PortEventKind::OpenFailed: {
        const QString fixed = QString::fromLatin1(device::OpenErrorText(row.failure.kind)).trimmed();
        const QString why = failureWords(row.failure);
        // The arg() form with several strings fills the markers in one pass, so a port name or
        // system message that contains something like %2 is not itself filled in.
        QString text = why.isEmpty() ? tr("%1 打开失败！%2").arg(row.name, fixed)
                                     : tr("%1 打开失败！%2（%3）").arg(row.name, fixed, why);
        // group is set only for an open refused for lack of permission, so other failures get no
        // such hint. One arg() fills both %1 markers.
        if (!row.group.isEmpty()) {
            text += QLatin1Char(' ')
                    + tr("当前用户不在设备所属的用户组 %1 中：执行 sudo usermod -aG %1 $USER，然后注销并重新登录。")
                          .arg(row.group);
        }
        return text;
    }
    case device::PortEventKind::Closed:
        return tr("%1 已关闭").arg(row.name);
    case device::PortEventKind::Lost: {
        // Without a reason the sentence is shown without its brackets.
        const QString why = failureWords(row.failure);
        return why.isEmpty() ? tr("%1 设备已断开！").arg(row.name) : tr("%1 设备已断开！（%2）").arg(row.name, why);
    }
    case device::PortEventKind::Reconnected:
        return tr("%1 重新连接成功！").arg(row.name);
    case device::PortEventKind::LineSet:
    case device::PortEventKind::SettingsUnanswered:
    case device::PortEventKind::LineState:
    case device::PortEventKind::ModemState:
        return serverWords(row);
    }
    return {};
}

QString TrafficRecorder::serverWords(const Row& row) const
{
    const device::ServerNote& note = row.note;
    // The prefix is added after toUpper so that its x stays small, and short values are padded to
    // two digits: 10 becomes A, then 0A, then 0x0A.
    const QString bits =
        QStringLiteral("0x") + QString::number(note.bits, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    switch (row.event) {
    case device::PortEventKind::LineSet:
        return tr("%1 服务器已将线路设为 9600 8N1（RFC 2217）").arg(row.name);
    case device::PortEventKind::SettingsUnanswered:
        if (note.controlUnanswered && note.purgeUnanswered)
            return tr("%1 服务器未回应流控、DTR/RTS 设置和清空缓冲区，不再等待").arg(row.name);
        if (note.controlUnanswered)
            return tr("%1 服务器未回应流控、DTR/RTS 设置，不再等待").arg(row.name);
        // Reached when controlUnanswered is false; purgeUnanswered is not tested again, so the
        // event is expected to carry at least one of the two flags.
        return tr("%1 服务器未回应清空缓冲区，不再等待").arg(row.name);
    case device::PortEventKind::LineState: {
        // The error bits of RFC 2217's line state; the others say the server's buffers are empty or full.
        QStringList errors;
        // Each bit is tested on its own, as several can be set at once: 0x18 is 0x10 + 0x08 and
        // lists a break and a framing error. 0x60 matches none of the tests and shows the number
        // alone.
        if (note.bits & 0x80)
            errors << tr("超时");
        if (note.bits & 0x10)
            errors << tr("中断");
        if (note.bits & 0x08)
            errors << tr("帧错误");
        if (note.bits & 0x04)
            errors << tr("校验错误");
        if (note.bits & 0x02)
            errors << tr("溢出");
        return errors.isEmpty() ? tr("%1 线路状态 %2").arg(row.name, bits)
                                : tr("%1 线路状态 %2（%3）").arg(row.name, bits, errors.join(QStringLiteral(", ")));
    }
    case device::PortEventKind::ModemState: {
        // The modem lines that are up, by their usual names.
        QStringList up;
        // 0x30 is 0x20 + 0x10 and gives "DSR CTS". The low four bits are not named but still show
        // in the hex value, so 0x01 appears without brackets.
        if (note.bits & 0x80)
            up << QStringLiteral("CD");
        if (note.bits & 0x40)
            up << QStringLiteral("RI");
        if (note.bits & 0x20)
            up << QStringLiteral("DSR");
        if (note.bits & 0x10)
            up << QStringLiteral("CTS");
        return up.isEmpty() ? tr("%1 调制解调器状态 %2").arg(row.name, bits)
                            : tr("%1 调制解调器状态 %2（%3）").arg(row.name, bits, up.join(QLatin1Char(' ')));
    }
    default:
        return {};
    }
}

// Gives the reason for a failure, or an empty string when there is none to tell; meaning() checks
// for that to choose the shorter sentence.
QString TrafficRecorder::failureWords(const device::PortFailure& failure) const
{
    using FailureKind = device::PortFailureKind;
    switch (failure.kind) {
    case FailureKind::None: return {};
    case FailureKind::NoSuchDevice: return tr("设备不存在");
    case FailureKind::PermissionDenied: return tr("没有权限");
    case FailureKind::Busy: return tr("设备被另一个程序占用");
    case FailureKind::NotASerialLine: return tr("不是串口");
    case FailureKind::NameTooLong: return tr("名称过长");
    case FailureKind::AlreadyOpen: return tr("端口已打开");
    case FailureKind::BadName: return tr("不是网络端口（tcp://主机:端口）");
    case FailureKind::Refused: return tr("连接被拒绝");
    case FailureKind::HostNotFound: return tr("找不到主机");
    case FailureKind::TimedOut: return tr("连接超时");
    case FailureKind::ServerClosed: return tr("服务器关闭了连接");
    case FailureKind::NoComPortOption: return tr("服务器不支持 RFC 2217");
    case FailureKind::NotNegotiated: return tr("服务器未回应 RFC 2217 线路设置");
    // What failure.value holds depends on the kind: a rate or a number of bits here, but a code
    // for parity and stop size below.
    case FailureKind::WrongBaudRate: return tr("服务器设置了 %1 波特").arg(failure.value);
    case FailureKind::WrongDataSize: return tr("服务器设置了 %1 个数据位").arg(failure.value);
    case FailureKind::WrongParity:
        switch (failure.value) {
        case 1: return tr("服务器设置了无校验");
        case 2: return tr("服务器设置了奇校验");
        case 3: return tr("服务器设置了偶校验");
        case 4: return tr("服务器设置了标记校验");
        case 5: return tr("服务器设置了空格校验");
        default: return tr("服务器设置了校验 %1").arg(failure.value);
        }
    // The code is not a count of stop bits: 3 stands for 1.5, so it cannot simply be printed as a
    // number of bits.
    case FailureKind::WrongStopSize:
        switch (failure.value) {
        case 1: return tr("服务器设置了 1 个停止位");
        case 2: return tr("服务器设置了 2 个停止位");
        case 3: return tr("服务器设置了 1.5 个停止位");
        default: return tr("服务器设置了停止位 %1").arg(failure.value);
        }
    case FailureKind::HungUp: return tr("线路已挂断");
    case FailureKind::WentAway: return tr("设备已移除");
    case FailureKind::NoAnswer: return tr("端口无应答");
    case FailureKind::Other: break;
    }
    return failure.system;  // the system's own words, as it gave them
}

QString TrafficRecorder::RowText(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    const Row& r = rows_[static_cast<std::size_t>(row)];
    // Away from the window a time needs its day.
    QStringList cells{QDateTime::fromMSecsSinceEpoch(r.ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))};
    // Starts after the time column, which is already in the list in its long form. The four cells
    // are then joined by three tabs.
    for (int c = TimeColumn + 1; c < ColumnCount; ++c)
        cells << cell(r, c);
    return cells.join(QLatin1Char('\t'));
}

QString TrafficRecorder::Text(QList<int> rows) const
{
    QString text;
    if (rows.isEmpty()) {
        for (int r = 0; r < rowCount(); ++r)
            text += RowText(r) + QLatin1Char('\n');
        return text;
    }
    // Sorts its own copy, so the caller's list keeps its order. Rows selected as 5, 2 come out as
    // 2, 5, in the order they were recorded.
    std::sort(rows.begin(), rows.end());
    for (int r : rows)
        text += RowText(r) + QLatin1Char('\n');
    return text;
}

// QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed save
// leaves an earlier file as it was. The chain stops at the first step that fails, and
// errorString() then gives its reason.
bool TrafficRecorder::SaveTo(const QString& path, QString* error) const
{
    QSaveFile file(path);
    // write() returns -1 on failure and 0 for no bytes, so testing for >= 0 lets an empty record
    // be saved as an empty file.
    const bool ok = file.open(QIODevice::WriteOnly) && file.write(Text().toUtf8()) >= 0 && file.commit();
    if (!ok && error)
        *error = file.errorString();
    return ok;
}

}  // namespace seqwidgets
