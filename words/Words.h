// The words every front end shows for what the lower floors know: a frame's
// meaning (BusDescribe and SeqDescribe read the bytes into parts, this words
// them), the units' state names, a frame's direction and a line's state.
//
// The source texts are Chinese; English is translations/words_en.ts, compiled
// into every program that links this. The windows look words up in the
// catalogues they have installed (their language switches at run time); the
// server answers both languages at once and gives each call the catalogue of
// its client's language.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Protocol.h"

class QTranslator;

namespace words {

class Catalogue {
public:
    // The catalogues installed in the application (QCoreApplication::translate).
    Catalogue() = default;
    // These only, first match wins.
    explicit Catalogue(std::vector<const QTranslator*> translators);
    // The Chinese source texts, whatever the application has installed.
    static Catalogue SourceTexts() { return Catalogue(std::vector<const QTranslator*>{}); }

    // As QCoreApplication::translate (lupdate finds the texts of calls by this name).
    QString translate(const char* context, const char* source, const char* disambiguation = nullptr) const;

private:
    bool installed_ = true;
    std::vector<const QTranslator*> translators_;
};

// A frame's meaning: request is a frame sent (or made while no port was
// open) rather than bytes received. KorvelMeaning and PowerMeaning word the
// bytes as a window reads a chunk (a power reply cut off shows 0 in its
// missing slots, as the window does); FrameMeaning words a line's traffic,
// where a power reply cut off before its last byte answers nothing and is
// worded as cut off.
QString KorvelMeaning(const std::uint8_t* bytes, std::size_t length, bool request, const Catalogue& words = {});
QString PowerMeaning(const std::uint8_t* bytes, std::size_t length, bool request, const Catalogue& words = {});
QString FrameMeaning(device::Protocol protocol, const QByteArray& bytes, bool request, const Catalogue& words = {});

// State codes as the units report them; a code the codec does not know names the code.
QString UnitState(unsigned code, const Catalogue& words = {});
QString OutletState(unsigned code, const Catalogue& words = {});
QString AlarmState(unsigned code, const Catalogue& words = {});
// The names of every code the codec knows, by code, then the words for one
// it does not know ("%1" the code): what a page needs to word codes itself.
struct StateNames {
    QStringList known;
    QString unknown;
};
StateNames UnitStateNames(const Catalogue& words = {});
StateNames OutletStateNames(const Catalogue& words = {});
StateNames AlarmStateNames(const Catalogue& words = {});

// Which way a row of a traffic view went.
enum class Direction { Sent, NotSent, Received, Ignored, Port };
QString DirectionWord(Direction direction, const Catalogue& words = {});

// A line's state as a panel shows it; Back is open again after being lost.
enum class Link { Open, Opening, Lost, Closed, Back };
QString LinkWord(Link link, const Catalogue& words = {});

}  // namespace words
