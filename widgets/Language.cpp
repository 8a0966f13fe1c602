/*
 * Holds the current interface language and the translators that produce it. SetLanguage() rebuilds
 * the translator list from the resources and then pushes the change out to the windows; the other
 * functions convert, load and store the choice. Saving and applying are separate steps: neither
 * does the other.
 */
#include "Language.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QSettings>
#include <QTranslator>

#include <memory>
#include <vector>

namespace seqwidgets {

namespace {

const QString kSettingsKey = QStringLiteral("language");

Language current = Language::Chinese;

std::vector<std::unique_ptr<QTranslator>>& translators()
{
    static std::vector<std::unique_ptr<QTranslator>> list;
    return list;
}

}  // namespace

Language CurrentLanguage() { return current; }

void SetLanguage(Language language)
{
    // Each translator leaves the application before clear() destroys it.
    for (const auto& t : translators())
        QCoreApplication::removeTranslator(t.get());
    translators().clear();
    current = language;
    if (language == Language::English) {
        const QDir catalogues(QStringLiteral(":/i18n"));
        // Qt searches the translator installed last first, so where two catalogues hold the same
        // text, the later file name wins.
        for (const QString& file : catalogues.entryList({QStringLiteral("*_en.qm")}, QDir::Files, QDir::Name)) {
            auto t = std::make_unique<QTranslator>();
            if (t->load(catalogues.filePath(file))) {
                QCoreApplication::installTranslator(t.get());
                translators().push_back(std::move(t));
            }
        }
    }
    // Installing a translator posts the change; deliver it now, so the
    // windows read in the new language when this returns. Removing the last
    // one posts nothing, so the change is sent in any case.
    if (QCoreApplication::instance()) {
        QEvent change(QEvent::LanguageChange);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &change);
        // QApplication answers the event above by posting one to each top-level window; this call
        // delivers those before returning.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
    }
}

QString LanguageCode(Language language)
{
    return language == Language::English ? QStringLiteral("en") : QStringLiteral("zh");
}

Language LanguageFromCode(const QString& code)
{
    return code == QLatin1String("en") ? Language::English : Language::Chinese;
}

// A key never saved reads as an empty string, which becomes Chinese.
Language SavedLanguage() { return LanguageFromCode(QSettings().value(kSettingsKey).toString()); }

void SaveLanguage(Language language) { QSettings().setValue(kSettingsKey, LanguageCode(language)); }

QString OtherLanguageName()
{
    return current == Language::English ? QStringLiteral("中文") : QStringLiteral("English");
}

}  // namespace seqwidgets
