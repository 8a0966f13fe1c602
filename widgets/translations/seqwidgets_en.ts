<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>seqwidgets::ListCombo</name>
    <message>
        <source>输入的内容不是列表中的选项，请从列表中选择！</source>
        <translation>The text entered is not an entry of the list; please choose one from the list!</translation>
    </message>
</context>
<context>
    <name>seqwidgets::NetworkPortDialog</name>
    <message>
        <source>网络串口</source>
        <translation>Network port</translation>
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
        <source>主机</source>
        <translation>Host</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>原始 TCP（tcp://）</source>
        <translation>Raw TCP (tcp://)</translation>
    </message>
    <message>
        <source>RFC 2217（rfc2217://）</source>
        <translation>RFC 2217 (rfc2217://)</translation>
    </message>
    <message>
        <source>原始 TCP：服务器把字节原样转发到串口，串口须已在服务器上设为 9600 8N1。
RFC 2217：程序通过 Telnet 自行把串口设为 9600 8N1，并显示服务器报告的线路状态（如 ser2net 的 telnet(rfc2217) 端口）。</source>
        <translation>Raw TCP: the server passes bytes to and from its serial line as they are; the line must already be set to 9600 8N1 on the server.
RFC 2217: the program sets the server&apos;s line to 9600 8N1 itself over Telnet and shows the line state the server reports (such as ser2net&apos;s telnet(rfc2217) ports).</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Kind</translation>
    </message>
</context>
<context>
    <name>seqwidgets::PortMenu</name>
    <message>
        <source>串口%1</source>
        <translation>COM%1</translation>
    </message>
    <message>
        <source>网络串口…</source>
        <translation>Network port…</translation>
    </message>
</context>
<context>
    <name>seqwidgets::TrafficLog</name>
    <message>
        <source>通信记录</source>
        <translation>Traffic log</translation>
    </message>
    <message>
        <source>复制</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>保存…</source>
        <translation>Save…</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>较早的 %1 条记录已丢弃（只保留最新的 %2 条）</source>
        <translation>%1 older rows dropped (only the newest %2 are kept)</translation>
    </message>
    <message>
        <source>无法保存 %1：%2</source>
        <translation>Cannot save %1: %2</translation>
    </message>
    <message>
        <source>保存通信记录</source>
        <translation>Save traffic log</translation>
    </message>
    <message>
        <source>文本文件 (*.txt);;所有文件 (*)</source>
        <translation>Text files (*.txt);;All files (*)</translation>
    </message>
</context>
<context>
    <name>seqwidgets::TrafficMenu</name>
    <message>
        <source>工具</source>
        <translation>Tools</translation>
    </message>
    <message>
        <source>通信记录…</source>
        <translation>Traffic log…</translation>
    </message>
</context>
<context>
    <name>seqwidgets::TrafficRecorder</name>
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
        <source>%1 打开成功！</source>
        <translation>%1 opened!</translation>
    </message>
    <message>
        <source>%1 打开失败！%2</source>
        <translation>%1 failed to open! %2</translation>
    </message>
    <message>
        <source>%1 打开失败！%2（%3）</source>
        <translation>%1 failed to open! %2 (%3)</translation>
    </message>
    <message>
        <source>当前用户不在设备所属的用户组 %1 中：执行 sudo usermod -aG %1 $USER，然后注销并重新登录。</source>
        <translation>The current user is not in the group %1 that owns the device: run sudo usermod -aG %1 $USER, then log out and back in.</translation>
    </message>
    <message>
        <source>%1 已关闭</source>
        <translation>%1 closed</translation>
    </message>
    <message>
        <source>%1 设备已断开！</source>
        <translation>%1 device disconnected!</translation>
    </message>
    <message>
        <source>%1 设备已断开！（%2）</source>
        <translation>%1 device disconnected! (%2)</translation>
    </message>
    <message>
        <source>%1 重新连接成功！</source>
        <translation>%1 reconnected!</translation>
    </message>
    <message>
        <source>设备不存在</source>
        <translation>no such device</translation>
    </message>
    <message>
        <source>没有权限</source>
        <translation>permission denied</translation>
    </message>
    <message>
        <source>设备被另一个程序占用</source>
        <translation>busy: another program holds it</translation>
    </message>
    <message>
        <source>不是串口</source>
        <translation>not a serial line</translation>
    </message>
    <message>
        <source>端口已打开</source>
        <translation>already open</translation>
    </message>
    <message>
        <source>不是网络端口（tcp://主机:端口）</source>
        <translation>not a network port (tcp://HOST:PORT)</translation>
    </message>
    <message>
        <source>连接被拒绝</source>
        <translation>connection refused</translation>
    </message>
    <message>
        <source>找不到主机</source>
        <translation>no such host</translation>
    </message>
    <message>
        <source>连接超时</source>
        <translation>timed out</translation>
    </message>
    <message>
        <source>服务器关闭了连接</source>
        <translation>the server closed the connection</translation>
    </message>
    <message>
        <source>线路已挂断</source>
        <translation>the line hung up</translation>
    </message>
    <message>
        <source>设备已移除</source>
        <translation>the device went away</translation>
    </message>
    <message>
        <source>端口无应答</source>
        <translation>no answer from the port</translation>
    </message>
    <message>
        <source>名称过长</source>
        <translation>name too long</translation>
    </message>
    <message>
        <source>%1（打开端口前已在等待，不是回复）</source>
        <translation>%1 (waiting before the port opened, not a reply)</translation>
    </message>
    <message>
        <source>%1 服务器已将线路设为 9600 8N1（RFC 2217）</source>
        <translation>%1 the server set the line to 9600 8N1 (RFC 2217)</translation>
    </message>
    <message>
        <source>%1 服务器未回应流控、DTR/RTS 设置和清空缓冲区，不再等待</source>
        <translation>%1 the server did not answer the flow control, DTR/RTS settings and the purge; going on without</translation>
    </message>
    <message>
        <source>%1 服务器未回应流控、DTR/RTS 设置，不再等待</source>
        <translation>%1 the server did not answer the flow control, DTR/RTS settings; going on without</translation>
    </message>
    <message>
        <source>%1 服务器未回应清空缓冲区，不再等待</source>
        <translation>%1 the server did not answer the purge; going on without</translation>
    </message>
    <message>
        <source>超时</source>
        <translation>timeout</translation>
    </message>
    <message>
        <source>中断</source>
        <translation>break</translation>
    </message>
    <message>
        <source>帧错误</source>
        <translation>framing error</translation>
    </message>
    <message>
        <source>校验错误</source>
        <translation>parity error</translation>
    </message>
    <message>
        <source>溢出</source>
        <translation>overrun</translation>
    </message>
    <message>
        <source>%1 线路状态 %2</source>
        <translation>%1 line state %2</translation>
    </message>
    <message>
        <source>%1 线路状态 %2（%3）</source>
        <translation>%1 line state %2 (%3)</translation>
    </message>
    <message>
        <source>%1 调制解调器状态 %2</source>
        <translation>%1 modem state %2</translation>
    </message>
    <message>
        <source>%1 调制解调器状态 %2（%3）</source>
        <translation>%1 modem state %2 (%3)</translation>
    </message>
    <message>
        <source>服务器不支持 RFC 2217</source>
        <translation>the server does not speak RFC 2217</translation>
    </message>
    <message>
        <source>服务器未回应 RFC 2217 线路设置</source>
        <translation>the server did not answer the RFC 2217 line settings</translation>
    </message>
    <message>
        <source>服务器设置了 %1 波特</source>
        <translation>the server set %1 baud</translation>
    </message>
    <message>
        <source>服务器设置了 %1 个数据位</source>
        <translation>the server set %1 data bits</translation>
    </message>
    <message>
        <source>服务器设置了无校验</source>
        <translation>the server set no parity</translation>
    </message>
    <message>
        <source>服务器设置了奇校验</source>
        <translation>the server set odd parity</translation>
    </message>
    <message>
        <source>服务器设置了偶校验</source>
        <translation>the server set even parity</translation>
    </message>
    <message>
        <source>服务器设置了标记校验</source>
        <translation>the server set mark parity</translation>
    </message>
    <message>
        <source>服务器设置了空格校验</source>
        <translation>the server set space parity</translation>
    </message>
    <message>
        <source>服务器设置了校验 %1</source>
        <translation>the server set parity %1</translation>
    </message>
    <message>
        <source>服务器设置了 1 个停止位</source>
        <translation>the server set 1 stop bit</translation>
    </message>
    <message>
        <source>服务器设置了 2 个停止位</source>
        <translation>the server set 2 stop bits</translation>
    </message>
    <message>
        <source>服务器设置了 1.5 个停止位</source>
        <translation>the server set 1.5 stop bits</translation>
    </message>
    <message>
        <source>服务器设置了停止位 %1</source>
        <translation>the server set stop size %1</translation>
    </message>
</context>
</TS>
