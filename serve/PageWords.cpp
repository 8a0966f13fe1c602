/*
 * Builds the JSON object of words that the served page shows, in Chinese or English. A constant
 * table pairs each page key with its Chinese source text. A caller picks a catalogue by language
 * code and hands it to List, which translates the whole table through it and adds the words for
 * states, directions and links. The two translators belong to the PageWords object and the English
 * catalogue points at them, so the object has to outlive any use of a catalogue taken from it.
 */
#include "PageWords.h"

#include <QJsonArray>

namespace serve {

namespace {

// The page's own words: its key, then the Chinese source text ("%1" an
// argument) and, where one text means two things, which one.
struct Source {
    // Both the text shown in Chinese and the lookup key for the English translation, so changing
    // it here without changing the translation file loses the English word.
    const char* text;
    // Null for a text with a single meaning. Otherwise it is part of the lookup and has to match
    // the translation file exactly.
    const char* comment;
};
struct PageWord {
    const char* key;
    Source source;
};

// QT_TRANSLATE_NOOP yields just the text, so those rows write the inner braces and the nullptr
// themselves; QT_TRANSLATE_NOOP3 expands to a braced text and comment, so its rows have none.
// "jobFinished" and "jobDone" share one Chinese text, and only their comments let English use two
// different words. Keys must stay unique, because a repeated key would overwrite the earlier one
// in List.
const PageWord kPageWords[] = {
    {"title", {QT_TRANSLATE_NOOP("serve::Page", "电源时序器"), nullptr}},
    {"langSwitch", {QT_TRANSLATE_NOOP("serve::Page", "English"), nullptr}},
    {"allOn", {QT_TRANSLATE_NOOP("serve::Page", "全部开"), nullptr}},
    {"allOff", {QT_TRANSLATE_NOOP("serve::Page", "全部关"), nullptr}},
    {"ok", {QT_TRANSLATE_NOOP("serve::Page", "确定"), nullptr}},
    {"cancel", {QT_TRANSLATE_NOOP("serve::Page", "取消"), nullptr}},
    {"close", {QT_TRANSLATE_NOOP("serve::Page", "关闭"), nullptr}},
    {"confirmOn", {QT_TRANSLATE_NOOP("serve::Page", "按以下顺序打开全部机柜？"), nullptr}},
    {"confirmOff", {QT_TRANSLATE_NOOP("serve::Page", "按以下顺序关闭全部机柜？"), nullptr}},
    {"jobRunning", {QT_TRANSLATE_NOOP("serve::Page", "正在进行"), nullptr}},
    {"jobFinished", QT_TRANSLATE_NOOP3("serve::Page", "完成", "the venue job")},
    {"jobWaiting", {QT_TRANSLATE_NOOP("serve::Page", "等待"), nullptr}},
    {"jobDone", QT_TRANSLATE_NOOP3("serve::Page", "完成", "one rack of the venue job")},
    {"jobFailed", {QT_TRANSLATE_NOOP("serve::Page", "失败"), nullptr}},
    {"streamOpen", {QT_TRANSLATE_NOOP("serve::Page", "实时"), nullptr}},
    {"streamConnecting", {QT_TRANSLATE_NOOP("serve::Page", "正在连接…"), nullptr}},
    {"streamLost", {QT_TRANSLATE_NOOP("serve::Page", "实时连接中断"), nullptr}},
    {"lostSince", {QT_TRANSLATE_NOOP("serve::Page", "设备已断开！（%1）"), nullptr}},
    {"korvelOn", {QT_TRANSLATE_NOOP("serve::Page", "设备开"), nullptr}},
    {"korvelOff", {QT_TRANSLATE_NOOP("serve::Page", "设备关"), nullptr}},
    {"powerOn", {QT_TRANSLATE_NOOP("serve::Page", "系统开"), nullptr}},
    {"powerOff", {QT_TRANSLATE_NOOP("serve::Page", "系统关"), nullptr}},
    {"unit", {QT_TRANSLATE_NOOP("serve::Page", "设备 %1"), nullptr}},
    {"firmware", {QT_TRANSLATE_NOOP("serve::Page", "程序版本 %1"), nullptr}},
    {"noReply", {QT_TRANSLATE_NOOP("serve::Page", "无应答"), nullptr}},
    {"outletTip", {QT_TRANSLATE_NOOP("serve::Page", "供电%1%2"), nullptr}},
    {"powerOutlet", {QT_TRANSLATE_NOOP("serve::Page", "电源%1"), nullptr}},
    {"on", {QT_TRANSLATE_NOOP("serve::Page", "开"), nullptr}},
    {"off", {QT_TRANSLATE_NOOP("serve::Page", "关"), nullptr}},
    {"powerOutletTip", {QT_TRANSLATE_NOOP("serve::Page", "电源%1 %2"), nullptr}},
    {"outlets", {QT_TRANSLATE_NOOP("serve::Page", "电源控制"), nullptr}},
    {"slot9", {QT_TRANSLATE_NOOP("serve::Page", "电动幕口"), nullptr}},
    {"slot10", {QT_TRANSLATE_NOOP("serve::Page", "总电流"), nullptr}},
    {"currents", {QT_TRANSLATE_NOOP("serve::Page", "实时功率 (mA)"), nullptr}},
    {"threshold", {QT_TRANSLATE_NOOP("serve::Page", "报警参数 %1 mA"), nullptr}},
    {"notRead", {QT_TRANSLATE_NOOP("serve::Page", "未读取"), nullptr}},
    {"ageNow", {QT_TRANSLATE_NOOP("serve::Page", "刚刚读取"), nullptr}},
    {"ago", {QT_TRANSLATE_NOOP("serve::Page", "%1前读取"), nullptr}},
    {"seconds", {QT_TRANSLATE_NOOP("serve::Page", "%1 秒"), nullptr}},
    {"minutes", {QT_TRANSLATE_NOOP("serve::Page", "%1 分钟"), nullptr}},
    {"hours", {QT_TRANSLATE_NOOP("serve::Page", "%1 小时"), nullptr}},
    {"traffic", {QT_TRANSLATE_NOOP("serve::Page", "通信记录"), nullptr}},
    {"time", {QT_TRANSLATE_NOOP("serve::Page", "时间"), nullptr}},
    {"direction", {QT_TRANSLATE_NOOP("serve::Page", "方向"), nullptr}},
    {"data", {QT_TRANSLATE_NOOP("serve::Page", "数据"), nullptr}},
    {"meaning", {QT_TRANSLATE_NOOP("serve::Page", "含义"), nullptr}},
    {"noToken", {QT_TRANSLATE_NOOP("serve::Page", "请登录：打开 seqctl serve 打印的地址，或在下面粘贴令牌。"), nullptr}},
    {"tokenLabel", {QT_TRANSLATE_NOOP("serve::Page", "令牌"), nullptr}},
    {"signIn", {QT_TRANSLATE_NOOP("serve::Page", "登录"), nullptr}},
    {"signOut", {QT_TRANSLATE_NOOP("serve::Page", "退出"), nullptr}},
    {"signInFailed", {QT_TRANSLATE_NOOP("serve::Page", "令牌不对"), nullptr}},
    {"failed", {QT_TRANSLATE_NOOP("serve::Page", "失败：%1"), nullptr}},
    {"cannotReach", {QT_TRANSLATE_NOOP("serve::Page", "无法连接服务器"), nullptr}},
};

// Keeps the list of known names apart from the one word for an unknown state, so a reader can
// index the first and fall back to the second.
QJsonObject States(const words::StateNames& names)
{
    return QJsonObject{{"known", QJsonArray::fromStringList(names.known)}, {"unknown", names.unknown}};
}

}  // namespace

// english_ receives the addresses of two translators that are still empty at that point; the loads
// in the body fill them afterwards.
PageWords::PageWords()
    : chinese_(words::Catalogue::SourceTexts()), english_({&englishWords_, &englishPage_})
{
    // Compiled in: a catalogue that does not load is a broken build, and the
    // English page then shows the source texts.
    (void)englishWords_.load(QStringLiteral(":/i18n/words_en.qm"));
    (void)englishPage_.load(QStringLiteral(":/i18n/serve_en.qm"));
}

// The match is exact and case-sensitive: "en" gives a catalogue, while "EN" or "en-US" gives null.
// The pointer refers to a member, so the caller must not delete it or keep it longer than this
// object.
const words::Catalogue* PageWords::Catalogue(const QString& lang) const
{
    if (lang == QLatin1String("zh")) {
        return &chinese_;
    }
    if (lang == QLatin1String("en")) {
        return &english_;
    }
    return nullptr;
}

QJsonObject PageWords::List(const words::Catalogue& words)
{
    QJsonObject page;
    for (const PageWord& w : kPageWords) {
        // Placeholders are not filled here: "unit" goes out with its "%1" still in place, for
        // whoever shows the word to fill in.
        page.insert(QLatin1String(w.key), words.translate("serve::Page", w.source.text, w.source.comment));
    }
    using words::Direction;
    using words::Link;
    // The keys under "directions" and the first four under "links" are the same strings that Rack
    // puts in its events and JSON, so a word can be looked up directly by the value received.
    // Renaming one side alone breaks that lookup. "back" is an extra word that Rack does not send
    // as a link state.
    return QJsonObject{
        {"page", page},
        {"unit_states", States(words::UnitStateNames(words))},
        {"outlet_states", States(words::OutletStateNames(words))},
        {"alarm_states", States(words::AlarmStateNames(words))},
        {"directions", QJsonObject{{"sent", words::DirectionWord(Direction::Sent, words)},
                                   {"not sent", words::DirectionWord(Direction::NotSent, words)},
                                   {"received", words::DirectionWord(Direction::Received, words)},
                                   {"ignored", words::DirectionWord(Direction::Ignored, words)}}},
        {"links", QJsonObject{{"open", words::LinkWord(Link::Open, words)},
                              {"opening", words::LinkWord(Link::Opening, words)},
                              {"lost", words::LinkWord(Link::Lost, words)},
                              {"closed", words::LinkWord(Link::Closed, words)},
                              {"back", words::LinkWord(Link::Back, words)}}},
    };
}

}  // namespace serve
