// Which sequencer reply answers a request, as a shape a reader can find in
// the byte stream the moment its last byte arrives (see ReplyScan.h).
//
// Table reads, currents and alarm states have their fixed length; the
// acknowledgements (outlet, table saved, system, screen) count as whole with
// the header and the byte after it, whatever that byte holds. The sequencer
// puts no end byte on its replies.
#pragma once

#include "ReplyScan.h"
#include "SeqCodec.h"

namespace power::SeqReplies {

// The reply to a request payload built by SeqCodec (A9 <code> ...). A
// payload too short to name its command gives a shape that never matches.
seqproto::ReplyShape AnswerTo(const Bytes& payload);

}  // namespace power::SeqReplies
