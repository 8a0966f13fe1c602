#pragma once

class QWidget;

namespace seqwidgets {

// "MS Sans Serif" at 8 points where the platform has it; elsewhere the
// platform's UI font at 8 points (Chinese glyphs come from font fallback).
void ApplyWindowFont(QWidget* window);

}  // namespace seqwidgets
