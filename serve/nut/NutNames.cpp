// The descriptions upsd gives (its cmdvartab), for the names this server
// serves. upsd's table describes only outlets 1 and 2 by number; every
// outlet here takes the description of its kind.
#include "NutSession.h"

#include <cctype>
#include <map>

namespace nut {

namespace {

// A name without a description is no error: "device.type", for one, is answered with this text.
constexpr const char* kUnavailable = "Description unavailable";

// "outlet.12.status" -> "outlet.status" (its number in *number); anything else as it is.
std::string OutletKind(const std::string& name, std::string* number)
{
    const std::string prefix = "outlet.";
    if (name.compare(0, prefix.size(), prefix) != 0) {
        return name;
    }
    std::size_t end = prefix.size();
    // The cast is needed because isdigit is undefined for a negative char, which a byte above 127
    // can be.
    while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end]))) {
        ++end;
    }
    // Only digits followed by a dot make a numbered name. "outlet.count" and "outlet.12" come back
    // whole, and *number is left untouched.
    if (end == prefix.size() || end >= name.size() || name[end] != '.') {
        return name;
    }
    *number = name.substr(prefix.size(), end - prefix.size());
    // For "outlet.12.status", end is at the second dot, so what follows it is "status".
    return prefix + name.substr(end + 1);
}

}  // namespace

std::string VariableDescription(const std::string& name)
{
    static const std::map<std::string, const char*> table{
        {"input.current", "Input current (A)"},
        {"input.current.status", "Current status relative to the thresholds"},
        {"input.current.high.critical", "Input current high critical threshold (A)"},
        {"outlet.id", "Outlet system identifier"},
        {"outlet.desc", "Outlet description"},
        {"outlet.status", "Outlet switch status"},
        {"outlet.switchable", "Outlet switch ability"},
        {"outlet.delay.shutdown", "Interval to wait before shutting down this outlet (seconds)"},
        {"outlet.delay.start", "Interval to wait before restarting this outlet (seconds)"},
    };
    std::string number;
    // The number is dropped here: "outlet.3.status" and "outlet.7.status" share one entry.
    const auto it = table.find(OutletKind(name, &number));
    return it == table.end() ? kUnavailable : it->second;
}

std::string CommandDescription(const std::string& name)
{
    static const std::map<std::string, const char*> table{
        {"load.off", "Turn off the load immediately"},
        {"load.on", "Turn on the load immediately"},
        {"load.cycle", "Power cycle the load immediately"},
    };
    // Commands for the whole device are found as they stand. Those for an outlet carry its number
    // in their text, so they are put together below instead of kept in the table.
    const auto it = table.find(name);
    if (it != table.end()) {
        return it->second;
    }
    std::string number;
    const std::string kind = OutletKind(name, &number);
    if (kind == "outlet.load.off" || kind == "outlet.load.on") {
        // "outlet.3.load.on" gives "Turn on the load on outlet 3 immediately".
        return "Turn " + std::string(kind == "outlet.load.on" ? "on" : "off") + " the load on outlet " + number + " immediately";
    }
    if (kind == "outlet.load.cycle") {
        return "Power cycle the load on outlet " + number;
    }
    return kUnavailable;
}

}  // namespace nut
