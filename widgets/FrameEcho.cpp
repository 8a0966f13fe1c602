/*
 * Formats frames as hex text and sends them, handing the text to a display callback that may be
 * empty.
 */
#include "FrameEcho.h"

namespace seqwidgets {

QString HexEcho(const QByteArray& frame, bool leadingSpace)
{
    static const char kDigits[] = "0123456789ABCDEF";
    QString text;
    // Three characters a byte and one for the leading space: 4 bytes reserve 13.
    text.reserve(frame.size() * 3 + 1);
    if (leadingSpace) {
        text += QLatin1Char(' ');
    }
    for (const char c : frame) {
        // Unsigned, so a high byte cannot give a negative index: 0xA5 yields 10 and 5, "A5 ".
        const auto b = static_cast<unsigned char>(c);
        text += QLatin1Char(kDigits[b >> 4]);
        text += QLatin1Char(kDigits[b & 0x0F]);
        text += QLatin1Char(' ');
    }
    return text;
}

void Transmit(device::Line& link, const QByteArray& frame, EchoStyle style,
              const std::function<void(const QString&)>& showEcho)
{
    const auto show = [&showEcho](const QString& text) {
        if (showEcho) {
            showEcho(text);
        }
    };
    if (style == EchoStyle::Korvel) {
        link.Write(frame);
        show(HexEcho(frame, true));
    } else {
        show(QString());
        link.Write(frame);
        show(HexEcho(frame, false));
    }
}

}  // namespace seqwidgets
