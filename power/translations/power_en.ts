<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>power::TForm1</name>
    <message>
        <source>电源时序器设置软件</source>
        <translation>Power Sequencer Setup</translation>
    </message>
    <message>
        <source>延时参数设置</source>
        <translation>Delays</translation>
    </message>
    <message>
        <source>配置开机延时参数  (单位秒)</source>
        <translation>Switch-on delays  (seconds)</translation>
    </message>
    <message>
        <source>查   看</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>保   存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>开机延时 电源1</source>
        <translation>Switch-on delay, outlet 1</translation>
    </message>
    <message>
        <source>不打开</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>电源1</source>
        <translation>Outlet 1</translation>
    </message>
    <message>
        <source>开机延时 电源2</source>
        <translation>Switch-on delay, outlet 2</translation>
    </message>
    <message>
        <source>电源2</source>
        <translation>Outlet 2</translation>
    </message>
    <message>
        <source>开机延时 电源3</source>
        <translation>Switch-on delay, outlet 3</translation>
    </message>
    <message>
        <source>电源3</source>
        <translation>Outlet 3</translation>
    </message>
    <message>
        <source>开机延时 电源4</source>
        <translation>Switch-on delay, outlet 4</translation>
    </message>
    <message>
        <source>电源4</source>
        <translation>Outlet 4</translation>
    </message>
    <message>
        <source>开机延时 电源5</source>
        <translation>Switch-on delay, outlet 5</translation>
    </message>
    <message>
        <source>电源5</source>
        <translation>Outlet 5</translation>
    </message>
    <message>
        <source>开机延时 电源6</source>
        <translation>Switch-on delay, outlet 6</translation>
    </message>
    <message>
        <source>电源6</source>
        <translation>Outlet 6</translation>
    </message>
    <message>
        <source>开机延时 电源7</source>
        <translation>Switch-on delay, outlet 7</translation>
    </message>
    <message>
        <source>电源7</source>
        <translation>Outlet 7</translation>
    </message>
    <message>
        <source>开机延时 电源8</source>
        <translation>Switch-on delay, outlet 8</translation>
    </message>
    <message>
        <source>电源8</source>
        <translation>Outlet 8</translation>
    </message>
    <message>
        <source>开机延时 幕升</source>
        <translation>Switch-on delay, screen up</translation>
    </message>
    <message>
        <source>幕升</source>
        <translation>Screen up</translation>
    </message>
    <message>
        <source>开机延时 幕降</source>
        <translation>Switch-on delay, screen down</translation>
    </message>
    <message>
        <source>幕降</source>
        <translation>Screen down</translation>
    </message>
    <message>
        <source>配置关机延时参数  (单位秒)</source>
        <translation>Switch-off delays  (seconds)</translation>
    </message>
    <message>
        <source>关机延时 电源1</source>
        <translation>Switch-off delay, outlet 1</translation>
    </message>
    <message>
        <source>关机延时 电源2</source>
        <translation>Switch-off delay, outlet 2</translation>
    </message>
    <message>
        <source>关机延时 电源3</source>
        <translation>Switch-off delay, outlet 3</translation>
    </message>
    <message>
        <source>关机延时 电源4</source>
        <translation>Switch-off delay, outlet 4</translation>
    </message>
    <message>
        <source>关机延时 电源5</source>
        <translation>Switch-off delay, outlet 5</translation>
    </message>
    <message>
        <source>关机延时 电源6</source>
        <translation>Switch-off delay, outlet 6</translation>
    </message>
    <message>
        <source>关机延时 电源7</source>
        <translation>Switch-off delay, outlet 7</translation>
    </message>
    <message>
        <source>关机延时 电源8</source>
        <translation>Switch-off delay, outlet 8</translation>
    </message>
    <message>
        <source>关机延时 电动幕延时保护</source>
        <translation>Switch-off delay, screen protection</translation>
    </message>
    <message>
        <source>电动幕延时保护</source>
        <translation>Screen protection delay</translation>
    </message>
    <message>
        <source>关机延时 10</source>
        <translation>Switch-off delay 10</translation>
    </message>
    <message>
        <source>报警参数设置</source>
        <translation>Alarms</translation>
    </message>
    <message>
        <source>功率报警参数设置(单位：mA)  1----10</source>
        <translation>Current alarm thresholds (mA)  1----10</translation>
    </message>
    <message>
        <source>报警参数 电源1</source>
        <translation>Alarm threshold, outlet 1</translation>
    </message>
    <message>
        <source>报警参数 电源2</source>
        <translation>Alarm threshold, outlet 2</translation>
    </message>
    <message>
        <source>报警参数 电源3</source>
        <translation>Alarm threshold, outlet 3</translation>
    </message>
    <message>
        <source>报警参数 电源4</source>
        <translation>Alarm threshold, outlet 4</translation>
    </message>
    <message>
        <source>报警参数 电源5</source>
        <translation>Alarm threshold, outlet 5</translation>
    </message>
    <message>
        <source>报警参数 电源6</source>
        <translation>Alarm threshold, outlet 6</translation>
    </message>
    <message>
        <source>报警参数 电源7</source>
        <translation>Alarm threshold, outlet 7</translation>
    </message>
    <message>
        <source>报警参数 电源8</source>
        <translation>Alarm threshold, outlet 8</translation>
    </message>
    <message>
        <source>报警参数 电动幕口</source>
        <translation>Alarm threshold, screen</translation>
    </message>
    <message>
        <source>电动幕口</source>
        <translation>Screen</translation>
    </message>
    <message>
        <source>报警参数 总电流</source>
        <translation>Alarm threshold, total</translation>
    </message>
    <message>
        <source>总电流</source>
        <translation>Total</translation>
    </message>
    <message>
        <source>实时功率查看(单位：mA)    1----10</source>
        <translation>Live currents (mA)    1----10</translation>
    </message>
    <message>
        <source>实时功率 电源1</source>
        <translation>Live current, outlet 1</translation>
    </message>
    <message>
        <source>实时功率 电源2</source>
        <translation>Live current, outlet 2</translation>
    </message>
    <message>
        <source>实时功率 电源3</source>
        <translation>Live current, outlet 3</translation>
    </message>
    <message>
        <source>实时功率 电源4</source>
        <translation>Live current, outlet 4</translation>
    </message>
    <message>
        <source>实时功率 电源5</source>
        <translation>Live current, outlet 5</translation>
    </message>
    <message>
        <source>实时功率 电源6</source>
        <translation>Live current, outlet 6</translation>
    </message>
    <message>
        <source>实时功率 电源7</source>
        <translation>Live current, outlet 7</translation>
    </message>
    <message>
        <source>实时功率 电源8</source>
        <translation>Live current, outlet 8</translation>
    </message>
    <message>
        <source>实时功率 电动幕口</source>
        <translation>Live current, screen</translation>
    </message>
    <message>
        <source>实时功率 总电流</source>
        <translation>Live current, total</translation>
    </message>
    <message>
        <source>报警信息     1----10</source>
        <translation>Alarm states     1----10</translation>
    </message>
    <message>
        <source>报警信息 电源1</source>
        <translation>Alarm state, outlet 1</translation>
    </message>
    <message>
        <source>报警信息 电源2</source>
        <translation>Alarm state, outlet 2</translation>
    </message>
    <message>
        <source>报警信息 电源3</source>
        <translation>Alarm state, outlet 3</translation>
    </message>
    <message>
        <source>报警信息 电源4</source>
        <translation>Alarm state, outlet 4</translation>
    </message>
    <message>
        <source>报警信息 电源5</source>
        <translation>Alarm state, outlet 5</translation>
    </message>
    <message>
        <source>报警信息 电源6</source>
        <translation>Alarm state, outlet 6</translation>
    </message>
    <message>
        <source>报警信息 电源7</source>
        <translation>Alarm state, outlet 7</translation>
    </message>
    <message>
        <source>报警信息 电源8</source>
        <translation>Alarm state, outlet 8</translation>
    </message>
    <message>
        <source>报警信息 电动幕口</source>
        <translation>Alarm state, screen</translation>
    </message>
    <message>
        <source>报警信息 总电流</source>
        <translation>Alarm state, total</translation>
    </message>
    <message>
        <source>软件</source>
        <translation>Program</translation>
    </message>
    <message>
        <source>选择串口</source>
        <translation>Serial port</translation>
    </message>
    <message>
        <source>系统控制</source>
        <translation>System</translation>
    </message>
    <message>
        <source>电源控制</source>
        <translation>Outlets</translation>
    </message>
    <message>
        <source>投影幕</source>
        <translation>Projection screen</translation>
    </message>
    <message>
        <source>帮助</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Exit</translation>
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
        <source>开</source>
        <translation>On</translation>
    </message>
    <message>
        <source>关</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>升</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>降</source>
        <translation>Down</translation>
    </message>
    <message>
        <source>版本</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>输入错误，您输入了非数字数！</source>
        <translation>Input error: a field holds something that is not a number!</translation>
    </message>
    <message>
        <source>输入错误，报警参数必须在 0 到 65535 mA 之间！</source>
        <translation>Input error: alarm thresholds must lie between 0 and 65535 mA!</translation>
    </message>
    <message>
        <source>操作成功！</source>
        <translation>Done!</translation>
    </message>
    <message>
        <source>保存成功！</source>
        <translation>Saved!</translation>
    </message>
    <message>
        <source>查看继电器开延时数据成功！</source>
        <translation>Switch-on delays read!</translation>
    </message>
    <message>
        <source>查看继电器关延时数据成功！</source>
        <translation>Switch-off delays read!</translation>
    </message>
    <message>
        <source>查看成功！</source>
        <translation>Thresholds read!</translation>
    </message>
    <message>
        <source>电源时序器设置软件 版本 </source>
        <translation>Power Sequencer Setup version </translation>
    </message>
    <message>
        <source> 设备已断开！</source>
        <translation> disconnected!</translation>
    </message>
    <message>
        <source> 重新连接成功！</source>
        <translation> reconnected!</translation>
    </message>
</context>
</TS>
