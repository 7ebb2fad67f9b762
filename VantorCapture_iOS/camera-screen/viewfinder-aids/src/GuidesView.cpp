/*
 * Draws the composition lines over the viewfinder and, for the square, thirds and golden styles, a
 * small level in the middle that follows the device's roll and tilt. A chosen style becomes a list
 * of lines in view coordinates, worked out again on a resize, and one animated opacity fades the
 * whole set in or out. Motion values enter through redraw, are posted to the main thread and reach
 * the child LevelView as angles, an offset and colours, which it only paints. The level is created
 * and deleted as styles change, so resizing and motion updates check for it first.
 */
#include <App/ViewfinderAids/GuidesView.h>

#include <App/Theme/ThemeManager.h>

#include <Platform/UI/MainThread.h>
#include <Platform/UI/Animation.h>

#include <QPainter>
#include <QPointer>
#include <QTransform>

#include <cmath>
#include <cstdio>
#include <numbers>

namespace app {

namespace {
using std::numbers::pi;
constexpr double kFlatGravity = 0.85;
}  // namespace

// ---- LevelView -------------------------------------------------------------------

LevelView::LevelView(QWidget *parent) : QWidget(parent)
{
    setObjectName("LevelView");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedSize(kWidth, kHeight);
}

LevelView::~LevelView() { std::puts("level being deinit"); }

void LevelView::setLevel(double rotation, QColor lineColor)
{
    if (rotation == rotation_ && lineColor == lineColor_)
        return;
    rotation_ = rotation;
    lineColor_ = lineColor;
    update();
}

void LevelView::setHorizon(double translationY, double turn, QColor markColor)
{
    if (translationY == horizonY_ && turn == horizonTurn_ && markColor == markColor_)
        return;
    horizonY_ = translationY;
    horizonTurn_ = turn;
    markColor_ = markColor;
    update();
}

void LevelView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = width(), h = height(), cy = h / 2;
    // Frame ticks: 8 points inwards from the middle of each edge.
    QColor tick(104, 104, 104);
    tick.setAlphaF(0.9);
    p.setPen(QPen(tick, 1));
    p.drawLine(QPointF(0, cy), QPointF(8, cy));
    p.drawLine(QPointF(w, cy), QPointF(w - 8, cy));
    p.drawLine(QPointF(w / 2, 0), QPointF(w / 2, 8));
    p.drawLine(QPointF(w / 2, h), QPointF(w / 2, h - 8));
    // The level line, turned about the centre.
    p.save();
    // These calls act on a point in reverse order: the centre goes to the origin, the turn happens
    // there, and the centre goes back. Without the two shifts the line would swing about the top
    // left corner.
    QTransform turn;
    turn.translate(w / 2, cy);
    turn.rotateRadians(rotation_);
    turn.translate(-w / 2, -cy);
    p.setTransform(turn, true);
    p.setPen(QPen(lineColor_, 1));
    p.drawLine(QPointF(0, cy), QPointF(10, cy));
    p.drawLine(QPointF(10, cy - 2.5), QPointF(10, cy + 2.5));
    p.drawLine(QPointF(w, cy), QPointF(w - 10, cy));
    p.drawLine(QPointF(w - 10, cy - 2.5), QPointF(w - 10, cy + 2.5));
    p.restore();
    // The horizon mark: moved, then turned about the centre.
    QTransform mark;
    mark.translate(w / 2, cy);
    mark.rotateRadians(horizonTurn_);
    // Written after the rotation, this shift acts on the mark before it. With a quarter turn an
    // offset of 20, which would otherwise move the mark down, moves it 20 to the left, and the
    // mark itself stands upright.
    mark.translate(0, horizonY_);
    mark.translate(-w / 2, -cy);
    p.setTransform(mark, true);
    p.setPen(QPen(markColor_, 1));
    p.drawLine(QPointF(w / 2 - 5, cy), QPointF(w / 2 + 5, cy));
}

// ---- GuidesView ------------------------------------------------------------------

GuidesView::GuidesView(std::shared_ptr<AppSettingsProvider> settingsProvider, QWidget *parent)
    : QWidget(parent), settingsProvider_(std::move(settingsProvider))
{
    setObjectName("GuidesView");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

GuidesView::~GuidesView() { platform::ui::AnimationRunner::shared().cancel(animationKey()); }

std::string GuidesView::animationKey() const
{
    return "GuidesView.stroke." + std::to_string(reinterpret_cast<std::uintptr_t>(this));
}

std::vector<QLineF> GuidesView::guideLines(CameraFeedGuides style, QSizeF size)
{
    const double W = size.width(), H = size.height(), maxX = W, maxY = H;
    std::vector<QLineF> lines;
    switch (style) {
    case CameraFeedGuides::none: break;
    case CameraFeedGuides::square: {
        // The square is as wide as the view and centred in its height: a 300 × 400 view gives rows
        // 50 and 350. The sides stand 1 in from the edges.
        const double y0 = (H - W) / 2, y1 = y0 + W;
        lines = {QLineF(1, y0, 1, y1), QLineF(maxX - 1, y0, maxX - 1, y1), QLineF(1, y0, maxX - 1, y0),
                 QLineF(1, y1, maxX - 1, y1)};
        break;
    }
    case CameraFeedGuides::thirds:
        lines = {QLineF(0.33 * maxX, 0, 0.33 * maxX, maxY), QLineF(0.66 * maxX, 0, 0.66 * maxX, maxY),
                 QLineF(0, 0.33 * maxY, maxX, 0.33 * maxY), QLineF(0, 0.66 * maxY, maxX, 0.66 * maxY)};
        break;
    case CameraFeedGuides::golden: {
        // This is 0.618 of the side, and the mirrored line marks the smaller part: a width of
        // 261.8 gives 161.8 and 100.
        const double x = W / 2.618 * 1.618, y = H / 2.618 * 1.618;
        lines = {QLineF(maxX - x, 0, maxX - x, maxY), QLineF(x, 0, x, maxY), QLineF(0, maxY - y, maxX, maxY - y),
                 QLineF(0, y, maxX, y)};
        break;
    }
    case CameraFeedGuides::tenByTen:
        // Counting from 0 to 10 takes in both borders, so this makes 22 lines.
        for (int i = 0; i <= 10; ++i) {
            lines.emplace_back(W / 10 * i, 0, W / 10 * i, H);
            lines.emplace_back(0, H / 10 * i, W, H / 10 * i);
        }
        break;
    }
    return lines;
}

void GuidesView::drawGuides(CameraFeedGuides style)
{
    if (style == CameraFeedGuides::square || style == CameraFeedGuides::thirds || style == CameraFeedGuides::golden)
        addLevelView();
    else
        removeLevel();
    if (style == CameraFeedGuides::none) {
        // Dropping the style at once keeps a resize from working out lines for a style that is
        // going. The old lines stay in place so that the fade has something to draw; the end of
        // the animation clears them.
        drawnStyle_.reset();
        animateStroke(true);
        return;
    }
    installShapeLayer();
    drawnStyle_ = style;
    setLines(guideLines(style, size()));
}

// Unlike drawGuides with the same style, this leaves a level that is already there in place.
void GuidesView::drawTenByTen()
{
    installShapeLayer();
    drawnStyle_ = CameraFeedGuides::tenByTen;
    setLines(guideLines(CameraFeedGuides::tenByTen, size()));
}

void GuidesView::setLines(std::vector<QLineF> lines)
{
    lines_ = std::move(lines);
    update();
}

void GuidesView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The lines follow the view's new bounds.
    if (drawnStyle_)
        setLines(guideLines(*drawnStyle_, size()));
    if (level_)
        level_->move((width() - level_->width()) / 2, (height() - level_->height()) / 2);
}

void GuidesView::installShapeLayer()
{
    // A change from one style to another swaps the lines without a new fade; the fade-in runs only
    // when nothing was installed.
    if (installed_)
        return;
    installed_ = true;
    animateStroke(false);
}

void GuidesView::animateStroke(bool fadeOut)
{
    platform::ui::AnimationOptions options;
    options.duration = kAnimationDuration;
    options.easing = platform::ui::Curve::easeOut;
    const double from = fadeOut ? 1 : 0, to = fadeOut ? 0 : 1;
    QPointer<GuidesView> self = this;
    platform::ui::AnimationRunner::shared().start(
        options,
        [self, from, to](double v) {
            if (!self)
                return;
            self->strokeOpacity_ = from + (to - from) * v;
            self->update();
        },
        [self, fadeOut](platform::ui::AnimationEnd) {
            // A fade-out that ends takes the lines off the view; the next style
            // installs and fades them in again.
            if (!self || !fadeOut)
                return;
            self->installed_ = false;
            self->lines_.clear();
            self->update();
        },
        animationKey());
}

void GuidesView::paintEvent(QPaintEvent *)
{
    if (!installed_ || lines_.empty() || strokeOpacity_ <= 0)
        return;
    QPainter p(this);
    QColor color = lineColor();
    color.setAlphaF(float(strokeOpacity_));
    // One pixel, on the pixel the line's coordinate falls in.
    p.setPen(QPen(color, 0));
    for (const QLineF &line : lines_)
        p.drawLine(QLineF(std::floor(line.x1()), std::floor(line.y1()), std::floor(line.x2()), std::floor(line.y2())));
}

void GuidesView::addLevelView()
{
    if (level_)
        return;
    level_ = new LevelView(this);
    level_->move((width() - level_->width()) / 2, (height() - level_->height()) / 2);
    level_->show();
}

void GuidesView::removeLevel()
{
    delete level_;
    level_ = nullptr;
}

// The two numbers are copied and applied later on the main thread. The style may have changed by
// then, which is why updateLevel looks for the level again.
void GuidesView::redraw(double roll, double gravityZ)
{
    platform::ui::laterOnMainThread(QPointer<GuidesView>(this),
                                    [roll, gravityZ](GuidesView &view) { view.updateLevel(roll, gravityZ); });
}

QColor GuidesView::accent() const { return currentAccent(); }

bool GuidesView::shouldPlayLevelHaptics() const
{
    if (!settingsProvider_ || !settingsProvider_->viewfinder().gridHapticsEnabled())
        return false;
    if (isCovered && isCovered())
        return false;
    // A level hidden because the device lies flat gives no haptics, so updateLevel has to set the
    // visibility before it asks here.
    return level_ && !level_->isHidden();
}

void GuidesView::updateLevel(double r, double gz)
{
    if (!level_)
        return;
    // Lying nearly flat hides the level.
    level_->setVisible(std::abs(gz) <= kFlatGravity);
    const double a = std::abs(r);
    bool level = false;
    // Any quarter turn counts as level. The sign of the roll is already gone, so −π/2 matches π/2.
    for (const double right : {0.0, pi / 2, pi, 3 * pi / 2, 2 * pi})
        level = level || std::abs(a - right) <= kToleranceRadians;
    if (level) {
        // The flag is set with the impact and cleared on leaving the tolerance, so one stay in the
        // aligned range gives one impact. If haptics are not allowed on entry the flag stays
        // clear, and the impact comes once they are allowed while the device is still aligned.
        if (shouldPlayLevelHaptics() && !isAligned_) {
            impactGenerator->impactOccurred();
            isAligned_ = true;
        }
    } else {
        isAligned_ = false;
    }
    level_->setLevel(r, level ? accent() : QColor(Qt::white));
    // The gravity value is used as an angle, its sign chosen by the roll. With r = 0 and gz = 0.5
    // the offset is −20 × sin 0.5, about −9.6, so the mark sits above the centre. At the hiding
    // limit of 0.85 it is about 15 away.
    const double ty = std::cos(a + pi / 4) <= 0 ? 20 * std::sin(gz) : -20 * std::sin(gz);
    // The cosine is negative around a quarter turn to either side (45° to 135°, 225° to 315°),
    // where the mark is turned to match.
    const double turn = std::cos(2 * a) <= 0 ? pi / 2 : 0;
    const bool upright = std::abs(gz) <= kToleranceRadians;
    if (upright) {
        if (shouldPlayLevelHaptics() && !isZAxisAligned_) {
            impactGenerator->impactOccurred();
            isZAxisAligned_ = true;
        }
    } else {
        isZAxisAligned_ = false;
    }
    level_->setHorizon(ty, turn, upright ? accent() : QColor(Qt::white));
}

}  // namespace app
