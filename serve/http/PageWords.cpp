/*
 * Builds the word list of the venue page as one JSON object, in the language of the catalogue it
 * is given. The tables hold codes and Chinese source texts, marked for Qt's translation tools but
 * not yet translated; Worded looks a table up row by row when a list is asked for. PageWords owns
 * a Chinese and an English catalogue side by side, so two requests in different languages need no
 * switch of an application-wide translator. The caller picks a catalogue by language code with
 * Catalogue and hands it to List, which keeps no state between calls.
 */
#include "PageWords.h"

#include <QJsonArray>

namespace serve {

namespace {

// The page's own words: its key, then the Chinese source text ("%1" an
// argument) and, where one text means two things, which one.
struct Source {
    // The lookup goes by this exact text as well as being the Chinese wording. Changing one
    // character here parts the row from its entry in the English .qm file until that file is
    // brought up to date too.
    const char* text;
    // nullptr where the text needs no telling apart. "完成" stands under both jobFinished and
    // jobDone, and the two comments make them separate entries, so that English may use two
    // different words.
    const char* comment;
};
struct PageWord {
    // Read as Latin-1 by Worded, so keep it plain ASCII.
    const char* key;
    // A struct of its own because QT_TRANSLATE_NOOP3 expands to a braced pair of text and comment,
    // which fills it directly; QT_TRANSLATE_NOOP yields the text alone, so those rows write the
    // braces and the nullptr themselves.
    Source source;
};

// Placeholders go out unfilled: Worded passes no arguments, so "chartLabel" reaches the client
// with its %1 to %4 still in it. A translation must therefore keep the same placeholders, though
// it may reorder them. Keys must be unique within the table, since a second row with the same key
// would replace the first in the JSON object.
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
    {"powerOutlet", {QT_TRANSLATE_NOOP("serve::Page", "电源%1"), nullptr}},
    {"on", {QT_TRANSLATE_NOOP("serve::Page", "开"), nullptr}},
    {"off", {QT_TRANSLATE_NOOP("serve::Page", "关"), nullptr}},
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
    {"views", {QT_TRANSLATE_NOOP("serve::Page", "视图"), nullptr}},
    {"viewRacks", QT_TRANSLATE_NOOP3("serve::Page", "机柜", "the view of every rack")},
    {"viewLog", {QT_TRANSLATE_NOOP("serve::Page", "记录"), nullptr}},
    {"korvelOutlet", {QT_TRANSLATE_NOOP("serve::Page", "供电%1"), nullptr}},
    {"nameAction", {QT_TRANSLATE_NOOP("serve::Page", "%1：%2"), nullptr}},
    {"listJoin", {QT_TRANSLATE_NOOP("serve::Page", "、"), nullptr}},
    {"confirmRackOff", {QT_TRANSLATE_NOOP("serve::Page", "关闭机柜“%1”的设备？"), nullptr}},
    {"confirmSystemOff", {QT_TRANSLATE_NOOP("serve::Page", "关闭机柜“%1”的系统？以下电源将断电："), nullptr}},
    {"confirmOutletOff", {QT_TRANSLATE_NOOP("serve::Page", "关闭 %1？"), nullptr}},
    {"trafficLabel", {QT_TRANSLATE_NOOP("serve::Page", "%1 的通信记录"), nullptr}},
    {"chart", {QT_TRANSLATE_NOOP("serve::Page", "电流曲线"), nullptr}},
    {"chartRange", {QT_TRANSLATE_NOOP("serve::Page", "时间范围"), nullptr}},
    {"lastHour", {QT_TRANSLATE_NOOP("serve::Page", "1 小时"), nullptr}},
    {"lastDay", {QT_TRANSLATE_NOOP("serve::Page", "1 天"), nullptr}},
    {"lastWeek", {QT_TRANSLATE_NOOP("serve::Page", "1 周"), nullptr}},
    {"chartLabel", {QT_TRANSLATE_NOOP("serve::Page", "%1：%2 至 %3，最高 %4 mA，报警参数 %5"), nullptr}},
    {"chartNoData", {QT_TRANSLATE_NOOP("serve::Page", "没有读数"), nullptr}},
    {"noThreshold", {QT_TRANSLATE_NOOP("serve::Page", "无"), nullptr}},
    {"logTitle", {QT_TRANSLATE_NOOP("serve::Page", "事件记录"), nullptr}},
    {"logRack", QT_TRANSLATE_NOOP3("serve::Page", "机柜", "the log's filter")},
    {"logKind", {QT_TRANSLATE_NOOP("serve::Page", "类别"), nullptr}},
    {"logAll", {QT_TRANSLATE_NOOP("serve::Page", "全部"), nullptr}},
    {"logMore", {QT_TRANSLATE_NOOP("serve::Page", "更多"), nullptr}},
    {"logCsv", {QT_TRANSLATE_NOOP("serve::Page", "下载 CSV"), nullptr}},
    {"logEmpty", {QT_TRANSLATE_NOOP("serve::Page", "没有记录"), nullptr}},
    {"withNote", {QT_TRANSLATE_NOOP("serve::Page", "%1（%2）"), nullptr}},
    {"whoServer", {QT_TRANSLATE_NOOP("serve::Page", "服务器"), nullptr}},
    {"logUnhealthy", {QT_TRANSLATE_NOOP("serve::Page", "记录无法保存：%1"), nullptr}},
    {"scheduleNext", {QT_TRANSLATE_NOOP("serve::Page", "下次计划：%1 %2（%3）"), nullptr}},
    {"scheduleNone", {QT_TRANSLATE_NOOP("serve::Page", "没有计划"), nullptr}},
    {"scheduleHeld", {QT_TRANSLATE_NOOP("serve::Page", "计划已暂停"), nullptr}},
    {"scheduleHeldBy", {QT_TRANSLATE_NOOP("serve::Page", "计划已由 %1 暂停"), nullptr}},
    {"scheduleHold", {QT_TRANSLATE_NOOP("serve::Page", "暂停计划"), nullptr}},
    {"scheduleRelease", {QT_TRANSLATE_NOOP("serve::Page", "恢复计划"), nullptr}},
};

// The event log's codes (store/EventLog.h) and the accounts' roles, by code.
const PageWord kLogKinds[] = {
    {"switch", QT_TRANSLATE_NOOP3("serve::Page", "开关", "a kind of log entry")},
    {"config", QT_TRANSLATE_NOOP3("serve::Page", "设置", "a kind of log entry")},
    {"job", QT_TRANSLATE_NOOP3("serve::Page", "全场", "a kind of log entry")},
    {"alarm", QT_TRANSLATE_NOOP3("serve::Page", "报警", "a kind of log entry")},
    {"link", QT_TRANSLATE_NOOP3("serve::Page", "连接", "a kind of log entry")},
    {"server", QT_TRANSLATE_NOOP3("serve::Page", "服务器", "a kind of log entry")},
    {"schedule", QT_TRANSLATE_NOOP3("serve::Page", "计划", "a kind of log entry")},
    {"notify", QT_TRANSLATE_NOOP3("serve::Page", "通知", "a kind of log entry")},
    {"log", QT_TRANSLATE_NOOP3("serve::Page", "记录", "a kind of log entry")},
};

// A key may recur in another table, because List gives each table an object of its own: "failed"
// is "失败：%1" among the page's words and plain "失败" here. The comment in these rows also keeps "开"
// and "关" apart from the page's own "on" and "off" for the translator.
const PageWord kLogActions[] = {
    {"on", QT_TRANSLATE_NOOP3("serve::Page", "开", "what a log entry tells of")},
    {"off", QT_TRANSLATE_NOOP3("serve::Page", "关", "what a log entry tells of")},
    {"cycle", QT_TRANSLATE_NOOP3("serve::Page", "断电重启", "what a log entry tells of")},
    {"written", QT_TRANSLATE_NOOP3("serve::Page", "写入", "what a log entry tells of")},
    {"raised", QT_TRANSLATE_NOOP3("serve::Page", "报警触发", "what a log entry tells of")},
    {"cleared", QT_TRANSLATE_NOOP3("serve::Page", "恢复正常", "what a log entry tells of")},
    {"lost", QT_TRANSLATE_NOOP3("serve::Page", "断开", "what a log entry tells of")},
    {"back", QT_TRANSLATE_NOOP3("serve::Page", "重新连接", "what a log entry tells of")},
    {"started", QT_TRANSLATE_NOOP3("serve::Page", "启动", "what a log entry tells of")},
    {"stopped", QT_TRANSLATE_NOOP3("serve::Page", "停止", "what a log entry tells of")},
    {"skipped", QT_TRANSLATE_NOOP3("serve::Page", "跳过", "what a log entry tells of")},
    {"held", QT_TRANSLATE_NOOP3("serve::Page", "暂停", "what a log entry tells of")},
    {"released", QT_TRANSLATE_NOOP3("serve::Page", "恢复", "what a log entry tells of")},
    {"failed", QT_TRANSLATE_NOOP3("serve::Page", "失败", "what a log entry tells of")},
};

// Keys are codes, spelled with underscores, and differ from the page's own keys even where the
// Chinese is the same: "no_reply" here and "noReply" above both read "无应答", but are separate
// entries for translation.
const PageWord kLogOutcomes[] = {
    {"acknowledged", QT_TRANSLATE_NOOP3("serve::Page", "已确认", "how a logged request ended")},
    {"sent", QT_TRANSLATE_NOOP3("serve::Page", "已发送", "how a logged request ended")},
    {"no_reply", QT_TRANSLATE_NOOP3("serve::Page", "无应答", "how a logged request ended")},
    {"mismatch", QT_TRANSLATE_NOOP3("serve::Page", "状态不符", "how a logged request ended")},
    {"line_lost", QT_TRANSLATE_NOOP3("serve::Page", "线路断开", "how a logged request ended")},
    {"busy", QT_TRANSLATE_NOOP3("serve::Page", "繁忙", "how a logged request ended")},
    {"cancelled", QT_TRANSLATE_NOOP3("serve::Page", "已取消", "how a logged request ended")},
    {"refused", QT_TRANSLATE_NOOP3("serve::Page", "被拒绝", "how a logged request ended")},
};

// The order of the rows tells the client nothing about rank: they become members of a JSON object,
// which is looked up by key.
const PageWord kRoles[] = {
    {"metrics", QT_TRANSLATE_NOOP3("serve::Page", "监控", "an account's role")},
    {"viewer", QT_TRANSLATE_NOOP3("serve::Page", "查看", "an account's role")},
    {"operator", QT_TRANSLATE_NOOP3("serve::Page", "操作员", "an account's role")},
    {"admin", QT_TRANSLATE_NOOP3("serve::Page", "管理员", "an account's role")},
};

// The known names stay an array, so their order reaches the client as the catalogue gave it. The
// word for an unknown state travels beside the array and so takes up no position in it.
QJsonObject States(const words::StateNames& names)
{
    return QJsonObject{{"known", QJsonArray::fromStringList(names.known)}, {"unknown", names.unknown}};
}

// Taking the table by reference to an array lets the compiler deduce N, so a new row needs no
// count changed anywhere. A plain pointer would not bind here.
template <std::size_t N>
QJsonObject Worded(const PageWord (&table)[N], const words::Catalogue& words)
{
    QJsonObject o;
    for (const PageWord& w : table) {
        // The context is written out again because the macros in the tables only mark the texts
        // and leave no context in the row. It has to stay equal to theirs, or the lookup asks
        // under a name the entries were not filed under.
        o.insert(QLatin1String(w.key), words.translate("serve::Page", w.source.text, w.source.comment));
    }
    return o;
}

}  // namespace

// english_ is handed the addresses of the two translators, which the header declares before it:
// they are built first and destroyed last. Keep that order. The files are loaded afterwards, in
// the body, into the same two objects. As QTranslator cannot be copied, neither can PageWords, so
// these addresses cannot be carried over into a copy.
PageWords::PageWords()
    : chinese_(words::Catalogue::SourceTexts()), english_({&englishWords_, &englishPage_})
{
    // Compiled in: a catalogue that does not load is a broken build, and the
    // English page then shows the source texts.
    (void)englishWords_.load(QStringLiteral(":/i18n/words_en.qm"));
    (void)englishPage_.load(QStringLiteral(":/i18n/serve_en.qm"));
}

// The catalogue belongs to this object, and the pointer is good for as long as the object lives.
// The match is exact and case-sensitive: "en" is found, "EN" and "en-US" are not.
const words::Catalogue* PageWords::Catalogue(const QString& lang) const
{
    if (lang == QLatin1String("zh")) {
        return &chinese_;
    }
    if (lang == QLatin1String("en")) {
        return &english_;
    }
    // The choice of what to do then is the caller's: Server::wordsAsked, for one, turns it into a
    // 400.
    return nullptr;
}

// Static, since the result depends on the catalogue alone; a caller that has one needs no
// PageWords object. The whole object is built anew at each call.
QJsonObject PageWords::List(const words::Catalogue& words)
{
    using words::Direction;
    using words::Link;
    // These names are what clients look words up by, so renaming one breaks them. With the Chinese
    // catalogue, "log_outcomes" then "sent" gives "已发送". Server::wordsRoute adds a "lang" member
    // at this level afterwards, so no group may take that name.
    return QJsonObject{
        {"page", Worded(kPageWords, words)},
        {"log_kinds", Worded(kLogKinds, words)},
        {"log_actions", Worded(kLogActions, words)},
        {"log_outcomes", Worded(kLogOutcomes, words)},
        {"roles", Worded(kRoles, words)},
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
