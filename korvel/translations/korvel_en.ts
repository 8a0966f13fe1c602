<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>korvel::TForm1</name>
    <message>
        <source>Korvel软件</source>
        <translation>Korvel</translation>
    </message>
    <message>
        <source>电源控制</source>
        <translation>Power control</translation>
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
        <source>供电控制</source>
        <translation>Outlet control</translation>
    </message>
    <message>
        <source>选择地址</source>
        <translation>Address</translation>
    </message>
    <message>
        <source>供电1闭合</source>
        <translation>Outlet 1 on</translation>
    </message>
    <message>
        <source>供电1断开</source>
        <translation>Outlet 1 off</translation>
    </message>
    <message>
        <source>供电2闭合</source>
        <translation>Outlet 2 on</translation>
    </message>
    <message>
        <source>供电2断开</source>
        <translation>Outlet 2 off</translation>
    </message>
    <message>
        <source>供电3闭合</source>
        <translation>Outlet 3 on</translation>
    </message>
    <message>
        <source>供电3断开</source>
        <translation>Outlet 3 off</translation>
    </message>
    <message>
        <source>供电4闭合</source>
        <translation>Outlet 4 on</translation>
    </message>
    <message>
        <source>供电4断开</source>
        <translation>Outlet 4 off</translation>
    </message>
    <message>
        <source>供电5闭合</source>
        <translation>Outlet 5 on</translation>
    </message>
    <message>
        <source>供电5断开</source>
        <translation>Outlet 5 off</translation>
    </message>
    <message>
        <source>供电6闭合</source>
        <translation>Outlet 6 on</translation>
    </message>
    <message>
        <source>供电6断开</source>
        <translation>Outlet 6 off</translation>
    </message>
    <message>
        <source>供电7闭合</source>
        <translation>Outlet 7 on</translation>
    </message>
    <message>
        <source>供电7断开</source>
        <translation>Outlet 7 off</translation>
    </message>
    <message>
        <source>供电8闭合</source>
        <translation>Outlet 8 on</translation>
    </message>
    <message>
        <source>供电8断开</source>
        <translation>Outlet 8 off</translation>
    </message>
    <message>
        <source>关联控制</source>
        <translation>Linked switch</translation>
    </message>
    <message>
        <source>选择断开供电口</source>
        <translation>Outlet to switch off</translation>
    </message>
    <message>
        <source>供电1</source>
        <translation>Outlet 1</translation>
    </message>
    <message>
        <source>供电2</source>
        <translation>Outlet 2</translation>
    </message>
    <message>
        <source>供电3</source>
        <translation>Outlet 3</translation>
    </message>
    <message>
        <source>供电4</source>
        <translation>Outlet 4</translation>
    </message>
    <message>
        <source>供电5</source>
        <translation>Outlet 5</translation>
    </message>
    <message>
        <source>供电6</source>
        <translation>Outlet 6</translation>
    </message>
    <message>
        <source>供电7</source>
        <translation>Outlet 7</translation>
    </message>
    <message>
        <source>供电8</source>
        <translation>Outlet 8</translation>
    </message>
    <message>
        <source>选择闭合供电口</source>
        <translation>Outlet to switch on</translation>
    </message>
    <message>
        <source>控   制</source>
        <translation>Switch</translation>
    </message>
    <message>
        <source>基本参数设置</source>
        <translation>Basic settings</translation>
    </message>
    <message>
        <source>设置地址</source>
        <translation>Set address</translation>
    </message>
    <message>
        <source>查   看</source>
        <translation>Read</translation>
    </message>
    <message>
        <source>设   置</source>
        <translation>Set</translation>
    </message>
    <message>
        <source>开关机时序设置</source>
        <translation>Power-on/off timing</translation>
    </message>
    <message>
        <source>开机时序 (单位：秒)</source>
        <translation>Power-on timing (seconds)</translation>
    </message>
    <message>
        <source>不供电</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>关机时序 (单位：秒)</source>
        <translation>Power-off timing (seconds)</translation>
    </message>
    <message>
        <source>设备运行状态</source>
        <translation>Unit status</translation>
    </message>
    <message>
        <source>程序版本</source>
        <translation>Firmware version</translation>
    </message>
    <message>
        <source>设备状态</source>
        <translation>Unit state</translation>
    </message>
    <message>
        <source>供电口1</source>
        <translation>Outlet 1</translation>
    </message>
    <message>
        <source>供电口2</source>
        <translation>Outlet 2</translation>
    </message>
    <message>
        <source>供电口3</source>
        <translation>Outlet 3</translation>
    </message>
    <message>
        <source>供电口4</source>
        <translation>Outlet 4</translation>
    </message>
    <message>
        <source>供电口5</source>
        <translation>Outlet 5</translation>
    </message>
    <message>
        <source>供电口6</source>
        <translation>Outlet 6</translation>
    </message>
    <message>
        <source>供电口7</source>
        <translation>Outlet 7</translation>
    </message>
    <message>
        <source>供电口8</source>
        <translation>Outlet 8</translation>
    </message>
    <message>
        <source>查    看</source>
        <translation>Read</translation>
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
        <source>退出</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source> %1 打开成功！</source>
        <translation> %1 opened!</translation>
    </message>
    <message>
        <source> %1 打开失败！</source>
        <translation> %1 failed to open!</translation>
    </message>
    <message>
        <source> %1 设备已断开！</source>
        <translation> %1 disconnected!</translation>
    </message>
    <message>
        <source>查看设备地址完成！</source>
        <translation>Unit address read!</translation>
    </message>
    <message>
        <source>设置设备地址完成！</source>
        <translation>Unit address set!</translation>
    </message>
    <message>
        <source>查看设备 %1 状态完成！</source>
        <translation>Status of unit %1 read!</translation>
    </message>
    <message>
        <source>查看设备 %1 开机时序完成！</source>
        <translation>Power-on timing of unit %1 read!</translation>
    </message>
    <message>
        <source>设置设备 %1开机时序完成！</source>
        <translation>Power-on timing of unit %1 set!</translation>
    </message>
    <message>
        <source>查看设备 %1关机时序完成！</source>
        <translation>Power-off timing of unit %1 read!</translation>
    </message>
    <message>
        <source>设置设备 %1关机时序完成！</source>
        <translation>Power-off timing of unit %1 set!</translation>
    </message>
    <message>
        <source> %1 重新连接成功！</source>
        <translation> %1 reconnected!</translation>
    </message>
</context>
</TS>
