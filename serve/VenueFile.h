// A whole venue file as seqctl serve reads it: the venue (its name, racks and
// rack gap) and then each feature's section (the schedule and its clock, the
// notify targets, the MQTT broker, the NUT server), so that a bad section is refused before
// anything is opened.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include "AutomationSections.h"
#include "MqttSettings.h"
#include "NutSettings.h"
#include "Venue.h"

namespace serve {

struct VenueFile : Venue, AutomationSections {
    std::optional<MqttSettings> mqtt;  // the MQTT bridge's broker, if any
    std::optional<NutSettings> nut;    // the NUT server, if any
};

VenueFile ParseVenueFile(const QByteArray& json, const QString& source);
VenueFile ReadVenueFile(const QString& path);

}  // namespace serve
