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
    <name>seqwidgets::PortMenu</name>
    <message>
        <source>串口%1</source>
        <translation>COM%1</translation>
    </message>
</context>
</TS>
