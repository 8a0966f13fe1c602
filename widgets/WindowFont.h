#pragma once

class QWidget;

namespace seqwidgets {

// "MS Sans Serif" at 8 points where the platform draws it as an outline
// font (or its successor "Microsoft Sans Serif"); elsewhere the platform's
// UI font at 8 points. Chinese glyphs come from font fallback; where they
// would not fit the chosen face's lines, or the platform would draw another
// face than the one chosen, the face that draws the Chinese leads.
void ApplyWindowFont(QWidget* window);

}  // namespace seqwidgets
