// The meaning of bytes on a line, in the protocol spoken there: the line the
// traffic views show beside a frame's bytes (seqctl --verbose, the server's
// last frames of a rack).
#pragma once

#include <QByteArray>
#include <QString>

#include "Protocol.h"

namespace device {

// request: a frame sent rather than bytes received.
QString DescribeFrame(Protocol protocol, const QByteArray& bytes, bool request);

}  // namespace device
