// Cuts the byte stream a unit hears into request frames, the way a unit's
// firmware does: wait for the start byte, learn the frame's length from its
// first bytes, check the end byte, and on anything else skip one byte and
// look again. A partial frame left alone on the line for longer than a
// moment is dropped, so a torn request never glues onto the next one.
// Of the bytes skipped only the count and the first few are kept: a burst
// of noise costs the same memory whatever its length.
#pragma once

#include <QByteArray>
#include <QList>

#include <cstdint>
#include <functional>
#include <utility>

namespace sim {

class RequestScanner {
public:
    // Given the bytes waiting (at least one), returns the length of the
    // frame they start, 0 when more bytes are needed to tell, or -1 when
    // they cannot start a frame.
    using LengthOf = std::function<int(const QByteArray&)>;

    // Bytes skipped since the last TakeNoise(): how many, and the first of
    // them (at most kNoiseKept).
    struct Noise {
        QByteArray head;
        qint64 count = 0;
    };
    static constexpr qsizetype kNoiseKept = 64;

    RequestScanner(std::uint8_t endByte, LengthOf lengthOf, qint64 staleMs = 500)
        : end_(endByte), lengthOf_(std::move(lengthOf)), staleMs_(staleMs)
    {
    }

    // Bytes heard at nowMs; returns the complete frames, oldest first. Bytes
    // skipped on the way are told by TakeNoise().
    QList<QByteArray> Feed(const QByteArray& bytes, qint64 nowMs)
    {
        if (!pending_.isEmpty() && nowMs - lastMs_ > staleMs_) {
            addNoise(pending_);
            pending_.clear();
        }
        lastMs_ = nowMs;
        pending_ += bytes;

        QList<QByteArray> frames;
        while (!pending_.isEmpty()) {
            const int length = lengthOf_(pending_);
            if (length < 0) {
                skipOne();
                continue;
            }
            if (length == 0 || pending_.size() < length) {
                break;
            }
            if (std::uint8_t(pending_.at(length - 1)) != end_) {
                skipOne();
                continue;
            }
            frames.append(pending_.left(length));
            pending_.remove(0, length);
        }
        return frames;
    }

    Noise TakeNoise() { return std::exchange(noise_, Noise{}); }

private:
    void skipOne()
    {
        if (noise_.head.size() < kNoiseKept) {
            noise_.head += pending_.at(0);
        }
        ++noise_.count;
        pending_.remove(0, 1);
    }
    void addNoise(const QByteArray& bytes)
    {
        noise_.head += bytes.left(kNoiseKept - noise_.head.size());
        noise_.count += bytes.size();
    }

    std::uint8_t end_;
    LengthOf lengthOf_;
    qint64 staleMs_;
    qint64 lastMs_ = 0;
    QByteArray pending_;
    Noise noise_;
};

}  // namespace sim
