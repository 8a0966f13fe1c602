// The line end of a simulated unit: a pseudo-terminal pair whose device side
// (the slave) is what the host program opens, reachable through a symlink
// of the user's choice. The simulator holds the controller side.
//
// Everything the unit writes goes through one queue, so that replies leave
// as a real unit sends them: each reply in a single write (one chunk at the
// host), with a pause before it. Faults on demand are played here: the next
// reply split by a long pause, noise on the line, and a hang-up.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>

class QSocketNotifier;

namespace sim {

class PtyLine : public QObject {
    Q_OBJECT
public:
    explicit PtyLine(QObject* parent = nullptr);
    ~PtyLine() override;

    // Opens the pair in raw mode and, when link is not empty, points a
    // symlink at the device side (an existing symlink is replaced, any other
    // file is left alone and reported). False with ErrorText() on failure.
    bool Open(const QString& link);
    QString ErrorText() const { return error_; }
    QString DevicePath() const { return devicePath_; }
    QString LinkPath() const { return linkPath_; }
    bool IsOpen() const { return controller_ >= 0; }

    // Pause before each queued write, measured from the previous write.
    // Longer than the host's 100 ms chunk rule by default, so two replies
    // never merge into one chunk by accident.
    void SetReplyGap(int ms) { replyGapMs_ = ms; }
    int ReplyGap() const { return replyGapMs_; }

    // Queues one reply: written in one write after the reply gap (or the
    // given pause), unless a split is armed.
    void Send(const QByteArray& reply);
    void SendAfter(const QByteArray& reply, int pauseMs);
    // The next reply leaves in two writes with pauseMs between them; the
    // first holds firstBytes of it (half when -1).
    void ArmSplit(int pauseMs, int firstBytes = -1);
    // Closes both sides: the host's port sees the line hang up. The link
    // is removed. Later writes are dropped, unless the line is tapped.
    void HangUp();
    // Every write also goes out through Leaving (the network line), and
    // goes on doing so after a hang-up of the pseudo-terminal.
    void SetTapped(bool tapped) { tapped_ = tapped; }

signals:
    // Bytes the host wrote, as they came off the line.
    void Received(const QByteArray& bytes);
    // One write left for the host (a whole reply, part of a split reply, noise).
    void Written(const QByteArray& bytes);
    // One write as it leaves, for the network line of a tapped line.
    void Leaving(const QByteArray& bytes);
    // A write that could not leave (line hung up, host not reading).
    void Dropped(const QByteArray& bytes, const QString& why);

private:
    struct Item {
        QByteArray bytes;
        int pauseMs;
    };
    void pump();
    void onReadable();
    void writeNow(const QByteArray& bytes);
    void removeLink();

    int controller_ = -1;
    int device_ = -1;  // our own handle keeps the device side alive between host opens
    QString devicePath_;
    QString linkPath_;
    QString error_;
    QSocketNotifier* notifier_ = nullptr;

    std::deque<Item> queue_;
    QTimer pumpTimer_;
    QElapsedTimer clock_;
    qint64 lastWriteMs_ = -1;
    int replyGapMs_ = 150;
    int splitPauseMs_ = -1;  // armed split, -1 when none
    int splitAt_ = -1;
    bool tapped_ = false;
};

}  // namespace sim
