#pragma once

namespace seqwidgets {

// The style both programs draw with. On Windows it is Fusion (built into
// Qt): the windows then look and measure as they do on Linux, whatever the
// Windows version or theme; "-style windowsvista" or QT_STYLE_OVERRIDE still
// choose another. Elsewhere the platform's own choice stands.
// Call once, after the QApplication is made and before any window.
void UseProgramStyle();

}  // namespace seqwidgets
