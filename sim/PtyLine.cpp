/*
 * Plays the line end of a simulated unit on a pseudo-terminal pair. Open() makes the pair and the
 * optional link, then sets up the notifier, through which onReadable() passes on what the host
 * wrote. Outgoing bytes enter one queue in SendAfter(); pump() takes them off as their pauses run
 * out and hands them to writeNow(), which signals what left and what was lost. HangUp() sets both
 * descriptors to -1, and pump() and writeNow() go by that.
 */
#include "PtyLine.h"

#include <QFile>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace sim {

PtyLine::PtyLine(QObject* parent) : QObject(parent)
{
    clock_.start();
    pumpTimer_.setSingleShot(true);
    // pump() sets the wait anew for the item at the head of the queue. A coarse timer could be off
    // by a few percent, which would blur the gaps between replies.
    pumpTimer_.setTimerType(Qt::PreciseTimer);
    connect(&pumpTimer_, &QTimer::timeout, this, &PtyLine::pump);
}

PtyLine::~PtyLine()
{
    removeLink();
    if (controller_ >= 0) {
        ::close(controller_);
    }
    if (device_ >= 0) {
        ::close(device_);
    }
}

bool PtyLine::Open(const QString& link)
{
    char name[256] = {};
    if (::openpty(&controller_, &device_, name, nullptr, nullptr) != 0) {
        error_ = QStringLiteral("cannot open a pseudo-terminal: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        controller_ = device_ = -1;
        return false;
    }
    devicePath_ = QString::fromLocal8Bit(name);

    // A serial line carries bytes as they are: no echo, no line editing, no
    // translation of CR/LF or of control characters.
    termios t{};
    ::tcgetattr(device_, &t);
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B9600);
    ::cfsetospeed(&t, B9600);
    ::tcsetattr(device_, TCSANOW, &t);

    ::fcntl(controller_, F_SETFL, ::fcntl(controller_, F_GETFL) | O_NONBLOCK);
    ::fcntl(controller_, F_SETFD, FD_CLOEXEC);
    ::fcntl(device_, F_SETFD, FD_CLOEXEC);

    if (!link.isEmpty()) {
        const QByteArray path = QFile::encodeName(link);
        struct stat st {};
        // lstat looks at the link itself, so a link whose target is gone is found and replaced
        // too; stat would miss it and symlink would then fail.
        if (::lstat(path.constData(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                error_ = QStringLiteral("%1 exists and is not a symlink; choose another --link").arg(link);
                return false;
            }
            ::unlink(path.constData());
        }
        if (::symlink(name, path.constData()) != 0) {
            error_ = QStringLiteral("cannot create %1: %2").arg(link, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        // Set only once the link exists, so removeLink() does nothing after a failure above.
        linkPath_ = link;
    }

    notifier_ = new QSocketNotifier(controller_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &PtyLine::onReadable);
    return true;
}

void PtyLine::Send(const QByteArray& reply)
{
    SendAfter(reply, replyGapMs_);
}

void PtyLine::SendAfter(const QByteArray& reply, int pauseMs)
{
    if (splitPauseMs_ >= 0 && reply.size() >= 2) {
        // Both parts get at least one byte: 24 bytes split at 30 leave as 23 and 1, and without a
        // given length as 12 and 12. A reply under two bytes leaves the split armed for the next
        // one.
        const qsizetype at = splitAt_ > 0 ? std::min<qsizetype>(splitAt_, reply.size() - 1) : reply.size() / 2;
        queue_.push_back(Item{reply.left(at), pauseMs});
        queue_.push_back(Item{reply.mid(at), splitPauseMs_});
        splitPauseMs_ = -1;
    } else {
        queue_.push_back(Item{reply, pauseMs});
    }
    pump();
}

void PtyLine::ArmSplit(int pauseMs, int firstBytes)
{
    splitPauseMs_ = pauseMs;
    splitAt_ = firstBytes;
}

void PtyLine::HangUp()
{
    // Disabled before its descriptor is closed, and deleted later because the hang-up may come
    // from a slot that the notifier itself set off.
    if (notifier_ != nullptr) {
        notifier_->setEnabled(false);
        notifier_->deleteLater();
        notifier_ = nullptr;
    }
    removeLink();
    if (controller_ >= 0) {
        ::close(controller_);
        controller_ = -1;
    }
    if (device_ >= 0) {
        ::close(device_);
        device_ = -1;
    }
    pumpTimer_.stop();
    while (!queue_.empty()) {
        emit Dropped(queue_.front().bytes, QStringLiteral("hung up"));
        queue_.pop_front();
    }
}

void PtyLine::pump()
{
    while (!queue_.empty()) {
        if (controller_ < 0 && !tapped_) {
            emit Dropped(queue_.front().bytes, QStringLiteral("hung up"));
            queue_.pop_front();
            continue;
        }
        const qint64 now = clock_.elapsed();
        // The first write goes out at once. After that, with a write at 1000 ms and a pause of
        // 150, a reply queued at 1040 waits 110 ms more.
        const qint64 due = lastWriteMs_ < 0 ? now : lastWriteMs_ + queue_.front().pauseMs;
        if (now < due) {
            pumpTimer_.start(int(due - now));
            return;
        }
        // Copied and removed first: a slot of the signals in writeNow() may call Send(), which
        // enters pump() again and must not find this item.
        const QByteArray bytes = queue_.front().bytes;
        queue_.pop_front();
        writeNow(bytes);
    }
}

void PtyLine::writeNow(const QByteArray& bytes)
{
    lastWriteMs_ = clock_.elapsed();
    if (tapped_) {
        emit Leaving(bytes);
        if (controller_ < 0) {
            emit Written(bytes);
            return;
        }
    }
    const ssize_t n = ::write(controller_, bytes.constData(), size_t(bytes.size()));
    if (n == bytes.size()) {
        emit Written(bytes);
        return;
    }
    // The device side's input queue is full (nobody reads it): like a unit
    // talking to an unplugged cable, the rest is lost.
    if (n > 0) {
        emit Written(bytes.left(n));
    }
    // A failed write returns -1 and the whole reply counts as dropped; if 10 of 24 bytes went out,
    // the last 14 do.
    emit Dropped(bytes.mid(n > 0 ? n : 0), QStringLiteral("line full"));
}

void PtyLine::onReadable()
{
    char buf[4096];
    // The descriptor does not block, so reading goes on until nothing is left. If a slot of
    // Received hangs up, the next read fails on -1 and ends the loop.
    for (;;) {
        const ssize_t n = ::read(controller_, buf, sizeof buf);
        if (n > 0) {
            emit Received(QByteArray(buf, n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return;  // EAGAIN: all read
    }
}

void PtyLine::removeLink()
{
    if (linkPath_.isEmpty()) {
        return;
    }
    const QByteArray path = QFile::encodeName(linkPath_);
    char target[256] = {};
    const ssize_t n = ::readlink(path.constData(), target, sizeof target - 1);
    // Only our own link: another simulator may have taken the name since.
    if (n > 0 && QString::fromLocal8Bit(target, n) == devicePath_) {
        ::unlink(path.constData());
    }
    // Cleared so that the destructor does not look for the link again after HangUp().
    linkPath_.clear();
}

}  // namespace sim
