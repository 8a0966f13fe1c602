// page_shots DIR: pictures of every page of both windows, in Chinese and in
// English, taken from the X server (run under Xvfb: scripts/page-shots.sh).
// Writes DIR/korvel-zh-1.png .. DIR/power-en-2.png. Each window runs on a
// pseudo-terminal as COM1 and shows a few replies, so the read-outs are
// filled; boxes are not opened.
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QWindow>

#include <cstdio>

#include "Language.h"
#include "MessageBox.h"
#include "PtyPair.h"

#include "../../korvel/Unit1.h"
#include "../../power/Unit1.h"

namespace {

bool Shoot(QMainWindow* window, const QString& file)
{
    QApplication::processEvents();
    QTest::qWait(300);  // first paint
    const QPixmap shot = window->screen()->grabWindow(window->winId());
    // A thin frame marks the edge: no window manager draws one here.
    QPixmap framed(shot.size() + QSize(2, 2));
    framed.fill(QColor(0x8c, 0x8c, 0x8c));
    QPainter(&framed).drawPixmap(1, 1, shot);
    return framed.save(file);
}

bool ShootPages(QMainWindow* window, const QString& dir, const QString& name)
{
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    auto* pages = window->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    for (int i = 0; i < pages->count(); ++i) {
        pages->setCurrentIndex(i);
        const QString file = QDir(dir).filePath(QStringLiteral("%1-%2.png").arg(name).arg(i + 1));
        if (!Shoot(window, file))
            return false;
        std::printf("%s\n", qPrintable(file));
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: page_shots DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    seqtest::PtyPair com1;
    com1.BindTo(1);
    seqwidgets::SetMessageSink([](const QString&) {});

    for (const seqwidgets::Language language : {seqwidgets::Language::Chinese, seqwidgets::Language::English}) {
        seqwidgets::SetLanguage(language);
        const QString code = seqwidgets::LanguageCode(language);
        {
            korvel::TForm1 form;
            form.Comm1ReceiveData(QByteArray::fromHex("FE 05 00 00 01 02 00 05 02 01 01 01 01 00 00 00 00 FF"));
            form.Comm1ReceiveData(QByteArray::fromHex("FE 05 00 03 00 02 04 06 08 0A 0C 0E FF"));
            form.Comm1ReceiveData(QByteArray::fromHex("FE 05 00 05 0F 0D 0B 09 07 05 03 01 FF"));
            if (!ShootPages(&form, dir, QStringLiteral("korvel-") + code))
                return 1;
        }
        {
            power::TForm1 form;
            form.CommTavroReceiveData(QByteArray::fromHex("A0 A9 00 95 00 00 02 04 06 08 0A 0C 0E 00 00"));
            form.CommTavroReceiveData(QByteArray::fromHex("A0 A9 00 95 20 01 03 05 07 09 0B 0D 0F 1E 1E"));
            form.CommTavroReceiveData(QByteArray::fromHex(
                "A0 A9 00 95 40 03 E8 03 E8 03 E8 07 D0 03 E8 03 E8 03 E8 03 E8 01 F4 27 10"));
            form.CommTavroReceiveData(QByteArray::fromHex(
                "A0 A9 00 98 00 78 01 5E 03 20 0A 28 00 E6 00 3C 03 84 01 90 00 00 13 88"));
            form.CommTavroReceiveData(QByteArray::fromHex("A0 A9 00 99 00 00 00 01 00 00 00 00 00 00"));
            if (!ShootPages(&form, dir, QStringLiteral("power-") + code))
                return 1;
        }
    }
    return 0;
}
