#pragma once
// Window and image helpers of the screens: the key window of the app while it is
// in front, the app's icon choice (the window icon and the user's desktop entry),
// a flat-colour image and an image turned by an angle.
//
// Thread rules: the main thread, after the QApplication exists (the image helpers
// from any thread).

#include <App/UiKitValues/UiKitValues.h>

#include <QColor>
#include <QImage>
#include <QSizeF>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace platform::defaults {
class Suite;
}

namespace app {

// The active window while the application is in front (Qt::ApplicationActive);
// none in the background or when no window of ours is active.
QWidget *foregroundKeyWindow();
// The same for the application in `state` (the platform tells it; tests give it).
QWidget *foregroundKeyWindow(Qt::ApplicationState state);

// The icon of a colour theme: the theme's raw value plus one names the alternate
// icon ("GreenTheme", "OrangeTheme", "BlueTheme", "ClassicTheme").
std::optional<std::string> alternateIconName(int iconRawValue);
// The freedesktop icon name of an alternate icon: "com.vantor.capture" for the
// primary icon, "com.vantor.capture.GreenTheme" for an alternate one.
std::string desktopIconName(const std::optional<std::string> &alternate);

// Where the desktop entry lives: the user's applications folder
// ($XDG_DATA_HOME/applications, else ~/.local/share/applications) and the system
// data folders searched for the installed entry ($XDG_DATA_DIRS, else
// /usr/local/share:/usr/share).
struct DesktopEntryPlaces {
    std::filesystem::path userApplications;
    std::vector<std::filesystem::path> systemApplications;
    static DesktopEntryPlaces fromEnvironment();
};
inline constexpr const char *kDesktopEntryName = "com.vantor.capture.desktop";
inline constexpr const char *kAlternateIconKey = "alternateAppIconName";

enum class AppIconError : std::uint8_t { noDesktopEntry, writeFailed };
const char *text(AppIconError error);

// Switches the app's icon to the one of `theme`: the choice is stored in `defaults`
// (kAlternateIconKey), every top-level window gets the icon, and the `Icon=` line
// of the user's own copy of the desktop entry is rewritten (the copy is made from
// the installed entry when missing; a system file is never written). The entry is
// written to a temporary file and renamed over the old one.
std::expected<void, AppIconError> setAlternateAppIcon(ColorThemeKey theme, platform::defaults::Suite &defaults,
                                                      const DesktopEntryPlaces &places = DesktopEntryPlaces::fromEnvironment());
// The same for the primary icon.
std::expected<void, AppIconError> setPrimaryAppIcon(platform::defaults::Suite &defaults,
                                                    const DesktopEntryPlaces &places = DesktopEntryPlaces::fromEnvironment());

// An image of `size` points filled with `color`, at `scale` device pixels a point
// (the result's pixels: size x scale, rounded; its device pixel ratio 1). Null for
// an empty size.
QImage imageOfColor(const QColor &color, const QSizeF &size, qreal scale = 1);
// The image turned by `radians` about its centre on a square canvas as wide as its
// longer side, cut to the turned image's bounding box within that canvas (so a
// square turned an eighth keeps its size). Null for a null image.
QImage rotated(const QImage &image, double radians);
// The view and everything in it over its bounds, as it shows once its pending
// updates are applied (at the screen's device pixel ratio, which the image keeps).
QImage renderImage(QWidget &view);

}  // namespace app
