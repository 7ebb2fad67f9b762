#pragma once
// The preview's format switcher: a small filled button in the theme's accent colour,
// titled with the shown format and a chevron; a click opens the single-choice menu
// "Formats" of every format the photo has. With fewer than two it hides.
//
// The owner hands it the formats' titles in the order it lists them (the first is
// the one shown: "RAW", "ProRAW", "JPG", "HEIF + Edits", "RAW Preview", …); a choice
// retitles the button at once and tells the delegate its index.
//
// Thread rules: the main thread.

#include <QPushButton>

#include <functional>
#include <string>
#include <vector>

class QMenu;

namespace app {

class ImageFormatSwitcherButton final : public QPushButton {
    Q_OBJECT
public:
    explicit ImageFormatSwitcherButton(QWidget *parent = nullptr);
    // Rebuilds the menu; the first entry is checked (whichever was chosen before).
    void updateMenu(const std::vector<std::string> &titles);
    // The chosen entry's index (the delegate's `formatSwitcher(_:didSelect:)`).
    std::function<void(std::size_t index)> didSelect;
    // The format shown in the title ("Codec" before any menu).
    const std::string &currentTitle() const { return current_; }
    QMenu *formatsMenu() const { return menu_; }
    // Chooses entry `index` as a click in the menu does.
    void choose(std::size_t index);

private:
    void setTitle(const std::string &title);
    QMenu *menu_;
    std::vector<std::string> titles_;
    std::string current_ = "Codec";
};

}  // namespace app
