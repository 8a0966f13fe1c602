/*
 * Words one chunk of the sequencer's traffic as a single line of text. The decoded kind selects a
 * phrase, each decoded part becomes its values plus a unit, and the two are joined. Nothing is
 * cached: translation happens on every call, so the same bytes come out in whichever language is
 * installed at that moment.
 */
#include "TrafficWords.h"

#include <QCoreApplication>
#include <QStringList>

#include "SeqCodec.h"
#include "SeqDescribe.h"

namespace power {

namespace {

namespace sd = SeqDescribe;

// Text without a catalogue entry comes back unchanged, that is, in Chinese.
QString T(const char* text) { return QCoreApplication::translate("power::TrafficWords", text); }

// The alarm state names, as the window's read-outs word them.
QString AlarmState(unsigned code)
{
    // The range check precedes the narrowing cast; otherwise 256 would wrap to 0 and borrow that
    // state's name. A code of 5 gives "未知(5)".
    return code < 2 ? QCoreApplication::translate("power::TForm1",
                                                  SeqCodec::AlarmStateText(static_cast<std::uint8_t>(code)).c_str())
                    : QCoreApplication::translate("power::TForm1", "未知(%1)").arg(code);
}

QString WhatWords(sd::What what)
{
    // The outlet phrases return with %1 still open, for the caller to fill. Having no default lets
    // the compiler warn about an enumerator without a case.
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
    case sd::What::NoReply: return T("不是回复：无法解码，已忽略");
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

QString PartWords(const sd::Part& p)
{
    QStringList s;
    for (unsigned v : p.values)
        s << (p.field == sd::Field::AlarmStates ? AlarmState(v) : QString::number(v));
    // Values share one unit: 1 and 2 in seconds read "1 2 秒", while a part without a measure stays
    // "1 2".
    const QString values = s.join(QLatin1Char(' '));
    switch (p.measure) {
    case sd::Measure::None: break;
    case sd::Measure::Seconds: return T("%1 秒").arg(values);
    case sd::Measure::Milliamperes: return T("%1 mA").arg(values);
    }
    return values;
}

}  // namespace

QString TrafficWords(const std::uint8_t* bytes, std::size_t length, bool request)
{
    // The direction must be right, as requests and replies are decoded separately.
    const sd::Meaning m = sd::Read(bytes, length, request ? sd::Direction::Request : sd::Direction::Reply);
    // "电源 3 开": the switched outlet stands inside the words.
    if (m.what == sd::What::OutletOn || m.what == sd::What::OutletOff)
        return WhatWords(m.what).arg(m.parts.empty() || m.parts[0].values.empty() ? 0 : m.parts[0].values[0]);
    QStringList parts;
    for (const sd::Part& p : m.parts)
        parts << PartWords(p);
    // Without parts the phrase stands alone, with no trailing colon.
    if (parts.isEmpty())
        return WhatWords(m.what);
    // The two-argument arg() fills both places in one pass, so a percent sign inside the phrase is
    // not taken for a placeholder.
    return T("%1：%2").arg(WhatWords(m.what), parts.join(T("，")));
}

}  // namespace power
