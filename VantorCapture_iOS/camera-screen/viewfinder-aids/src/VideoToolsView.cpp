/*
 * Draws the viewfinder's video tools panel: a recording timer with resolution and frame-rate
 * badges, an RGB histogram and a waveform. Tools are switched through setTool, which records them
 * in shownTools_ and places their views as pages of pageView_. The timer has a second home, a side
 * slot used in the landscape shape and tracked by landscapeTimerVisible_; updateLayout moves it
 * between the two when the shape changes. Geometry is then worked out in placeChildren, along the
 * unturned length that turned_ supplies. Changes to the badges, to free timer text or to the
 * timer's width go through fitTimerLabel, which picks a font size that suits the row.
 */
#include <App/ViewfinderAids/VideoToolsView.h>

#include <Platform/GPU/Drawable.h>
#include <Platform/UI/Animation.h>

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTextDocument>

#include <algorithm>
#include <map>

namespace app {

namespace gpu = platform::gpu;

namespace {
// Font sizes are in pixels. The spacing is used twice, by the row's layout and by the arithmetic
// in fitTimerLabel, so both follow a change made here.
constexpr int kTimerFontSize = 24, kTimerSmallestFontSize = 14, kTimerSpacing = 15;
}  // namespace

// ---- render targets ----------------------------------------------------------------

void relayoutForRenderer(gpu::RenderView &view)
{
    const auto size = view.frameSize();
    if (size.width <= 0 || size.height <= 0)
        return;  // the first real layout comes later and is seen
    // Two changes that end at the starting size, for example 256 × 128 to 257 × 128 and back, so a
    // renderer added after the view was laid out still meets a size change.
    view.setFrameSize({size.width + 1, size.height});
    view.setFrameSize(size);
}

WaveformView::WaveformView(QWidget *parent) : RenderWidget(gpu::RenderView::make(), parent)
{
    setObjectName("WaveformView");
    view()->setOpaque(false);
    // The panel shows between the traces: painted under each picture afresh.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The base lays the picture where the averaged copy goes, over the whole view.
    setPlacement({platform::gpu::DisplayPlacement::Scaling::fill, false});
}

// The app:: prefix is needed: inside the class the plain name finds this member, which takes no
// argument and hides the free function.
void WaveformView::relayoutForRenderer() { app::relayoutForRenderer(*view()); }

void RGBHistogramView::relayoutForRenderer() { app::relayoutForRenderer(*view()); }

// Rows at a quarter, a half and three quarters of the height, rounded down: a height of 128 gives
// 32, 64 and 96. They are worked out from the current height at each call, so they follow a
// resize.
std::vector<int> WaveformView::referenceRows() const
{
    std::vector<int> rows;
    for (int i = 0; i < 3; ++i)
        rows.push_back(int((i + 1) * 0.25 * height()));
    return rows;
}

void WaveformView::resizeEvent(QResizeEvent *event)
{
    RenderWidget::resizeEvent(event);
    // Set after the base has handled the resize, so this size is the one that stands: one texel
    // per column and level, whatever size the widget has. paintEvent does the scaling to the
    // widget.
    view()->setFrameSize({double(kColumns), double(kLevels)});
}

void WaveformView::showEvent(QShowEvent *event)
{
    RenderWidget::showEvent(event);
    // Repeated on show for the same reason, again after the base's own handling.
    view()->setFrameSize({double(kColumns), double(kLevels)});
}

void WaveformView::paintEvent(QPaintEvent *event)
{
    // The base takes the latest picture; it is drawn again averaged down to the whole
    // view (texel for texel at 256 × 128), then the reference lines.
    RenderWidget::paintEvent(event);
    QPainter p(this);
    // Null when there is no picture to show; the reference lines are then drawn alone.
    const QImage image = shownImage();
    if (!image.isNull())
        p.drawImage(QPoint(0, 0), image.size() == size() ? image
                                                          : image.scaled(size(), Qt::IgnoreAspectRatio,
                                                                         Qt::SmoothTransformation));
    // Drawn last so that the lines lie over the traces; black at 77 of 255 darkens a row by about
    // 30% and leaves it readable.
    for (const int row : referenceRows())
        p.fillRect(QRect(0, row, width(), 1), QColor(0, 0, 0, 77));
}

RGBHistogramView::RGBHistogramView(QWidget *parent) : RenderWidget(gpu::RenderView::make(), parent)
{
    setObjectName("RGBHistogramView");
    view()->setOpaque(false);
    // As for the waveform, the widget doesn't promise to cover its pixels, so Qt paints the
    // container behind it first.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

// ---- texts and icons -----------------------------------------------------------------

RecordingTimeText recordingTimeText(int seconds)
{
    // Negative input counts as zero.
    const int s = std::max(0, seconds);
    const int minutes = (s / 60) % 60, rest = s % 60;
    int dimmed = 8;
    // Hours are tested first because minutes wraps at 60: at 3605 s it is 0, and the later tests
    // alone would dim digits after the hour.
    if (s >= 36000)
        dimmed = 0;
    else if (s >= 3600)
        dimmed = 1;
    else if (minutes >= 10)
        dimmed = 3;
    else if (minutes >= 1)
        dimmed = 4;
    else if (rest >= 10)
        dimmed = 6;
    else if (rest >= 1)
        dimmed = 7;
    return {QString::asprintf("%02d:%02d:%02d", s / 3600, minutes, rest), dimmed};
}

// Gives nothing for max and custom, which have no fixed badge; updateResolutionIcon then leaves
// the badge as it is.
std::optional<std::string> resolutionIconName(const camera::Resolution &resolution)
{
    switch (resolution.preset()) {
    case camera::ResolutionPreset::p720: return "ico_res_720";
    case camera::ResolutionPreset::p1080: return "ico_res_1080";
    case camera::ResolutionPreset::p2160: return "ico_res_4k";
    case camera::ResolutionPreset::max:
    case camera::ResolutionPreset::custom: break;
    }
    return std::nullopt;
}

QPixmap VideoToolsView::iconPicture(const std::string &name)
{
    // The panel's icons are their titles in small white capitals; a name without
    // an icon shows nothing.
    static const std::map<std::string, QString> titles = {
        {"ico_res_720", "720P"}, {"ico_res_1080", "1080P"}, {"ico_res_4k", "4K"},  {"ico_fps_24", "24"},
        {"ico_fps_25", "25"},    {"ico_fps_30", "30"},      {"ico_fps_48", "48"},  {"ico_fps_50", "50"},
        {"ico_fps_60", "60"},    {"ico_fps_120", "120"},    {"ico_fps_240", "240"},
    };
    const auto it = titles.find(name);
    // The null pixmap has width 0, so fitTimerLabel reserves no badge width for it, and
    // frameRateIconShown reports it as not shown.
    if (it == titles.end())
        return {};
    // Badge-sized, as the phone's artwork: 13 high, the title in 8 px bold.
    QFont font;
    font.setPixelSize(8);
    font.setBold(true);
    constexpr int kHeight = 13;
    // The extra 6 leaves 3 pixels on each side of the title for the border and some air.
    const int w = QFontMetrics(font).horizontalAdvance(it->second) + 6;
    QPixmap picture(w, kHeight);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1));
    // The half-pixel offset centres the 1 pixel pen on whole pixels; on integer coordinates
    // antialiasing would smear the border over two.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, kHeight - 1), 2, 2);
    p.setFont(font);
    p.drawText(QRect(0, 0, w, kHeight), Qt::AlignCenter, it->second);
    return picture;
}

// ---- the panel -----------------------------------------------------------------------

VideoToolsView::VideoToolsView(bool hasRGBHistogram, bool hasWaveform, QWidget *parent)
    : QWidget(parent),
      rgbView_(new RGBHistogramView()),
      bounds_(new QWidget(this)),
      turned_(new TurnedContent(this, bounds_)),
      container_(new QWidget(bounds_)),
      pageView_(new OverlayPageView(OverlayConfiguration::right, container_)),
      waveformView_(new WaveformView()),
      timerContainer_(new QWidget()),
      timerLabel_(new QLabel(timerContainer_)),
      resView_(new QLabel(timerContainer_)),
      fpsView_(new QLabel(timerContainer_))
{
    setObjectName("VideoToolsView");
    bounds_->setObjectName("VideoToolsBounds");
    container_->setObjectName("VideoToolsContainer");
    timerContainer_->setObjectName("VideoToolsTimer");
    // Tools the device draws; the others are never built (their views stay unused).
    if (hasRGBHistogram)
        rgbTool_ = VideoTool{VideoToolType::rgbHistogram, rgbView_};
    if (hasWaveform)
        waveformTool_ = VideoTool{VideoToolType::waveform, waveformView_};
    // The dark rounded box, hidden while no tool is on.
    container_->setAttribute(Qt::WA_StyledBackground);
    container_->setStyleSheet("#VideoToolsContainer { background-color: rgba(34, 34, 34, 128); border-radius: 3px; }");
    container_->hide();
    // Timer: label, resolution icon, frame-rate icon.
    auto *row = new QHBoxLayout(timerContainer_);
    // fitTimerLabel subtracts these same side margins, 8 and 4, as plain numbers; change them
    // together.
    row->setContentsMargins(8, 0, 4, 0);
    row->setSpacing(kTimerSpacing);
    row->addWidget(timerLabel_, 0, Qt::AlignVCenter);
    row->addWidget(resView_, 0, Qt::AlignVCenter);
    row->addWidget(fpsView_, 0, Qt::AlignVCenter);
    // The system font (its digits are all one width), not a fixed-pitch one: its
    // colons would make "00:00:00" too long for the row.
    QFont font;
    font.setPixelSize(kTimerFontSize);
    timerLabel_->setFont(font);
    timerLabel_->setTextFormat(Qt::RichText);
    // The filter lets the panel see the timer row's resizes and refit the label, without a
    // subclass for the row.
    timerContainer_->installEventFilter(this);
    timerLabel_->setAlignment(Qt::AlignCenter);
    setRecordingTime(0);
    resView_->setPixmap(iconPicture(resIcon_));
    fpsView_->setPixmap(iconPicture(fpsIcon_));
    // The views the tools show live in this panel, hidden until shown.
    for (QWidget *view : {static_cast<QWidget *>(rgbView_), static_cast<QWidget *>(waveformView_), timerContainer_}) {
        // These views were created without a parent; from here container_ owns them.
        view->setParent(container_);
        view->hide();
    }
    pageView_->hide();
    // The panel is its own page delegate, which mouseReleaseEvent asks for the next page.
    pageView_->delegate = this;
}

// The timer is available on each device; the other two are empty unless the constructor was told
// that the device draws them.
std::optional<VideoTool> VideoToolsView::tool(VideoToolType type) const
{
    switch (type) {
    case VideoToolType::timer: return timerTool();
    case VideoToolType::rgbHistogram: return rgbTool_;
    case VideoToolType::waveform: return waveformTool_;
    }
    return std::nullopt;
}

void VideoToolsView::setTool(const VideoTool &tool, bool shown)
{
    // For the histogram and waveform this list tells whether the tool is on. The timer is judged
    // by where its view sits instead, since it may be a page or in the side slot.
    const bool listed = std::find(shownTools_.begin(), shownTools_.end(), tool.type) != shownTools_.end();
    const bool isPage = pageView_->containsPage(tool.view);
    if (tool.type == VideoToolType::rgbHistogram || tool.type == VideoToolType::waveform) {
        if (shown == listed)
            return;
        setPage(tool, shown);
    } else if (isLandscapeShape()) {
        if (landscapeTimerVisible_ == shown)
            return;
        // The timer must leave the pages before it enters the side slot, as one widget can't be in
        // both.
        if (shown && isPage)
            pageView_->takePage(tool.view);
        setLandscapeTimer(shown);
    } else {
        if (isPage == shown)
            return;
        if (shown && landscapeTimerVisible_) {
            landscapeTimerVisible_ = false;
            timerContainer_->hide();
        }
        // Runs before shownTools_ is updated, so setPage counts the other tools that are on, not
        // this one.
        setPage(tool, shown);
    }
    if (!shown)
        std::erase(shownTools_, tool.type);
    else if (std::find(shownTools_.begin(), shownTools_.end(), tool.type) == shownTools_.end())
        shownTools_.push_back(tool.type);
    container_->setVisible(!shownTools_.empty());
    pageView_->setVisible(pageView_->pageCount() > 0);
    placeChildren();
    if (tool.type == VideoToolType::timer && !shown) {
        // Once the panel has settled the timer starts from zero again.
        QPointer<VideoToolsView> self = this;
        platform::ui::AnimationRunner::shared().after(0.3, [self] {
            if (self)
                self->setRecordingTime(0);
        });
    }
}

// Keeps the pages in the order timer, histogram, waveform, whatever order they are switched on in.
// With only the histogram on, the waveform goes in at 0 + 1 = 1; with the timer on too, at 2.
void VideoToolsView::setPage(const VideoTool &tool, bool shown)
{
    if (pageView_->containsPage(tool.view) == shown)
        return;
    const auto has = [this](VideoToolType t) {
        return std::find(shownTools_.begin(), shownTools_.end(), t) != shownTools_.end();
    };
    if (!shown) {
        if (tool.type != VideoToolType::timer)
            tool.view->hide();
        pageView_->removePage(tool.view);
        return;
    }
    pageView_->show();
    switch (tool.type) {
    case VideoToolType::timer: pageView_->insertPage(tool.view, 0); break;
    case VideoToolType::rgbHistogram: pageView_->insertPage(tool.view, has(VideoToolType::timer) ? 1 : 0); break;
    case VideoToolType::waveform:
        pageView_->insertPage(tool.view, int(has(VideoToolType::timer)) + int(has(VideoToolType::rgbHistogram)),
                              PageInsets{2.5, 0, 2.5, 0});
        break;
    }
}

void VideoToolsView::setLandscapeTimer(bool shown)
{
    if (landscapeTimerVisible_ == shown)
        return;
    landscapeTimerVisible_ = shown;
    timerContainer_->setParent(container_);
    // Must follow setParent, because Qt hides a widget when its parent changes.
    timerContainer_->setVisible(shown);
}

void VideoToolsView::updateLayout()
{
    if (std::find(shownTools_.begin(), shownTools_.end(), VideoToolType::timer) != shownTools_.end()) {
        // Moves the timer between page and side slot when the shape has changed.
        if (isLandscapeShape() && pageView_->containsPage(timerContainer_)) {
            pageView_->takePage(timerContainer_);
            setLandscapeTimer(true);
        } else if (!isLandscapeShape() && landscapeTimerVisible_) {
            // The flag is cleared first, so that placeChildren below takes the page layout instead
            // of the side-slot one.
            landscapeTimerVisible_ = false;
            setPage(timerTool(), true);
        }
    }
    // Taking the timer out may have left no pages, so the visibility is worked out again.
    pageView_->setVisible(pageView_->pageCount() > 0);
    placeChildren();
}

// The size in the content's own unturned axes; while turned, the widget's own width and height
// belong to the rotated frame.
QSizeF VideoToolsView::boundsSize() const
{
    return turned_->isTurned() ? QSizeF(turned_->contentSize()) : QSizeF(size());
}

void VideoToolsView::place(const QRectF &frame, double angle)
{
    // Stored before setTurn, which reads it, and kept so that a later setTurn alone can turn the
    // same frame.
    frame_ = frame;
    turned_->setContentSize(frame.size().toSize());
    setTurn(angle);
}

void VideoToolsView::setTurn(double angle)
{
    if (!turned_->turnOwner(frame_, angle))
        updateLayout();  // a resize lays out again
}

void VideoToolsView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    turned_->paint(p);
}

void VideoToolsView::placeChildren()
{
    // Along the unturned length L (the frame's height H in landscape, where the
    // panel is turned a quarter).
    const QSizeF bounds = boundsSize();
    const double L = bounds.width(), B = bounds.height(), H = height();
    const bool pages = pageView_->pageCount() > 0;
    if (landscapeTimerVisible_) {
        if (pages) {
            // The pages, then the timer 4 after them at the far end.
            container_->setGeometry(QRectF(0, 0, L, B).toAlignedRect());
            // With L = 374 and a hint of 160, the pages get 374 − 4 − 160 = 210 and the timer
            // starts at 214. A hint wider than L is cut to L, and the page width then stops at 0
            // instead of −4.
            const double timer = std::min(L, double(timerContainer_->sizeHint().width()));
            pageView_->setGeometry(QRectF(0, 0, std::max(0.0, L - 4 - timer), B).toAlignedRect());
            timerContainer_->setGeometry(QRectF(L - timer, 0, timer, B).toAlignedRect());
        } else {
            // The timer alone in a box of the pages' length, centred.
            container_->setGeometry(QRectF((H - kLandscapePageLength) / 2, 0, kLandscapePageLength, B).toAlignedRect());
            timerContainer_->setGeometry(container_->rect());
        }
        return;
    }
    // The pages take the last 210 of the length, or (landscape right) all but the last
    // 210; the portrait shape fills the panel.
    double start = 0, end = L;
    // Without an orientation source the panel is laid out as for orientation 1.
    const int orientation = deviceOrientation ? deviceOrientation() : 1;
    if (orientation == 4 && isLandscapeShape())
        end = L - kLandscapePageLength;
    else if (orientation != 4 && pages && H > 300)
        start = H - kLandscapePageLength;
    container_->setGeometry(QRectF(start, 0, std::max(0.0, end - start), B).toAlignedRect());
    // The page view is a child of the container, so it takes the container's rect, which begins at
    // 0, not its geometry in the bounds.
    pageView_->setGeometry(container_->rect());
}

void VideoToolsView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateLayout();
}

// Accepting the press makes this widget the mouse grabber, so the matching release arrives in
// mouseReleaseEvent instead of going to the parent.
void VideoToolsView::mousePressEvent(QMouseEvent *event) { event->accept(); }

bool VideoToolsView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == timerContainer_ && event->type() == QEvent::Resize)
        fitTimerLabel();
    // The resize is only observed: it still goes on to the timer row.
    return QWidget::eventFilter(watched, event);
}

void VideoToolsView::fitTimerLabel()
{
    // The row: 8 in, the time, 15, the resolution badge, 15, the frame-rate badge, 4.
    const int badges = resView_->pixmap().width() + fpsView_->pixmap().width();
    // For a row 200 wide with badges of 30 and 20, this leaves 200 − 12 − 30 − 50 = 108 for the
    // time.
    const int room = timerContainer_->width() - 8 - 4 - 2 * kTimerSpacing - badges;
    // Measures at least "00:00:00", so a narrower text doesn't enlarge the font or shrink the
    // label.
    const QString widest = std::max(timerText(), QStringLiteral("00:00:00"),
                                    [&](const QString &a, const QString &b) {
                                        return timerLabel_->fontMetrics().horizontalAdvance(a) <
                                               timerLabel_->fontMetrics().horizontalAdvance(b);
                                    });
    QFont font = timerLabel_->font();
    // Each fit starts again from the largest size, so the text can grow back when the row widens.
    // The loop stops at the smallest size even if the text is still too wide, and a row without
    // room keeps the largest.
    int size = kTimerFontSize;
    font.setPixelSize(size);
    while (size > kTimerSmallestFontSize && room > 0 && QFontMetrics(font).horizontalAdvance(widest) > room)
        font.setPixelSize(--size);
    timerLabel_->setFont(font);
    timerLabel_->setMinimumWidth(QFontMetrics(font).horizontalAdvance(widest));
}

void VideoToolsView::mouseReleaseEvent(QMouseEvent *event)
{
    // The end of a touch turns the page.
    if (pageView_->delegate)
        pageView_->transition(pageView_->delegate->nextPageIndex(
            pageView_->currentPageIndex(), pageView_->previousPageIndex(), pageView_->pageCount()));
    event->accept();
}

void VideoToolsView::setRecordingTime(int seconds)
{
    const auto shown = recordingTimeText(seconds);
    dimmed_ = shown.dimmed;
    const int dimmed = shown.dimmed;
    const QString &t = shown.text;
    // The text is split at the dimmed count: the first part in white at 60% opacity, the rest in
    // full white.
    timerLabel_->setText(QStringLiteral("<span style=\"color: rgba(255, 255, 255, 153)\">%1</span>"
                                        "<span style=\"color: #ffffff\">%2</span>")
                             .arg(t.left(dimmed), t.mid(dimmed)));
}

void VideoToolsView::setTimerText(const QString &text)
{
    dimmed_ = 0;
    // The label reads rich text, so the caller's text is escaped; a "<" in it would otherwise be
    // taken as markup.
    timerLabel_->setText(QStringLiteral("<span style=\"color: rgba(255, 255, 255, 153)\">%1</span>").arg(text.toHtmlEscaped()));
    // Free text may be wider than a time, so the font is fitted again.
    fitTimerLabel();
}

QString VideoToolsView::timerText() const
{
    // The label holds HTML; passing it through a document strips the spans and entities, so
    // fitTimerLabel measures the characters seen and not the markup.
    QTextDocument doc;
    doc.setHtml(timerLabel_->text());
    return doc.toPlainText();
}

void VideoToolsView::updateResolutionIcon(const camera::Resolution &resolution)
{
    if (const auto name = resolutionIconName(resolution)) {
        resIcon_ = *name;
        resView_->setPixmap(iconPicture(resIcon_));
        fitTimerLabel();
    }
}

void VideoToolsView::updateFrameRateIcon(std::int32_t frameRate)
{
    // A rate without a title, such as 23, gives a null picture and clears the badge, unlike an
    // unknown resolution, which keeps the earlier one.
    fpsIcon_ = "ico_fps_" + std::to_string(frameRate);
    fpsView_->setPixmap(iconPicture(fpsIcon_));
    fitTimerLabel();
}

bool VideoToolsView::frameRateIconShown() const { return !fpsView_->pixmap().isNull(); }

}  // namespace app
