#pragma once
// The current colour theme of the app and the views that show its accent.
//
// Thread rules: the main thread.

#include <App/Theme/Palette.h>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class QWidget;

namespace app {

// A view whose accent-coloured parts follow the theme.
class ColorThemeable {
public:
    virtual ~ColorThemeable() = default;
    virtual void applyColorTheme(const ColorTheme &theme) = 0;
};

class AppThemeManager {
public:
    using Observer = std::function<void(const ColorTheme &newTheme)>;

    // The process's manager; starts with the green theme.
    static AppThemeManager &shared();

    const ColorTheme &colorTheme() const { return *theme_; }
    // Observers hear every assignment, before it is made, also of the same theme.
    void setColorThemeValue(const ColorTheme &theme);
    // The key's theme, then the foreground window recoloured (when there is one).
    void setColorTheme(ColorThemeKey key);
    std::uint64_t addObserver(Observer observer);
    void removeObserver(std::uint64_t token);
    // The window recoloured by setColorTheme; the program's root window.
    void setForegroundWindowProvider(std::function<QWidget *()> provider) { window_ = std::move(provider); }

private:
    AppThemeManager();
    const ColorTheme *theme_;
    std::map<std::uint64_t, Observer> observers_;
    std::uint64_t next_ = 1;
    std::function<QWidget *()> window_;
};

// The current theme's accent colour.
QColor currentAccent();

// The launch step: the stored theme without recolouring any view.
void applyStoredColorTheme(ColorThemeKey key);

// Every descendant widget in pre-order (a child, its own descendants, the next
// child); the root itself is not included.
std::vector<QWidget *> allSubviews(QWidget *root);
// Those of allSubviews that show the accent, in that order.
std::vector<ColorThemeable *> colorThemeableSubviews(QWidget *root);
// Recolours every themeable descendant with the current theme.
void applyColorTheme(QWidget *root);

}  // namespace app
