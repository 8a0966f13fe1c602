/*
 * Builds a whole venue file in two steps: the venue itself is parsed, then each feature's section
 * is read from it.
 */
#include "VenueFile.h"

#include "MqttSection.h"
#include "NutSection.h"

namespace serve {

namespace {

VenueFile Sections(Venue venue)
{
    VenueFile file;
    static_cast<AutomationSections&>(file) = ReadAutomationSections(venue);
    file.mqtt = ReadMqttSection(venue);
    file.nut = ReadNutSection(venue);
    // Moved last: the section readers above still need the venue whole.
    static_cast<Venue&>(file) = std::move(venue);
    return file;
}

}  // namespace

VenueFile ParseVenueFile(const QByteArray& json, const QString& source)
{
    return Sections(ParseVenue(json, source));
}

VenueFile ReadVenueFile(const QString& path)
{
    return Sections(ReadVenue(path));
}

}  // namespace serve
