// One run of seqctl, from its arguments to its exit code.
#pragma once

#include <QStringList>

namespace seqctl {

// Checks everything the arguments name (values, files) before the port is
// opened; returns the exit code (see Failure.h).
int Run(const QStringList& arguments);

}  // namespace seqctl
