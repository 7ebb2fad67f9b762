#pragma once
// The strip of option buttons along the top of the camera screen: self-timer,
// photo format, colour, resolution, frame rate, flash, and the gimbal's and the
// external microphone's buttons, which show only while their accessory is
// connected. Which buttons show follows the capture mode; a tap reports the
// button's kind to the delegate (the camera screen), which asks the presenter to
// open or close its menu. The strip holds no capture logic.
//
// Thread rules: the main thread, except setButtonDisabled and setButtonImage, which
// may be called from any thread and take effect on a later pass of the main queue.

#include <App/TopOptions/TopSelectionOption.h>

#include <QAbstractButton>
#include <QWidget>

#include <string>
#include <vector>

namespace app {

// A button of the strip: its kind's icon (an asset name), white, or in the theme's
// accent colour while its menu is open; half transparent while disabled.
class TopToolbarButton : public QAbstractButton {
    Q_OBJECT
public:
    TopToolbarButton(TopToolbarButtonType type, QWidget *parent = nullptr);
    TopToolbarButtonType type() const { return type_; }
    // The icon by asset name (the landscape image is not used).
    void setImageName(std::string name);
    const std::string &imageName() const { return imageName_; }
    void setButtonSelected(bool selected);
    bool buttonSelected() const { return selected_; }
    // Accessory buttons only (gimbal, microphone).
    bool isConnectable() const { return type_ == TopToolbarButtonType::gimbal || type_ == TopToolbarButtonType::shureMOTIV; }
    bool isConnected = false;
    // Where the icon's text is drawn, in the button's coordinates.
    QRectF textRect() const;
    QSize sizeHint() const override { return {52, 48}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TopToolbarButtonType type_;
    std::string imageName_;
    bool selected_ = false;
};

class TopToolbarDelegate {
public:
    virtual ~TopToolbarDelegate() = default;
    virtual void topToolbarButtonTapped(TopToolbarButtonType type) = 0;
};

class TopToolbarView final : public QWidget {
    Q_OBJECT
public:
    explicit TopToolbarView(QWidget *parent = nullptr);

    void setDelegate(TopToolbarDelegate *delegate) { delegate_ = delegate; }
    // The eight buttons in display order: microphone, gimbal, flash, colour, timer,
    // photo format, resolution, frame rate.
    const std::vector<TopToolbarButton *> &allToolbarButtons() const { return buttons_; }
    TopToolbarButton *button(TopToolbarButtonType type) const;

    // The kinds of the current mode: a button shows when its kind is listed (an
    // accessory's only while connected); every button is deselected.
    void setToolbarButtonTypes(std::vector<TopToolbarButtonType> types);
    const std::vector<TopToolbarButtonType> &toolbarButtonTypes() const { return types_; }
    // The kinds shown now, left to right.
    std::vector<TopToolbarButtonType> visibleButtonTypes() const;
    void setButtonConnected(TopToolbarButtonType type, bool connected);
    // The colour button: the profile's icon, or the colour space's without a profile.
    void updateColorButton(patinor::ColorProfile profile, ColorSpace space);
    void setButtonDisabled(TopToolbarButtonType type, bool disabled);
    // All buttons at once (while capturing); a phone without a tall screen drops the
    // strip's background meanwhile.
    void setButtonsDisabled(bool disabled);
    void setButtonsEnabled(bool enabled) { setButtonsDisabled(!enabled); }
    bool buttonsEnabled() const { return !allDisabled_; }
    // Hidden: transparent and moved up by its own height; the caller animates.
    void setToolbarHidden(bool hidden);
    // The open menu's button: the only one selected.
    void scrollToButton(TopToolbarButtonType type);

    // The icon of a button by asset name (any thread), and as the button draws it.
    void setButtonImage(TopToolbarButtonType type, std::string imageName);
    std::string buttonImage(TopToolbarButtonType type) const;
    QString buttonTitle(TopToolbarButtonType type) const;
    // Where the visible buttons' icon texts are drawn, in this view's coordinates.
    std::vector<QRectF> titleRects() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void layOutButtons();

    TopToolbarDelegate *delegate_ = nullptr;
    std::vector<TopToolbarButton *> buttons_;
    std::vector<TopToolbarButtonType> types_;
    bool allDisabled_ = false;
    bool hidden_ = false;
    bool clearBackground_ = false;
};

}  // namespace app
