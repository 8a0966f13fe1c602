// korvel-sim: a bus of addressed sequencer units on a pseudo-terminal.
#include <QCoreApplication>

#include <cstdio>

#include "BusModel.h"
#include "SimHost.h"

namespace {

// Starts a simulated bus from the command line: main checks the options into BusOptions, builds
// the model from them and hands it to a SimHost, whose events then run in the Qt loop. Lists pass
// through ParseIntList, which checks count and range, before Copy moves them into fixed arrays;
// that order matters, as Copy checks neither. A bad value among the options read here ends the
// process with code 2 before a model exists, and a failed Start gives code 1.
bool Bytes(const QCommandLineParser& p, const QString& name, int count, int min, int max, QList<int>* out)
{
    QString error;
    if (!sim::ParseIntList(p.value(name), count, min, max, out, &error)) {
        std::fprintf(stderr, "korvel-sim: --%s: %s\n", qPrintable(name), qPrintable(error));
        return false;
    }
    return true;
}

// N comes from the target array, and the list must hold at least that many values. The cast loses
// nothing because the lists passed in were limited to 0..255.
template <std::size_t N>
void Copy(const QList<int>& from, std::array<std::uint8_t, N>* to)
{
    for (std::size_t i = 0; i < N; ++i) {
        (*to)[i] = std::uint8_t(from.at(qsizetype(i)));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korvel-sim"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Plays a bus of addressed power sequencer units (the korvel protocol) on a pseudo-terminal.\n"
        "Point korvel's COM1 at it with SEQ_COM1=<link>. Commands on standard input: help."));
    p.addHelpOption();
    sim::SimHost::AddOptions(p);
    p.addOption({QStringLiteral("units"), QStringLiteral("Addresses of the units on the bus (default 1)."),
                 QStringLiteral("a,b,..."), QStringLiteral("1")});
    p.addOption({QStringLiteral("address-unit"),
                 QStringLiteral("Address of the unit that answers address queries and settings (default: the first)."),
                 QStringLiteral("a")});
    p.addOption({QStringLiteral("time-scale"),
                 QStringLiteral("Length of a timing second in real seconds (default 1; 0.01 for tests)."),
                 QStringLiteral("factor"), QStringLiteral("1")});
    p.addOption({QStringLiteral("firmware"), QStringLiteral("Program version the units report (default 1.0.0.3)."),
                 QStringLiteral("a.b.c.d"), QStringLiteral("1.0.0.3")});
    p.addOption({QStringLiteral("power-on"), QStringLiteral("Power-on timing of every unit, 8 values in s, 0 = not powered (default 1,...,8)."),
                 QStringLiteral("t1,...,t8"), QStringLiteral("1,2,3,4,5,6,7,8")});
    p.addOption({QStringLiteral("power-off"), QStringLiteral("Power-off timing of every unit, 8 values in s (default 8,...,1)."),
                 QStringLiteral("t1,...,t8"), QStringLiteral("8,7,6,5,4,3,2,1")});
    // Must follow the last addOption. It answers --help and ends the process itself on an unknown
    // option, so the code below sees known options only.
    p.process(app);

    sim::BusOptions o;
    QList<int> list;
    // Count 0 takes any number of addresses, but never none, because an empty item is not a
    // number.
    if (!Bytes(p, QStringLiteral("units"), 0, 1, 255, &o.addresses)) {
        return 2;
    }
    if (p.isSet(QStringLiteral("address-unit"))) {
        bool ok = false;
        o.addressUnit = p.value(QStringLiteral("address-unit")).toInt(&ok);
        // With --units 1,5 the values 1 and 5 pass and 3 is refused. Without the option
        // addressUnit keeps the value BusOptions gave it.
        if (!ok || !o.addresses.contains(o.addressUnit)) {
            std::fprintf(stderr, "korvel-sim: --address-unit must be one of --units\n");
            return 2;
        }
    }
    bool ok = false;
    o.timeScale = p.value(QStringLiteral("time-scale")).toDouble(&ok);
    if (!ok || o.timeScale < 0 || o.timeScale > 100) {
        std::fprintf(stderr, "korvel-sim: --time-scale takes a factor from 0 to 100\n");
        return 2;
    }
    QString firmware = p.value(QStringLiteral("firmware"));
    firmware.replace(QLatin1Char('.'), QLatin1Char(','));
    QString error;
    if (!sim::ParseIntList(firmware, 4, 0, 255, &list, &error)) {
        std::fprintf(stderr, "korvel-sim: --firmware: %s\n", qPrintable(error));
        return 2;
    }
    Copy(list, &o.firmware);
    if (!Bytes(p, QStringLiteral("power-on"), 8, 0, 255, &list)) {
        return 2;
    }
    Copy(list, &o.powerOn);
    if (!Bytes(p, QStringLiteral("power-off"), 8, 0, 255, &list)) {
        return 2;
    }
    Copy(list, &o.powerOff);

    sim::BusModel model(o);
    // The host keeps a pointer to the model, so the model is declared first and is destroyed last.
    sim::SimHost host(&model, QStringLiteral("korvel-sim"));
    QStringList addresses;
    for (const int a : o.addresses) {
        addresses << QString::number(a);
    }
    if (!host.Start(p, QStringLiteral("bus of units %1").arg(addresses.join(QLatin1Char(','))))) {
        return 1;
    }
    return app.exec();
}
