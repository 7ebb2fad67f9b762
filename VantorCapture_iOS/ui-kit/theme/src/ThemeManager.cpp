/*
 * Keeps the current theme, tells observers about each assignment and recolours a window's widgets.
 * setColorTheme does all three, while setColorThemeValue and applyStoredColorTheme leave the
 * widgets alone. Recolouring walks the tree parent first and passes the shared manager's theme to
 * each ColorThemeable.
 */
#include <App/Theme/ThemeManager.h>

#include <QWidget>

namespace app {

AppThemeManager::AppThemeManager() : theme_(&ColorTheme::green()) {}

AppThemeManager &AppThemeManager::shared()
{
    static AppThemeManager manager;
    return manager;
}

void AppThemeManager::setColorThemeValue(const ColorTheme &theme)
{
    // The loop runs over a copy, so an observer may add or remove observers; one removed during
    // the round is still called in it. theme_ is changed only afterwards, so observers must use
    // the theme they are given.
    const auto observers = observers_;
    for (const auto &[token, observer] : observers)
        observer(theme);
    // The four themes live for the process; any other value is kept by copy.
    static ColorTheme custom;
    if (&theme == &ColorTheme::green() || &theme == &ColorTheme::orange() || &theme == &ColorTheme::blue() ||
        &theme == &ColorTheme::classic()) {
        theme_ = &theme;
    } else {
        // theme_ is a bare pointer, so a caller's temporary has to be copied into something that
        // outlives the call.
        custom = theme;
        theme_ = &custom;
    }
}

void AppThemeManager::setColorTheme(ColorThemeKey key)
{
    // Without a provider, or when it returns null, the theme still changes and observers are told,
    // but no widget is recoloured.
    QWidget *window = window_ ? window_() : nullptr;
    setColorThemeValue(ColorTheme::forKey(key));
    if (window)
        applyColorTheme(window);
}

std::uint64_t AppThemeManager::addObserver(Observer observer)
{
    const auto token = next_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void AppThemeManager::removeObserver(std::uint64_t token) { observers_.erase(token); }

QColor currentAccent() { return qColor(AppThemeManager::shared().colorTheme().accentColor); }

void applyStoredColorTheme(ColorThemeKey key) { AppThemeManager::shared().setColorThemeValue(ColorTheme::forKey(key)); }

namespace {
void collect(QWidget *view, std::vector<QWidget *> &out)
{
    for (QObject *child : view->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        // A dialog parented to a widget is a window of its own, and is left out with everything
        // below it.
        if (!widget || widget->isWindow())
            continue;
        out.push_back(widget);
        collect(widget, out);
    }
}
}  // namespace

std::vector<QWidget *> allSubviews(QWidget *root)
{
    std::vector<QWidget *> out;
    if (root)
        collect(root, out);
    return out;
}

std::vector<ColorThemeable *> colorThemeableSubviews(QWidget *root)
{
    std::vector<ColorThemeable *> out;
    for (QWidget *view : allSubviews(root))
        if (auto *themeable = dynamic_cast<ColorThemeable *>(view))
            out.push_back(themeable);
    return out;
}

void applyColorTheme(QWidget *root)
{
    for (ColorThemeable *view : colorThemeableSubviews(root))
        view->applyColorTheme(AppThemeManager::shared().colorTheme());
}

}  // namespace app
