// The status-bar echo of a frame the window sends: every byte as two
// uppercase hex digits and a space. The two windows show it each in the
// form it always had.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include "Line.h"

namespace seqwidgets {

// korvel's form starts with a space too; power's does not.
enum class EchoStyle { Korvel, Power };
QString HexEcho(const QByteArray& frame, bool leadingSpace);

// Writes the frame on the link and shows its echo through showEcho, in the
// korvel form (write, then echo with a leading space) or the power form
// (clear, write, then echo without). The echo is shown whether or not the
// port is open.
void Transmit(device::Line& link, const QByteArray& frame, EchoStyle style,
              const std::function<void(const QString&)>& showEcho);

}  // namespace seqwidgets
