// The venue's racks as NUT devices (NutDevices.h), read as they are now:
// NUT's standard names (docs/nut-names.txt) for what each rack knows. NUT and
// its clients speak ASCII: a name of the venue file's that is not printable
// ASCII goes out as the venue file's NUT name for it, else as the rack's id
// or the page's English word for an outlet.
#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "NutDevices.h"
#include "NutSession.h"
#include "NutSettings.h"

namespace serve {

class Rack;

class NutModel : public nut::Model {
public:
    // outletWord: the page's English word for an unnamed outlet ("Outlet %1").
    NutModel(QList<Rack*> racks, const NutSettings& settings, QString outletWord);

    std::vector<std::string> Names() const override;
    std::optional<nut::Device> Find(const std::string& name) const override;

    // The device's rack and unit (0 for a power rack).
    struct Place {
        Rack* rack = nullptr;
        int unit = 0;
    };
    std::optional<Place> PlaceOf(const std::string& name) const;

    // An instant command as words of the rack's operations ("outlet 5 close 3", "system on"); none when there is none.
    static QStringList CommandWords(const Place& place, const std::string& command);

private:
    QString description(const Rack& rack) const;
    QString outletName(const Rack& rack, int unit, int outlet) const;
    nut::Device korvelUnit(const NutDevice& d, const Rack& rack) const;
    nut::Device powerRack(const NutDevice& d, const Rack& rack) const;

    QList<Rack*> racks_;
    QList<NutDevice> devices_;
    std::map<QString, QString> names_;
    QString outletWord_;
};

}  // namespace serve
