/*
 * Builds a menu button that starts hidden and shows itself only when updateMenu gets two or more
 * titles. Each menu action carries its index into choose, so a click and a direct call take the
 * same path: check the action, retitle the button, then call didSelect.
 */
#include <App/FormatSwitcher/ImageFormatSwitcherButton.h>

#include <App/Theme/ThemeManager.h>
#include <App/UiHelpers/UiHelpers.h>

#include <QActionGroup>
#include <QMenu>

namespace app {

ImageFormatSwitcherButton::ImageFormatSwitcherButton(QWidget *parent) : QPushButton(parent), menu_(new QMenu(this))
{
    setObjectName("ImageFormatSwitcherButton");
    menu_->setTitle(QStringLiteral("Formats"));
    menu_->setObjectName("Formats");
    const QColor accent = toQColor(AppThemeManager::shared().colorTheme().accentColor);
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: black; border-radius: 6px; padding: 3px 8px; "
                                 "font-size: 11px; } QPushButton::menu-indicator { width: 0; }")
                      .arg(accent.name()));
    setMenu(menu_);
    // Passes current_ to itself, which leaves the name as it is but puts the text and chevron on
    // the button.
    setTitle(current_);
    hide();
}

void ImageFormatSwitcherButton::setTitle(const std::string &title)
{
    current_ = title;
    setText(QString::fromStdString(title) + QStringLiteral(" \u02C4"));  // the chevron after the title
    // The text's width has just changed, so the button is resized to fit it.
    adjustSize();
}

void ImageFormatSwitcherButton::updateMenu(const std::vector<std::string> &titles)
{
    titles_ = titles;
    menu_->clear();
    // titles_ is already replaced here, while current_ keeps the title shown before.
    if (titles.size() < 2) {
        hide();
        return;
    }
    show();
    setTitle(titles.front());
    auto *group = new QActionGroup(menu_);
    group->setExclusive(true);
    for (std::size_t i = 0; i < titles.size(); ++i) {
        QAction *action = menu_->addAction(QString::fromStdString(titles[i]));
        action->setCheckable(true);
        action->setChecked(i == 0);
        group->addAction(action);
        connect(action, &QAction::triggered, this, [this, i] { choose(i); });
    }
}

void ImageFormatSwitcherButton::choose(std::size_t index)
{
    if (index >= titles_.size())
        return;
    const auto actions = menu_->actions();
    // With a single title the menu is empty although index 0 is valid, so the action list needs
    // its own bound.
    if (int(index) < actions.size())
        actions[int(index)]->setChecked(true);
    setTitle(titles_[index]);
    if (didSelect)
        didSelect(index);
}

}  // namespace app
