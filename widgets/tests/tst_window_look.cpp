// The windows' font and controls as the platform draws them: the font is
// one the platform really draws (not a stand-in it picks silently), the
// Chinese texts fit inside its lines, and an address field shows its number.
// Run on every platform the programs ship for (under Wine for Windows).
#include <QApplication>
#include <QStyleOptionGroupBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "AddressSpinEdit.h"
#include "AppStyle.h"
#include "WindowFont.h"

using namespace seqwidgets;

namespace {

// Pixels of an image clearly darker than its lightest colour (the
// background): text drawn on it.
int InkPixels(const QImage& image)
{
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    int lightest = 0;
    for (int y = 0; y < gray.height(); ++y)
        for (int x = 0; x < gray.width(); ++x)
            lightest = std::max<int>(lightest, gray.constScanLine(y)[x]);
    int ink = 0;
    for (int y = 0; y < gray.height(); ++y)
        for (int x = 0; x < gray.width(); ++x)
            ink += gray.constScanLine(y)[x] < lightest - 96 ? 1 : 0;
    return ink;
}

}  // namespace

class WindowLookTest : public QObject {
    Q_OBJECT

    QWidget window;

private slots:
    void initTestCase()
    {
        UseProgramStyle();
        ApplyWindowFont(&window);
    }

    // The font asked for is drawn: a family the platform has only as a
    // bitmap (Windows's "MS Sans Serif") would be replaced by whatever the
    // platform picks, a serif face under Wine.
    void fontIsDrawnAsAsked()
    {
        const QFont font = window.font();
        const QFontInfo drawn(font);
        QVERIFY2(font.families().contains(drawn.family()) || drawn.family() == font.family(),
                 qPrintable(QStringLiteral("%1 is drawn as %2").arg(font.families().join(QLatin1Char(',')), drawn.family())));
        QVERIFY2(QFontDatabase::isSmoothlyScalable(drawn.family(), drawn.styleName()),
                 qPrintable(QStringLiteral("%1 is not scalable").arg(drawn.family())));
        QCOMPARE(drawn.pointSize(), 8);
    }

    // Group titles and one-line fields are as tall as the font's lines: a
    // text whose glyphs (the Chinese ones come from a fallback font) reach
    // above or below them is cut off.
    void textsFitTheLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("group title") << QStringLiteral("供电控制");
        QTest::newRow("group title, digits") << QStringLiteral("开机时序 (单位：秒)");
        QTest::newRow("status") << QStringLiteral("COM1 打开失败！");
        QTest::newRow("list entry") << QStringLiteral("供电1");
        QTest::newRow("address") << QStringLiteral("255");
    }
    void textsFitTheLine()
    {
        QFETCH(QString, text);
        const QFontMetrics fm(window.font());
        const QRect ink = fm.tightBoundingRect(text);
        QVERIFY2(ink.top() >= -fm.ascent() && ink.bottom() <= fm.descent(),
                 qPrintable(QStringLiteral("ink %1..%2, line -%3..%4")
                                .arg(ink.top()).arg(ink.bottom()).arg(fm.ascent()).arg(fm.descent())));
    }

    // A group's title is drawn whole inside the group box.
    void groupTitleIsWhole()
    {
        QWidget w;
        w.setFont(window.font());
        auto* layout = new QVBoxLayout(&w);
        auto* group = new QGroupBox(QStringLiteral("供电控制"));
        auto* inner = new QHBoxLayout(group);
        inner->addWidget(new QLabel(QStringLiteral("选择地址")));
        layout->addWidget(group);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The title's full height lies in the group (no part of it above the
        // group's top edge, where drawing is cut off).
        const QFontMetrics fm(group->font());
        const QRect title = fm.tightBoundingRect(group->title());
        QVERIFY2(title.height() <= fm.height(), "title taller than the font's line");
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                           QStyle::SC_GroupBoxLabel, group);
        QVERIFY2(label.top() >= 0 && label.height() >= fm.height(),
                 qPrintable(QStringLiteral("label %1+%2, line %3").arg(label.top()).arg(label.height()).arg(fm.height())));
    }

    // An address field in a row of the window shows its number.
    void addressFieldShowsItsNumber_data()
    {
        QTest::addColumn<int>("address");
        QTest::newRow("1") << 1;
        QTest::newRow("255") << 255;
    }
    void addressFieldShowsItsNumber()
    {
        QFETCH(int, address);
        QWidget w;
        w.setFont(window.font());
        auto* row = new QHBoxLayout(&w);
        row->addWidget(new QLabel(QStringLiteral("选择地址")));
        auto* field = new AddressSpinEdit;
        row->addWidget(field);
        row->addStretch();
        field->SetAddress(address);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QLineEdit* edit = field->findChild<QLineEdit*>();
        QCOMPARE(edit->text(), QString::number(address));
        QVERIFY2(edit->width() >= edit->fontMetrics().horizontalAdvance(QStringLiteral("255")),
                 qPrintable(QStringLiteral("edit %1 px wide").arg(edit->width())));
        QVERIFY2(edit->height() >= edit->fontMetrics().height(),
                 qPrintable(QStringLiteral("edit %1 px high, line %2").arg(edit->height()).arg(edit->fontMetrics().height())));
        QTRY_VERIFY2(InkPixels(edit->grab().toImage()) > 0, "the field shows no number");
    }
};

QTEST_MAIN(WindowLookTest)
#include "tst_window_look.moc"
