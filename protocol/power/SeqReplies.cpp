/*
 * Builds the shape of the awaited reply from the request itself: the request's command code, and
 * for table reads its table number, go into the header the reply must carry, and the command sets
 * its one fixed length.
 */
#include "SeqReplies.h"

namespace power::SeqReplies {

namespace {

using seqproto::ReplyShape;

ReplyShape Fixed(std::uint8_t code, int table, std::size_t length)
{
    ReplyShape s;
    // The third byte is left open; start, mark and code must match.
    s.head = {SeqCodec::kStart, SeqCodec::kReplyMark, ReplyShape::kAny, code, table};
    s.minLength = length;
    s.maxLength = length;
    return s;
}

}  // namespace

ReplyShape AnswerTo(const Bytes& payload)
{
    if (payload.size() < 2 || payload[0] != SeqCodec::kPayloadStart)
        return ReplyShape{};
    const std::uint8_t code = payload[1];
    switch (code) {
    case SeqCodec::kReadTable: {
        if (payload.size() < 3)
            return ReplyShape{};
        const std::uint8_t table = payload[2];
        return Fixed(code, table,
                     table == SeqCodec::kThresholds ? SeqCodec::kThresholdReplyLength
                                                    : SeqCodec::kDelayReplyLength);
    }
    case SeqCodec::kReadCurrents:
        return Fixed(code, ReplyShape::kAny, SeqCodec::kCurrentsReplyLength);
    case SeqCodec::kReadAlarmStates:
        return Fixed(code, ReplyShape::kAny, SeqCodec::kAlarmStatesReplyLength);
    default:
        // Switching an outlet sends A9 93 03 01 and awaits five bytes: start, mark, any, 93, any.
        return Fixed(code, ReplyShape::kAny, SeqCodec::kShortestReply);
    }
}

}  // namespace power::SeqReplies
