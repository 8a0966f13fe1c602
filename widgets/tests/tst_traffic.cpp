// The traffic record and its window: the ring's bound and dropped count,
// each column, port events with the system's reasons, copy/save/clear, and
// a language switch reaching the menu and the window.
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>

#include <memory>

#include <poll.h>

#include "Language.h"
#include "MessageBox.h"
#include "PtyPair.h"
#include "Line.h"
#include "TrafficLog.h"
#include "TrafficMenu.h"
#include "TrafficRecorder.h"

using seqlink::FailureKind;
using seqlink::PortEventKind;
using seqlink::PortFailure;
using SerialLink = device::Line;  // the windows write through a line
using seqtest::PtyPair;
using seqwidgets::TrafficRecorder;

namespace {

// Says which way the bytes went and how many there were: enough to see the
// model pass each row's bytes and direction through.
QString Tell(const std::uint8_t* bytes, std::size_t n, bool request)
{
    // The bytes FE 07 00 as a reply become "reply of 3 bytes, first 254", 254 being 0xFE in
    // decimal.
    QString s = request ? QStringLiteral("request of ") : QStringLiteral("reply of ");
    s += QString::number(n) + QStringLiteral(" bytes");
    // An empty chunk has no first byte, so bytes is read only when n is above zero.
    if (n > 0)
        s += QStringLiteral(", first ") + QString::number(bytes[0]);
    return s;
}

QString Cell(const TrafficRecorder& r, int row, int column)
{
    // Asks the model for its display text, so the tests compare what the table would show, in the
    // language set at that moment.
    return r.data(r.index(row, column)).toString();
}

QString Meaning(const TrafficRecorder& r, int row) { return Cell(r, row, TrafficRecorder::MeaningColumn); }

// English for the window's texts, as a translation would bring them.
class English : public QTranslator {
public:
    // A QTranslator that has loaded no file counts as empty; installTranslator would then return
    // false and announce no language change, and languageSwitch needs both.
    bool isEmpty() const override { return false; }
    // Looks at the source text alone and ignores the context, so one entry serves every class that
    // uses the word.
    QString translate(const char*, const char* source, const char*, int) const override
    {
        static const QHash<QString, QString> texts{
            {QStringLiteral("工具"), QStringLiteral("Tools")},
            {QStringLiteral("通信记录…"), QStringLiteral("Traffic log…")},
            {QStringLiteral("通信记录"), QStringLiteral("Traffic log")},
            {QStringLiteral("复制"), QStringLiteral("Copy")},
            {QStringLiteral("方向"), QStringLiteral("Direction")},
            {QStringLiteral("发送"), QStringLiteral("sent")},
            {QStringLiteral("未发送"), QStringLiteral("not sent, the port being closed")},
        };
        // A text without an entry gives a null string, and Qt then falls back to the source text,
        // so the rest of the interface stays Chinese.
        return texts.value(QString::fromUtf8(source));
    }
};

}  // namespace

// Follows traffic from a serial link to the screen. TrafficRecorder is the table model: it takes
// rows from a link it is attached to or from direct Add calls, TrafficLog shows, copies and saves
// them, and TrafficMenu opens that window. Some tests use a real link on a pseudo-terminal, others
// feed the recorder directly where a case is hard to bring about. Language and the SEQ_COM
// variables belong to the whole process, so a test that changes the language has to put Chinese
// back before it can return early.
class TrafficTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // No test may reach a real serial device of this machine.
        for (int n = 1; n <= 8; ++n)
            qputenv("SEQ_COM" + QByteArray::number(n), QFile::encodeName(dir.filePath("none")));
        // None of these tests expects a message, so one that reaches this sink fails the test that
        // is running.
        seqwidgets::SetMessageSink([](const QString& text) { QFAIL(qPrintable("unexpected box: " + text)); });
    }

    // The newest rows stay; the window says how many older ones went.
    void ringKeepsTheNewest_data()
    {
        QTest::addColumn<int>("capacity");
        QTest::addColumn<int>("added");
        QTest::addRow("below the bound") << TrafficRecorder::kCapacity << 20;
        QTest::addRow("at the bound") << TrafficRecorder::kCapacity << TrafficRecorder::kCapacity;
        QTest::addRow("past the bound") << TrafficRecorder::kCapacity << TrafficRecorder::kCapacity + 7;
        // Chunks 0 to 46 go and 47, 48 and 49 stay, so the ring wraps around many times.
        QTest::addRow("small ring, many times over") << 3 << 50;
    }
    void ringKeepsTheNewest()
    {
        QFETCH(int, capacity);
        QFETCH(int, added);
        TrafficRecorder recorder(Tell, nullptr, capacity);
        // Declared after the recorder, so it is destroyed first and does not outlive the model it
        // shows.
        seqwidgets::TrafficLog log(&recorder, nullptr);
        // isVisible is false for a label in a hidden window, so the check on the dropped label
        // needs the window shown.
        log.show();
        // Each chunk holds its own number in decimal digits, so the bytes of a row tell which
        // chunk it was.
        for (int i = 0; i < added; ++i)
            recorder.AddChunk(QByteArray::number(i));

        const int kept = std::min(added, capacity);
        const int dropped = added - kept;
        QCOMPARE(recorder.rowCount(), kept);
        QCOMPARE(recorder.Dropped(), dropped);
        // Numbering starts at 0, so the count of dropped chunks is also the number of the oldest
        // one kept. With 3 places and 50 chunks, row 0 holds "47", shown as 34 37.
        QCOMPARE(Cell(recorder, 0, TrafficRecorder::BytesColumn), QByteArray::number(dropped).toHex(' ').toUpper());
        QCOMPARE(Cell(recorder, kept - 1, TrafficRecorder::BytesColumn),
                 QByteArray::number(added - 1).toHex(' ').toUpper());
        auto* label = log.findChild<QLabel*>("DroppedLabel");
        QCOMPARE(label->isVisible(), dropped > 0);
        if (dropped > 0)
            QVERIFY2(label->text().contains(QString::number(dropped)), qPrintable(label->text()));
    }

    // Each column of frames sent, not sent and received, through a real link.
    void columns()
    {
        PtyPair unit;
        QVERIFY(unit.IsValid());
        unit.BindTo(1);
        SerialLink link;
        TrafficRecorder recorder(Tell);
        // Attached before Open, so that the opening itself becomes row 0.
        recorder.Attach(link);

        const QDateTime before = QDateTime::currentDateTime();
        link.Open();
        link.Write(QByteArray::fromHex("FE01070000FF"));
        // Waiting for the whole request at the unit makes sure that the reply is sent after it.
        QCOMPARE(unit.Receive(6).size(), 6);
        QVERIFY(unit.Send(QByteArray::fromHex("FE0700")));
        // Opening, request and reply make three rows. The reply is recorded only after a stretch
        // of silence, so the test keeps the event loop running until the row is there.
        QTRY_COMPARE(recorder.rowCount(), 3);
        link.Close();
        // Written to a closed port, this frame still gets a row, marked as not sent.
        link.Write(QByteArray::fromHex("A0"));
        const QDateTime after = QDateTime::currentDateTime();

        QCOMPARE(recorder.rowCount(), 5);
        // The first column is left empty here because the times are not known in advance and are
        // checked on their own below.
        const QStringList want[5] = {
            {QString(), QStringLiteral("端口"), QString(), QStringLiteral("COM1 打开成功！")},
            {QString(), QStringLiteral("发送"), QStringLiteral("FE 01 07 00 00 FF"), QStringLiteral("request of 6 bytes, first 254")},
            {QString(), QStringLiteral("接收"), QStringLiteral("FE 07 00"), QStringLiteral("reply of 3 bytes, first 254")},
            {QString(), QStringLiteral("端口"), QString(), QStringLiteral("COM1 已关闭")},
            {QString(), QStringLiteral("未发送"), QStringLiteral("A0"), QStringLiteral("request of 1 bytes, first 160")},
        };
        // The clock time of each row; the copied and saved line carries its date too.
        static const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d$"));
        QDateTime last = before;
        QList<QDateTime> at;
        for (int row = 0; row < 5; ++row) {
            const QString shown = Cell(recorder, row, TrafficRecorder::TimeColumn);
            QVERIFY2(clock.match(shown).hasMatch(), qPrintable(shown));
            // A copied line is separated by tabs and its first field has the date as well, so it
            // can be parsed and compared with before and after; the cell has the clock time alone.
            const QString line = recorder.RowText(row).section(QLatin1Char('\t'), 0, 0);
            at << QDateTime::fromString(line, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
            QVERIFY2(at.last().isValid(), qPrintable(line));
            QCOMPARE(at.last().time().toString(QStringLiteral("HH:mm:ss.zzz")), shown);
            // Times may repeat but not run backwards, from just before the opening to just after
            // the last write.
            QVERIFY(at.last() >= last && at.last() <= after);
            last = at.last();
            for (int c = 1; c < TrafficRecorder::ColumnCount; ++c)
                QCOMPARE(Cell(recorder, row, c), want[row][c]);
        }
        // The reply came 100 ms of silence after its bytes, so after the frame.
        QVERIFY(at[1].msecsTo(at[2]) >= 100);
    }

    // Bytes found waiting when the port opened are a received row marked as
    // such, in either language; what comes after the open is a plain reply.
    void staleInputIsMarked()
    {
        PtyPair unit;
        QVERIFY(unit.IsValid());
        unit.BindTo(1);
        QVERIFY(unit.Send(QByteArray::fromHex("A0B1")));
        pollfd waiting{unit.DeviceFd(), POLLIN, 0};
        // poll returns 1 once the device side has something to read, or 0 after 5000 ms. Without
        // this wait the bytes might arrive after the opening and be taken for a plain reply.
        QCOMPARE(::poll(&waiting, 1, 5000), 1);
        SerialLink link;
        TrafficRecorder recorder(Tell);
        recorder.Attach(link);
        link.Open();
        QTRY_COMPARE(recorder.rowCount(), 2);  // opened, then the waiting bytes
        // Sent once the waiting bytes have their row, so the two cannot run together into one
        // chunk.
        QVERIFY(unit.Send(QByteArray::fromHex("FE07")));
        QTRY_COMPARE(recorder.rowCount(), 3);

        QCOMPARE(Cell(recorder, 1, TrafficRecorder::DirectionColumn), QStringLiteral("接收"));
        QCOMPARE(Cell(recorder, 1, TrafficRecorder::BytesColumn), QStringLiteral("A0 B1"));
        // 160 is 0xA0, the first waiting byte. Tell words the row as a reply like any other, and
        // the recorder adds the note behind it.
        QCOMPARE(Meaning(recorder, 1), QStringLiteral("reply of 2 bytes, first 160（打开端口前已在等待，不是回复）"));
        QCOMPARE(Cell(recorder, 2, TrafficRecorder::BytesColumn), QStringLiteral("FE 07"));
        QCOMPARE(Meaning(recorder, 2), QStringLiteral("reply of 2 bytes, first 254"));
        // The meaning is worded when the cell is read, so the same row can be read again in
        // English. Chinese is set back before the comparison, because a failing QCOMPARE returns
        // at once and would leave the later tests in English.
        seqwidgets::SetLanguage(seqwidgets::Language::English);
        const QString english = Meaning(recorder, 1);
        seqwidgets::SetLanguage(seqwidgets::Language::Chinese);
        QCOMPARE(english, QStringLiteral("reply of 2 bytes, first 160 (waiting before the port opened, not a reply)"));
    }

    // Port events say what happened and why, in the system's words.
    void portEvents_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("meaning");
        QTest::addColumn<QString>("orElse");  // equally true, when two ways of seeing it race
        QTest::addRow("missing device") << "missing" << "COM1 打开失败！Error opening serial port（设备不存在）" << "";
        QTest::addRow("regular file") << "file" << "COM1 打开失败！File handle is not a comm handle（不是串口）" << "";
        // A hung-up pseudo-terminal fails its reads and hangs up: whichever
        // the link's thread sees first is the reason.
        QTest::addRow("device gone") << "lost" << "COM1 设备已断开！（设备已移除）" << "COM1 设备已断开！（线路已挂断）";
        QTest::addRow("held by another program")
            << "busy" << "COM1 打开失败！Error opening serial port（设备被另一个程序占用）" << "";
        QTest::addRow("reconnected") << "reconnected" << "COM1 重新连接成功！" << "";
    }
    void portEvents()
    {
        QFETCH(QString, kind);
        QFETCH(QString, meaning);
        QFETCH(QString, orElse);
        PtyPair unit;
        QVERIFY(unit.IsValid());
        SerialLink link;
        TrafficRecorder recorder(Tell);
        recorder.Attach(link);

        if (kind == "missing" || kind == "file") {
            const QString path = dir.filePath(kind);
            // For "missing" the path is only named; for "file" an empty regular file is made
            // there, which exists but is no serial line.
            if (kind == "file") {
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
            }
            qputenv("SEQ_COM1", QFile::encodeName(path));
            // A failed opening is told in two ways: Open throws, and the link sends the port event
            // that becomes the row checked below.
            QVERIFY_THROWS_EXCEPTION(seqlink::PortError, link.Open());
        } else if (kind == "lost") {
            unit.BindTo(1);
            link.Open();
            unit.HangUp();
            // The link finds the loss on its own thread some time after the hang-up, so the test
            // waits for the port to close.
            QTRY_VERIFY(!link.IsOpen());
        } else {
            // What the link reports for a lock held by another process, or
            // after reopening on its own: given to the record as the link gives it.
            emit link.PortEvent(kind == "busy" ? PortEventKind::OpenFailed : PortEventKind::Reconnected,
                                QStringLiteral("COM1"),
                                kind == "busy" ? PortFailure{FailureKind::Busy, QStringLiteral("Permission error while locking the device")}
                                               : PortFailure{});
        }
        QStringList rows;
        for (int r = 0; r < recorder.rowCount(); ++r)
            rows << Meaning(recorder, r);
        // Searched among all rows, since the lost device also has a row for its opening. The
        // second wording counts only where a case gives one.
        QVERIFY2(rows.contains(meaning) || (!orElse.isEmpty() && rows.contains(orElse)), qPrintable(rows.join(" | ")));
        for (int r = 0; r < recorder.rowCount(); ++r)
            QCOMPARE(Cell(recorder, r, TrafficRecorder::DirectionColumn), QStringLiteral("端口"));
    }

#ifdef Q_OS_LINUX
    // A device the user may not open: the row names the group that owns it
    // and how to join it.
    void permissionDeniedSaysHowToFixIt()
    {
        const QString path = dir.filePath("ttyLocked");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The owning group differs from one machine to the next, so it is read from the file and
        // put into the expected text.
        const QString group = QFileInfo(path).group();
        QVERIFY(!group.isEmpty());
        // The event below carries just the name COM2; this variable is what leads from that name
        // to the file and its group.
        qputenv("SEQ_COM2", QFile::encodeName(path));

        SerialLink link;
        TrafficRecorder recorder(Tell);
        recorder.Attach(link);
        // A real refusal would need a device this user has no rights to, so the event is sent by
        // hand.
        emit link.PortEvent(PortEventKind::OpenFailed, QStringLiteral("COM2"),
                            PortFailure{FailureKind::PermissionDenied, QStringLiteral("Permission denied")});
        // %1 stands twice in the text, and a single arg call fills both places.
        QCOMPARE(Meaning(recorder, 0),
                 QStringLiteral("COM2 打开失败！Error opening serial port（没有权限） "
                                "当前用户不在设备所属的用户组 %1 中：执行 sudo usermod -aG %1 $USER，然后注销并重新登录。")
                     .arg(group));
    }
#endif

    // Why a port failed, in the interface's language: every kind has its
    // words in both; a failure only the system can name shows its words.
    void failureWords_data()
    {
        // The event and the kind travel through the table as int, and failureWords casts them back
        // to their enums.
        QTest::addColumn<int>("event");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        const auto row = [](const char* name, PortEventKind event, FailureKind kind, const char* chinese,
                            const char* english) {
            QTest::newRow(name) << int(event) << int(kind) << QString::fromUtf8(chinese) << QString::fromUtf8(english);
        };
        const auto failed = PortEventKind::OpenFailed;
        const auto lost = PortEventKind::Lost;
        row("no such device", failed, FailureKind::NoSuchDevice, "COM3 打开失败！Error opening serial port（设备不存在）",
            "COM3 failed to open! Error opening serial port (no such device)");
        row("busy", failed, FailureKind::Busy, "COM3 打开失败！Error opening serial port（设备被另一个程序占用）",
            "COM3 failed to open! Error opening serial port (busy: another program holds it)");
        // The sentence before the brackets depends on the kind too: this one and AlreadyOpen have
        // their own, while the other failed openings share "Error opening serial port".
        row("not a serial line", failed, FailureKind::NotASerialLine,
            "COM3 打开失败！File handle is not a comm handle（不是串口）",
            "COM3 failed to open! File handle is not a comm handle (not a serial line)");
        row("name too long", failed, FailureKind::NameTooLong, "COM3 打开失败！Error opening serial port（名称过长）",
            "COM3 failed to open! Error opening serial port (name too long)");
        row("already open", failed, FailureKind::AlreadyOpen, "COM3 打开失败！This serial port already opened（端口已打开）",
            "COM3 failed to open! This serial port already opened (already open)");
        row("bad network name", failed, FailureKind::BadName,
            "COM3 打开失败！Error opening serial port（不是网络端口（tcp://主机:端口））",
            "COM3 failed to open! Error opening serial port (not a network port (tcp://HOST:PORT))");
        row("refused", failed, FailureKind::Refused, "COM3 打开失败！Error opening serial port（连接被拒绝）",
            "COM3 failed to open! Error opening serial port (connection refused)");
        row("no such host", failed, FailureKind::HostNotFound, "COM3 打开失败！Error opening serial port（找不到主机）",
            "COM3 failed to open! Error opening serial port (no such host)");
        row("timed out", failed, FailureKind::TimedOut, "COM3 打开失败！Error opening serial port（连接超时）",
            "COM3 failed to open! Error opening serial port (timed out)");
        row("no answer", failed, FailureKind::NoAnswer, "COM3 打开失败！Error opening serial port（端口无应答）",
            "COM3 failed to open! Error opening serial port (no answer from the port)");
        // failureWords gives the same system text, "Input/output error", to every row, yet it is
        // expected only here. The other kinds must therefore use words of their own.
        row("only the system can tell", failed, FailureKind::Other,
            "COM3 打开失败！Error opening serial port（Input/output error）",
            "COM3 failed to open! Error opening serial port (Input/output error)");
        // A lost port has no sentence about opening; the reason follows the disconnection
        // directly.
        row("server closed", lost, FailureKind::ServerClosed, "COM3 设备已断开！（服务器关闭了连接）",
            "COM3 device disconnected! (the server closed the connection)");
        row("hung up", lost, FailureKind::HungUp, "COM3 设备已断开！（线路已挂断）",
            "COM3 device disconnected! (the line hung up)");
        row("went away", lost, FailureKind::WentAway, "COM3 设备已断开！（设备已移除）",
            "COM3 device disconnected! (the device went away)");
    }
    void failureWords()
    {
        QFETCH(int, event);
        QFETCH(int, kind);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        TrafficRecorder recorder(Tell);
        recorder.AddPortEvent(PortEventKind(event), QStringLiteral("COM3"),
                              PortFailure{FailureKind(kind), QStringLiteral("Input/output error")});
        QCOMPARE(Meaning(recorder, 0), chinese);
        // The second language is read from the same row, and Chinese is back before the comparison
        // that may return early.
        seqwidgets::SetLanguage(seqwidgets::Language::English);
        const QString shown = Meaning(recorder, 0);
        seqwidgets::SetLanguage(seqwidgets::Language::Chinese);
        QCOMPARE(shown, english);
    }

    // What an rfc2217:// server said or refused, in both languages.
    void serverWords_data()
    {
        QTest::addColumn<int>("event");
        // The failure and the note go through the table as whole structures, which works only for
        // types known to Qt's meta-type system.
        QTest::addColumn<PortFailure>("failure");
        QTest::addColumn<seqlink::ServerNote>("note");
        QTest::addColumn<QString>("chinese");
        QTest::addColumn<QString>("english");
        // The system's own text stays empty: these failures are worded from the kind and, where
        // there is one, the value the server set.
        const auto failed = [](FailureKind kind, quint32 value) { return PortFailure{kind, {}, value}; };
        // The bits serve the line and modem state rows; the two flags say which request went
        // unanswered, the control settings or the purge.
        const auto note = [](quint8 bits, bool control, bool purge) { return seqlink::ServerNote{bits, control, purge}; };
        const auto row = [](const char* name, PortEventKind event, PortFailure failure, seqlink::ServerNote n,
                            const char* chinese, const char* english) {
            QTest::newRow(name) << int(event) << failure << n << QString::fromUtf8(chinese) << QString::fromUtf8(english);
        };
        const auto openFailed = PortEventKind::OpenFailed;
        row("4800 baud", openFailed, failed(FailureKind::WrongBaudRate, 4800), {},
            "COM3 打开失败！Error opening serial port（服务器设置了 4800 波特）",
            "COM3 failed to open! Error opening serial port (the server set 4800 baud)");
        row("7 data bits", openFailed, failed(FailureKind::WrongDataSize, 7), {},
            "COM3 打开失败！Error opening serial port（服务器设置了 7 个数据位）",
            "COM3 failed to open! Error opening serial port (the server set 7 data bits)");
        // Here the value is a code from RFC 2217 and not a count: 3 means even parity, and in the
        // next row 1.5 stop bits. The baud rate and the data bits above are plain numbers.
        row("even parity", openFailed, failed(FailureKind::WrongParity, 3), {},
            "COM3 打开失败！Error opening serial port（服务器设置了偶校验）",
            "COM3 failed to open! Error opening serial port (the server set even parity)");
        row("1.5 stop bits", openFailed, failed(FailureKind::WrongStopSize, 3), {},
            "COM3 打开失败！Error opening serial port（服务器设置了 1.5 个停止位）",
            "COM3 failed to open! Error opening serial port (the server set 1.5 stop bits)");
        row("no RFC 2217", openFailed, failed(FailureKind::NoComPortOption, 0), {},
            "COM3 打开失败！Error opening serial port（服务器不支持 RFC 2217）",
            "COM3 failed to open! Error opening serial port (the server does not speak RFC 2217)");
        row("settings unanswered", openFailed, failed(FailureKind::NotNegotiated, 0), {},
            "COM3 打开失败！Error opening serial port（服务器未回应 RFC 2217 线路设置）",
            "COM3 failed to open! Error opening serial port (the server did not answer the RFC 2217 line settings)");
        row("line set", PortEventKind::LineSet, {}, {}, "COM3 服务器已将线路设为 9600 8N1（RFC 2217）",
            "COM3 the server set the line to 9600 8N1 (RFC 2217)");
        row("control unanswered", PortEventKind::SettingsUnanswered, {}, note(0, true, false),
            "COM3 服务器未回应流控、DTR/RTS 设置，不再等待",
            "COM3 the server did not answer the flow control, DTR/RTS settings; going on without");
        row("purge unanswered", PortEventKind::SettingsUnanswered, {}, note(0, false, true),
            "COM3 服务器未回应清空缓冲区，不再等待", "COM3 the server did not answer the purge; going on without");
        // 0x6C is 0x40 + 0x20 + 0x08 + 0x04. The last two are the framing and parity errors and
        // get names; the first two only say that the transmitter is empty and show in the hex
        // value alone.
        row("line state, framing and parity errors", PortEventKind::LineState, {}, note(0x6C, false, false),
            "COM3 线路状态 0x6C（帧错误, 校验错误）", "COM3 line state 0x6C (framing error, parity error)");
        // 0x60 leaves just the two transmitter bits, so there is nothing to name and no brackets
        // follow.
        row("line state, no error", PortEventKind::LineState, {}, note(0x60, false, false), "COM3 线路状态 0x60",
            "COM3 line state 0x60");
        // 0xB1 is 0x80 + 0x20 + 0x10 + 0x01: CD, DSR and CTS are on. The 0x01 marks a change of
        // CTS, not a line that is on, and is not named.
        row("modem state", PortEventKind::ModemState, {}, note(0xB1, false, false),
            "COM3 调制解调器状态 0xB1（CD DSR CTS）", "COM3 modem state 0xB1 (CD DSR CTS)");
    }
    void serverWords()
    {
        QFETCH(int, event);
        QFETCH(PortFailure, failure);
        QFETCH(seqlink::ServerNote, note);
        QFETCH(QString, chinese);
        QFETCH(QString, english);
        TrafficRecorder recorder(Tell);
        // Both structures are passed for every row; the event decides which one the words come
        // from, the failure for a failed opening and the note for unanswered settings and states.
        recorder.AddPortEvent(PortEventKind(event), QStringLiteral("COM3"), failure, note);
        QCOMPARE(Meaning(recorder, 0), chinese);
        seqwidgets::SetLanguage(seqwidgets::Language::English);
        const QString shown = Meaning(recorder, 0);
        seqwidgets::SetLanguage(seqwidgets::Language::Chinese);
        QCOMPARE(shown, english);
    }

    // "复制" takes the selected rows, "保存…" writes all of them as UTF-8,
    // "清除" empties the record and its dropped count.
    void copySaveClear()
    {
        // Room for four rows while six are added: the port event and frame 0 drop out, and frames
        // 1 to 4 stay as rows 0 to 3.
        TrafficRecorder recorder(Tell, nullptr, 4);
        seqwidgets::TrafficLog log(&recorder, nullptr);
        log.show();
        QVERIFY(QTest::qWaitForWindowExposed(&log));
        recorder.AddPortEvent(PortEventKind::Opened, QStringLiteral("COM1"), {});
        for (int i = 0; i < 5; ++i)
            recorder.AddFrame(QByteArray(1, char(i)), true);
        QCOMPARE(recorder.Dropped(), 2);

        // Builds the expected line from the cells, joined by tabs and ended by a newline, without
        // going through RowText.
        auto line = [&](int row) {
            QStringList cells;
            for (int c = 0; c < TrafficRecorder::ColumnCount; ++c)
                cells << Cell(recorder, row, c);
            // Copied and saved, the time carries its date.
            cells[0] = QDate::currentDate().toString(Qt::ISODate) + QLatin1Char(' ') + cells[0];
            return cells.join('\t') + '\n';
        };
        // Compares the helper with a fixed text once, so that the later checks do not rest on the
        // helper alone. The part from field 1 on leaves out the time, which changes with every
        // run.
        QCOMPARE(line(0).section('\t', 1), QStringLiteral("发送\t01\trequest of 1 bytes, first 1\n"));

        // Row 3 is selected before row 1, yet the copy has to follow the order of the table. The
        // Select flag adds to the selection instead of replacing it, and Rows widens the single
        // index to its whole row.
        log.Table()->selectRow(3);
        log.Table()->selectionModel()->select(recorder.index(1, 0),
                                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QTest::mouseClick(log.findChild<QPushButton*>("CopyButton"), Qt::LeftButton);
        QCOMPARE(QGuiApplication::clipboard()->text(), line(1) + line(3));

        const QString path = dir.filePath("traffic.txt");
        // SaveTo takes the path directly, so no file dialog has to be answered.
        QVERIFY(log.SaveTo(path));
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // All four rows are written, although only two were selected for the copy.
        QCOMPARE(QString::fromUtf8(saved.readAll()), line(0) + line(1) + line(2) + line(3));

        QTest::mouseClick(log.findChild<QPushButton*>("ClearButton"), Qt::LeftButton);
        QCOMPARE(recorder.rowCount(), 0);
        QCOMPARE(recorder.Dropped(), 0);
        // The window is still on screen, so the label is hidden because the count went back to 0.
        QVERIFY(!log.findChild<QLabel*>("DroppedLabel")->isVisible());
    }

    // A language switch at run time reaches the menu, the window and the table.
    void languageSwitch()
    {
        QMainWindow main;
        // A menu that is there beforehand, so that the tools menu is found as the last one and not
        // as the only one.
        main.menuBar()->addMenu(QStringLiteral("软件"));
        SerialLink link;
        seqwidgets::TrafficMenu* menu = seqwidgets::AddTrafficMenu(&main, link, Tell);
        main.show();
        seqwidgets::TrafficLog* log = menu->OpenLog();
        // The link stays closed in this test; the frame goes straight into the record, as sent, to
        // give the direction column a word to translate.
        menu->Recorder()->AddFrame("x", true);
        // Reads the texts afresh on every call, from the menu bar down to a table cell, so one
        // comparison covers each place the language has to reach.
        auto texts = [&] {
            return QStringList{main.menuBar()->actions().last()->text(),
                               main.findChild<QAction*>("TrafficLogAction")->text(), log->windowTitle(),
                               log->findChild<QPushButton*>("CopyButton")->text(),
                               menu->Recorder()->headerData(1, Qt::Horizontal).toString(),
                               Cell(*menu->Recorder(), 0, 1)};
        };
        const QStringList chinese{"工具", "通信记录…", "通信记录", "复制", "方向", "发送"};
        QCOMPARE(texts(), chinese);

        English english;
        QVERIFY(QCoreApplication::installTranslator(&english));
        // The application passes the change on to its windows as posted events, so the new texts
        // appear only once the event loop has run.
        QTRY_COMPARE(texts(), (QStringList{"Tools", "Traffic log…", "Traffic log", "Copy", "Direction", "sent"}));
        // The direction column takes the longest direction word of the language.
        const QFontMetrics metrics = log->Table()->fontMetrics();
        // The one row says "sent", which is much shorter, so the width has to come from the words
        // the column could show and not from its rows. It must be larger than the bare text to
        // leave room for the cell's margins.
        QVERIFY(log->Table()->columnWidth(TrafficRecorder::DirectionColumn)
                > metrics.horizontalAdvance(QStringLiteral("not sent, the port being closed")));
        // Removing the translator announces a change once more, and with no translation left the
        // Chinese source texts return.
        QCoreApplication::removeTranslator(&english);
        QTRY_COMPARE(texts(), chinese);
    }
};

QTEST_MAIN(TrafficTest)
#include "tst_traffic.moc"
