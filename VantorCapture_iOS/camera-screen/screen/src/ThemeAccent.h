#pragma once

#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>

#include <QColor>

namespace app {

// The current colour theme's accent, which the case pages and the permissions panel
// draw their buttons and switches in.
inline QColor themeAccent()
{
    return qColor(AppThemeManager::shared().colorTheme().accentColor);
}

}  // namespace app
