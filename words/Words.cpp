/*
 * Turns frames, state codes, directions and link states into words for display. A frame's bytes go
 * to the reader for its protocol, which yields a kind and a list of parts; KorvelWords or
 * PowerWords puts these into words and Sentence joins them. State codes go through small tables
 * that pair a codec's text function with a text for unknown codes. Each text is looked up in the
 * Catalogue the caller passes, and without a translation the Chinese source text is shown. The
 * functions keep no changing state between calls, so their order is free.
 */
#include "Words.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTranslator>

#include "BusCodec.h"
#include "BusDescribe.h"
#include "SeqCodec.h"
#include "SeqDescribe.h"

namespace words {

// A catalogue built this way asks only the given translators, not those installed in the
// application. It keeps bare pointers, so the translators must live as long as the catalogue is
// used.
Catalogue::Catalogue(std::vector<const QTranslator*> translators)
    : installed_(false), translators_(std::move(translators))
{
}

QString Catalogue::translate(const char* context, const char* source, const char* disambiguation) const
{
    // The installed case leaves the lookup to Qt, which goes through the application's translators
    // and itself falls back to the source text.
    if (installed_)
        return QCoreApplication::translate(context, source, disambiguation);
    // The order of the list is the priority: the first translator with a non-empty text wins. An
    // empty result means "not found", so a translation left empty falls through to the next one.
    for (const QTranslator* t : translators_) {
        const QString text = t->translate(context, source, disambiguation);
        if (!text.isEmpty())
            return text;
    }
    // Source texts are Chinese, so the bytes must be read as UTF-8.
    return QString::fromUtf8(source);
}

namespace {

// The codecs' own state texts, for the catalogue: the codecs know no Qt.
[[maybe_unused]] const char* const kCodecTexts[] = {
    QT_TRANSLATE_NOOP("words::States", "待机"),     QT_TRANSLATE_NOOP("words::States", "开机"),
    QT_TRANSLATE_NOOP("words::States", "正在开机"), QT_TRANSLATE_NOOP("words::States", "正在关机"),
    QT_TRANSLATE_NOOP("words::States", "断开"),     QT_TRANSLATE_NOOP("words::States", "闭合"),
    QT_TRANSLATE_NOOP("words::States", "正常"),     QT_TRANSLATE_NOOP("words::States", "报警"),
};

// The text is known only at run time, so translation tools find it through the marks in
// kCodecTexts. A state text added to a codec needs a mark there too, under the same context, or it
// stays in Chinese.
QString StateWord(const Catalogue& words, const std::string& codecText)
{
    return words.translate("words::States", codecText.c_str());
}

// --- the bus (korvel) ---------------------------------------------------------

namespace bd = korvel::BusDescribe;

// Sentence uses this struct and PowerWords alike, through the members words, What and Part, so
// these names must stay the same in both. It holds only a reference to the catalogue and is meant
// for use within one call.
struct KorvelWords {
    const Catalogue& words;

    QString What(bd::What what) const
    {
        // There is no default case, so the compiler can warn when a new value has no words. A
        // value outside the enum ends at the empty string below.
        switch (what) {
        case bd::What::NotARequest: return words.translate("words::KorvelMeaning", "不是总线请求");
        case bd::What::QueryAddress: return words.translate("words::KorvelMeaning", "查询地址");
        case bd::What::SetAddress: return words.translate("words::KorvelMeaning", "设置地址");
        case bd::What::DeviceOn: return words.translate("words::KorvelMeaning", "设备开");
        case bd::What::DeviceOff: return words.translate("words::KorvelMeaning", "设备关");
        case bd::What::CloseOutlet: return words.translate("words::KorvelMeaning", "闭合供电口");
        case bd::What::OpenOutlet: return words.translate("words::KorvelMeaning", "断开供电口");
        case bd::What::QueryStatus: return words.translate("words::KorvelMeaning", "查询状态");
        case bd::What::QueryPowerOnTiming: return words.translate("words::KorvelMeaning", "查询开机时序");
        case bd::What::QueryPowerOffTiming: return words.translate("words::KorvelMeaning", "查询关机时序");
        case bd::What::SetPowerOnTiming: return words.translate("words::KorvelMeaning", "设置开机时序");
        case bd::What::SetPowerOffTiming: return words.translate("words::KorvelMeaning", "设置关机时序");
        case bd::What::LinkedSwitch: return words.translate("words::KorvelMeaning", "关联控制");
        // The sequencer uses the same sentence, so it stands in the shared context words::Meaning
        // and needs one translation for both.
        case bd::What::NoReply: return words.translate("words::Meaning", "不是回复：无法解码，已忽略");
        case bd::What::AddressReport: return words.translate("words::KorvelMeaning", "地址报告");
        case bd::What::AddressStored: return words.translate("words::KorvelMeaning", "地址已保存");
        case bd::What::StatusReport: return words.translate("words::KorvelMeaning", "状态报告");
        case bd::What::PowerOnTimingReport: return words.translate("words::KorvelMeaning", "开机时序报告");
        case bd::What::PowerOnTimingStored: return words.translate("words::KorvelMeaning", "开机时序已保存");
        case bd::What::PowerOffTimingReport: return words.translate("words::KorvelMeaning", "关机时序报告");
        case bd::What::PowerOffTimingStored: return words.translate("words::KorvelMeaning", "关机时序已保存");
        }
        return {};
    }

    // Values 1, 2, 5 with a dot between give "1.2.5"; no values give an empty string.
    QString Joined(const std::vector<unsigned>& values, QChar between) const
    {
        QStringList s;
        for (unsigned v : values)
            s << QString::number(v);
        return s.join(between);
    }

    // Fields with a phrase of their own return straight from the switch. Only the address and the
    // two timings leave it with bare numbers, which then get their unit and note.
    QString Part(const bd::Part& p) const
    {
        // A part without values reads as 0, which also keeps front() off an empty vector.
        const unsigned first = p.values.empty() ? 0 : p.values.front();
        QString values;
        switch (p.field) {
        case bd::Field::NewAddress: values = QString::number(first); break;
        case bd::Field::Unit: return words.translate("words::KorvelMeaning", "设备 %1").arg(first);
        case bd::Field::Outlet: return words.translate("words::KorvelMeaning", "供电口 %1").arg(first);
        case bd::Field::OutletToOpen: return words.translate("words::KorvelMeaning", "断开供电口 %1").arg(first);
        case bd::Field::OutletToClose: return words.translate("words::KorvelMeaning", "闭合供电口 %1").arg(first);
        case bd::Field::Firmware: return words.translate("words::KorvelMeaning", "固件 %1").arg(Joined(p.values, QLatin1Char('.')));
        case bd::Field::UnitState: return words.translate("words::KorvelMeaning", "状态 %1").arg(UnitState(first, words));
        // Each outlet code becomes its state word first, then the words are joined with spaces
        // into one phrase.
        case bd::Field::OutletStates: {
            QStringList s;
            for (unsigned v : p.values)
                s << OutletState(v, words);
            return words.translate("words::KorvelMeaning", "各供电口 %1").arg(s.join(QLatin1Char(' ')));
        }
        case bd::Field::OnTiming:
        case bd::Field::OffTiming: values = Joined(p.values, QLatin1Char(' ')); break;
        }
        // The unit is added once, after the whole list, and before the note on 0. On-timings 0 and
        // 3 in seconds become "0 3 秒" and then "0 3 秒（0 = 不供电）".
        if (p.measure == bd::Measure::Seconds)
            values = words.translate("words::Meaning", "%1 秒").arg(values);
        // Power-on timing 0 leaves the outlet unpowered in the sequence.
        if (p.field == bd::Field::OnTiming)
            values = words.translate("words::KorvelMeaning", "%1（0 = 不供电）").arg(values);
        return values;
    }
};

// --- the sequencer's line (power) ---------------------------------------------

namespace sd = power::SeqDescribe;

struct PowerWords {
    const Catalogue& words;

    QString What(sd::What what) const
    {
        // As in KorvelWords, a value without a case gives an empty string.
        switch (what) {
        case sd::What::NotARequest: return words.translate("words::PowerMeaning", "不是时序器请求");
        case sd::What::SystemOn: return words.translate("words::PowerMeaning", "系统开");
        case sd::What::SystemOff: return words.translate("words::PowerMeaning", "系统关");
        case sd::What::ScreenUp: return words.translate("words::PowerMeaning", "幕升");
        case sd::What::ScreenDown: return words.translate("words::PowerMeaning", "幕降");
        // This text and the next keep an open %1 for the outlet number. What() does not fill it;
        // PowerMeaning does.
        case sd::What::OutletOn: return words.translate("words::PowerMeaning", "电源 %1 开");
        case sd::What::OutletOff: return words.translate("words::PowerMeaning", "电源 %1 关");
        case sd::What::WriteSwitchOnDelays: return words.translate("words::PowerMeaning", "写入开机延时");
        case sd::What::WriteSwitchOffDelays: return words.translate("words::PowerMeaning", "写入关机延时");
        case sd::What::WriteThresholds: return words.translate("words::PowerMeaning", "写入报警参数");
        case sd::What::ReadSwitchOnDelays: return words.translate("words::PowerMeaning", "读取开机延时");
        case sd::What::ReadSwitchOffDelays: return words.translate("words::PowerMeaning", "读取关机延时");
        case sd::What::ReadThresholds: return words.translate("words::PowerMeaning", "读取报警参数");
        case sd::What::ReadCurrents: return words.translate("words::PowerMeaning", "读取实时电流");
        case sd::What::ReadAlarmStates: return words.translate("words::PowerMeaning", "读取报警信息");
        case sd::What::NoReply: return words.translate("words::Meaning", "不是回复：无法解码，已忽略");
        case sd::What::OperationDone: return words.translate("words::PowerMeaning", "操作完成");
        case sd::What::TableSaved: return words.translate("words::PowerMeaning", "参数已保存");
        case sd::What::SwitchOnDelays: return words.translate("words::PowerMeaning", "开机延时");
        case sd::What::SwitchOffDelays: return words.translate("words::PowerMeaning", "关机延时");
        case sd::What::Thresholds: return words.translate("words::PowerMeaning", "报警参数");
        case sd::What::Currents: return words.translate("words::PowerMeaning", "实时电流");
        case sd::What::AlarmStates: return words.translate("words::PowerMeaning", "报警信息");
        }
        return {};
    }

    QString Part(const sd::Part& p) const
    {
        // Alarm codes become words here, other values plain numbers. The unit follows once after
        // the joined list: 10 and 20 in seconds give "10 20 秒".
        QStringList s;
        for (unsigned v : p.values)
            s << (p.field == sd::Field::AlarmStates ? AlarmState(v, words) : QString::number(v));
        const QString values = s.join(QLatin1Char(' '));
        switch (p.measure) {
        // Values without a unit, alarm words among them, leave the switch and are returned as
        // joined.
        case sd::Measure::None: break;
        case sd::Measure::Seconds: return words.translate("words::Meaning", "%1 秒").arg(values);
        case sd::Measure::Milliamperes: return words.translate("words::PowerMeaning", "%1 mA").arg(values);
        }
        return values;
    }
};

// Works for both protocols, as both meanings carry what and parts. Parts "设备 1" and "供电口 2" under
// "闭合供电口" give "闭合供电口：设备 1，供电口 2".
template <class Words, class Meaning>
QString Sentence(const Words& w, const Meaning& m)
{
    QStringList parts;
    for (const auto& p : m.parts)
        parts << w.Part(p);
    // Without parts the kind stands alone, so no colon is left dangling.
    if (parts.isEmpty())
        return w.What(m.what);
    // Both values go in with one arg() call, which replaces in a single pass, so a percent sign
    // inside a part is not taken for a place marker. Colon and comma are translatable too, as
    // other languages punctuate differently.
    return w.words.translate("words::Meaning", "%1：%2").arg(w.What(m.what), parts.join(w.words.translate("words::Meaning", "，")));
}

}  // namespace

QString KorvelMeaning(const std::uint8_t* bytes, std::size_t length, bool request, const Catalogue& words)
{
    // The direction comes from the caller and decides whether the bytes are read as a request or
    // as a reply.
    return Sentence(KorvelWords{words},
                    bd::Read(bytes, length, request ? bd::Direction::Request : bd::Direction::Reply));
}

QString PowerMeaning(const std::uint8_t* bytes, std::size_t length, bool request, const Catalogue& words)
{
    const PowerWords w{words};
    // The two outlet switches are handled before Sentence, which would leave their %1 open and
    // list the number as a part. Value 3 gives "电源 3 开"; if the number is absent, 0 is shown.
    const sd::Meaning m = sd::Read(bytes, length, request ? sd::Direction::Request : sd::Direction::Reply);
    // "电源 3 开": the switched outlet stands inside the words.
    if (m.what == sd::What::OutletOn || m.what == sd::What::OutletOff)
        return w.What(m.what).arg(m.parts.empty() || m.parts[0].values.empty() ? 0 : m.parts[0].values[0]);
    return Sentence(w, m);
}

// Entry point for a frame of either protocol. Only a sequencer reply is first tested for being cut
// short; other frames go directly to their protocol's wording.
QString FrameMeaning(device::Protocol protocol, const QByteArray& bytes, bool request, const Catalogue& words)
{
    // A view into the byte array, not a copy, so it is valid only while bytes is.
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const auto size = std::size_t(bytes.size());
    if (protocol == device::Protocol::Power && !request) {
        const sd::Meaning m = sd::Read(data, size, sd::Direction::Reply);
        if (sd::CutOff(m)) {
            // Names the reply and how much of it there is: length 10 and whole 24 for "实时电流" give
            // "实时电流回复不完整：10/24 字节".
            return words.translate("words::PowerMeaning", "%1回复不完整：%2/%3 字节")
                .arg(PowerWords{words}.What(m.what))
                .arg(qulonglong(m.length))
                .arg(qulonglong(m.whole));
        }
    }
    // Any protocol other than Korvel is read as the sequencer's, so a third one would need its own
    // branch here.
    return protocol == device::Protocol::Korvel ? KorvelMeaning(data, size, request, words)
                                                : PowerMeaning(data, size, request, words);
}

namespace {

using CodecText = std::string (*)(std::uint8_t);

// A korvel unit's or outlet's code, and a power slot's alarm code.
struct StateTable {
    // Codes 0 to count - 1 are known; text is called only for these.
    unsigned count;
    CodecText text;
    // Source text with %1 for the code. It is kept untranslated and looked up at each use, so one
    // table serves every catalogue.
    const char* unknown;
};

// QT_TRANSLATE_NOOP only marks the literal for the translation tools and leaves it unchanged,
// which is why State and Names still have to translate it.
const StateTable kUnitStates{korvel::BusCodec::kUnitStates, korvel::BusCodec::UnitStateText,
                             QT_TRANSLATE_NOOP("words::States", "未知状态(%1)")};
const StateTable kOutletStates{korvel::BusCodec::kOutletStates, korvel::BusCodec::OutletStateText,
                               QT_TRANSLATE_NOOP("words::States", "未知状态(%1)")};
const StateTable kAlarmStates{power::SeqCodec::kAlarmStates, power::SeqCodec::AlarmStateText,
                              QT_TRANSLATE_NOOP("words::States", "未知(%1)")};

// The range is checked on the full unsigned value before the cast to eight bits; cast first, 256
// would turn into 0 and pass as a known state. An outlet code 200 beyond the table gives
// "未知状态(200)".
QString State(const StateTable& table, unsigned code, const Catalogue& words)
{
    return code < table.count ? StateWord(words, table.text(static_cast<std::uint8_t>(code)))
                              : words.translate("words::States", table.unknown).arg(code);
}

// The index in known is the code itself, so the order must not change. The unknown text is handed
// out with its %1 still open, for whoever uses the names to fill in.
StateNames Names(const StateTable& table, const Catalogue& words)
{
    StateNames names{{}, words.translate("words::States", table.unknown)};
    for (unsigned code = 0; code < table.count; ++code)
        names.known << State(table, code, words);
    return names;
}

}  // namespace

// The Part methods above call these as well, so a state inside a frame's sentence and the same
// state shown alone get the same word.
QString UnitState(unsigned code, const Catalogue& words) { return State(kUnitStates, code, words); }
QString OutletState(unsigned code, const Catalogue& words) { return State(kOutletStates, code, words); }
QString AlarmState(unsigned code, const Catalogue& words) { return State(kAlarmStates, code, words); }

// The names are translated when the call is made. After a change of language they have to be
// fetched again.
StateNames UnitStateNames(const Catalogue& words) { return Names(kUnitStates, words); }
StateNames OutletStateNames(const Catalogue& words) { return Names(kOutletStates, words); }
StateNames AlarmStateNames(const Catalogue& words) { return Names(kAlarmStates, words); }

QString DirectionWord(Direction direction, const Catalogue& words)
{
    // Each case has a text, so an empty result can only come from a value outside the enum.
    switch (direction) {
    case Direction::Sent: return words.translate("words::Direction", "发送");
    case Direction::NotSent: return words.translate("words::Direction", "未发送");
    case Direction::Received: return words.translate("words::Direction", "接收");
    case Direction::Ignored: return words.translate("words::Direction", "忽略");
    case Direction::Port: return words.translate("words::Direction", "端口");
    }
    return {};
}

QString LinkWord(Link link, const Catalogue& words)
{
    // Again without a default, so that a new link state can show up as a compiler warning and not
    // as a silent blank.
    switch (link) {
    case Link::Open: return words.translate("words::Link", "已连接");
    case Link::Opening: return words.translate("words::Link", "正在连接…");
    case Link::Lost: return words.translate("words::Link", "设备已断开！");
    case Link::Closed: return words.translate("words::Link", "已关闭");
    case Link::Back: return words.translate("words::Link", "重新连接成功！");
    }
    return {};
}

}  // namespace words
