// The venue page's words, from the compiled catalogues: the server words
// frames and serves the page its word list in the page's language, for
// clients of both languages at once.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QTranslator>

#include "Words.h"

namespace serve {

class PageWords {
public:
    PageWords();

    // "zh" or "en"; nullptr for any other language.
    const words::Catalogue* Catalogue(const QString& lang) const;
    // What GET /api/words answers: the page's own words by key, the state
    // names by code, the direction words by the "dir" of a frame and the
    // link words by the "link" of a rack, the event log's kinds, actions and
    // outcomes and the accounts' roles by code.
    static QJsonObject List(const words::Catalogue& words);

private:
    QTranslator englishWords_;
    QTranslator englishPage_;
    words::Catalogue chinese_;
    words::Catalogue english_;
};

}  // namespace serve
