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
        <source>供电%1%2</source>
        <translation>Outlet %1 %2</translation>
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
        <source>电源%1 %2</source>
        <translation>Outlet %1 %2</translation>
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
</context>
</TS>
