#include "Words.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTranslator>

#include "BusCodec.h"
#include "BusDescribe.h"
#include "SeqCodec.h"
#include "SeqDescribe.h"

namespace words {

Catalogue::Catalogue(std::vector<const QTranslator*> translators)
    : installed_(false), translators_(std::move(translators))
{
}

QString Catalogue::operator()(const char* context, const char* source, const char* disambiguation) const
{
    if (installed_)
        return QCoreApplication::translate(context, source, disambiguation);
    for (const QTranslator* t : translators_) {
        const QString text = t->translate(context, source, disambiguation);
        if (!text.isEmpty())
            return text;
    }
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

// Words both protocols' meanings use.
QString M(const Catalogue& words, const char* text) { return words("words::Meaning", text); }

QString StateWord(const Catalogue& words, const std::string& codecText)
{
    return words("words::States", codecText.c_str());
}

// --- the bus (korvel) ---------------------------------------------------------

namespace bd = korvel::BusDescribe;

struct KorvelWords {
    const Catalogue& words;

    QString T(const char* text) const { return words("words::KorvelMeaning", text); }

    QString What(bd::What what) const
    {
        switch (what) {
        case bd::What::NotARequest: return T("不是总线请求");
        case bd::What::QueryAddress: return T("查询地址");
        case bd::What::SetAddress: return T("设置地址");
        case bd::What::DeviceOn: return T("设备开");
        case bd::What::DeviceOff: return T("设备关");
        case bd::What::CloseOutlet: return T("闭合供电口");
        case bd::What::OpenOutlet: return T("断开供电口");
        case bd::What::QueryStatus: return T("查询状态");
        case bd::What::QueryPowerOnTiming: return T("查询开机时序");
        case bd::What::QueryPowerOffTiming: return T("查询关机时序");
        case bd::What::SetPowerOnTiming: return T("设置开机时序");
        case bd::What::SetPowerOffTiming: return T("设置关机时序");
        case bd::What::LinkedSwitch: return T("关联控制");
        case bd::What::NoReply: return M(words, "不是回复：无法解码，已忽略");
        case bd::What::AddressReport: return T("地址报告");
        case bd::What::AddressStored: return T("地址已保存");
        case bd::What::StatusReport: return T("状态报告");
        case bd::What::PowerOnTimingReport: return T("开机时序报告");
        case bd::What::PowerOnTimingStored: return T("开机时序已保存");
        case bd::What::PowerOffTimingReport: return T("关机时序报告");
        case bd::What::PowerOffTimingStored: return T("关机时序已保存");
        }
        return {};
    }

    QString Joined(const std::vector<unsigned>& values, QChar between) const
    {
        QStringList s;
        for (unsigned v : values)
            s << QString::number(v);
        return s.join(between);
    }

    QString Part(const bd::Part& p) const
    {
        const unsigned first = p.values.empty() ? 0 : p.values.front();
        QString values;
        switch (p.field) {
        case bd::Field::NewAddress: values = QString::number(first); break;
        case bd::Field::Unit: return T("设备 %1").arg(first);
        case bd::Field::Outlet: return T("供电口 %1").arg(first);
        case bd::Field::OutletToOpen: return T("断开供电口 %1").arg(first);
        case bd::Field::OutletToClose: return T("闭合供电口 %1").arg(first);
        case bd::Field::Firmware: return T("固件 %1").arg(Joined(p.values, QLatin1Char('.')));
        case bd::Field::UnitState: return T("状态 %1").arg(UnitState(first, words));
        case bd::Field::OutletStates: {
            QStringList s;
            for (unsigned v : p.values)
                s << OutletState(v, words);
            return T("各供电口 %1").arg(s.join(QLatin1Char(' ')));
        }
        case bd::Field::OnTiming:
        case bd::Field::OffTiming: values = Joined(p.values, QLatin1Char(' ')); break;
        }
        if (p.measure == bd::Measure::Seconds)
            values = M(words, "%1 秒").arg(values);
        // Power-on timing 0 leaves the outlet unpowered in the sequence.
        if (p.field == bd::Field::OnTiming)
            values = T("%1（0 = 不供电）").arg(values);
        return values;
    }
};

// --- the sequencer's line (power) ---------------------------------------------

namespace sd = power::SeqDescribe;

struct PowerWords {
    const Catalogue& words;

    QString T(const char* text) const { return words("words::PowerMeaning", text); }

    QString What(sd::What what) const
    {
        switch (what) {
        case sd::What::NotARequest: return T("不是时序器请求");
        case sd::What::SystemOn: return T("系统开");
        case sd::What::SystemOff: return T("系统关");
        case sd::What::ScreenUp: return T("幕升");
        case sd::What::ScreenDown: return T("幕降");
        case sd::What::OutletOn: return T("电源 %1 开");
        case sd::What::OutletOff: return T("电源 %1 关");
        case sd::What::WriteSwitchOnDelays: return T("写入开机延时");
        case sd::What::WriteSwitchOffDelays: return T("写入关机延时");
        case sd::What::WriteThresholds: return T("写入报警参数");
        case sd::What::ReadSwitchOnDelays: return T("读取开机延时");
        case sd::What::ReadSwitchOffDelays: return T("读取关机延时");
        case sd::What::ReadThresholds: return T("读取报警参数");
        case sd::What::ReadCurrents: return T("读取实时电流");
        case sd::What::ReadAlarmStates: return T("读取报警信息");
        case sd::What::NoReply: return M(words, "不是回复：无法解码，已忽略");
        case sd::What::OperationDone: return T("操作完成");
        case sd::What::TableSaved: return T("参数已保存");
        case sd::What::SwitchOnDelays: return T("开机延时");
        case sd::What::SwitchOffDelays: return T("关机延时");
        case sd::What::Thresholds: return T("报警参数");
        case sd::What::Currents: return T("实时电流");
        case sd::What::AlarmStates: return T("报警信息");
        }
        return {};
    }

    QString Part(const sd::Part& p) const
    {
        QStringList s;
        for (unsigned v : p.values)
            s << (p.field == sd::Field::AlarmStates ? AlarmState(v, words) : QString::number(v));
        const QString values = s.join(QLatin1Char(' '));
        switch (p.measure) {
        case sd::Measure::None: break;
        case sd::Measure::Seconds: return M(words, "%1 秒").arg(values);
        case sd::Measure::Milliamperes: return T("%1 mA").arg(values);
        }
        return values;
    }
};

template <class Words, class Meaning>
QString Sentence(const Words& w, const Meaning& m)
{
    QStringList parts;
    for (const auto& p : m.parts)
        parts << w.Part(p);
    if (parts.isEmpty())
        return w.What(m.what);
    return M(w.words, "%1：%2").arg(w.What(m.what), parts.join(M(w.words, "，")));
}

}  // namespace

QString KorvelMeaning(const std::uint8_t* bytes, std::size_t length, bool request, const Catalogue& words)
{
    return Sentence(KorvelWords{words},
                    bd::Read(bytes, length, request ? bd::Direction::Request : bd::Direction::Reply));
}

QString PowerMeaning(const std::uint8_t* bytes, std::size_t length, bool request, const Catalogue& words)
{
    const PowerWords w{words};
    const sd::Meaning m = sd::Read(bytes, length, request ? sd::Direction::Request : sd::Direction::Reply);
    // "电源 3 开": the switched outlet stands inside the words.
    if (m.what == sd::What::OutletOn || m.what == sd::What::OutletOff)
        return w.What(m.what).arg(m.parts.empty() || m.parts[0].values.empty() ? 0 : m.parts[0].values[0]);
    return Sentence(w, m);
}

QString FrameMeaning(const QString& protocol, const QByteArray& bytes, bool request, const Catalogue& words)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const auto size = std::size_t(bytes.size());
    return protocol == QLatin1String("korvel") ? KorvelMeaning(data, size, request, words)
                                               : PowerMeaning(data, size, request, words);
}

namespace {

using CodecText = std::string (*)(std::uint8_t);

// A korvel unit's or outlet's code, and a power slot's alarm code.
struct StateTable {
    unsigned count;
    CodecText text;
    const char* unknown;
};

const StateTable kUnitStates{korvel::BusCodec::kUnitStates, korvel::BusCodec::UnitStateText,
                             QT_TRANSLATE_NOOP("words::States", "未知状态(%1)")};
const StateTable kOutletStates{korvel::BusCodec::kOutletStates, korvel::BusCodec::OutletStateText,
                               QT_TRANSLATE_NOOP("words::States", "未知状态(%1)")};
const StateTable kAlarmStates{power::SeqCodec::kAlarmStates, power::SeqCodec::AlarmStateText,
                              QT_TRANSLATE_NOOP("words::States", "未知(%1)")};

QString State(const StateTable& table, unsigned code, const Catalogue& words)
{
    return code < table.count ? StateWord(words, table.text(static_cast<std::uint8_t>(code)))
                              : words("words::States", table.unknown).arg(code);
}

StateNames Names(const StateTable& table, const Catalogue& words)
{
    StateNames names{{}, words("words::States", table.unknown)};
    for (unsigned code = 0; code < table.count; ++code)
        names.known << State(table, code, words);
    return names;
}

}  // namespace

QString UnitState(unsigned code, const Catalogue& words) { return State(kUnitStates, code, words); }
QString OutletState(unsigned code, const Catalogue& words) { return State(kOutletStates, code, words); }
QString AlarmState(unsigned code, const Catalogue& words) { return State(kAlarmStates, code, words); }

StateNames UnitStateNames(const Catalogue& words) { return Names(kUnitStates, words); }
StateNames OutletStateNames(const Catalogue& words) { return Names(kOutletStates, words); }
StateNames AlarmStateNames(const Catalogue& words) { return Names(kAlarmStates, words); }

QString DirectionWord(Direction direction, const Catalogue& words)
{
    switch (direction) {
    case Direction::Sent: return words("words::Direction", "发送");
    case Direction::NotSent: return words("words::Direction", "未发送");
    case Direction::Received: return words("words::Direction", "接收");
    case Direction::Ignored: return words("words::Direction", "忽略");
    case Direction::Port: return words("words::Direction", "端口");
    }
    return {};
}

QString LinkWord(Link link, const Catalogue& words)
{
    switch (link) {
    case Link::Open: return words("words::Link", "已连接");
    case Link::Opening: return words("words::Link", "正在连接…");
    case Link::Lost: return words("words::Link", "设备已断开！");
    case Link::Closed: return words("words::Link", "已关闭");
    case Link::Back: return words("words::Link", "重新连接成功！");
    }
    return {};
}

}  // namespace words
