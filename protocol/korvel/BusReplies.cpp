/*
 * Derives from a request frame the shape its reply must have: start byte, address in byte 1,
 * command in byte 3, a length range and the end byte. AnswerTo takes address and command from
 * request bytes 2 and 3, then picks a fixed length for reports or a range for other replies.
 */
#include "BusReplies.h"

namespace korvel::BusReplies {

namespace {

using seqproto::ReplyShape;

ReplyShape Shape(std::uint8_t address, std::uint8_t command, std::size_t minLength, std::size_t maxLength)
{
    ReplyShape s;
    s.head = {BusCodec::kStart, address, ReplyShape::kAny, command, ReplyShape::kAny};
    s.minLength = minLength;
    s.maxLength = maxLength;
    s.end = BusCodec::kEnd;
    return s;
}

ReplyShape Fixed(std::uint8_t address, std::uint8_t command, std::size_t length)
{
    return Shape(address, command, length, length);
}

// Up to the first end byte; no reply of this protocol is longer than a status report.
ReplyShape UpToEnd(std::uint8_t address, std::uint8_t command)
{
    return Shape(address, command, BusCodec::kShortestReply, BusCodec::kStatusReportLength);
}

}  // namespace

ReplyShape AnswerTo(const Bytes& request)
{
    if (request.size() < BusCodec::kShortestReply || request[0] != BusCodec::kStart)
        return ReplyShape{};
    const std::uint8_t address = request[2];
    const std::uint8_t command = request[3];
    // Tested before the switch because a code changes meaning with the address: 00 asks for the
    // address at 0, but for the status at unit 7.
    if (address == 0) {
        if (command == BusCodec::kQueryAddress)
            return Fixed(0, command, BusCodec::kAddressReportLength);
        return UpToEnd(0, command);
    }
    switch (command) {
    case BusCodec::kQueryStatus:
        return Fixed(address, command, BusCodec::kStatusReportLength);
    case BusCodec::kQueryPowerOnTiming:
    case BusCodec::kQueryPowerOffTiming:
        return Fixed(address, command, BusCodec::kTimingReportLength);
    default:
        return UpToEnd(address, command);
    }
}

}  // namespace korvel::BusReplies
