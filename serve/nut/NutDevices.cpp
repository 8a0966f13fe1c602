/*
 * Makes the list of NUT devices from the racks. NutModel finds its devices through it, and
 * ReadNutSection relies on the sort, which puts equal names side by side, to find duplicates.
 */
#include "NutDevices.h"

#include <algorithm>

#include "Protocol.h"
#include "Venue.h"

namespace serve {

QList<NutDevice> NutDevicesOf(const QList<RackEntry>& racks)
{
    QList<NutDevice> devices;
    for (const RackEntry& r : racks) {
        if (r.protocol == device::Protocol::Power) {
            devices << NutDevice{r.id, r.id, 0};
            continue;
        }
        for (const int unit : r.units) {
            devices << NutDevice{QStringLiteral("%1-%2").arg(r.id).arg(unit), r.id, unit};
        }
    }
    std::sort(devices.begin(), devices.end(), [](const NutDevice& a, const NutDevice& b) { return a.name < b.name; });
    return devices;
}

}  // namespace serve
