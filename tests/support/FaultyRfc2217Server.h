// A network serial server speaking Telnet with the Com Port option (RFC
// 2217) on a loopback port, for tests: properly, or misbehaving in one way
// on purpose. It keeps its own small Telnet reading (not the program's), so a
// fault in the program's cannot hide in both. It plays the line's far end
// itself: the test sends the unit's bytes with SendData and reads what the
// program wrote with Received.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace seqtest {

class FaultyRfc2217Server : public QObject {
public:
    enum Mode {
        Proper,                // answers every command with the value asked for
        NeverAnswers,          // accepts the connection, then says nothing
        Answers4800,           // sets 4800 baud when asked for 9600
        NoControlAnswer,       // never answers SET-CONTROL nor PURGE-DATA
        RefusesComPort,        // DONT COM-PORT-OPTION
        ClosesMidNegotiation,  // agrees to the option, closes at the first command
        CommandsBetweenBytes,  // data with a Telnet command between every two bytes
        FloodsNop,             // data buried in IAC NOP
    };

    static constexpr unsigned char IAC = 255, SB = 250, SE = 240, NOP = 241, WILL = 251, WONT = 252, DO = 253,
                                   DONT = 254, COM_PORT = 44;

    explicit FaultyRfc2217Server(Mode mode) : mode_(mode)
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                if (client_) {
                    client_->deleteLater();
                }
                client_ = s;
                parse_ = Data;
                ++connections_;
                QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    if (s == client_) {
                        take(s->readAll());
                    }
                });
            }
        });
    }

    quint16 Port() const { return server_.serverPort(); }
    QString Name() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(Port()); }
    int Connections() const { return connections_; }
    // Com Port commands taken, each as code and value ("01 00 00 25 80").
    QList<QByteArray> Commands() const { return commands_; }
    // Data bytes the program wrote, Telnet taken out.
    QByteArray Received() const { return received_; }
    void ClearReceived() { received_.clear(); }

    // The unit's bytes, escaped, with the noise of the mode.
    void SendData(const QByteArray& data)
    {
        QByteArray wire;
        if (mode_ == FloodsNop) {
            wire += nops(20000);
        }
        for (int i = 0; i < data.size(); ++i) {
            if (i > 0 && mode_ == CommandsBetweenBytes) {
                switch (i % 3) {
                case 0: wire += QByteArray::fromHex("FFF1"); break;            // NOP
                case 1: wire += QByteArray::fromHex("FFFA2C6BB0FFF0"); break;  // NOTIFY-MODEMSTATE
                default: wire += QByteArray::fromHex("FFFB03"); break;         // WILL SGA
                }
            }
            if (i > 0 && mode_ == FloodsNop) {
                wire += nops(1000);
            }
            wire += data.at(i);
            if (static_cast<unsigned char>(data.at(i)) == IAC) {
                wire += char(IAC);
            }
        }
        if (mode_ == FloodsNop) {
            wire += nops(20000);
        }
        SendRaw(wire);
    }
    // Bytes as they stand (Telnet already).
    void SendRaw(const QByteArray& wire)
    {
        if (client_) {
            client_->write(wire);
        }
    }
    // Ends the connection, as a server going down does; it accepts again.
    void Drop()
    {
        if (client_) {
            client_->disconnectFromHost();
        }
    }

private:
    enum Parse { Data, Command, Option, Sub, SubCommand };

    static QByteArray nops(int n)
    {
        QByteArray b;
        b.reserve(2 * n);
        for (int i = 0; i < n; ++i) {
            b += char(IAC);
            b += char(NOP);
        }
        return b;
    }

    void take(const QByteArray& bytes)
    {
        for (char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            switch (parse_) {
            case Data:
                if (b == IAC) {
                    parse_ = Command;
                } else {
                    received_ += c;
                }
                break;
            case Command:
                if (b == IAC) {
                    received_ += c;
                    parse_ = Data;
                } else if (b >= WILL) {
                    verb_ = b;
                    parse_ = Option;
                } else if (b == SB) {
                    sub_.clear();
                    parse_ = Sub;
                } else {
                    parse_ = Data;
                }
                break;
            case Option:
                if (verb_ == WILL && b == COM_PORT && mode_ != NeverAnswers) {
                    SendRaw(QByteArray::fromHex(mode_ == RefusesComPort ? "FFFE2C" : "FFFD2C"));
                }
                parse_ = Data;
                break;
            case Sub:
                if (b == IAC) {
                    parse_ = SubCommand;
                } else {
                    sub_ += c;
                }
                break;
            case SubCommand:
                if (b == IAC) {
                    sub_ += c;
                    parse_ = Sub;
                } else {
                    parse_ = Data;
                    if (b == SE) {
                        command();
                    }
                }
                break;
            }
            if (!client_) {
                return;
            }
        }
    }

    void command()
    {
        if (sub_.size() < 2 || static_cast<unsigned char>(sub_.at(0)) != COM_PORT) {
            return;
        }
        const QByteArray command = sub_.mid(1);
        commands_ << command.toHex(' ').toUpper();
        if (mode_ == NeverAnswers) {
            return;
        }
        if (mode_ == ClosesMidNegotiation) {
            client_->abort();
            client_->deleteLater();
            client_ = nullptr;
            return;
        }
        const auto code = static_cast<unsigned char>(command.at(0));
        if (mode_ == NoControlAnswer && (code == 5 || code == 12)) {
            return;
        }
        QByteArray value = command.mid(1);
        if (mode_ == Answers4800 && code == 1) {
            value = QByteArray::fromHex("000012C0");
        }
        QByteArray answer = QByteArray::fromHex("FFFA2C");
        answer += char(code + 100);
        for (char v : value) {
            answer += v;
            if (static_cast<unsigned char>(v) == IAC) {
                answer += v;
            }
        }
        answer += QByteArray::fromHex("FFF0");
        SendRaw(answer);
    }

    Mode mode_;
    QTcpServer server_;
    QPointer<QTcpSocket> client_;
    int connections_ = 0;
    Parse parse_ = Data;
    unsigned char verb_ = 0;
    QByteArray sub_;
    QList<QByteArray> commands_;
    QByteArray received_;
};

}  // namespace seqtest
