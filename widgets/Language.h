// The interface language. The texts in the sources and forms are Chinese;
// English comes from the translation catalogues compiled into the programs
// (every "*_en.qm" under the resource folder ":/i18n").
//
// Switching installs or removes the translators and delivers
// QEvent::LanguageChange to every widget at once. A window or control that
// sets texts in code retranslates them in its changeEvent() on that event,
// as the forms' retranslateUi() does.
#pragma once

#include <QString>

namespace seqwidgets {

enum class Language { Chinese, English };

Language CurrentLanguage();
// Applies a language now (no restart; ports and field values are untouched).
void SetLanguage(Language language);

// "en" / "zh" on the command line and in the settings.
QString LanguageCode(Language language);
Language LanguageFromCode(const QString& code);  // anything but "en" is Chinese

// The user's choice, kept in the settings (QSettings: organisation and
// application name of the program).
Language SavedLanguage();
void SaveLanguage(Language language);

// The menu entry that switches to the other language: "English" while the
// interface is Chinese, "中文" while it is English.
QString OtherLanguageName();

}  // namespace seqwidgets
