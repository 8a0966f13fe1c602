// Configuration files carried to and from a unit, for front ends that hold
// the configuration themselves (a server's request body) rather than a file.
#pragma once

#include "ConfigFile.h"
#include "Operation.h"

namespace device {

// Reads a unit's status and both timing tables; its result is the file.
Plan ExportKorvelConfig(int unit);
// Writes both timing tables; with verify reads them back and fails
// (Mismatch) naming the first slot that differs.
Plan ImportKorvelConfig(int unit, const KorvelConfig& config, bool verify);

Plan ExportPowerConfig();
Plan ImportPowerConfig(const PowerConfig& config, bool verify);

}  // namespace device
