<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>words::Direction</name>
    <message>
        <source>发送</source>
        <translation>sent</translation>
    </message>
    <message>
        <source>未发送</source>
        <translation>not sent</translation>
    </message>
    <message>
        <source>接收</source>
        <translation>received</translation>
    </message>
    <message>
        <source>忽略</source>
        <translation>ignored</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>port</translation>
    </message>
</context>
<context>
    <name>words::KorvelMeaning</name>
    <message>
        <source>不是总线请求</source>
        <translation>not a bus request</translation>
    </message>
    <message>
        <source>查询地址</source>
        <translation>query address</translation>
    </message>
    <message>
        <source>设置地址</source>
        <translation>set address</translation>
    </message>
    <message>
        <source>设备开</source>
        <translation>device on</translation>
    </message>
    <message>
        <source>设备关</source>
        <translation>device off</translation>
    </message>
    <message>
        <source>闭合供电口</source>
        <translation>close outlet</translation>
    </message>
    <message>
        <source>断开供电口</source>
        <translation>open outlet</translation>
    </message>
    <message>
        <source>查询状态</source>
        <translation>query status</translation>
    </message>
    <message>
        <source>查询开机时序</source>
        <translation>query power-on timing</translation>
    </message>
    <message>
        <source>查询关机时序</source>
        <translation>query power-off timing</translation>
    </message>
    <message>
        <source>设置开机时序</source>
        <translation>set power-on timing</translation>
    </message>
    <message>
        <source>设置关机时序</source>
        <translation>set power-off timing</translation>
    </message>
    <message>
        <source>关联控制</source>
        <translation>linked switch</translation>
    </message>
    <message>
        <source>地址报告</source>
        <translation>address report</translation>
    </message>
    <message>
        <source>地址已保存</source>
        <translation>address stored</translation>
    </message>
    <message>
        <source>状态报告</source>
        <translation>status report</translation>
    </message>
    <message>
        <source>开机时序报告</source>
        <translation>power-on timing report</translation>
    </message>
    <message>
        <source>开机时序已保存</source>
        <translation>power-on timing stored</translation>
    </message>
    <message>
        <source>关机时序报告</source>
        <translation>power-off timing report</translation>
    </message>
    <message>
        <source>关机时序已保存</source>
        <translation>power-off timing stored</translation>
    </message>
    <message>
        <source>设备 %1</source>
        <translation>unit %1</translation>
    </message>
    <message>
        <source>供电口 %1</source>
        <translation>outlet %1</translation>
    </message>
    <message>
        <source>断开供电口 %1</source>
        <translation>open outlet %1</translation>
    </message>
    <message>
        <source>闭合供电口 %1</source>
        <translation>close outlet %1</translation>
    </message>
    <message>
        <source>固件 %1</source>
        <translation>firmware %1</translation>
    </message>
    <message>
        <source>状态 %1</source>
        <translation>state %1</translation>
    </message>
    <message>
        <source>各供电口 %1</source>
        <translation>outlets %1</translation>
    </message>
    <message>
        <source>%1（0 = 不供电）</source>
        <translation>%1 (0 = not powered)</translation>
    </message>
</context>
<context>
    <name>words::Link</name>
    <message>
        <source>已连接</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>正在连接…</source>
        <translation>Connecting…</translation>
    </message>
    <message>
        <source>设备已断开！</source>
        <translation>Device disconnected!</translation>
    </message>
    <message>
        <source>已关闭</source>
        <translation>Closed</translation>
    </message>
    <message>
        <source>重新连接成功！</source>
        <translation>Reconnected!</translation>
    </message>
</context>
<context>
    <name>words::Meaning</name>
    <message>
        <source>不是回复：无法解码，已忽略</source>
        <translation>no reply: decodes as nothing, ignored</translation>
    </message>
    <message>
        <source>%1 秒</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1：%2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
</context>
<context>
    <name>words::PowerMeaning</name>
    <message>
        <source>不是时序器请求</source>
        <translation>not a sequencer request</translation>
    </message>
    <message>
        <source>系统开</source>
        <translation>system on</translation>
    </message>
    <message>
        <source>系统关</source>
        <translation>system off</translation>
    </message>
    <message>
        <source>幕升</source>
        <translation>screen up</translation>
    </message>
    <message>
        <source>幕降</source>
        <translation>screen down</translation>
    </message>
    <message>
        <source>电源 %1 开</source>
        <translation>outlet %1 on</translation>
    </message>
    <message>
        <source>电源 %1 关</source>
        <translation>outlet %1 off</translation>
    </message>
    <message>
        <source>写入开机延时</source>
        <translation>write switch-on delays</translation>
    </message>
    <message>
        <source>写入关机延时</source>
        <translation>write switch-off delays</translation>
    </message>
    <message>
        <source>写入报警参数</source>
        <translation>write alarm thresholds</translation>
    </message>
    <message>
        <source>读取开机延时</source>
        <translation>read switch-on delays</translation>
    </message>
    <message>
        <source>读取关机延时</source>
        <translation>read switch-off delays</translation>
    </message>
    <message>
        <source>读取报警参数</source>
        <translation>read alarm thresholds</translation>
    </message>
    <message>
        <source>读取实时电流</source>
        <translation>read currents</translation>
    </message>
    <message>
        <source>读取报警信息</source>
        <translation>read alarm states</translation>
    </message>
    <message>
        <source>操作完成</source>
        <translation>operation done</translation>
    </message>
    <message>
        <source>参数已保存</source>
        <translation>table saved</translation>
    </message>
    <message>
        <source>开机延时</source>
        <translation>switch-on delays</translation>
    </message>
    <message>
        <source>关机延时</source>
        <translation>switch-off delays</translation>
    </message>
    <message>
        <source>报警参数</source>
        <translation>alarm thresholds</translation>
    </message>
    <message>
        <source>实时电流</source>
        <translation>currents</translation>
    </message>
    <message>
        <source>报警信息</source>
        <translation>alarm states</translation>
    </message>
    <message>
        <source>%1 mA</source>
        <translation>%1 mA</translation>
    </message>
    <message>
        <source>%1回复不完整：%2/%3 字节</source>
        <translation>%1 reply, cut off: %2 of %3 bytes</translation>
    </message>
</context>
<context>
    <name>words::States</name>
    <message>
        <source>待机</source>
        <translation>Standby</translation>
    </message>
    <message>
        <source>开机</source>
        <translation>On</translation>
    </message>
    <message>
        <source>正在开机</source>
        <translation>Powering on</translation>
    </message>
    <message>
        <source>正在关机</source>
        <translation>Powering off</translation>
    </message>
    <message>
        <source>断开</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>闭合</source>
        <translation>On</translation>
    </message>
    <message>
        <source>未知状态(%1)</source>
        <translation>Unknown state (%1)</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>报警</source>
        <translation>Alarm</translation>
    </message>
    <message>
        <source>未知(%1)</source>
        <translation>Unknown (%1)</translation>
    </message>
</context>
</TS>
