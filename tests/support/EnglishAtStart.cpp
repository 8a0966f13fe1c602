// Linked into a window test, runs it with the English interface from the
// start: the command tables then show that every frame is the same in both
// languages.
#include <QCoreApplication>

#include "Language.h"

namespace {

void StartInEnglish() { seqwidgets::SetLanguage(seqwidgets::Language::English); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(StartInEnglish)
