// A venue file's NUT server, "nut" (see NutSettings.h), read from the section
// the venue keeps as given and checked like the rest of the file: a problem
// is a BadArguments Failure naming the file and the key.
#pragma once

#include <optional>

#include "NutSettings.h"

namespace serve {

struct Venue;

// The NUT server the venue names; none without "nut".
std::optional<NutSettings> ReadNutSection(const Venue& venue);

}  // namespace serve
