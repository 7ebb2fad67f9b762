#pragma once
// The buttons of the scrollable toolbars and the strip that holds them.
//
// AdjustmentToolbarButton: 82 × 33, its value text (or the automatic text), the
// accent fill while selected (the theme's, following a theme change), and a 5-pt dot under the text while the control is set
// by hand. Dimmed buttons draw at 0.3.
//
// ScrollableToolbarView: a horizontal strip of those buttons, 90 pt a slot, whose
// middle holds one button, the centred one. Dragging the strip selects each button
// that passes the middle (a locked button is reported but never selected) and
// reports it unsettled; releasing snaps to the next button in the fling's direction;
// a tap scrolls a button to the middle and reports it; a double click reports it.
//
// Thread rules: the main thread.

#include <App/CaptureControlValues/AdjustmentControlType.h>
#include <App/Theme/ThemeManager.h>

#include <QWidget>

#include <optional>
#include <string>
#include <vector>

namespace app {

class AdjustmentToolbarButton final : public QWidget, public ColorThemeable {
    Q_OBJECT
public:
    AdjustmentToolbarButton(std::optional<AdjustmentControlType> type, std::string title,
                            std::optional<std::string> autoTitle, bool isSelectable, QWidget *parent = nullptr);

    const std::optional<AdjustmentControlType> &adjustmentControlType() const { return type_; }
    const std::optional<std::string> &autoTitle() const { return autoTitle_; }
    const std::string &title() const { return title_; }
    void setValueTitle(std::string title);
    bool isSelected() const { return selected_; }
    // Nothing for a button that is not selectable.
    void setSelected(bool selected);
    bool isManual() const { return manual_; }
    void setIsManual(bool manual) { manual_ = manual; }
    // The dot: shown (grows to 5 × 5 over 0.2 s) or hidden at once.
    void setManualIndicator(bool manual);
    double indicatorWidth() const { return indicatorWidth_; }
    std::optional<double> value;
    void setAlpha(double alpha);
    double alpha() const { return alpha_; }
    void setButtonColor(QColor color);
    QColor buttonColor() const { return buttonColor_; }
    void applyColorTheme(const ColorTheme &theme) override;
    // Where the title is drawn, in this button's coordinates.
    QRectF titleRect() const;
    // The title's font: the app font at 12 px semibold, smaller (down to 9 px) where the
    // title would not fit the button whole (the desktop's faces are wider than the phone's).
    QFont titleFont() const;

    static constexpr int kWidth = 82;
    static constexpr int kHeight = 33;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<AdjustmentControlType> type_;
    std::string title_;
    std::optional<std::string> autoTitle_;
    bool selectable_;
    bool selected_ = false;
    bool manual_ = false;
    double indicatorWidth_ = 0;
    bool indicatorShown_ = false;
    double alpha_ = 1;
    QColor buttonColor_;
};

class ScrollableToolbarDelegate {
public:
    virtual ~ScrollableToolbarDelegate() = default;
    virtual void toolbarButtonTapped(AdjustmentToolbarButton *) {}
    virtual void toolbarScrolled(AdjustmentToolbarButton *, bool /*settled*/) {}
    virtual void toolbarButtonDoubleTapped(AdjustmentToolbarButton *) {}
};

class ScrollableToolbarView final : public QWidget {
    Q_OBJECT
public:
    explicit ScrollableToolbarView(QWidget *parent = nullptr);
    ~ScrollableToolbarView() override;

    void setDelegate(ScrollableToolbarDelegate *delegate) { delegate_ = delegate; }
    // Replaces the buttons (the toolbar owns them); with `selectCentered`, centres and
    // selects the given button (when it is one of them) or the one under the middle.
    void setButtons(std::vector<AdjustmentToolbarButton *> buttons, bool selectCentered,
                    AdjustmentToolbarButton *centered = nullptr);
    void appendButton(AdjustmentToolbarButton *button);
    void insertButton(int index, AdjustmentToolbarButton *button);
    void removeButton(AdjustmentToolbarButton *button);
    const std::vector<AdjustmentToolbarButton *> &allButtons() const { return buttons_; }
    std::vector<AdjustmentToolbarButton *> visibleButtons() const;
    int middleButtonIndex() const;
    AdjustmentToolbarButton *centeredButton() const { return centered_; }
    // Animated centring (the completion gets false at once when it is centred already).
    void scrollTo(AdjustmentToolbarButton *button, double duration, bool selectionFollows,
                  std::function<void(bool)> completion = {});
    void jumpTo(AdjustmentToolbarButton *button, bool selectWhileScrolling);
    // The tap path.
    void selectButton(AdjustmentToolbarButton *button, double duration, bool tapped);
    // Locked buttons are compared by control type.
    void setLocked(bool locked, AdjustmentToolbarButton *button);
    bool isLocked(const AdjustmentToolbarButton *button) const;
    double contentOffset() const { return offset_; }
    void setContentOffset(double x);
    AdjustmentToolbarButton *buttonAtOffset(double x) const;
    double centringOffset(const AdjustmentToolbarButton *button) const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void place();
    void scrolled();
    void scrolledTo(AdjustmentToolbarButton *button);
    double inset() const { return width() / 2.0 - AdjustmentToolbarButton::kWidth / 2.0; }
    AdjustmentToolbarButton *buttonAt(QPointF point) const;

    ScrollableToolbarDelegate *delegate_ = nullptr;
    std::vector<AdjustmentToolbarButton *> buttons_;
    std::vector<std::optional<AdjustmentControlType>> lockedTypes_;
    AdjustmentToolbarButton *centered_ = nullptr;
    bool selectWhileScrolling_ = true;
    double offset_ = 0;
    // Dragging.
    bool pressed_ = false, tracking_ = false, decelerating_ = false;
    QPointF pressAt_;
    double pressOffset_ = 0;
    double lastX_ = 0, lastT_ = 0, velocity_ = 0;
    std::string animationKey_;
};

}  // namespace app
