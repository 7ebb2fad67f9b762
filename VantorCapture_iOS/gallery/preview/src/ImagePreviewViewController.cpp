/*
 * Presents one gallery item as a page: the picture or current movie frame is painted by the widget
 * itself, while badges, buttons, the info strip and the metadata sheet are child widgets.
 * Appearing starts loads in the presenter, whose results come back through the display methods,
 * and disappearing cancels them and drops the player. The pager's shared presenter holds what must
 * outlast one page: lights-out, whether the sheet is open, and the movie player. Taps, pans and
 * the wheel change zoom, offset or sheet progress, and the next paint reads those values.
 */
#include <App/Preview/ImagePageViewController.h>

#include <App/Preview/MetaOneLineView.h>
#include <App/FormatSwitcher/ImageFormatSwitcherButton.h>

#include <App/Constants/Constants.h>
#include <App/GalleryLibrary/PhotosModel.h>
#include <App/Services/OutsideServices.h>
#include <App/Theme/ActivityViews.h>
#include <App/Settings/SettingsProviders.h>
#include <App/UiHelpers/UiHelpers.h>

#include <Platform/Media/PixelBuffer.h>
#include <Platform/Photos/ImageManager.h>
#include <Platform/Player/Player.h>

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace app {

namespace photos = platform::photos;

namespace {

// Counts an opening or closing of the sheet by how the user asked for it.
void logSheetViewed(const char *accessType)
{
    if (auto analytics = OutsideServices::analytics())
        analytics->logEvent("gallery_media_metadata_viewed", {{"access_type", std::string(accessType)}});
}

// The overlay's pieces follow an alpha through an opacity effect.
void setAlpha(QWidget *widget, double alpha)
{
    if (!widget)
        return;
    // An effect made by an earlier call is reused, so a fade that calls this for every step does
    // not replace the widget's effect each time.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(std::clamp(alpha, 0.0, 1.0));
}

// A QImage built over outside memory only borrows it, so the copy is what lets the picture outlive
// the pixel buffer. The row stride is passed because rows may be padded beyond width times four.
QImage frameImage(const platform::media::PixelBuffer &frame)
{
    // 'BGRA' in memory is Qt's ARGB32 on a little-endian machine.
    return QImage(frame.baseAddress(0), frame.width(), frame.height(), int(frame.bytesPerRow(0)),
                  QImage::Format_ARGB32)
        .copy();
}

}  // namespace

ImagePreviewViewController::ImagePreviewViewController(ImagePageViewController *pager, int index,
                                                       std::optional<photos::Asset> asset,
                                                       std::optional<TimelapsePhotoGroup> group, QWidget *parent)
    : QWidget(parent), pager_(pager), index_(index), asset_(std::move(asset)), group_(std::move(group))
{
    setObjectName("ImagePreviewPage");
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The sheet waits behind the picture, transparent.
    sheet_ = new MetadataSheetView(this);
    sheet_->hide();
    sheet_->lower();

    // The presenter is held by a shared pointer and can outlive the page it calls back, which is
    // why the destructor detaches it.
    presenter_ = std::make_shared<ImagePreviewPresenter>(pager ? pager->photosModel() : nullptr, this, this);
    presenter_->asset = asset_;
    presenter_->group = group_;
    presenter_->loadHDRContent = pager && pager->settingsProvider() && pager->settingsProvider()->hdrImageDisplay();
    // A timelapse group counts as playable even though it has no video asset; this flag decides
    // whether the play button may ever show.
    videoPlayback_ = group_ || (asset_ && asset_->mediaType == photos::MediaType::video);

    // The one-line strip under the picture; a tap on it opens or closes the sheet.
    strip_ = new MetaOneLineView(this);
    strip_->setVisible(!group_);
    // Passing no target makes the tap a toggle.
    strip_->onTap = [self = QPointer<ImagePreviewViewController>(this)] {
        if (self)
            self->setMetadataSheetVisible(std::nullopt);
    };

    hdr_ = new QLabel(QStringLiteral("HDR"), this);
    hdr_->setObjectName("HDRBadge");
    hdr_->setAlignment(Qt::AlignCenter);
    hdr_->setStyleSheet(QStringLiteral("background: %1; color: black; border-radius: 5px; padding: 3px 5px;")
                            .arg(toQColor(colors::lightBlueGray).name()));
    // Sized after the style sheet is set, so the padding and radius are included in the badge's
    // size.
    hdr_->adjustSize();
    hdr_->hide();
    live_ = new QLabel(QStringLiteral("LIVE"), this);
    live_->setObjectName("LivePhotoBadge");
    live_->setStyleSheet("color: white; background: rgba(0,0,0,90); border-radius: 5px; padding: 3px 5px;");
    live_->adjustSize();
    live_->hide();

    play_ = new QPushButton(QStringLiteral("\u25B6"), this);
    play_->setObjectName("VideoPlayButton");
    play_->setFixedSize(72, 72);
    play_->setStyleSheet("QPushButton { color: white; font-size: 30px; background: rgba(0,0,0,110); border-radius: 36px; }");
    play_->setVisible(videoPlayback_);
    connect(play_, &QPushButton::clicked, this, &ImagePreviewViewController::didPressPlayButton);

    loading_ = new QLabel(QStringLiteral("Loading…"), this);
    loading_->setObjectName("PreviewLoadingIndicator");
    loading_->setStyleSheet("color: white;");
    loading_->adjustSize();
    loading_->hide();

    spinner_ = new LoadingSpinner(this);
    spinner_->setObjectName("PreviewProgressSpinner");
    spinner_->setFixedSize(30, 30);
    spinner_->hide();

    formats_ = strip_->formatSwitcher();
    // The row is an index into formatList_, so that list must keep the same order as the titles
    // given to the menu. The range check drops a row that no longer exists.
    formats_->didSelect = [this](std::size_t row) {
        if (row < formatList_.size())
            presenter_->selectResource(formatList_[row]);
    };
    // These lie over the picture, and clicks on them must still reach the page as taps on the
    // picture.
    for (QWidget *w : std::initializer_list<QWidget *>{hdr_, live_, loading_, spinner_})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A page created while the lights are out starts without its strip and badges. This comes last
    // because the widgets it fades must exist first.
    if (pager && pager->sharedPresenter().lightsOut())
        setChromeAlpha(0);
}

// The frame clock observer and the running transition are dropped before the presenter is
// detached, so none of them keeps driving a page that is going away.
ImagePreviewViewController::~ImagePreviewViewController()
{
    detachPlayer();
    transition_.clear();
    presenter_->detach();
}

// Groups and single assets take separate paths: a group shows its first frame and asks for its
// preview movie, then returns before any strip, live photo or metadata work.
void ImagePreviewViewController::pageWillAppear()
{
    if (group_) {
        const auto &timelapses = pager_ ? pager_->timelapseModel() : nullptr;
        if (image_.isNull()) {
            // The first frame upright, as its cell shows it: a portrait run's frames are
            // stored turned, with the turn in their EXIF orientation.
            if (const auto frames = group_->previewPhotoUrls(); frames && !frames->empty()) {
                // The decode size is the longer side in device pixels: a 390 by 844 view at ratio
                // 3 asks for 2532. A view without a size yet asks for at least 1.
                const int side = int(std::max(width(), height()) * devicePixelRatioF());
                if (const auto first = platform::photos::decodePicture(frames->front(), std::max(side, 1)))
                    displayImage(QImage(first->rgb.data(), first->width, first->height, first->width * 3,
                                        QImage::Format_RGB888)
                                     .copy(),
                                 true);
            }
        }
        if (timelapses && timelapses->cachesDirectory())
            presenter_->loadTimelapsePreview(*timelapses->cachesDirectory());
        return;
    }
    // A peek shows the picture alone: its strip stays transparent.
    if (pager_ && pager_->isPeeking())
        setAlpha(strip_, 0);
    // Set before the layout below, because the HDR badge is placed according to whether this one
    // is visible.
    live_->setVisible(presenter_->livePhoto().has_value());
    if (!presenter_->livePhoto())
        presenter_->loadLivePhoto();
    layOutOverlay();
    // A page that comes back with its full image already loaded skips the quick preview and the
    // metadata request.
    if (!presenter_->fullImageLoaded()) {
        presenter_->loadQuickPreview(int(std::max(width(), height()) * devicePixelRatioF()));
        presenter_->loadMetadataAndResources();
    }
}

void ImagePreviewViewController::pageWillDisappear()
{
    presenter_->cancelFullImageLoad();
    presenter_->cancelTimelapsePreview();
    presenter_->cancelMediaRequests();
    // Cleared with the cancelled requests; left set, it would make didPressPlayButton ignore the
    // next press on this page.
    loadingMovie_ = false;
    loading_->hide();
    spinner_->hide();
    detachPlayer();
    playButtonShouldShow(true);
}

// The picture's place at zoom 1 without any offset: fitted inside the view and centred. A 4000 by
// 3000 picture in a 400 by 800 view becomes 400 by 300 with its top at 250. With no picture or no
// view size the result is an empty rectangle, which callers test for.
QRectF ImagePreviewViewController::imageFrame() const
{
    if (image_.isNull() || width() <= 0 || height() <= 0)
        return {};
    QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

// Scales the fitted rectangle around the focus, moves the focus to the view's centre, then adds
// the offset. In a 400 by 800 view with the fitted corner at (0, 250), focus (100, 400) and zoom 2
// give a corner at (0, 100). At zoom 1 the centre is the focus, so only the offset moves the
// picture.
QRectF ImagePreviewViewController::shownRect() const
{
    const QRectF fitted = imageFrame();
    const QPointF centre(width() / 2.0, height() / 2.0);
    const QPointF focus = zoom_ > 1 ? zoomCenter_ : centre;
    QRectF r((fitted.topLeft() - focus) * zoom_ + centre, fitted.size() * zoom_);
    return r.translated(offset_);
}

// Zooms so that the given view point becomes the new centre. A scale that is not finite is
// refused, since clamping would let NaN through into the painting.
void ImagePreviewViewController::setZoomScale(double scale, QPointF point)
{
    if (!std::isfinite(scale))
        return;
    // Undoes the zoom of shownRect, so it must use the old zoom and centre. With zoom 2,
    // zoomCenter_ x 100 and view centre x 200, a tap at x 300 gives 100 + 100 / 2 = 150.
    const QPointF centre(width() / 2.0, height() / 2.0);
    // The tapped point in the picture's zoom-1 coordinates.
    const QPointF focus = zoom_ > 1 ? zoomCenter_ + (point - centre) / zoom_ : point;
    const double was = zoom_;
    zoom_ = std::clamp(scale, kMinimumZoom, kMaximumZoom);
    zoomCenter_ = focus;
    if (pager_) {
        auto &shared = pager_->sharedPresenter();
        // The lights change only when the zoom crosses the minimum, so going from one enlarged
        // scale to another leaves them alone.
        if (was <= kMinimumZoom && zoom_ > kMinimumZoom)
            shared.setLightsOut(true, true);
        else if (zoom_ <= kMinimumZoom && was > kMinimumZoom)
            shared.setLightsOut(false, true);
    }
    update();
}

// Toggles the lights first, then zooms; if the zoom crosses the minimum, setZoomScale decides the
// lights afterwards. A double tap beside an unzoomed picture therefore only toggles the lights.
void ImagePreviewViewController::handleDoubleTap(QPointF point)
{
    if (pager_) {
        auto &shared = pager_->sharedPresenter();
        if (shared.state() == ImagePreviewState::hidden)
            shared.setLightsOut(!shared.lightsOut(), true);
    }
    double target = kMaximumZoom;
    const bool inside = imageFrame().contains(point) || (zoom_ > 1 && shownRect().contains(point));
    // Goes back to the minimum when already at the maximum, within 0.01 for rounding, or when the
    // tap missed the picture.
    if (zoom_ >= kMaximumZoom || std::fabs(zoom_ - kMaximumZoom) < 0.01 || !inside)
        target = kMinimumZoom;
    setZoomScale(target, point);
}

// With the sheet open, a tap on the picture closes it and puts the lights out, and a tap elsewhere
// leaves both alone. Otherwise the tap toggles the lights. An enlarged picture returns to the
// minimum in either case, and that crossing turns the lights back on.
void ImagePreviewViewController::handleSingleTap(QPointF point)
{
    if (pager_) {
        auto &shared = pager_->sharedPresenter();
        const bool inside = shownRect().contains(point);
        if (shared.state() == ImagePreviewState::shown) {
            if (inside) {
                shared.setLightsOut(true, true);
                setMetadataSheetVisible(ImagePreviewState::hidden);
            }
        } else {
            shared.setLightsOut(!shared.lightsOut(), true);
        }
    }
    if (zoom_ > kMinimumZoom)
        setZoomScale(kMinimumZoom, point);
}

// The offset is added after zooming and applies to movie frames as well as the still picture.
void ImagePreviewViewController::setContentOffset(QPointF offset)
{
    if (!std::isfinite(offset.x()) || !std::isfinite(offset.y()))
        return;
    offset_ = offset;
    update();
}

void ImagePreviewViewController::setBackdropAlpha(double alpha)
{
    if (!std::isfinite(alpha))
        return;
    backdropAlpha_ = std::clamp(alpha, 0.0, 1.0);
    // What lies below shows through a backdrop that is not fully black.
    setAttribute(Qt::WA_OpaquePaintEvent, backdropAlpha_ >= 1);
    update();
}

// Lights-out overrides the requested alpha, so a sheet transition that fades the overlay in cannot
// bring it back while the lights are out.
void ImagePreviewViewController::setChromeAlpha(double alpha)
{
    chromeAlpha_ = pager_ && pager_->sharedPresenter().lightsOut() ? 0 : alpha;
    for (QWidget *w : std::initializer_list<QWidget *>{strip_, hdr_, live_})  // the switcher with the strip
        setAlpha(w, chromeAlpha_);
}

void ImagePreviewViewController::playButtonShouldShow(bool show)
{
    if (videoPlayback_)
        play_->setVisible(show);
}

double ImagePreviewViewController::metadataSheetTop() const
{
    const double sheetHeight = group_ ? 0 : sheet_->sheetHeight();
    return height() - sheetHeight;
}

// How far the unzoomed picture reaches below the open sheet's top, negative when there is a gap.
// In an 800 high view with a 400 high sheet, a picture ending at 550 overlaps by 150. The current
// offset is left out, so the value stays steady while the picture is being lifted.
double ImagePreviewViewController::imageOverlapWithSheet() const
{
    const QRectF frame = imageFrame();
    if (frame.isEmpty())
        return 0;
    return frame.bottom() - metadataSheetTop();
}

// Follows the picture's lifted bottom edge, with 16 above and 16 below the sheet. With height 800,
// bottom 550, offset -150 and inset 100, the sheet starts at 416 and is 268 high. The height never
// goes below zero.
QRect ImagePreviewViewController::metadataSheetTargetFrame() const
{
    const double bottom = imageFrame().bottom() + offset_.y();
    const int inset = pager_ ? pager_->bottomBarInset() : 100;
    return QRect(0, int(bottom + 16), width(), std::max(0, int(height() - bottom - inset - 32)));
}

// Builds the three callbacks that a transition drives with a progress value. The lift starts from
// the offset at this moment, so a transition that takes over halfway does not jump. With an
// overlap of 150 and a start at 0, opening has lifted the picture by 75 at progress 0.5.
SheetTransition::Steps ImagePreviewViewController::sheetSteps(bool towardShown)
{
    liftFrom_ = offset_.y();
    const double overlap = imageOverlapWithSheet();
    liftTo_ = towardShown ? (overlap > 0 ? -overlap : 0) : 0;
    QPointer<ImagePreviewViewController> self = this;
    SheetTransition::Steps steps;
    steps.image = [self](double p) {
        if (self)
            self->setContentOffset(QPointF(self->offset_.x(), self->liftFrom_ + (self->liftTo_ - self->liftFrom_) * p));
    };
    steps.sheet = [self, towardShown](double p) {
        if (!self)
            return;
        self->sheetAlpha_ = towardShown ? p : 1 - p;
        // Computed again at each step, because the frame depends on the offset that the image step
        // moves.
        self->sheet_->setGeometry(self->metadataSheetTargetFrame());
        setAlpha(self->sheet_, self->sheetAlpha_);
        // A sheet at alpha zero is really hidden, not just transparent, so it takes no clicks
        // meant for the picture.
        self->sheet_->setVisible(self->sheetAlpha_ > 0);
        if (self->sheetAlpha_ > 0)
            self->sheet_->raise();
    };
    steps.overlay = [self, towardShown](double p) {
        if (self)
            self->setChromeAlpha(towardShown ? 1 - p : p);
    };
    return steps;
}

// The shared state keeps its old value throughout a transition and flips only here, once the
// target is reached. A transition that falls back leaves it unchanged; the began flag is cleared
// in both cases.
void ImagePreviewViewController::sheetFinished(bool reachedTarget)
{
    if (!pager_)
        return;
    auto &shared = pager_->sharedPresenter();
    if (reachedTarget)
        shared.setState(shared.state() == ImagePreviewState::hidden ? ImagePreviewState::shown : ImagePreviewState::hidden);
    shared.beganMetaTransition = false;
}

// Without a target this toggles: a hidden sheet opens, and any other state closes it. Without a
// pager there is no state to read, so it closes. Groups have no sheet.
void ImagePreviewViewController::setMetadataSheetVisible(std::optional<ImagePreviewState> target)
{
    if (group_)
        return;
    ImagePreviewState toward = ImagePreviewState::shown;
    if (target)
        toward = *target;
    else if (!pager_ || pager_->sharedPresenter().state() != ImagePreviewState::hidden)
        toward = ImagePreviewState::hidden;
    const bool shown = toward != ImagePreviewState::hidden;
    QPointer<ImagePreviewViewController> self = this;
    transition_.start(shown, sheetSteps(shown), [self](bool reached) {
        if (self)
            self->sheetFinished(reached);
    });
    logSheetViewed("Via Button Tap");
}

void ImagePreviewViewController::handleMetadataPan(PanPhase phase, double translationY)
{
    if (!pager_ || group_)
        return;
    auto &shared = pager_->sharedPresenter();
    // Lights must be on before the transition runs, or setChromeAlpha would hold the overlay at
    // zero during the pan.
    shared.setLightsOut(false, true);
    // The direction comes from the shared state, which does not change until the transition
    // finishes, so every phase of one pan computes the same direction.
    const bool closing = shared.state() != ImagePreviewState::hidden;
    QPointer<ImagePreviewViewController> self = this;
    switch (phase) {
    case PanPhase::began:
        transition_.pause(!closing, sheetSteps(!closing), [self](bool reached) {
            if (self)
                self->sheetFinished(reached);
        });
        break;
    case PanPhase::changed:
        // The progress at which the transition was caught is passed along, so the finger's
        // movement is measured from there.
        transition_.setFraction(SheetTransition::panProgress(closing, translationY, imageOverlapWithSheet(),
                                                             sheet_->sheetHeight(), transition_.progressWhenInterrupted()));
        break;
    case PanPhase::ended:
        // A swipe that snaps back is not counted.
        if (transition_.finish(SheetTransition::panProgress(closing, translationY, imageOverlapWithSheet(),
                                                            sheet_->sheetHeight(), transition_.progressWhenInterrupted())))
            logSheetViewed("Via Swipe");
        break;
    case PanPhase::cancelled:
        transition_.cancel();
        break;
    }
}

// The page takes part in playback by repainting on each tick of the frame clock; paintEvent then
// fetches the current frame. The old player is detached first, because its observer token is about
// to be overwritten.
void ImagePreviewViewController::attachPlayer(std::shared_ptr<platform::player::Player> player)
{
    detachPlayer();
    player_ = std::move(player);
    frameClock_ = platform::ui::frameClock();
    QPointer<ImagePreviewViewController> self = this;
    frameToken_ = frameClock_->addObserver([self](double) {
        if (self)
            self->update();
    });
    update();
}

// Drops this page's references and its repaint observer without telling the player to pause.
// Calling it again does nothing, since the clock pointer is already empty.
void ImagePreviewViewController::detachPlayer()
{
    if (frameClock_)
        frameClock_->removeObserver(frameToken_);
    frameClock_.reset();
    player_.reset();
}

void ImagePreviewViewController::assetChanged(const platform::photos::Asset &updated)
{
    if (!asset_ || asset_->localIdentifier != updated.localIdentifier)
        return;
    asset_ = updated;
    presenter_->assetChanged(updated);
}

// With the player gone, the repaint falls back to the still picture.
void ImagePreviewViewController::playbackEnded()
{
    detachPlayer();
    playButtonShouldShow(true);
    update();
}

void ImagePreviewViewController::didPressPlayButton()
{
    if (!pager_)
        return;
    auto &shared = pager_->sharedPresenter();
    if (asset_ && videoPlayback_) {
        // Resumes only if the shared player still holds the movie this page started; if another
        // page has played something since, the movie is loaded afresh.
        if (movie_ && shared.currentMovie() == movie_ && shared.hasPlayer()) {
            shared.resumeVideo();
            playButtonShouldShow(false);
            attachPlayer(shared.player());
            return;
        }
        // Further presses while a load is under way are ignored, so one load leads to one start.
        if (loadingMovie_)
            return;
        loadingMovie_ = true;
        QPointer<ImagePreviewViewController> self = this;
        presenter_->loadMovie([self](std::optional<std::filesystem::path> movie) {
            if (self)
                self->playLoadedMovie(movie);
        });
        return;
    }
    if (group_) {
        // Set before the check below, because timelapsePreviewReady does nothing without it. If
        // the movie is not ready yet, the flag makes it play on arrival.
        presenter_->playTimelapseWhenDoneLoading = true;
        if (presenter_->timelapsePreviewUrl())
            timelapsePreviewReady(*presenter_->timelapsePreviewUrl());
    }
}

// The loading flag is cleared before anything can fail, so the user can press play again after an
// error.
void ImagePreviewViewController::playLoadedMovie(const std::optional<std::filesystem::path> &movie)
{
    loadingMovie_ = false;
    if (!pager_)
        return;
    auto &shared = pager_->sharedPresenter();
    if (!movie || !shared.playMovie(*movie)) {
        pager_->showQuickHeader("THIS VIDEO CANNOT BE PLAYED");
        return;
    }
    // Remembered only once playback has started; didPressPlayButton compares it to tell a resume
    // from a first start.
    movie_ = movie;
    shared.videoDidStartPlaying();
    playButtonShouldShow(false);
    attachPlayer(shared.player());
}

void ImagePreviewViewController::displayLivePhoto(const LivePhoto &)
{
    live_->show();
    layOutOverlay();
}

// Plays the paired movie without recording it in movie_ or reporting a video start.
void ImagePreviewViewController::playbackLivePhoto()
{
    const auto &livePhoto = presenter_->livePhoto();
    if (!livePhoto || !pager_)
        return;
    auto &shared = pager_->sharedPresenter();
    if (shared.playMovie(livePhoto->pairedVideoURL))
        attachPlayer(shared.player());
}

void ImagePreviewViewController::timelapsePreviewFailed()
{
    auto *box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Preview Error"),
                                QStringLiteral("Unable to create preview at this time. Please make sure device has enough storage."),
                                QMessageBox::Ok, this);
    box->setObjectName("PreviewErrorAlert");
    // The alert is opened without blocking, so it has to delete itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// Reached both from a play press and when the preview arrives. The flag is used up by one start,
// so a preview nobody asked to play stays silent.
void ImagePreviewViewController::timelapsePreviewReady(const std::filesystem::path &movie)
{
    if (!presenter_->playTimelapseWhenDoneLoading || !pager_)
        return;
    presenter_->playTimelapseWhenDoneLoading = false;
    auto &shared = pager_->sharedPresenter();
    if (shared.playMovie(movie)) {
        shared.videoDidStartPlaying();
        playButtonShouldShow(false);
        attachPlayer(shared.player());
    }
}

// A null image is ignored and the earlier picture stays. The overlay is laid out again because the
// badges sit at the picture's corner, which moves with its shape.
void ImagePreviewViewController::displayImage(const QImage &image, bool fullSize)
{
    if (image.isNull())
        return;
    image_ = image;
    full_ = fullSize;
    layOutOverlay();
    update();
}

void ImagePreviewViewController::setLoading(bool loading)
{
    loading_->setVisible(loading);
    if (loading)
        loading_->raise();
}

// The ring shows only strictly between 0 and 1: 0.4 shows it, while 0, 1 and values that are not
// finite hide it.
void ImagePreviewViewController::updateProgress(double progress)
{
    const bool shown = std::isfinite(progress) && progress > 0 && progress < 1;
    spinner_->setVisible(shown);
    spinner_->progress = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    if (shown)
        spinner_->raise();
    spinner_->update();
}

void ImagePreviewViewController::displayMetadata(const MetadataModel &metadata)
{
    metadata.apply(viewModel_);
    sheet_->setModel(viewModel_);
    strip_->update(metadata);
    hdr_->setVisible((metadata.mediaSubtypes & kMediaSubtypePhotoHDR) != 0);
    if (pager_) {
        // Must come before the toolbar line below, which reads the RAW state this sets.
        pager_->sharedPresenter().updateRAWState(metadata);
        if (pager_->currentPage() == this && asset_ && asset_->mediaType == photos::MediaType::image)
            pager_->actionToolBar()->setDistortionCorrectionButtonDisabled(pager_->sharedPresenter().currentAssetIsRAW());
        // Where it was taken names the title, when this page is the one on screen.
        if (metadata.location && asset_ && pager_->currentPage() == this)
            pager_->sharedPresenter().updateTitle(*asset_, metadata.location);
    }
    layOutOverlay();
}

void ImagePreviewViewController::displayFormats(const std::vector<ImageResourceDescription> &formats,
                                                const std::optional<ImageResourceDescription> &shown)
{
    // The shown one first, as the switcher lists them.
    formatList_ = formats;
    if (shown) {
        const auto it = std::find(formatList_.begin(), formatList_.end(), *shown);
        // Moves the shown format to the front and keeps the others in order: A, B, C with C shown
        // becomes C, A, B.
        if (it != formatList_.end())
            std::rotate(formatList_.begin(), it, it + 1);
    }
    std::vector<std::string> titles;
    for (const auto &f : formatList_)
        titles.push_back(f.title());
    formats_->updateMenu(titles);  // hidden below two
    // Comes after updateMenu, which sets the switcher's visibility from the number of titles.
    if (group_)
        formats_->hide();
    layOutOverlay();
}

void ImagePreviewViewController::layOutOverlay()
{
    const int inset = pager_ ? pager_->bottomBarInset() : 100;
    // The strip is 40 high and ends 10 above the bottom inset: with height 800 and inset 100 it
    // runs from 650 to 690.
    strip_->setGeometry(0, height() - inset - 10 - 40, width(), 40);
    play_->move((width() - play_->width()) / 2, (height() - play_->height()) / 2);
    loading_->move((width() - loading_->width()) / 2, (height() - loading_->height()) / 2 + 50);
    const QRectF frame = imageFrame();
    // QRect's bottom is the last row inside it, so one is added to get the first free row: a bar
    // at 44 with height 44 gives 88.
    const int navigationBottom = pager_ && pager_->navigationBar() ? pager_->navigationBar()->geometry().bottom() + 1 : 100;
    // At the picture's top left, never under the navigation bar.
    const int top = int(std::max(frame.isEmpty() ? 100.0 : frame.top(), double(navigationBottom)));
    const int left = int(frame.isEmpty() ? 100.0 : frame.left()) + 6;
    // The progress ring: at the view's left edge, at the top margin below the bar.
    spinner_->move(0, navigationBottom + 8);
    live_->move(left, top + 4);
    // Placed after the LIVE badge when that is visible, otherwise in its place, so the LIVE badge
    // must be moved first.
    hdr_->move(live_->isVisible() ? live_->geometry().right() + 4 : left, top + 4);
    if (sheetAlpha_ > 0)
        sheet_->setGeometry(metadataSheetTargetFrame());
}

void ImagePreviewViewController::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The alpha scales to a byte, so 0.5 becomes 128.
    painter.fillRect(rect(), QColor(0, 0, 0, int(std::lround(backdropAlpha_ * 255))));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Until the player delivers a frame, the still picture below is drawn instead, so starting a
    // movie leaves no blank moment. Movie frames are fitted and offset but not zoomed.
    if (player_) {
        if (auto frame = player_->currentFrame()) {
            const QImage picture = frameImage(*frame);
            const QSizeF fitted = QSizeF(picture.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
            const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2) + offset_, fitted);
            painter.drawImage(target, picture);
            return;
        }
    }
    if (!image_.isNull())
        painter.drawImage(shownRect(), image_);
}

void ImagePreviewViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOutOverlay();
}

void ImagePreviewViewController::wheelEvent(QWheelEvent *event)
{
    // Accepted before the early return, so that a wheel turn over an open sheet does not pass on
    // to the parent widget.
    event->accept();
    // The picture neither zooms nor scrolls under an open sheet.
    if (pager_ && pager_->sharedPresenter().state() == ImagePreviewState::shown)
        return;
    // One ordinary wheel notch is 120 units and multiplies the zoom by 1.25; two notches give
    // 1.5625 and one notch back gives 0.8. Finer devices send fractions of a notch, and
    // setZoomScale keeps the result in range.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0)
        setZoomScale(zoom_ * std::pow(1.25, steps), event->position());
    event->accept();
}

}  // namespace app
