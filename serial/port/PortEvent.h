// What happened to a port, as a SerialLink tells it (PortEvent) and as its
// worker hands it over from the link's thread.
#pragma once

namespace seqlink {

// What happened to a port, for whoever keeps a record of the line. The last
// four come from rfc2217:// ports only, told before Opened or Reconnected
// (LineState and ModemState also later, whenever the server notifies).
enum class PortEventKind {
    Opened, OpenFailed, Closed, Lost, Reconnected,
    LineSet,              // the server set the line to 9600 8N1 as asked
    SettingsUnanswered,   // the server did not answer SET-CONTROL or PURGE-DATA (see ServerNote in PortError.h)
    LineState,            // NOTIFY-LINESTATE
    ModemState,           // NOTIFY-MODEMSTATE
};

}  // namespace seqlink
