/*
 * Words one bus frame or reply as a single line for display. TrafficWords has BusDescribe split
 * the bytes into a kind and a list of parts, words the kind with WhatWords and each part with
 * PartWords, and joins them. Every text is looked up at the moment of the call, so a line comes
 * out in the language current then. Nothing is kept between calls.
 */
#include "TrafficWords.h"

#include <QCoreApplication>
#include <QStringList>

#include "BusCodec.h"
#include "BusDescribe.h"

namespace korvel {

namespace {

namespace bd = BusDescribe;

QString T(const char* text) { return QCoreApplication::translate("korvel::TrafficWords", text); }

// The unit's state names, as the window's read-outs word them.
QString StateWord(const std::string& codecText) { return QCoreApplication::translate("korvel::TForm1", codecText.c_str()); }

QString UnitState(unsigned code)
{
    // The range test runs on the full unsigned value before the narrowing cast; otherwise 256
    // would become 0 and show as a known state. Code 4 takes the other branch and shows its
    // number.
    return code < 4 ? StateWord(BusCodec::UnitStateText(static_cast<std::uint8_t>(code)))
                    : QCoreApplication::translate("korvel::TForm1", "未知状态(%1)").arg(code);
}

QString OutletState(unsigned code)
{
    return code < 2 ? StateWord(BusCodec::OutletStateText(static_cast<std::uint8_t>(code)))
                    : QCoreApplication::translate("korvel::TForm1", "未知状态(%1)").arg(code);
}

QString WhatWords(bd::What what)
{
    // There is no default branch, so a compiler that warns about unhandled enumerators can point
    // out a kind added later. A value outside the enumerators falls through to the empty string
    // below.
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
    case bd::What::NoReply: return T("不是回复：无法解码，已忽略");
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

// Without a word function the values appear as decimal numbers: 1 and 2 joined with a dot give
// "1.2". An empty list gives an empty string.
QString Joined(const std::vector<unsigned>& values, QChar between, QString (*word)(unsigned) = nullptr)
{
    QStringList s;
    for (unsigned v : values)
        s << (word ? word(v) : QString::number(v));
    return s.join(between);
}

QString PartWords(const bd::Part& p)
{
    // front() on an empty vector is undefined, so a part without values counts as 0.
    const unsigned first = p.values.empty() ? 0 : p.values.front();
    QString values;
    switch (p.field) {
    // Fields that break out of the switch go on to the unit and note added below; those that
    // return are complete phrases and skip both.
    case bd::Field::NewAddress: values = QString::number(first); break;
    case bd::Field::Unit: return T("设备 %1").arg(first);
    case bd::Field::Outlet: return T("供电口 %1").arg(first);
    case bd::Field::OutletToOpen: return T("断开供电口 %1").arg(first);
    case bd::Field::OutletToClose: return T("闭合供电口 %1").arg(first);
    case bd::Field::Firmware: return T("固件 %1").arg(Joined(p.values, QLatin1Char('.')));
    case bd::Field::UnitState: return T("状态 %1").arg(UnitState(first));
    case bd::Field::OutletStates: return T("各供电口 %1").arg(Joined(p.values, QLatin1Char(' '), OutletState));
    case bd::Field::OnTiming:
    case bd::Field::OffTiming: values = Joined(p.values, QLatin1Char(' ')); break;
    }
    // The suffix wraps the whole list, not each value: 0 and 3 become "0 3 秒", and for power-on
    // timing the note about 0 then follows.
    if (p.measure == bd::Measure::Seconds)
        values = T("%1 秒").arg(values);
    // Power-on timing 0 leaves the outlet unpowered in the sequence.
    if (p.field == bd::Field::OnTiming)
        values = T("%1（0 = 不供电）").arg(values);
    return values;
}

}  // namespace

QString TrafficWords(const std::uint8_t* bytes, std::size_t length, bool request)
{
    const bd::Meaning m = bd::Read(bytes, length, request ? bd::Direction::Request : bd::Direction::Reply);
    QStringList parts;
    for (const bd::Part& p : m.parts)
        parts << PartWords(p);
    if (parts.isEmpty())
        return WhatWords(m.what);
    // Both texts go into one arg call, which fills the markers in a single pass, so a percent sign
    // in an inserted text is not taken for a marker. A unit part 3 and an outlet part 2 after a
    // close request read "闭合供电口：设备 3，供电口 2".
    return T("%1：%2").arg(WhatWords(m.what), parts.join(T("，")));
}

}  // namespace korvel
