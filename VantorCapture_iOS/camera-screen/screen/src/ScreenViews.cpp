/*
 * Places the small pieces laid over the camera screen: a row of titles shared out over a width,
 * and a column of two round buttons that can slide aside while it fades. The column keeps its
 * laid-out frame apart from its sideways shift, so a layout pass and a slide can happen in either
 * order and still end in the same place. Clicks leave the column through callbacks that may be
 * unset.
 */
#include <App/CameraScreen/ScreenViews.h>

#include <App/Theme/Animator.h>
#include <App/Theme/Fonts.h>
#include <App/Orientation/OrientationManager.h>

#include <Platform/UI/Animation.h>

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>

#include <cmath>
#include <cstdint>
#include <string>

namespace app {


// Splits the width into equal shares and centres each elided title in its own share. With three
// titles over 300, a share is 100 and a text 40 wide at index 1 starts at 100 + 30 = 130. An empty
// list returns before the division by the count.
TitleRow layOutTitles(const std::vector<QString> &titles, const QFont &font, double width, double height)
{
    TitleRow row;
    if (titles.empty())
        return row;
    const QFontMetricsF metrics(font);
    const double share = width / double(titles.size());
    const double room = std::max(0.0, share - 4);  // two points either side
    for (std::size_t i = 0; i < titles.size(); ++i) {
        const QString text = metrics.elidedText(titles[i], Qt::ElideRight, room);
        const double w = metrics.horizontalAdvance(text);
        const double h = metrics.height();
        row.texts.push_back(text);
        row.rects.emplace_back(share * double(i) + (share - w) / 2, (height - h) / 2, w, h);
    }
    return row;
}

HardwareControlsStackView::HardwareControlsStackView(QWidget *parent)
    : QWidget(parent), selfie_(new CircularButton(this)), lens_(new VantorLensButton)
{
    setObjectName("HardwareControlsStack");
    selfie_->setObjectName("SelfieButton");
    selfie_->setText("⟲");
    // Made without a parent above, so it joins the column here, which then owns it.
    lens_->setParent(this);
    connect(selfie_, &QPushButton::clicked, this, [this] {
        if (onFlip)
            onFlip();
    });
    connect(lens_, &QPushButton::clicked, this, [this] {
        if (onVantorLens)
            onVantorLens();
    });
}

void HardwareControlsStackView::place(const QRectF &frame)
{
    frame_ = frame;
    setGeometry(frame.translated(rightInset_, 0).toAlignedRect());
}

void HardwareControlsStackView::setRightInset(bool inset, bool animated)
{
    constexpr int kLandscapeRight = 4;
    // The member holds the signed shift, not the flag: a frame at x 300 goes to 400, or to 200 in
    // the landscape case.
    const double shift = !inset ? 0 : OrientationManager::shared().deviceOrientation.load() == kLandscapeRight ? -100 : 100;
    // A slide out still under way is not hidden yet, so a repeated request gets past this check
    // and restarts from the current position.
    if (shift == rightInset_ && isHidden() == inset)
        return;
    rightInset_ = shift;
    if (!insetFade_)
        insetFade_ = Animator::make("hardware controls inset", 1.0 / 60);
    insetFade_->stop(false);
    const QRect from = geometry();
    const QRect to = frame_.translated(rightInset_, 0).toAlignedRect();
    if (!animated) {
        setGeometry(to);
        setViewOpacity(this, inset ? 0 : 1);
        setVisible(!inset);
        return;
    }
    // Opacity must be read before the column is made visible: a hidden one has to start its fade
    // from 0.
    const double fromOpacity = !isHidden() ? viewOpacity(this) : 0.0, toOpacity = inset ? 0 : 1;
    setVisible(true);
    QPointer<HardwareControlsStackView> self = this;
    // The end is read from the place at each step: a layout pass meanwhile moves it.
    const auto target = [](const HardwareControlsStackView &v) {
        return v.frame_.translated(v.rightInset_, 0).toAlignedRect();
    };
    insetFade_->start(
        0.3, 0,
        [self, from, target, fromOpacity, toOpacity](const Animator::Update &u) {
            if (!self)
                return;
            const double p = u.smoothedProgress;
            const QRect to = target(*self);
            self->setGeometry(QRect(QPoint(int(std::lround(from.x() + (to.x() - from.x()) * p)),
                                           int(std::lround(from.y() + (to.y() - from.y()) * p))),
                                    to.size()));
            setViewOpacity(self, fromOpacity + (toOpacity - fromOpacity) * p);
        },
        [self, target, inset](bool finished) {
            // A slide that was stopped must not apply its end state over the one that replaced it.
            if (!self || !finished)
                return;
            self->setGeometry(target(*self));
            setViewOpacity(self, inset ? 0 : 1);
            // Aside and clear, the column takes no touches.
            self->setVisible(!inset);
        });
}

// Squares as wide as the shorter side, stacked from the bottom with a gap of 10. At 60 by 200 the
// lower button starts at y 140 and the upper at 70; a short column holds the upper one at y 0.
void HardwareControlsStackView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int side = std::min(width(), height());
    selfie_->setGeometry(width() - side, height() - side, side, side);
    lens_->setGeometry(width() - side, std::max(0, height() - 2 * side - 10), side, side);
}

PlaceholderView::PlaceholderView(const char *name, QWidget *parent) : QWidget(parent)
{
    setObjectName(name);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

}  // namespace app
