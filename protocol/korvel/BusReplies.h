// Which bus reply answers a request, as a shape a reader can find in the
// byte stream the moment its last byte arrives (see ReplyScan.h).
//
// Reports have their fixed length. The protocol gives no form for the
// acknowledgements (outlet, device, linked switch) and none beyond the
// header for "stored": any reply from the addressed unit (0 for the bus-wide
// commands) that carries the command's code counts, up to its end byte.
#pragma once

#include "BusCodec.h"
#include "ReplyScan.h"

namespace korvel::BusReplies {

// The reply to a request frame built by BusCodec. A frame too short to name
// an address and a command gives a shape that never matches.
seqproto::ReplyShape AnswerTo(const Bytes& request);

}  // namespace korvel::BusReplies
