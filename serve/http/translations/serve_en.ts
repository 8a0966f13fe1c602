<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>serve::Page</name>
    <message>
        <source>电源时序器</source>
        <translation>Power sequencers</translation>
    </message>
    <message>
        <source>English</source>
        <translation>中文</translation>
    </message>
    <message>
        <source>全部开</source>
        <translation>All on</translation>
    </message>
    <message>
        <source>全部关</source>
        <translation>All off</translation>
    </message>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>按以下顺序打开全部机柜？</source>
        <translation>Switch every rack on, in this order?</translation>
    </message>
    <message>
        <source>按以下顺序关闭全部机柜？</source>
        <translation>Switch every rack off, in this order?</translation>
    </message>
    <message>
        <source>正在进行</source>
        <translation>running</translation>
    </message>
    <message>
        <source>完成</source>
        <comment>the venue job</comment>
        <translation>finished</translation>
    </message>
    <message>
        <source>等待</source>
        <translation>waiting</translation>
    </message>
    <message>
        <source>完成</source>
        <comment>one rack of the venue job</comment>
        <translation>done</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>实时</source>
        <translation>Live</translation>
    </message>
    <message>
        <source>正在连接…</source>
        <translation>Connecting…</translation>
    </message>
    <message>
        <source>实时连接中断</source>
        <translation>Live updates interrupted</translation>
    </message>
    <message>
        <source>设备已断开！（%1）</source>
        <translation>Device disconnected! (%1)</translation>
    </message>
    <message>
        <source>设备开</source>
        <translation>Device on</translation>
    </message>
    <message>
        <source>设备关</source>
        <translation>Device off</translation>
    </message>
    <message>
        <source>系统开</source>
        <translation>System on</translation>
    </message>
    <message>
        <source>系统关</source>
        <translation>System off</translation>
    </message>
    <message>
        <source>设备 %1</source>
        <translation>Unit %1</translation>
    </message>
    <message>
        <source>程序版本 %1</source>
        <translation>Firmware %1</translation>
    </message>
    <message>
        <source>无应答</source>
        <translation>No reply</translation>
    </message>
    <message>
        <source>电源%1</source>
        <translation>Outlet %1</translation>
    </message>
    <message>
        <source>开</source>
        <translation>On</translation>
    </message>
    <message>
        <source>关</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>电源控制</source>
        <translation>Outlets</translation>
    </message>
    <message>
        <source>电动幕口</source>
        <translation>Screen</translation>
    </message>
    <message>
        <source>总电流</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>实时功率 (mA)</source>
        <translation>Live currents (mA)</translation>
    </message>
    <message>
        <source>报警参数 %1 mA</source>
        <translation>Alarm threshold %1 mA</translation>
    </message>
    <message>
        <source>未读取</source>
        <translation>not read yet</translation>
    </message>
    <message>
        <source>刚刚读取</source>
        <translation>read just now</translation>
    </message>
    <message>
        <source>%1前读取</source>
        <translation>read %1 ago</translation>
    </message>
    <message>
        <source>%1 秒</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1 分钟</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>%1 小时</source>
        <translation>%1 h</translation>
    </message>
    <message>
        <source>通信记录</source>
        <translation>Traffic log</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>方向</source>
        <translation>Direction</translation>
    </message>
    <message>
        <source>数据</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>含义</source>
        <translation>Meaning</translation>
    </message>
    <message>
        <source>请登录：打开 seqctl serve 打印的地址，或在下面粘贴令牌。</source>
        <translation>Sign in: open the address seqctl serve printed, or paste the token below.</translation>
    </message>
    <message>
        <source>令牌</source>
        <translation>Token</translation>
    </message>
    <message>
        <source>登录</source>
        <translation>Sign in</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Sign out</translation>
    </message>
    <message>
        <source>令牌不对</source>
        <translation>Wrong token</translation>
    </message>
    <message>
        <source>失败：%1</source>
        <translation>Failed: %1</translation>
    </message>
    <message>
        <source>无法连接服务器</source>
        <translation>Cannot reach the server</translation>
    </message>
    <message>
        <source>视图</source>
        <translation>Views</translation>
    </message>
    <message>
        <source>机柜</source>
        <comment>the view of every rack</comment>
        <translation>Racks</translation>
    </message>
    <message>
        <source>记录</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>供电%1</source>
        <translation>Outlet %1</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message>
        <source>关闭机柜“%1”的设备？</source>
        <translation>Switch off the units of rack “%1”?</translation>
    </message>
    <message>
        <source>关闭机柜“%1”的系统？以下电源将断电：</source>
        <translation>Switch off the system of rack “%1”? These outlets lose power:</translation>
    </message>
    <message>
        <source>关闭 %1？</source>
        <translation>Switch off %1?</translation>
    </message>
    <message>
        <source>%1 的通信记录</source>
        <translation>Traffic log of %1</translation>
    </message>
    <message>
        <source>电流曲线</source>
        <translation>Current history</translation>
    </message>
    <message>
        <source>时间范围</source>
        <translation>Time range</translation>
    </message>
    <message>
        <source>1 小时</source>
        <translation>1 hour</translation>
    </message>
    <message>
        <source>1 天</source>
        <translation>1 day</translation>
    </message>
    <message>
        <source>1 周</source>
        <translation>1 week</translation>
    </message>
    <message>
        <source>%1：%2 至 %3，最高 %4 mA，报警参数 %5</source>
        <translation>%1: %2 to %3, highest %4 mA, threshold %5</translation>
    </message>
    <message>
        <source>没有读数</source>
        <translation>No readings</translation>
    </message>
    <message>
        <source>无</source>
        <translation>none</translation>
    </message>
    <message>
        <source>事件记录</source>
        <translation>Event log</translation>
    </message>
    <message>
        <source>机柜</source>
        <comment>the log's filter</comment>
        <translation>Rack</translation>
    </message>
    <message>
        <source>类别</source>
        <translation>Kind</translation>
    </message>
    <message>
        <source>全部</source>
        <translation>All</translation>
    </message>
    <message>
        <source>更多</source>
        <translation>More</translation>
    </message>
    <message>
        <source>下载 CSV</source>
        <translation>Download CSV</translation>
    </message>
    <message>
        <source>没有记录</source>
        <translation>No entries</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>服务器</source>
        <translation>server</translation>
    </message>
    <message>
        <source>记录无法保存：%1</source>
        <translation>The log cannot be stored: %1</translation>
    </message>
    <message>
        <source>下次计划：%1 %2（%3）</source>
        <translation>Next scheduled: %2 at %1 (%3)</translation>
    </message>
    <message>
        <source>没有计划</source>
        <translation>Nothing scheduled</translation>
    </message>
    <message>
        <source>计划已暂停</source>
        <translation>Schedule on hold</translation>
    </message>
    <message>
        <source>计划已由 %1 暂停</source>
        <translation>Schedule held by %1</translation>
    </message>
    <message>
        <source>暂停计划</source>
        <translation>Hold schedule</translation>
    </message>
    <message>
        <source>恢复计划</source>
        <translation>Release schedule</translation>
    </message>
    <message>
        <source>开关</source>
        <comment>a kind of log entry</comment>
        <translation>switch</translation>
    </message>
    <message>
        <source>设置</source>
        <comment>a kind of log entry</comment>
        <translation>settings</translation>
    </message>
    <message>
        <source>全场</source>
        <comment>a kind of log entry</comment>
        <translation>venue</translation>
    </message>
    <message>
        <source>报警</source>
        <comment>a kind of log entry</comment>
        <translation>alarm</translation>
    </message>
    <message>
        <source>连接</source>
        <comment>a kind of log entry</comment>
        <translation>link</translation>
    </message>
    <message>
        <source>服务器</source>
        <comment>a kind of log entry</comment>
        <translation>server</translation>
    </message>
    <message>
        <source>计划</source>
        <comment>a kind of log entry</comment>
        <translation>schedule</translation>
    </message>
    <message>
        <source>通知</source>
        <comment>a kind of log entry</comment>
        <translation>notify</translation>
    </message>
    <message>
        <source>记录</source>
        <comment>a kind of log entry</comment>
        <translation>log</translation>
    </message>
    <message>
        <source>开</source>
        <comment>what a log entry tells of</comment>
        <translation>on</translation>
    </message>
    <message>
        <source>关</source>
        <comment>what a log entry tells of</comment>
        <translation>off</translation>
    </message>
    <message>
        <source>断电重启</source>
        <comment>what a log entry tells of</comment>
        <translation>cycled</translation>
    </message>
    <message>
        <source>写入</source>
        <comment>what a log entry tells of</comment>
        <translation>written</translation>
    </message>
    <message>
        <source>报警触发</source>
        <comment>what a log entry tells of</comment>
        <translation>raised</translation>
    </message>
    <message>
        <source>恢复正常</source>
        <comment>what a log entry tells of</comment>
        <translation>cleared</translation>
    </message>
    <message>
        <source>断开</source>
        <comment>what a log entry tells of</comment>
        <translation>lost</translation>
    </message>
    <message>
        <source>重新连接</source>
        <comment>what a log entry tells of</comment>
        <translation>back</translation>
    </message>
    <message>
        <source>启动</source>
        <comment>what a log entry tells of</comment>
        <translation>started</translation>
    </message>
    <message>
        <source>停止</source>
        <comment>what a log entry tells of</comment>
        <translation>stopped</translation>
    </message>
    <message>
        <source>跳过</source>
        <comment>what a log entry tells of</comment>
        <translation>skipped</translation>
    </message>
    <message>
        <source>暂停</source>
        <comment>what a log entry tells of</comment>
        <translation>held</translation>
    </message>
    <message>
        <source>恢复</source>
        <comment>what a log entry tells of</comment>
        <translation>released</translation>
    </message>
    <message>
        <source>失败</source>
        <comment>what a log entry tells of</comment>
        <translation>failed</translation>
    </message>
    <message>
        <source>已确认</source>
        <comment>how a logged request ended</comment>
        <translation>acknowledged</translation>
    </message>
    <message>
        <source>已发送</source>
        <comment>how a logged request ended</comment>
        <translation>sent</translation>
    </message>
    <message>
        <source>无应答</source>
        <comment>how a logged request ended</comment>
        <translation>no reply</translation>
    </message>
    <message>
        <source>状态不符</source>
        <comment>how a logged request ended</comment>
        <translation>mismatch</translation>
    </message>
    <message>
        <source>线路断开</source>
        <comment>how a logged request ended</comment>
        <translation>line lost</translation>
    </message>
    <message>
        <source>繁忙</source>
        <comment>how a logged request ended</comment>
        <translation>busy</translation>
    </message>
    <message>
        <source>已取消</source>
        <comment>how a logged request ended</comment>
        <translation>cancelled</translation>
    </message>
    <message>
        <source>被拒绝</source>
        <comment>how a logged request ended</comment>
        <translation>refused</translation>
    </message>
    <message>
        <source>监控</source>
        <comment>an account's role</comment>
        <translation>metrics</translation>
    </message>
    <message>
        <source>查看</source>
        <comment>an account's role</comment>
        <translation>viewer</translation>
    </message>
    <message>
        <source>操作员</source>
        <comment>an account's role</comment>
        <translation>operator</translation>
    </message>
    <message>
        <source>管理员</source>
        <comment>an account's role</comment>
        <translation>admin</translation>
    </message>
</context>
</TS>
