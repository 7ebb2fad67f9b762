#pragma once
// The circular buttons of the capture screen and the pictures the screens ask for
// by asset name.
//
// Thread rules: the main thread.

#include <QColor>
#include <QPixmap>
#include <QPainterPath>
#include <QPolygonF>
#include <QPushButton>

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace app {

// A round button: RGB 34, 34, 34 at 50 % behind its image or title (app font 15
// semibold), a circle of the smaller side; its height follows its width.
class CircularButton : public QPushButton {
    Q_OBJECT
public:
    explicit CircularButton(QWidget *parent = nullptr);
    // The picture drawn centred, at most `imageSize` points (the button's size
    // less 20 when not set).
    void setImage(const QPixmap &image);
    const QPixmap &image() const { return image_; }
    double cornerRadius() const { return std::min(width(), height()) / 2.0; }
    // Turns the image or title about the button's centre (the disc stays), as a
    // control turns with the device.
    void setContentRotation(double radians);
    double contentRotation() const { return rotation_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

protected:
    void paintEvent(QPaintEvent *event) override;
    QColor background_;
    QPixmap image_;
    double rotation_ = 0;
};

// The capture bar's variant: an opaque RGB 34, 34, 34 disc.
class BottomBarCircularButton : public CircularButton {
    Q_OBJECT
public:
    explicit BottomBarCircularButton(QWidget *parent = nullptr);
};

// The app's own buttons on its dark screens, in place of the platform's light face
// (tinted by the current theme's accent as they are made):
// - a text button: its title in the accent, nothing behind it;
// - a segment (or a sheet's button): white on dark grey with an accent edge, the
//   accent's with black text while checked or pressed;
// - a dialog or sheet on a dark screen: dark, white text, its buttons segments.
void styleTextButton(QPushButton &button);
void styleSegmentButton(QPushButton &button);
void styleDarkDialog(QWidget &dialog);

// The artwork of the named images ("ico_camera", "ico_video", "ico_slow_shutter",
// "ico_timelapse", "ico_settings", "preset-icon", "ico_video_showtools", "ico_gallery_trash",
// "ico_video_hidetools", and the add-on lenses' "ico_vantor_nolens",
// "ico_vantor_wide", "ico_vantor_tele", "ico_vantor_macro", "ico_vantor_fisheye15",
// "ico_vantor_fisheye14", "ico_vantor_anamorphic", "ico_vantor_anamorphic_1_55x"),
// drawn as template images in
// `tint` at `size` points and the device pixel ratio; a null picture for an
// unknown name.
QPixmap assetImage(std::string_view name, QSize size, const QColor &tint = Qt::white, double devicePixelRatio = 1.0);

// A navigation bar's text button: flat, its title in the system font of 12 points
// whatever its state; its user tints it and sets its action.
class TextualNavigationBarButton final : public QPushButton {
    Q_OBJECT
public:
    explicit TextualNavigationBarButton(const QString &title = {}, QWidget *parent = nullptr);
};

// The expand chevron of some toolbar buttons (8 × 3 where they use it): a V while open,
// an inverted V while closed, stroked 1.5 wide in its colour. Nothing shows until
// `setOpen` is first called.
class ExtenderSymbolView final : public QWidget {
    Q_OBJECT
public:
    ExtenderSymbolView(const QRect &frame, const QColor &color, QWidget *parent = nullptr);
    bool isOpen() const { return isOpen_; }
    void setOpen(bool open);
    QColor color() const { return color_; }
    // The two chevrons for the view's current size.
    QPolygonF openPath() const;
    QPolygonF closedPath() const;
    // The chevron drawn, none before the first `setOpen`.
    const QPolygonF &drawnPath() const { return path_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool isOpen_ = true;
    QColor color_;
    QPolygonF path_;
};

// The corners a masked view rounds.
enum RoundedCorner : unsigned { topLeftCorner = 1, topRightCorner = 2, bottomLeftCorner = 4, bottomRightCorner = 8,
                                allCorners = 15 };

// The rounded-corner mask of a view of `bounds`: the bounds with `corners` rounded by
// radii of a sixth of the height across and a sixth of the width down.
QPainterPath cornerMaskPath(const QRectF &bounds, unsigned corners = allCorners);

// A button masked to rounded corners once, from its first non-empty size; later
// sizes keep that mask.
class ButtonCornerMask : public QPushButton {
    Q_OBJECT
public:
    explicit ButtonCornerMask(QWidget *parent = nullptr);
    // The corners it rounds (all four).
    virtual unsigned roundedCorners() const { return allCorners; }
    // The mask it took, none before the first non-empty size.
    const std::optional<QPainterPath> &cornerMask() const { return cornerMask_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    std::optional<QPainterPath> cornerMask_;
};

class SelectionButton;

// Told that a member of its group was pressed.
class GroupObservable {
public:
    virtual ~GroupObservable() = default;
    virtual void didSelect(SelectionButton *button) = 0;
};

// A view that a group observes; a tap on it is its press.
class GroupedButton : public QWidget {
    Q_OBJECT
public:
    explicit GroupedButton(QWidget *parent = nullptr);
    GroupObservable *observerDelegate = nullptr;

protected:
    virtual void buttonPressed() = 0;
    void mouseReleaseEvent(QMouseEvent *event) override;
};

// One of a group of mutually exclusive choices: an icon over a label, outlined in the
// accent colour while selected, greyed while not.
class SelectionButton final : public GroupedButton {
    Q_OBJECT
public:
    SelectionButton(const QPixmap &icon, const QString &labelText, QWidget *parent = nullptr);
    std::function<void(SelectionButton *)> onPressed;
    bool selected = false;
    QColor selectedBorderColor, disabledBorderColor{119, 119, 119}, selectedIconTint{Qt::white},
        disabledIconTint{119, 119, 119}, selectedBackgroundColor{119, 119, 119, 64};
    void updateAppearance();
    void didPress();
    // What it shows now.
    QColor borderColor() const { return border_; }
    QColor labelColor() const { return labelColor_; }
    double iconAlpha() const { return iconAlpha_; }
    QColor backgroundColor() const { return background_; }
    QString labelText() const { return labelText_; }

protected:
    void buttonPressed() override { didPress(); }
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap icon_;
    QString labelText_;
    QColor border_, labelColor_, background_;
    double iconAlpha_ = 0.5;
};

// The observer of a selection group: the pressed member is the only selected one.
class ButtonObserver final : public GroupObservable {
public:
    std::vector<SelectionButton *> buttons;
    void didSelect(SelectionButton *button) override;
};

}  // namespace app
