// power-sim: an unaddressed power sequencer on a pseudo-terminal.
#include <QCoreApplication>

#include <cstdio>

#include "SeqModel.h"
#include "SimHost.h"

namespace {

// Starts a simulated sequencer from the command line: main fills SeqOptions, builds the model from
// it, and lets a SimHost connect it to the line and the control channel. Lists go through Ints and
// single numbers through Int, both resting on ParseIntList, so a wrong value is reported with the
// option's name and ends the process with code 2. Copy then fills the fixed arrays and relies on
// the length having been checked. One list variable serves all the tables in turn, which works
// because ParseIntList clears it first. A failed Start gives code 1.
bool Ints(const QCommandLineParser& p, const QString& name, int count, int min, int max, QList<int>* out)
{
    QString error;
    if (!sim::ParseIntList(p.value(name), count, min, max, out, &error)) {
        std::fprintf(stderr, "power-sim: --%s: %s\n", qPrintable(name), qPrintable(error));
        return false;
    }
    return true;
}

// Reads a single number as a list of exactly one, so "5,6" is refused with a count message. out is
// written only on success and otherwise keeps its value.
bool Int(const QCommandLineParser& p, const QString& name, int min, int max, int* out)
{
    QList<int> one;
    if (!Ints(p, name, 1, min, max, &one)) {
        return false;
    }
    *out = one.first();
    return true;
}

// Element type and length both come from the target array. The list must hold at least N values,
// and the range given to Ints beforehand bounds what the cast to T receives.
template <typename T, std::size_t N>
void Copy(const QList<int>& from, std::array<T, N>* to)
{
    for (std::size_t i = 0; i < N; ++i) {
        (*to)[i] = T(from.at(qsizetype(i)));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("power-sim"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Plays an unaddressed power sequencer (the power protocol) on a pseudo-terminal.\n"
        "Point power's COM1 at it with SEQ_COM1=<link>. Commands on standard input: help."));
    p.addHelpOption();
    sim::SimHost::AddOptions(p);
    p.addOption({QStringLiteral("time-scale"),
                 QStringLiteral("Length of a delay second in real seconds (default 1; 0.01 for tests)."),
                 QStringLiteral("factor"), QStringLiteral("1")});
    p.addOption({QStringLiteral("loads"), QStringLiteral("Current of each outlet when on, 8 values in mA, or one for all."),
                 QStringLiteral("mA,..."), QStringLiteral("120,350,800,1500,230,60,900,400")});
    p.addOption({QStringLiteral("screen-load"), QStringLiteral("Current of the screen motor while it travels, mA (default 250)."),
                 QStringLiteral("mA"), QStringLiteral("250")});
    p.addOption({QStringLiteral("screen-travel"), QStringLiteral("Seconds the screen takes from end to end (default 10)."),
                 QStringLiteral("s"), QStringLiteral("10")});
    p.addOption({QStringLiteral("noise"), QStringLiteral("Currents vary by up to this many mA either way (default 5; 0 = exact)."),
                 QStringLiteral("mA"), QStringLiteral("5")});
    p.addOption({QStringLiteral("seed"), QStringLiteral("Seed of the current noise (default 1)."),
                 QStringLiteral("n"), QStringLiteral("1")});
    p.addOption({QStringLiteral("push"), QStringLiteral("Report currents and alarm states unasked, every push interval.")});
    p.addOption({QStringLiteral("push-interval"), QStringLiteral("Push interval in ms (default 1000)."),
                 QStringLiteral("ms"), QStringLiteral("1000")});
    p.addOption({QStringLiteral("switch-on"), QStringLiteral("Switch-on delay table, 10 values in s (default 1,...,8,0,0)."),
                 QStringLiteral("s,..."), QStringLiteral("1,2,3,4,5,6,7,8,0,0")});
    p.addOption({QStringLiteral("switch-off"), QStringLiteral("Switch-off delay table, 10 values in s (default 8,...,1,0,0)."),
                 QStringLiteral("s,..."), QStringLiteral("8,7,6,5,4,3,2,1,0,0")});
    p.addOption({QStringLiteral("thresholds"), QStringLiteral("Alarm thresholds, 10 values in mA (default 2000 x8, 1000, 8000)."),
                 QStringLiteral("mA,..."), QStringLiteral("2000,2000,2000,2000,2000,2000,2000,2000,1000,8000")});
    p.process(app);

    sim::SeqOptions o;
    QList<int> list;
    bool ok = false;
    o.timeScale = p.value(QStringLiteral("time-scale")).toDouble(&ok);
    if (!ok || o.timeScale < 0 || o.timeScale > 100) {
        std::fprintf(stderr, "power-sim: --time-scale takes a factor from 0 to 100\n");
        return 2;
    }
    // Count 0 leaves the length open here, since one value and eight are both valid; the tests
    // below settle it.
    if (!Ints(p, QStringLiteral("loads"), 0, 0, 65535, &list)) {
        return 2;
    }
    if (list.size() == 1) {
        // One value stands for all outlets: --loads 500 becomes eight times 500. A list of three
        // is left alone and refused by the next test.
        list = QList<int>(8, list.first());
    }
    if (list.size() != 8) {
        std::fprintf(stderr, "power-sim: --loads takes 8 values or one\n");
        return 2;
    }
    Copy(list, &o.loads);
    int seed = 0;
    // The chain stops at the first bad option, so one message is printed. Those before it have
    // already been stored in o, which does no harm because main returns without using it.
    if (!Int(p, QStringLiteral("screen-load"), 0, 65535, &o.screenLoad) ||
        !Int(p, QStringLiteral("screen-travel"), 0, 600, &o.screenTravelS) ||
        !Int(p, QStringLiteral("noise"), 0, 1000, &o.noise) ||
        !Int(p, QStringLiteral("seed"), 0, 2147483647, &seed) ||
        !Int(p, QStringLiteral("push-interval"), 10, 600000, &o.pushIntervalMs)) {
        return 2;
    }
    // The seed is read as an int, hence the upper limit of 2147483647; as it is never negative,
    // the conversion keeps its value.
    o.seed = quint32(seed);
    o.push = p.isSet(QStringLiteral("push"));
    if (!Ints(p, QStringLiteral("switch-on"), 10, 0, 255, &list)) {
        return 2;
    }
    Copy(list, &o.switchOn);
    if (!Ints(p, QStringLiteral("switch-off"), 10, 0, 255, &list)) {
        return 2;
    }
    Copy(list, &o.switchOff);
    // Thresholds go up to 65535, unlike the delay tables above, which stop at 255. All three need
    // exactly 10 values.
    if (!Ints(p, QStringLiteral("thresholds"), 10, 0, 65535, &list)) {
        return 2;
    }
    Copy(list, &o.thresholds);

    // Declared before the host, which holds a pointer to it, so that it outlives the host when
    // main returns.
    sim::SeqModel model(o);
    sim::SimHost host(&model, QStringLiteral("power-sim"));
    if (!host.Start(p, o.push ? QStringLiteral("sequencer (pushing currents)") : QStringLiteral("sequencer"))) {
        return 1;
    }
    return app.exec();
}
