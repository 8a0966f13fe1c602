// Which NUT devices a venue makes: one per korvel unit, "<rack>-<unit>", and
// one per power rack, "<rack>". A rack's id is already a name NUT allows
// (a-z, 0-9, -).
#pragma once

#include <QList>
#include <QString>

namespace serve {

struct RackEntry;

struct NutDevice {
    QString name;
    QString rack;  // its rack's id
    int unit = 0;  // a korvel unit's address; 0 for a power rack
};

// Sorted by name, as LIST UPS gives them.
QList<NutDevice> NutDevicesOf(const QList<RackEntry>& racks);

}  // namespace serve
