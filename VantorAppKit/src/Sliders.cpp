#include <VantorAppKit/Sliders.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QRegion>

#include <Platform/Dispatch/Dispatch.h>

#include <fmt/format.h>

namespace appkit {

namespace {

constexpr double kCatchMargin = 30;
constexpr double kLabelWidth = 35, kLabelHeight = 12, kLabelGap = 5, kTailHeight = 11, kTailGap = 6;
constexpr double kScrubberWidth = 3;
constexpr double kCapHeight = 60;
constexpr double kOutlineHeight = 2;
constexpr double kTileSide = 200;

MediaTime secondsAt30(double seconds)
{
    return MediaTime::make(std::llround(seconds * 30), 30);
}

void paintBackground(QWidget *widget, const QColor &color)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

QRect rounded(const QRectF &r)
{
    return QRect(int(std::lround(r.x())), int(std::lround(r.y())), int(std::lround(r.width())),
                 int(std::lround(r.height())));
}

}  // namespace

bool isFinished(GestureState state)
{
    return state == GestureState::ended || state == GestureState::cancelled || state == GestureState::failed;
}

std::string positionalTime(const MediaTime &time)
{
    const double seconds = time.seconds();
    if (!time.isNumeric() || !std::isfinite(seconds) || std::fabs(seconds) >= 9.2e18)
        return "--:--";
    const auto s = std::int64_t(std::round(seconds));  // halves away from zero
    const std::int64_t h = s / 3600, m = (s % 3600) / 60, n = s % 60;
    if (h >= 1)
        return fmt::format("{}:{:02}:{:02}", h, m, n);
    return fmt::format("{:02}:{:02}", m, n);
}

// ---- Scrubber -------------------------------------------------------------------------

namespace {

QRegion roundedRegion(const QRectF &bounds, double radius)
{
    QPainterPath path;
    path.addRoundedRect(bounds, radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

}  // namespace

VideoScrubber::VideoScrubber(const QColor &scrubBarBackgroundColor, const QColor &,
                             const QColor &timeLabelTextColor, const QColor &timeLabelBackgroundColor,
                             const QFont &timeLayerFont, bool showTimeLabelTail, QWidget *parent)
    : QWidget(parent), showTimeLabelTail_(showTimeLabelTail), scrubBar_(new QWidget(this)), timeLabel_(new QLabel(this))
{
    paintBackground(scrubBar_, scrubBarBackgroundColor);
    timeLabel_->setAlignment(Qt::AlignCenter);
    QFont font = timeLayerFont;
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);  // the label's kerning
    timeLabel_->setFont(font);
    QPalette palette = timeLabel_->palette();
    palette.setColor(QPalette::WindowText, timeLabelTextColor);
    palette.setColor(QPalette::Window, timeLabelBackgroundColor);
    timeLabel_->setPalette(palette);
    timeLabel_->setAutoFillBackground(true);
    timeLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    timeLabel_->setVisible(false);
    if (showTimeLabelTail_) {
        // The tail is drawn in the bar's colour.
        timeLabelTail_ = new QWidget(this);
        paintBackground(timeLabelTail_, scrubBarBackgroundColor);
        timeLabelTail_->setAttribute(Qt::WA_TransparentForMouseEvents);
        timeLabelTail_->setVisible(false);
    }
    setAttribute(Qt::WA_TransparentForMouseEvents);
    watchAncestors();
}

VideoScrubber::~VideoScrubber()
{
    // The label and the tail may live on the window.
    for (QWidget *overhang : {static_cast<QWidget *>(timeLabel_.data()), timeLabelTail_.data()})
        if (overhang && overhang->parent() != this)
            delete overhang;
}

void VideoScrubber::setTime(const MediaTime &time)
{
    time_ = time;
    if (timeLabel_)
        timeLabel_->setText(QString::fromStdString(positionalTime(time)));
}

void VideoScrubber::setShowTime(bool show)
{
    showTime_ = show;
    placeOverhang();
}

void VideoScrubber::watchAncestors()
{
    for (const auto &widget : watched_)
        if (widget)
            widget->removeEventFilter(this);
    watched_.clear();
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        ancestor->installEventFilter(this);
        watched_.emplace_back(ancestor);
    }
}

void VideoScrubber::placeOverhang()
{
    QWidget *host = window();
    const QPoint origin = host == this ? QPoint() : mapTo(host, QPoint());
    const bool shown = showTime_ && (host == this || isVisibleTo(host));
    for (QWidget *overhang : {static_cast<QWidget *>(timeLabel_.data()), timeLabelTail_.data()}) {
        if (!overhang)
            continue;
        if (overhang->parentWidget() != host)
            overhang->setParent(host);
        const bool isLabel = overhang == timeLabel_.data();
        const QRectF frame = isLabel ? timeLabelFrame() : *tailFrame();
        overhang->setGeometry(rounded(frame.translated(origin)));
        if (isLabel)
            overhang->setMask(roundedRegion(QRectF(QPointF(), frame.size()), 2));
        overhang->setVisible(shown);
        if (shown)
            overhang->raise();
    }
}

void VideoScrubber::follow(QEvent::Type type)
{
    switch (type) {
    case QEvent::ParentChange:
        watchAncestors();
        placeOverhang();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        placeOverhang();
        break;
    default: break;
    }
}

bool VideoScrubber::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    if (event->type() != QEvent::Resize)  // resizeEvent places them
        follow(event->type());
    return handled;
}

bool VideoScrubber::eventFilter(QObject *, QEvent *event)
{
    follow(event->type());
    return false;
}

QString VideoScrubber::timeText() const
{
    return timeLabel_ ? timeLabel_->text() : QString();
}

std::optional<QRectF> VideoScrubber::tailFrame() const
{
    if (!showTimeLabelTail_)
        return std::nullopt;
    return QRectF(width() / 2.0 - 0.5, -kTailGap - kTailHeight, 1, kTailHeight);
}

QRectF VideoScrubber::timeLabelFrame() const
{
    const double bottom = showTimeLabelTail_ ? tailFrame()->top() - kLabelGap : -kLabelGap;
    return QRectF(width() / 2.0 - kLabelWidth / 2, bottom - kLabelHeight, kLabelWidth, kLabelHeight);
}

bool VideoScrubber::catches(QPointF point) const
{
    return QRectF(rect()).adjusted(-kCatchMargin, -kCatchMargin, kCatchMargin, kCatchMargin).contains(point);
}

void VideoScrubber::resizeEvent(QResizeEvent *)
{
    scrubBar_->setGeometry(rect());
    if (!rect().isEmpty())
        scrubBar_->setMask(roundedRegion(QRectF(rect()), 1.5));
    placeOverhang();
}

// ---- Range slider ---------------------------------------------------------------------

TimeRangeSlider::TimeRangeSlider(QWidget *parent) : QWidget(parent) {}

void TimeRangeSlider::setView(QWidget *view, bool start)
{
    QWidget *&slot = start ? startView_ : endView_;
    if (slot && slot != view)
        slot->deleteLater();
    slot = view;
    if (view) {
        view->setParent(this);
        view->setAttribute(Qt::WA_TransparentForMouseEvents);
        view->show();
    }
    layoutChildren();
}

double TimeRangeSlider::grabberWidth(bool start) const
{
    const QWidget *view = start ? startView_ : endView_;
    return view ? view->width() : 0;
}

QRectF TimeRangeSlider::startGrabberFrame() const
{
    return QRectF(startConstant_, 0, grabberWidth(true), height());
}

QRectF TimeRangeSlider::endGrabberFrame() const
{
    const double w = grabberWidth(false);
    return QRectF(width() + endConstant_ - w, 0, w, height());
}

MediaTime TimeRangeSlider::rangeStartTime() const
{
    const double W = currentWidth();
    if (!(W > 0))
        return ogRangeStartTime_.value_or(MediaTime::zero());
    return secondsAt30(startConstant_ / W * endTime_);
}

MediaTime TimeRangeSlider::rangeEndTime() const
{
    const double W = currentWidth();
    if (!(W > 0))
        return ogRangeEndTime_.value_or(secondsAt30(endTime_));
    return secondsAt30((W + endConstant_) / W * endTime_);
}

void TimeRangeSlider::setRangeStartTime(const MediaTime &time)
{
    const double W = currentWidth();
    if (endTime_ == 0)
        startConstant_ = 0;
    else if (!(W > 0))
        ogRangeStartTime_ = time;
    else
        startConstant_ = time.seconds() / endTime_ * W;
    layoutChildren();
}

void TimeRangeSlider::setRangeEndTime(const MediaTime &time)
{
    const double W = currentWidth();
    if (endTime_ == 0)
        endConstant_ = 0;
    else if (!(W > 0))
        ogRangeEndTime_ = time;
    else
        endConstant_ = -(W - time.seconds() / endTime_ * W);
    layoutChildren();
}

void TimeRangeSlider::resizeEvent(QResizeEvent *)
{
    const double W = currentWidth();
    if (ogRangeStartTime_ && ogRangeEndTime_ && W > 0 && endTime_ != 0) {
        startConstant_ = ogRangeStartTime_->seconds() / endTime_ * W;
        endConstant_ = -(W - ogRangeEndTime_->seconds() / endTime_ * W);
        ogRangeStartTime_.reset();
        ogRangeEndTime_.reset();
    }
    layoutChildren();
}

void TimeRangeSlider::layoutChildren()
{
    if (startView_)
        startView_->move(rounded(startGrabberFrame()).center() - QPoint(startView_->width() / 2, startView_->height() / 2));
    if (endView_)
        endView_->move(rounded(endGrabberFrame()).center() - QPoint(endView_->width() / 2, endView_->height() / 2));
}

void TimeRangeSlider::trackSlide(GestureState state, std::optional<double> &position, double constant)
{
    if (isFinished(state))
        isSliding_ = false;
    if (state == GestureState::began) {
        if (auto delegate = delegate_.lock())
            delegate->timeRangeSliderDidBeginSliding(*this);
        isSliding_ = true;
        position = constant;
    }
}

void TimeRangeSlider::reportSlide(double constantFromLeft, GestureState state)
{
    const double W = currentWidth();
    layoutChildren();
    if (auto delegate = delegate_.lock())
        delegate->timeRangeSlider(*this, W > 0 ? constantFromLeft / W * endTime_ : 0, state);
}

void TimeRangeSlider::startSliderMoved(GestureState state, double translation)
{
    trackSlide(state, startSliderPosition_, startConstant_);
    const double x = translation + startSliderPosition_.value_or(0);
    const double upper = endConstant_ + currentWidth() - 2 * grabberWidth(true);
    startConstant_ = std::max(std::min(x, upper), 0.0);
    reportSlide(startConstant_, state);
}

void TimeRangeSlider::endSliderMoved(GestureState state, double translation)
{
    trackSlide(state, endSliderPosition_, endConstant_);
    const double x = std::min(translation + endSliderPosition_.value_or(0), 0.0);
    const double lower = startConstant_ - currentWidth() + 2 * grabberWidth(false);
    endConstant_ = std::max(x, lower);
    reportSlide(endConstant_ + currentWidth(), state);
}

void TimeRangeSlider::mousePressEvent(QMouseEvent *event)
{
    const QPointF p = event->position();
    auto catches = [&](const QRectF &frame) {
        return frame.adjusted(-kCatchMargin, -kCatchMargin, kCatchMargin, kCatchMargin).contains(p);
    };
    dragOrigin_ = p.x();
    if (beginOtherDrag(p)) {
        drag_ = Drag::other;
        moveOtherDrag(GestureState::began, 0);
    } else if (catches(startGrabberFrame()) &&
               (!catches(endGrabberFrame()) || std::fabs(p.x() - startGrabberFrame().center().x()) <=
                                                   std::fabs(p.x() - endGrabberFrame().center().x()))) {
        drag_ = Drag::start;
        startSliderMoved(GestureState::began, 0);
    } else if (catches(endGrabberFrame())) {
        drag_ = Drag::end;
        endSliderMoved(GestureState::began, 0);
    } else {
        drag_ = Drag::none;
        QWidget::mousePressEvent(event);
    }
}

void TimeRangeSlider::mouseMoveEvent(QMouseEvent *event)
{
    const double translation = event->position().x() - dragOrigin_;
    switch (drag_) {
    case Drag::start: startSliderMoved(GestureState::changed, translation); break;
    case Drag::end: endSliderMoved(GestureState::changed, translation); break;
    case Drag::other: moveOtherDrag(GestureState::changed, translation); break;
    case Drag::none: QWidget::mouseMoveEvent(event); break;
    }
}

void TimeRangeSlider::mouseReleaseEvent(QMouseEvent *event)
{
    const double translation = event->position().x() - dragOrigin_;
    switch (drag_) {
    case Drag::start: startSliderMoved(GestureState::ended, translation); break;
    case Drag::end: endSliderMoved(GestureState::ended, translation); break;
    case Drag::other: moveOtherDrag(GestureState::ended, translation); break;
    case Drag::none: QWidget::mouseReleaseEvent(event); break;
    }
    drag_ = Drag::none;
}

// ---- End caps ---------------------------------------------------------------------------

QImage templateImage(std::string_view name)
{
    const bool left = name == "chev-left-small";
    if (!left && name != "chev-right-small")
        return {};
    // A chevron 6 x 12 points, pointing away from the range.
    QImage image(6, 12, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF tip = left ? QPointF(1, 6) : QPointF(5, 6);
    const double back = left ? 5 : 1;
    painter.drawPolyline(QVector<QPointF>{QPointF(back, 1), tip, QPointF(back, 11)});
    return image;
}

TrimSliderEnd::TrimSliderEnd(QImage image, QWidget *parent) : QWidget(parent), image_(std::move(image)) {}

void TrimSliderEnd::setCornerRadius(double radius)
{
    cornerRadius_ = radius;
    update();
}

void TrimSliderEnd::setIsLeftEnd(bool leftEnd)
{
    isLeftEnd_ = leftEnd;
    update();
}

void TrimSliderEnd::setTintColor(const QColor &color)
{
    tint_ = color;
    update();
}

void TrimSliderEnd::setBackgroundColor(const QColor &color)
{
    background_ = color;
    update();
}

void TrimSliderEnd::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const double r = std::clamp(cornerRadius_, 0.0, std::min(bounds.width(), bounds.height()) / 2);
    // Rounded all round, then squared again on the side that faces the range.
    QPainterPath shape;
    shape.addRoundedRect(bounds, r, r);
    QPainterPath square;
    square.addRect(isLeftEnd_ ? QRectF(bounds.left(), bounds.top(), bounds.width() / 2, bounds.height())
                              : QRectF(bounds.center().x(), bounds.top(), bounds.width() / 2, bounds.height()));
    shape = shape.united(square);
    painter.setClipPath(shape);
    painter.fillRect(bounds, background_);
    if (!image_.isNull()) {
        QImage tinted(image_.size(), QImage::Format_ARGB32_Premultiplied);
        tinted.fill(tint_);
        QPainter mask(&tinted);
        mask.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        mask.drawImage(0, 0, image_);
        mask.end();
        painter.drawImage(QPointF(std::floor((bounds.width() - image_.width()) / 2),
                                  std::floor((bounds.height() - image_.height()) / 2)),
                          tinted);
    }
}

// ---- Trim slider ----------------------------------------------------------------------

TrimSlider::TrimSlider(std::shared_ptr<FilterProvider> filterProvider, const QColor &backgroundColor, const QColor &, const QColor &grabberBackgroundColorNoEdit,
                       const QColor &grabberBackgroundColorEdited, const QColor &grabberChevronColorNoEdit,
                       const QColor &grabberChevronColorEdited, double cornerRadius, int imageCount, QWidget *parent)
    : TimeRangeSlider(parent), filterProvider_(std::move(filterProvider)), grabberBackgroundNoEdit_(grabberBackgroundColorNoEdit),
      grabberBackgroundEdited_(grabberBackgroundColorEdited), chevronNoEdit_(grabberChevronColorNoEdit),
      chevronEdited_(grabberChevronColorEdited), imageCount_(std::max(imageCount, 0)),
      scrubber_(new VideoScrubber(Qt::white, Qt::transparent, Qt::white, Qt::transparent, QFont(QString(), 10),
                                  false, this)),
      primaryBackground_(backgroundColor), cornerRadius_(cornerRadius), strip_(new QWidget(this)),
      startCap_(new TrimSliderEnd(templateImage("chev-left-small"))),
      endCap_(new TrimSliderEnd(templateImage("chev-right-small"))), topBar_(new QWidget(this)),
      bottomBar_(new QWidget(this))
{
    strip_->setAttribute(Qt::WA_TransparentForMouseEvents);
    strip_->lower();
    scrubber_->setShowTime(false);
    scrubber_->setTime(MediaTime::zero());
    endCap_->setIsLeftEnd(true);
    for (TrimSliderEnd *cap : {startCap_, endCap_}) {
        cap->setFixedSize(int(trimGrabberWidth), int(kCapHeight));
        cap->setCornerRadius(cornerRadius);
    }
    setStartSliderView(startCap_);
    setEndSliderView(endCap_);
    topBar_->raise();
    bottomBar_->raise();
    layoutChildren();
}

bool TrimSlider::isTrimmed() const
{
    return startConstant() > 0 || endConstant() < 0;
}

QColor TrimSlider::grabberColor() const
{
    return isTrimmed() ? grabberBackgroundEdited_ : grabberBackgroundNoEdit_;
}

double TrimSlider::span() const
{
    return currentWidth() - startConstant() + endConstant();
}

void TrimSlider::layoutChildren()
{
    TimeRangeSlider::layoutChildren();
    if (!scrubber_)
        return;  // still being built
    const QColor colour = grabberColor();
    const QColor tint = isTrimmed() ? chevronEdited_ : chevronNoEdit_;
    for (TrimSliderEnd *cap : {startCap_, endCap_}) {
        cap->setBackgroundColor(colour);
        cap->setTintColor(tint);
    }
    for (QWidget *part : {topBar_, bottomBar_})
        paintBackground(part, colour);
    // The strip clips its tiles to the slider's rounded corners.
    strip_->setGeometry(rect());
    if (cornerRadius_ > 0 && !rect().isEmpty()) {
        QPainterPath corners;
        corners.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
        strip_->setMask(QRegion(corners.toFillPolygon().toPolygon()));
    }
    const double left = startGrabberFrame().left() + trimGrabberWidth / 2;
    const double right = endGrabberFrame().right() - trimGrabberWidth / 2;
    topBar_->setGeometry(rounded(QRectF(left, 0, std::max(0.0, right - left), kOutlineHeight)));
    bottomBar_->setGeometry(rounded(QRectF(left, height() - kOutlineHeight, std::max(0.0, right - left), kOutlineHeight)));
    scrubber_->setGeometry(rounded(QRectF(scrubberConstant_, -2, kScrubberWidth, height() + 4)));
    const double tileWidth = tiles_.empty() ? 0 : double(width()) / double(tiles_.size());
    for (std::size_t i = 0; i < tiles_.size(); ++i)
        tiles_[i]->setGeometry(rounded(QRectF(tileWidth * double(i), 0, tileWidth, height())));
    scrubber_->raise();
    topBar_->raise();
    bottomBar_->raise();
}

void TrimSlider::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(primaryBackground_);
    painter.drawRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
}

void TrimSlider::updateToClip(const Edit &edit)
{
    if (!edit.asset())
        return;
    if (currentAsset_ && currentAsset_ == edit.asset()) {
        const auto &now = currentFilter_, &next = edit.filter();
        const bool changed = now.has_value() != next.has_value() ||
                             (now && (now->identifier != next->identifier || now->intensity != next->intensity));
        if (changed)
            setTimelineImages(currentAsset_, next);
        currentFilter_ = next;
        return;
    }
    currentAsset_ = edit.asset();
    setEndTime(currentAsset_->duration().seconds());
    setRangeStartTime(edit.start());
    setRangeEndTime(edit.end());
    setTimelineImages(currentAsset_, edit.filter());
    currentFilter_ = edit.filter();
}

void TrimSlider::setTimelineImages(const std::shared_ptr<Asset> &asset, const std::optional<FilterInfo> &filterInfo)
{
    ++stripRebuilds_;
    for (QLabel *tile : tiles_)
        tile->deleteLater();
    tiles_.clear();
    tileTimes_.clear();
    if (!asset)
        return;
    const MediaTime duration = asset->duration();
    for (int i = 0; i < imageCount_; ++i) {
        auto *tile = new QLabel(strip_);
        tile->setAttribute(Qt::WA_TransparentForMouseEvents);
        tile->setScaledContents(true);
        tile->lower();
        tile->show();
        tiles_.push_back(tile);
        const MediaTime at = withValue(duration, (long double)duration.value * i / imageCount_);
        tileTimes_.push_back(at);
        QPointer<QLabel> target(tile);
        std::shared_ptr<FilterProvider> provider = filterProvider_;
        platform::dispatch::Queue::global()->async([asset, at, target, provider, filterInfo] {
            Image image = frameImage(*asset, at, kTileSide);
            platform::dispatch::Queue::main()->async([image, target, provider, filterInfo] {
                if (!image || !target)
                    return;
                Image shown = image;
                if (filterInfo && provider)
                    if (const auto look = provider->filter(*filterInfo))
                        if (Image withLook = look->outputImage(image))
                            shown = withLook;
                QImage picture(shown->baseAddress(0), shown->width(), shown->height(), int(shown->bytesPerRow(0)),
                               QImage::Format_ARGB32);
                target->setPixmap(QPixmap::fromImage(picture.copy()));
            });
        });
    }
    layoutChildren();
}

std::vector<QImage> TrimSlider::tileImages() const
{
    std::vector<QImage> images;
    for (const QLabel *tile : tiles_)
        images.push_back(tile->pixmap().toImage());
    return images;
}

void TrimSlider::updateScrubberPosition(const MediaTime &time)
{
    if (manuallySlidingScrubber_ || isSliding())
        return;
    const double W = currentWidth(), s = startConstant(), r = -endConstant();
    const double spanWidth = W - s - r;
    const double length = W > 0 ? spanWidth * endTime() / W : 0;
    double p = s;
    if (length > 0 && std::isfinite(time.seconds()))
        p = s + (spanWidth - kScrubberWidth / 2) * time.seconds() / length;
    p = std::max(std::min(p, W - r), s);
    scrubberConstant_ = p;
    layoutChildren();
}

bool TrimSlider::beginOtherDrag(QPointF point)
{
    return scrubber_->catches(point - scrubber_->geometry().topLeft());
}

void TrimSlider::moveOtherDrag(GestureState state, double translation)
{
    scrubberMoved(state, translation);
}

void TrimSlider::scrubberMoved(GestureState state, double translation)
{
    if (state == GestureState::began) {
        manuallySlidingScrubber_ = true;
        scrubberPosition_ = scrubberConstant_;
        scrubber_->setShowTime(true);
    }
    const double W = currentWidth(), s = startConstant(), r = -endConstant();
    const double x = translation + scrubberPosition_.value_or(0);
    const double leftLimit = std::max(s, 0.0), rightLimit = W - r - kScrubberWidth / 2;
    scrubberConstant_ = std::max(std::min(x, rightLimit), leftLimit);
    layoutChildren();
    scrubber_->setTime(secondsAt30(W > 0 ? scrubberConstant_ / W * endTime() : 0));
    if (auto delegate = scrubberDelegate_.lock())
        delegate->trimSliderScrubberDidMove(W > 0 ? (scrubberConstant_ - s) / W * endTime() : 0, state);
    if (isFinished(state)) {
        manuallySlidingScrubber_ = false;
        scrubber_->setShowTime(false);
    }
}

void TrimSlider::hideTrimSliders(bool hide)
{
    hidden_ = hide;
    for (QWidget *part : std::initializer_list<QWidget *>{startCap_, endCap_, topBar_, bottomBar_})
        part->setHidden(hide);
}

}  // namespace appkit
