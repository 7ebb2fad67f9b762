/*
 * Lays out and paints a row of camera controls and turns their presses into calls on one delegate
 * pointer, read at the moment of the press. Capturing, hiding by the screen and an open carousel
 * all fade controls through the same opacity helper, and the flags they leave tell a closing
 * carousel what to bring back. The gallery button holds the burst count and its visibility; a
 * folder badge laid over it reads both from its parent when it paints, so a change has to repaint
 * the two. Delayed and animated steps hold QPointers because they can fire after a widget is gone.
 */
#include <App/CaptureBar/BottomCaptureBarView.h>

#include <App/Theme/ActivityViews.h>
#include <App/CaptureBar/TimedShotTimer.h>

#include <App/Theme/Animator.h>
#include <App/Theme/PassThrough.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>

#include <Platform/UI/Animation.h>

#include <QDesktopServices>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace app {

// ---- gallery thumbnail ----------------------------------------------------------

GalleryThumbContainerView::GalleryThumbContainerView(QSize thumbnailSize, QWidget *parent)
    : QPushButton(parent), thumbnailSize_(thumbnailSize), spinner_(new LoadingSpinnerView(this)),
      burstBadge_(new NotificationBadgeView(this))
{
    spinner_->setObjectName("ThumbnailSpinner");
    // The spinner lies over the button as a child widget; without this it would swallow the taps
    // meant for the gallery.
    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // 20 x 20 in the accent colour; drawn by the button, so that it turns with the content.
    burstBadge_->setAttribute(Qt::WA_DontShowOnScreen);
    // The badge stays hidden for good: burstBadgeShown_, not the widget's own visibility, decides
    // whether paintEvent renders it.
    burstBadge_->hide();
    burstBadge_->resize(20, 20);
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

// The default picture never returns after the first call. A null image given later leaves the
// plain dark square, because paintEvent needs showsDefault_ to draw the landscape.
void GalleryThumbContainerView::setThumbnail(const QImage &image)
{
    thumbnail_ = image;
    showsDefault_ = false;
    update();
}

// At most one badge exists at a time. The old one is hidden and forgotten at once but deleted
// later, so this can be called from within that badge's own "Stop Using" action, while its signal
// is still being delivered. With no folder only the removal happens, and onStop is dropped unused.
void GalleryThumbContainerView::showCustomDirectory(const std::optional<std::filesystem::path> &folder,
                                                    std::function<void()> onStop)
{
    if (directoryView_) {
        directoryView_->hide();
        directoryView_->deleteLater();
        directoryView_ = nullptr;
    }
    if (folder) {
        auto *badge = new CustomDirectoryThumbnail(*folder, std::move(onStop), this);
        badge->setGeometry(rect());
        badge->show();
        // Raised so that it lies over the spinner, which is an older child of the same button.
        badge->raise();
        directoryView_ = badge;
    }
    update();
}

void GalleryThumbContainerView::resizeEvent(QResizeEvent *event)
{
    QPushButton::resizeEvent(event);
    if (directoryView_)
        directoryView_->setGeometry(rect());
    // The spinner covers the thumbnail, centred as it is drawn.
    spinner_->setGeometry(QRect(QPoint((width() - thumbnailSize_.width()) / 2, (height() - thumbnailSize_.height()) / 2),
                                thumbnailSize_));
}

void GalleryThumbContainerView::setSpinnerVisible(bool visible)
{
    // Compared with the spinner's own state, so a repeated request does not reach it a second
    // time.
    if (visible != spinner_->spinnerVisible())
        spinner_->setSpinnerVisible(visible, true);
    spinnerVisible_ = visible;
    update();
}

void GalleryThumbContainerView::setBurstCount(int count)
{
    burstCount_ = count;
    burstBadge_->setCount(count);
    update();
    // The folder badge is a widget of its own that draws the number itself, so repainting the
    // button is not enough to refresh it.
    if (directoryView_)
        directoryView_->update();
}

void GalleryThumbContainerView::setBurstCounterVisible(bool visible)
{
    burstVisible_ = visible;
    // Every call takes a new number, and a delayed hide acts only if its number is still the
    // latest. Switched off at 0 s and on at 0.5 s, the timer firing at 1 s holds an older number
    // and leaves the badge alone. Switched off at 0 s and again at 0.6 s, the badge goes at 1.6 s.
    const auto run = ++burstHide_;
    if (visible) {
        burstBadgeShown_ = true;
    } else {
        QPointer<GalleryThumbContainerView> self(this);
        QTimer::singleShot(1000, this, [self, run] {
            if (!self || self->burstHide_ != run || self->burstVisible_)
                return;
            self->burstBadgeShown_ = false;
            self->update();
            if (self->directoryView_)
                self->directoryView_->update();
        });
    }
    update();
    if (directoryView_)
        directoryView_->update();
}

void GalleryThumbContainerView::setContentRotation(double radians)
{
    rotation_ = radians;
    update();
}

void GalleryThumbContainerView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (rotation_ != 0) {
        const QPointF centre(width() / 2.0, height() / 2.0);
        // QPainter turns about the origin, so the centre is moved there and back. The transform
        // stays in force for the rest of the method, which is why the border and the burst badge
        // turn along with the picture.
        p.translate(centre);
        p.rotate(rotation_ * 180.0 / M_PI);
        p.translate(-centre);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
    }
    const QRectF frame((width() - thumbnailSize_.width()) / 2.0, (height() - thumbnailSize_.height()) / 2.0,
                       thumbnailSize_.width(), thumbnailSize_.height());
    // Corners rounded by a sixth of the side (44 points: about 7.33).
    const double rx = frame.width() / 6, ry = frame.height() / 6;
    QPainterPath clip;
    clip.addRoundedRect(frame, rx, ry);
    p.setClipPath(clip);
    // Under a folder badge only the dark square is painted, even if a thumbnail is set; the image
    // is kept and shows again once the badge is removed.
    if (thumbnail_.isNull() || directoryView_) {
        p.fillRect(frame, QColor(34, 34, 34));
        if (showsDefault_ && !directoryView_) {
            // The default picture: a landscape with its sun, until a capture is shown.
            const QRectF art = frame.adjusted(frame.width() * 0.22, frame.height() * 0.28, -frame.width() * 0.22,
                                              -frame.height() * 0.28);
            p.setPen(QPen(QColor(255, 255, 255, 150), 1.2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(art, 2, 2);
            p.setBrush(QColor(255, 255, 255, 150));
            p.setPen(Qt::NoPen);
            p.drawEllipse(QPointF(art.right() - art.width() * 0.25, art.top() + art.height() * 0.3), art.height() * 0.12,
                          art.height() * 0.12);
            p.drawPolygon(QPolygonF({QPointF(art.left() + 1, art.bottom() - 1),
                                     QPointF(art.left() + art.width() * 0.4, art.top() + art.height() * 0.45),
                                     QPointF(art.left() + art.width() * 0.7, art.bottom() - 1)}));
        }
    } else {
        // The image fills the square and the clip cuts the excess. A 400 x 300 image in a 44 x 44
        // frame becomes about 58.7 x 44, centred, and loses about 7.3 points on the left and on
        // the right.
        const QSizeF scaled = QSizeF(thumbnail_.size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(frame.center() - QPointF(scaled.width() / 2, scaled.height() / 2), scaled), thumbnail_);
    }
    // The clip has to end before the outline is stroked, or its antialiased edge would be cut. The
    // half-point inset keeps the 1-point line inside the frame.
    p.setClipping(false);
    p.setPen(QPen(QColor(255, 255, 255, 90), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), rx, ry);
    if (burstBadgeShown_ && !directoryView_) {
        // The counter badge: 20 x 20 in the accent colour, its right edge 5 points
        // past the thumbnail's, its top on the thumbnail's.
        QPalette palette = burstBadge_->palette();
        palette.setColor(QPalette::Window, qColor(AppThemeManager::shared().colorTheme().accentColor));
        burstBadge_->setPalette(palette);
        p.save();
        p.translate(frame.right() + 5 - burstBadge_->width(), frame.top());
        // DrawChildren alone leaves out DrawWindowBackground, so no filled rectangle appears
        // behind the badge. The position comes from the painter's translation, which also carries
        // the rotation.
        burstBadge_->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
        p.restore();
    }
}

// ---- the folder badge -----------------------------------------------------------

CustomDirectoryThumbnail::CustomDirectoryThumbnail(std::filesystem::path url, std::function<void()> onStop,
                                                   QWidget *parent)
    : QPushButton(parent), url_(std::move(url))
{
    setObjectName("CustomDirectoryThumbnail");
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    // openInFiles reads this member at the time of the click, so a handler put in later also
    // serves the menu action connected below.
    openUrl = [](const QUrl &u) { QDesktopServices::openUrl(u); };
    auto *menu = new QMenu(this);
    menu->setObjectName("CustomDirectoryMenu");
    menu->setTitle(menuTitle());
    auto *title = menu->addAction(menuTitle());
    // Disabled because this entry only serves as the menu's heading.
    title->setEnabled(false);
    menu->addSeparator();
    auto *stop = menu->addAction(QStringLiteral("Stop Using"));
    stop->setObjectName("StopUsing");
    connect(stop, &QAction::triggered, this, [onStop = std::move(onStop)] {
        if (onStop)
            onStop();
    });
    auto *open = menu->addAction(QStringLiteral("Open in Files"));
    open->setObjectName("OpenInFiles");
    connect(open, &QAction::triggered, this, [this] { openInFiles(); });
    // With a menu set, a click on the button opens it; there is no separate click handler.
    setMenu(menu);
}

// "/data/Shots/" has an empty filename, so the parent path "/data/Shots" is asked instead and
// gives "Shots"; "/data/Shots" gives the same name directly.
QString CustomDirectoryThumbnail::menuTitle() const
{
    // The folder's own name; a path ending in a separator names its last folder.
    auto name = url_.filename();
    if (name.empty())
        name = url_.parent_path().filename();
    return QStringLiteral("Saving to ") + QString::fromStdString(name.string());
}

// fromLocalFile keeps characters such as # or % as part of the path rather than reading them as
// URL syntax. An empty path gives an invalid URL, and nothing is opened.
void CustomDirectoryThumbnail::openInFiles()
{
    const QUrl u = QUrl::fromLocalFile(QString::fromStdString(url_.string()));
    if (u.isValid() && openUrl)
        openUrl(u);
}

void CustomDirectoryThumbnail::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A square 4 points smaller than the shorter side, centred: in the bar's 49 x 44 button it is
    // 40 x 40 at (4.5, 2).
    const QSizeF side(std::min(width(), height()) - 4.0, std::min(width(), height()) - 4.0);
    const QRectF frame(QPointF((width() - side.width()) / 2.0, (height() - side.height()) / 2.0), side);
    p.setPen(Qt::NoPen);
    p.setBrush(qColor(AppThemeManager::shared().colorTheme().accentColor));
    p.drawRoundedRect(frame, frame.height() / 6, frame.height() / 6);
    // A folder: tab and body, black on the accent colour.
    const QRectF body = frame.adjusted(frame.width() * 0.25, frame.height() * 0.34, -frame.width() * 0.25,
                                       -frame.height() * 0.28);
    QPainterPath folder;
    folder.addRoundedRect(body, 2, 2);
    folder.addRoundedRect(QRectF(body.left(), body.top() - body.height() * 0.2, body.width() * 0.4,
                                 body.height() * 0.3),
                          1.5, 1.5);
    // The tab overlaps the body. Under the default odd-even rule the overlap would become a hole,
    // so the winding rule must be set before simplified() merges the two outlines.
    folder.setFillRule(Qt::WindingFill);
    p.setBrush(Qt::black);
    p.drawPath(folder.simplified());
    // The container does not draw its own counter while a folder badge covers it, so the number is
    // drawn here from the container's state. With any other kind of parent the cast gives null and
    // no number appears.
    if (auto *container = qobject_cast<GalleryThumbContainerView *>(parentWidget());
        container && container->burstBadgeShown()) {
        p.setPen(Qt::white);
        p.drawText(frame, Qt::AlignCenter, QString::number(container->burstCount()));
    }
}

// ---- the bar --------------------------------------------------------------------

BottomCaptureBarView::BottomCaptureBarView(bool tallScreen, QWidget *parent)
    : QWidget(parent),
      tallScreen_(tallScreen),
      captureButton_(new CaptureButton(this)),
      gallery_(new GalleryThumbContainerView(kThumbnailSize, this)),
      settings_(new BottomBarCircularButton(this)),
      preset_(new BottomBarCircularButton(this)),
      selector_(new CaptureModeSelectorView(nullptr,
                                            {CaptureModeType::timelapse, CaptureModeType::slowShutter,
                                             CaptureModeType::video, CaptureModeType::photo},
                                            this)),
      showHide_(new QPushButton(this))
{
    setObjectName("BottomCaptureBar");
    captureButton_->setObjectName("CaptureButton");
    gallery_->setObjectName("GalleryButton");
    settings_->setObjectName("SettingsButton");
    preset_->setObjectName("PresetButton");
    showHide_->setObjectName("ShowHideToolbarButton");

    // Pressure events arrive through this delegate and captureButtonForceTouched, while taps and
    // long presses use the two callbacks below. All of them end at delegate_, and are dropped
    // while it is null.
    captureButton_->setDelegate(this);
    captureButton_->setVideoStyle(false, Qt::red);
    captureButton_->onTap = [this] {
        if (delegate_)
            delegate_->captureButtonTapped();
    };
    captureButton_->onLongPress = [this](GestureRecognizerState state) {
        if (delegate_)
            delegate_->captureButtonLongPressed(state);
    };
    connect(gallery_, &QPushButton::clicked, this, [this] {
        if (delegate_)
            delegate_->galleryButtonTapped();
    });
    connect(settings_, &QPushButton::clicked, this, [this] {
        if (delegate_)
            delegate_->settingsButtonTapped();
    });
    connect(preset_, &QPushButton::clicked, this, [this] {
        if (delegate_)
            delegate_->presetButtonTapped();
    });
    connect(showHide_, &QPushButton::clicked, this, [this] {
        if (delegate_)
            delegate_->showHideToolbarButtonTapped();
    });
    const double dpr = devicePixelRatioF();
    settings_->setImage(assetImage("ico_settings", QSize(22, 22), Qt::white, dpr));
    preset_->setImage(assetImage("preset-icon", QSize(24, 24), Qt::white, dpr));
    showHide_->setFlat(true);
    showHide_->setFocusPolicy(Qt::NoFocus);
    showHide_->setIcon(QIcon(assetImage("ico_video_showtools", QSize(28, 28), Qt::white, dpr)));
    showHide_->setIconSize(QSize(28, 28));
    showHide_->setStyleSheet("QPushButton { background: transparent; border: none; }");
    showHide_->hide();
    // The mode row opens over the bar itself, so the bar is the host whose size determines the
    // cells.
    selector_->setViewToExpandInto(this);
    selector_->setImage(assetImage("ico_camera", QSize(24, 24), Qt::white, dpr));
    // The background can be half transparent or clear, so Qt must still paint what lies behind the
    // bar before the bar paints.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // A callable is passed rather than a rectangle, since the area pointInside tests follows the
    // bar's current size.
    new MousePassThrough(this, [this](QPointF local) { return pointInside(local); });
    layOut();
}

namespace {
// The address makes the key unique among living bars, so cancelling one bar's fade leaves
// another's running.
std::string carouselKey(const BottomCaptureBarView *bar)
{
    return "BottomCaptureBar.carousel:" + std::to_string(reinterpret_cast<std::uintptr_t>(bar));
}
}  // namespace

// The fade is ended here so that it does not stay registered under an address a later bar may be
// given.
BottomCaptureBarView::~BottomCaptureBarView() { platform::ui::AnimationRunner::shared().cancel(carouselKey(this)); }

void BottomCaptureBarView::setDelegate(BottomCaptureBarDelegate *delegate, CaptureModeSelectorDelegate *selectorDelegate)
{
    delegate_ = delegate;
    selector_->setDelegate(selectorDelegate);
}

void BottomCaptureBarView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

// The widths add up to 259. In a bar 390 wide, 390 - 48 - 259 leaves 83, so each gap is 20.75 and
// the controls start at 24, 94, 159, 257 and 322; the last ends at 366, 24 short of the edge.
// Below 307 the gap is held at 0 and the row runs on past the right inset. Positions are summed
// unrounded, so rounding errors do not add up.
void BottomCaptureBarView::layOut()
{
    // The five controls in a row 24 in from each side, evenly spaced, centred on
    // the bar's height.
    const double widths[] = {double(kThumbnailSize.width() + 5), 44, double(CaptureButton::kSize), 44, 44};
    const double heights[] = {double(kThumbnailSize.height()), 44, double(CaptureButton::kSize), 44, 44};
    QWidget *views[] = {gallery_, settings_, captureButton_, preset_, selector_};
    const double inset = 24;
    double total = 0;
    for (double w : widths)
        total += w;
    const double spacing = std::max(0.0, (width() - 2 * inset - total) / 4.0);
    double x = inset;
    const double centreY = height() / 2.0;
    for (int i = 0; i < 5; ++i) {
        views[i]->setGeometry(int(std::lround(x)), int(std::lround(centreY - heights[i] / 2)), int(widths[i]),
                              int(heights[i]));
        x += widths[i] + spacing;
    }
    // The show/hide button sits where the carousel is.
    const QRect s = selector_->geometry();
    showHide_->setGeometry(s.center().x() - 22, s.center().y() - 22, 44, 44);
}

// In a tall-screen bar 140 high this is the band from y 31 to 109; otherwise it is the full
// height. A bar narrower than 48 gives an empty rectangle, which contains no point.
QRectF BottomCaptureBarView::stackRect() const
{
    const double inset = 24;
    const double rowHeight = tallScreen_ ? double(CaptureButton::kSize) : double(height());
    return QRectF(inset, (height() - rowHeight) / 2.0, std::max(0.0, width() - 2 * inset), rowHeight);
}

bool BottomCaptureBarView::pointInside(QPointF local) const { return stackRect().contains(local); }

void BottomCaptureBarView::setSideControlOpacity(QWidget *view, double opacity)
{
    setViewOpacity(view, opacity);
    // A fully faded widget would still take clicks, so below 1% opacity it is made transparent to
    // them and the press falls to the bar. In a fade-in the control can be pressed again almost
    // from the start.
    view->setAttribute(Qt::WA_TransparentForMouseEvents, opacity < 0.01);
}

// `theme` is a plain public field: changing it repaints nothing, and the new colour appears with
// the next applyLayoutStyle.
QColor BottomCaptureBarView::themeBackground() const
{
    return theme == BottomToolbarColor::opaque ? QColor(9, 9, 11) : QColor(34, 34, 34, 128);
}

// Holds only until the next applyLayoutStyle, which sets the background anew.
void BottomCaptureBarView::setBackgroundColor(const QColor &color)
{
    background_ = color;
    update();
}

// Mirrors the presenter's mode into the carousel, which also ends a closing row's wait for the
// change. Video is red whatever the theme; other modes hand over the accent colour, which a later
// countdown ring takes from the shutter.
void BottomCaptureBarView::updateCaptureButtonImage(CaptureModeType mode)
{
    selector_->setSelectedOption(mode);
    const bool video = mode == CaptureModeType::video;
    captureButton_->setVideoStyle(video, video ? QColor(Qt::red)
                                               : qColor(AppThemeManager::shared().colorTheme().accentColor));
    selector_->setImage(assetImage(selectorIconName(mode), QSize(24, 24), Qt::white, devicePixelRatioF()));
}

// The side controls are set outright, as in setControlsAlpha, so the later of the two calls
// decides what shows. The shutter is not touched, since it is needed to end a capture.
void BottomCaptureBarView::applyLayoutStyle(bool capturing, bool clearOnTallScreen)
{
    capturing_ = capturing;
    for (QWidget *view : std::initializer_list<QWidget *>{gallery_, selector_, settings_, preset_})
        setSideControlOpacity(view, capturing ? 0.0 : 1.0);
    // Idle, the bar always has its theme colour. While capturing it keeps the colour only on a
    // tall screen with clearOnTallScreen false; in the other capturing cases it turns clear.
    const bool keepBackground = !capturing || (tallScreen_ && !clearOnTallScreen);
    setBackgroundColor(keepBackground ? themeBackground() : QColor(Qt::transparent));
    showHide_->setVisible(capturing);
    if (capturing)
        showHide_->raise();
}

void BottomCaptureBarView::setCarouselOpen(bool open)
{
    // Without this, a repeated close would start the fade again from nothing and make visible
    // controls blink.
    if (carouselOpen_ == open)
        return;
    carouselOpen_ = open;
    const std::string key = carouselKey(this);
    auto &runner = platform::ui::AnimationRunner::shared();
    // The carousel is left out, since it has to stay visible while its own row is open.
    QPointer<QWidget> views[] = {gallery_, settings_, captureButton_, preset_};
    // Back to what the bar showed before: the side controls stay faded while a
    // capture runs or the screen hides them.
    const double sides = capturing_ || controlsHidden_ ? 0.0 : 1.0;
    if (open) {
        // A close may still be fading in; its next step would bring the controls back over the
        // open row.
        runner.cancel(key);
        for (auto &view : views)
            setSideControlOpacity(view, 0);
        return;
    }
    platform::ui::AnimationOptions options;
    options.duration = 0.5;
    QPointer<BottomCaptureBarView> self = this;
    // Started under the bar's key so that a reopening can cancel it. The shutter always returns to
    // full opacity, the others to `sides`: halfway through they stand at 0.5, or at 0 when a
    // capture runs or the screen hides them.
    runner.start(
        options,
        [self, views, sides](double v) {
            if (!self)
                return;
            for (const auto &view : views)
                if (view)
                    self->setSideControlOpacity(view, (view == self->captureButton_ ? 1.0 : sides) * v);
        },
        {}, key);
}

// The flag is kept so that a closing carousel does not bring back what the screen has hidden.
// Unlike applyLayoutStyle, this leaves the background and the show/hide button as they are.
void BottomCaptureBarView::setControlsAlpha(bool hidden)
{
    controlsHidden_ = hidden;
    for (QWidget *view : std::initializer_list<QWidget *>{preset_, settings_, selector_, gallery_})
        setSideControlOpacity(view, hidden ? 0.0 : 1.0);
}

void BottomCaptureBarView::setSeparatorVisible(bool visible)
{
    separatorVisible_ = visible;
    update();
}

// Only swaps the icon, which pictures what a press would do: with the tools hidden it offers to
// show them. Hiding the toolbar itself is up to the delegate.
void BottomCaptureBarView::setToolsHidden(bool hidden)
{
    showHide_->setIcon(QIcon(assetImage(hidden ? "ico_video_showtools" : "ico_video_hidetools", QSize(28, 28),
                                        Qt::white, devicePixelRatioF())));
}

namespace {
// The settings button's dot: 8 points at (17, 0), in the accent colour.
class NotificationDot final : public QWidget {
public:
    explicit NotificationDot(QWidget *parent) : QWidget(parent)
    {
        setGeometry(17, 0, 8, 8);
        // A press on the dot has to reach the settings button beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(qColor(AppThemeManager::shared().colorTheme().accentColor));
        p.drawEllipse(QRectF(rect()));
    }
};
}  // namespace

void BottomCaptureBarView::setSettingsNotificationDot(bool on)
{
    // The dot is found by name among the button's children, so switching it on twice does not
    // stack two.
    auto *existing = settings_->findChild<QWidget *>("SettingsNotificationDot", Qt::FindDirectChildrenOnly);
    if (on && !existing) {
        auto *dot = new NotificationDot(settings_);
        dot->setObjectName("SettingsNotificationDot");
        dot->show();
    } else if (!on && existing) {
        // Deleted at once rather than later: a dot still waiting for deletion would be found by a
        // following switch-on, and no new one would be made.
        delete existing;
    }
    dot_ = on;
}

void BottomCaptureBarView::hideSpinner()
{
    if (!gallery_->spinnerVisible())
        return;
    gallery_->setSpinnerVisible(false);
}

// Switching on restarts the count at 0. Switching off waits a second here, then the gallery button
// waits another before it hides the badge, so the final count stays readable for about two
// seconds.
void BottomCaptureBarView::setBurstCounterVisible(bool visible)
{
    if (visible) {
        gallery_->setBurstCount(0);
        gallery_->setBurstCounterVisible(true);
        return;
    }
    QPointer<GalleryThumbContainerView> thumb = gallery_;
    platform::ui::AnimationRunner::shared().after(1.0, [thumb] {
        if (thumb)
            thumb->setBurstCounterVisible(false);
    });
}

void BottomCaptureBarView::rotate(double radians)
{
    rotationAngle_ = radians;
    selector_->setRotationAngle(radians);
    gallery_->setContentRotation(radians);
    settings_->setContentRotation(radians);
    preset_->setContentRotation(radians);
}

void BottomCaptureBarView::captureButtonForceTouched(GestureRecognizerState state, double force)
{
    if (delegate_)
        delegate_->captureButtonForceTouched(state, force);
}

// The separator is two adjoining half-point lines, black centred on y 1 (0.75 to 1.25) and grey on
// y 1.5 (1.25 to 1.75), giving an engraved edge. A clear background_ paints nothing and lets the
// camera picture through.
void BottomCaptureBarView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), background_);
    if (separatorVisible_) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0, 0, 0), 0.5));
        p.drawLine(QPointF(0, 1), QPointF(width(), 1));
        p.setPen(QPen(QColor(48, 48, 48), 0.5));
        p.drawLine(QPointF(0, 1.5), QPointF(width(), 1.5));
    }
}

void BottomCaptureBarView::showTimedShotTimer(double seconds)
{
    if (auto *running = timedShotTimer()) {
        running->cancel();
        return;
    }
    auto *button = captureButton_;
    // Radius 37 plus half the ring's width of 4 makes 39, exactly half the 78-point shutter, so
    // the ring touches the edge without being cut. It is built without a parent, and its callback
    // is empty because the bar does nothing when it ends.
    auto *ring = new TimedShotTimer(button->timedShotTimerColor(), [](bool) {}, QRect(0, 0, button->width(), button->height()),
                                    37, seconds);
    ring->setParent(button);  // joining the shutter starts it
    // setParent leaves a widget hidden, so it has to be shown explicitly.
    ring->show();
}

void BottomCaptureBarView::removeTimedShotTimer()
{
    if (auto *running = timedShotTimer())
        running->cancel();
}

// The bar stores no pointer to the ring. A ring that finishes or is cancelled leaves the shutter,
// so this lookup then gives null and a stale pointer cannot remain.
TimedShotTimer *BottomCaptureBarView::timedShotTimer() const
{
    return captureButton_->findChild<TimedShotTimer *>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace app
