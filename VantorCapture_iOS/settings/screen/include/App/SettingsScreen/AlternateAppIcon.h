#pragma once
// The app's icons: the primary one and eight alternates, each drawn from our own
// artwork (a rounded square in its colours with the maker's aperture mark), and the
// application's current choice, which sets the windows' icon.
//
// Thread rules: the main thread.

#include <QPixmap>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::defaults {
class Suite;
}

namespace app {

class AlternateAppIcon {
public:
    enum Kind { community1, greenTheme, orangeTheme, blueTheme, classicTheme, classic, blueHour, contrast, gradient };
    static const std::array<AlternateAppIcon, 9> &allCases();
    // The icon whose name is the application's alternate icon name; the primary
    // icon (the first) when none matches or none is set.
    static AlternateAppIcon current();

    Kind kind() const { return kind_; }
    // "Community Icon #1", "Green", "Orange", "Blue", "Classic Blue", "Vantor Classic",
    // "Blue Hour", "Contrast", "Gradient".
    const char *title() const;
    // "Community1" (the primary icon), "GreenTheme", "OrangeTheme", "BlueTheme",
    // "ClassicTheme", "Classic", "BlueHour", "Contrast", "Gradient".
    const char *iconName() const;
    bool isPrimary() const { return kind_ == community1; }
    // The icon's picture at `size` points (the preview and the window icon).
    QPixmap preview(int size) const;

private:
    explicit AlternateAppIcon(Kind kind) : kind_(kind) {}
    Kind kind_;
};

// Where the choice is kept across launches (the app's standard defaults; none: in
// memory only), and the windows' icon set from it: the launch step.
void restoreAlternateAppIcon(std::shared_ptr<platform::defaults::Suite> store);

// The application's alternate icon (none: the primary one).
std::optional<std::string> alternateIconName();
// Changes the icon: the windows' icon is redrawn at once; the completion carries an
// error text, none on success (an unknown name fails and changes nothing).
void setAlternateAppIcon(std::optional<std::string> name, std::function<void(std::optional<std::string>)> completion = {});

}  // namespace app
