#pragma once
// The app font: the Bai Jamjuree faces by weight (WOFF files of ui-kit/theme/fonts,
// installed with the program), registered from `VANTOR_FONTS_DIR`, else the installed
// copy, else the source tree's folder; the system font of that size and weight where
// a face is missing.
//
// Thread rules: the main thread, after the QApplication exists.

#include <QFont>

namespace app {

enum class FontWeight : std::uint8_t { light, regular, medium, semibold, bold, heavy };

// The face "BaiJamjuree-<Weight>" at `pointSize`; light, medium, semibold and bold
// take their own faces (the system font of that weight when a face is missing);
// regular and any other weight take the regular face (or the system font).
QFont appFont(double pointSize, FontWeight weight);
// Whether the app's faces are available (registered or installed).
bool appFontAvailable();

}  // namespace app
