// Loads the network port module (TcpPortApi.h) from the program's own
// folder, once per process; only there, so that no other folder can slip
// a library of that name into the program.
#pragma once

#include <QString>

#include "TcpPortApi.h"

namespace seqlink {

// The module's functions, or null with the reason in *why.
const TcpPortApi* LoadTcpPortModule(QString* why);

// The module's file name, as it lies beside the programs.
QString TcpPortModuleFileName();

}  // namespace seqlink
