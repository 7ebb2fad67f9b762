/*
 * Shows one preview page at a time, for a list of library assets or a single time-lapse group,
 * with a navigation bar, an action bar and a video bar laid over it. The action bar reports its
 * taps to the pager, which shares, favourites, deletes, exports or opens an editor for what the
 * current page shows. The shared presenter holds the preview state and the player, and its
 * callbacks fade the bars and move the slider. Mouse input becomes pan phases that handlePan reads
 * as a sheet slide, a swipe-down dismissal or a page change. Library answers and exports return
 * through a guarded pointer on the main thread, since the pager may be gone by then.
 */
#include <App/Preview/ImagePageViewController.h>
#include <App/Analytics/Analytics.h>
#include <App/Theme/Buttons.h>

#include <App/GalleryLibrary/PhotosModel.h>
#include <App/GalleryResources/PhotoExporting.h>
#include <App/ImageEditor/ImageEditViewController.h>
#include <App/Metadata/AssetType.h>
#include <App/PreviewShared/InteractiveDismiss.h>
#include <App/Services/OutsideServices.h>
#include <App/Settings/SettingsProviders.h>
#include <App/Theme/Fonts.h>
#include <App/Theme/NotificationPopUpView.h>
#include <App/Theme/Palette.h>
#include <App/Theme/ThemeManager.h>
#include <App/TimelapseLibrary/TimelapseFrames.h>
#include <App/UiHelpers/UiHelpers.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Player/Player.h>
#include <Platform/Share/Share.h>
#include <Platform/UI/Animation.h>
#include <Platform/UI/FontSize.h>
#include <Platform/UI/MainThread.h>

#include <QDialog>
#include <QApplication>
#include <QDateTime>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace app {

namespace fs = std::filesystem;
namespace photos = platform::photos;
namespace dispatch = platform::dispatch;

namespace {

// The object name doubles as the button's identifier. Callers append further rules to this style
// sheet, where a later rule of equal weight wins, and take them out again by removing the exact
// same text.
QPushButton *barButton(const QString &text, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet("QPushButton { color: white; background: transparent; border: none; padding: 8px 10px; font-size: 14px; }"
                     "QPushButton:disabled { color: rgb(90,90,90); }");
    return b;
}

// Wall-clock time with millisecond resolution. The mouse handlers use only the difference between
// two readings, and they hold it to at least one millisecond.
double seconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

}  // namespace

// --- Action bar --------------------------------------------------------------

ImageSelectTabBar::ImageSelectTabBar(QWidget *parent) : QWidget(parent)
{
    setObjectName("ImageSelectTabBar");
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    share_ = barButton(QStringLiteral("Share"), "ico_gallery_share", this);
    favoriteButton_ = barButton(QStringLiteral("\u2661"), "ico_gallery_favorite", this);
    metadata_ = barButton(QStringLiteral("Info"), "ico_gallery_metadata", this);
    darkroom_ = barButton(QStringLiteral("Darkroom"), "ico_gallery_darkroom", this);
    distortion_ = barButton(QStringLiteral("Lens"), "ico_gallery_distortion", this);
    export_ = barButton(QStringLiteral("Export"), "ico_gallery_export", this);
    delete_ = barButton(QStringLiteral("Delete"), "ico_gallery_delete", this);
    // In the bar's order: share, the media-information or distortion-correction slot,
    // the outside editor, favourite, delete; for a time-lapse group export and delete.
    for (QPushButton *b : {export_, share_, metadata_, distortion_, darkroom_, favoriteButton_, delete_})
        row->addWidget(b);
    // "EXPORT" in the app font and the theme's accent colour, grey while pressed.
    export_->setText(QStringLiteral("EXPORT"));
    // The size comes from the font set here, so the button's sheet must not carry a font-size of
    // its own; applyExportColours replaces the sheet from barButton, which had one.
    export_->setFont(appFont(platform::ui::fontPointSize(15), FontWeight::semibold));
    applyExportColours();
    // The recolouring waits for the next turn of the event loop and reads the theme from the
    // manager, not from the argument. The bar is the timer's context, so a bar destroyed in
    // between is not touched.
    themeToken_ = AppThemeManager::shared().addObserver([this](const ColorTheme &) {
        QTimer::singleShot(0, this, [this] { applyExportColours(); });
    });
    // Each handler looks at selectDelegate when the tap comes, because the pager sets it only
    // after this constructor has run. Without a delegate a tap does nothing.
    connect(share_, &QPushButton::clicked, this, [this] { if (selectDelegate) selectDelegate->actionBarDidTapShare(); });
    connect(favoriteButton_, &QPushButton::clicked, this, [this] { if (selectDelegate) selectDelegate->actionBarDidTapFavorite(); });
    connect(metadata_, &QPushButton::clicked, this, [this] { if (selectDelegate) selectDelegate->actionBarDidTapMetadata(); });
    connect(darkroom_, &QPushButton::clicked, this, [this] { if (selectDelegate) selectDelegate->actionBarDidTapDarkroom(); });
    connect(distortion_, &QPushButton::clicked, this, [this] {
        if (selectDelegate)
            selectDelegate->actionBarDidTapDistortionCorrection(distortionCorrectionButtonDisabled_);
    });
    connect(export_, &QPushButton::clicked, this, [this] { if (selectDelegate) selectDelegate->actionBarDidTapExport(); });
    connect(delete_, &QPushButton::clicked, this, [this] { if (selectDelegate) selectDelegate->actionBarDidTapDelete(); });
    // The layout before any page has reported its asset: a photo's buttons, without the outside
    // editor.
    configureAssetButtons(false, true, true);
}

// The observer captures this bar, so it has to be withdrawn before the bar goes.
ImageSelectTabBar::~ImageSelectTabBar() { AppThemeManager::shared().removeObserver(themeToken_); }

// Sets the whole sheet anew instead of appending, so repeated theme changes do not pile up rules.
void ImageSelectTabBar::applyExportColours()
{
    const QColor accent = qColor(AppThemeManager::shared().colorTheme().accentColor);
    export_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 8px 10px; }"
                                          "QPushButton:pressed { color: rgb(153,153,153); }")
                               .arg(accent.name()));
}

// The first argument says whether the outside editor is offered, the second whether the item's
// type lets it be used, the third which button takes the shared slot. A video with the editor
// present gives (true, true, false): Share, Info, Darkroom, favourite and Delete.
void ImageSelectTabBar::configureAssetButtons(bool darkroom, bool photoOrVideo, bool photo)
{
    share_->show();
    favoriteButton_->show();
    // One slot: distortion correction for a photo, the media information otherwise.
    metadata_->setVisible(!photo);
    // Exactly one of the two slot buttons is visible, as both follow the same flag with opposite
    // sense.
    distortion_->setVisible(photo);
    darkroom_->setVisible(darkroom);
    darkroom_->setEnabled(photoOrVideo);
    export_->hide();
    delete_->show();
}

// The button stays enabled in Qt's sense; the flag is passed along with each tap, and the look
// comes from one extra style rule.
void ImageSelectTabBar::setDistortionCorrectionButtonDisabled(bool disabled)
{
    if (disabled == distortionCorrectionButtonDisabled_)
        return;
    distortionCorrectionButtonDisabled_ = disabled;
    // Greyed, yet still reporting taps (the screen says why it cannot correct).
    static const QString greyed = QStringLiteral("QPushButton { color: rgb(153,153,153); }");
    // The old rule is removed before it may be added, so the sheet holds it at most once whatever
    // the order of calls.
    QString style = distortion_->styleSheet().remove(greyed);
    distortion_->setStyleSheet(disabled ? style + greyed : style);
    distortion_->setProperty("greyed", disabled);
}

// The time-lapse group's layout, the counterpart of configureAssetButtons. The two set the
// visibility of the same buttons, so the later call decides what the bar shows.
void ImageSelectTabBar::configureButtons()
{
    for (QPushButton *b : {share_, favoriteButton_, metadata_, darkroom_, distortion_})
        b->hide();
    export_->show();
    delete_->show();
}

// The object name changes with the state as well as the heart, so a lookup or style rule by name
// has to allow for both names.
void ImageSelectTabBar::setFavorite(bool on)
{
    favorite_ = on;
    favoriteButton_->setObjectName(on ? "ico_gallery_favorite_on" : "ico_gallery_favorite");
    favoriteButton_->setText(on ? QStringLiteral("\u2665") : QStringLiteral("\u2661"));
}

// A pop-up already showing, or a bar without a parent, makes this a no-op. The pop-up is a child
// of the window rather than of the bar, so it can stand above the bar's edge without being
// clipped.
void ImageSelectTabBar::showDarkroomPopUp()
{
    if (popUp_ || !parentWidget())
        return;
    // Centred over the bar, its bottom 16 points below the bar's top; it fades in
    // over 0.2 s while it rises 10 points.
    QWidget *host = window();
    // With the bar's top at 700 in the window, startY is 700 + 16 - 32 = 684 and the pop-up's
    // bottom is at 716. The rise of 10 leaves it at 674, its bottom at 706.
    const QPoint barTop = mapTo(host, QPoint(0, 0));
    const int startY = barTop.y() + 16 - 32;
    popUp_ = new NotificationPopUpView("New! Edit Your Photos in Darkroom", QRect((host->width() - 230) / 2, startY, 230, 32), host);
    popUp_->setUp("New! Edit Your Photos in Darkroom");
    popUp_->setFixedHeight(32);
    popUp_->setAlpha(0);
    popUp_->show();
    popUp_->raise();
    // dismissDarkroomPopUp reads this property to know whether there is a highlight to take off.
    darkroom_->setProperty("highlighted", true);
    // The text of this rule must stay identical to the one dismissDarkroomPopUp removes; otherwise
    // the button keeps the highlight colour.
    darkroom_->setStyleSheet(darkroom_->styleSheet() + "QPushButton { color: #2F98AA; }");
    QPointer<NotificationPopUpView> popUp = popUp_;
    platform::ui::AnimationOptions options;
    options.duration = 0.2;
    // The steps hold a guarded pointer because the window may delete the pop-up while it is still
    // fading in.
    platform::ui::AnimationRunner::shared().start(options, [popUp, startY](double v) {
        if (!popUp)
            return;
        popUp->setAlpha(v);
        popUp->move(popUp->x(), int(std::lround(startY - 10 * v)));
    });
}

// Many actions call this without asking first; with no pop-up it returns at once. The pointer is
// cleared right away, so a second call during the fade does not start another one.
void ImageSelectTabBar::dismissDarkroomPopUp()
{
    if (!popUp_)
        return;
    QPointer<NotificationPopUpView> popUp = popUp_;
    popUp_ = nullptr;
    // The normal editor button comes back.
    QPointer<QPushButton> darkroom = darkroom_;
    // The highlight goes after the same half second that the fade waits, so button and pop-up
    // change together.
    QTimer::singleShot(500, this, [darkroom] {
        if (!darkroom || !darkroom->property("highlighted").toBool())
            return;
        darkroom->setProperty("highlighted", false);
        darkroom->setStyleSheet(darkroom->styleSheet().remove("QPushButton { color: #2F98AA; }"));
    });
    platform::ui::AnimationOptions options;
    options.delay = 0.5;
    options.duration = 0.2;
    // The pop-up is deleted in the end handler whatever way the run ended, since nothing else
    // holds it once popUp_ is cleared.
    platform::ui::AnimationRunner::shared().start(
        options, [popUp](double v) { if (popUp) popUp->setAlpha(1 - v); },
        [popUp](platform::ui::AnimationEnd) { if (popUp) popUp->deleteLater(); });
}

// --- Pager -------------------------------------------------------------------

ImagePageViewController::ImagePageViewController(std::shared_ptr<PhotosModel> photos, GallerySettingsProvider *settings,
                                                 QWidget *parent)
    : QWidget(parent), photos_(std::move(photos)), settings_(settings), shared_(std::make_unique<ImageSharedPresenter>(sharedPlaceGeocoder()))
{
    setObjectName("ImagePageViewController");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    // The pager needs keyboard focus for keyPressEvent to receive the arrows, Escape and Space.
    setFocusPolicy(Qt::StrongFocus);

    navigation_ = new QWidget(this);
    navigation_->setObjectName("PreviewNavigationBar");
    navigation_->setStyleSheet("#PreviewNavigationBar { background: rgba(0,0,0,150); }");
    auto *nav = new QHBoxLayout(navigation_);
    nav->setContentsMargins(4, 0, 4, 0);
    back_ = barButton(QStringLiteral("\u2039"), "ico_back", navigation_);
    // The appended size comes after the 14px in barButton's sheet and therefore wins.
    back_->setStyleSheet(back_->styleSheet() + "QPushButton { font-size: 26px; }");
    title_ = new QLabel(navigation_);
    title_->setObjectName("PreviewTitle");
    title_->setAlignment(Qt::AlignCenter);
    title_->setStyleSheet("color: white; font-weight: bold;");
    camera_ = barButton(QStringLiteral("\u2715"), "ico_gallery_exit", navigation_);
    nav->addWidget(back_);
    nav->addWidget(title_, 1);
    nav->addWidget(camera_);
    connect(back_, &QPushButton::clicked, this, &ImagePageViewController::close);
    // The callback is copied first and called last, so it may destroy the pager without destroying
    // the function that is running. With no return-to-camera callback the ordinary close callback
    // serves.
    connect(camera_, &QPushButton::clicked, this, [this] {
        auto done = didReturnToCamera ? didReturnToCamera : didClose;
        shared_->tearDown();
        if (done)
            done();
    });

    mainBar_ = new QWidget(this);
    mainBar_->setObjectName("PreviewMainTabBar");
    mainBar_->setStyleSheet("#PreviewMainTabBar { background: rgba(0,0,0,150); }");
    actionBar_ = new ImageSelectTabBar(mainBar_);
    actionBar_->selectDelegate = this;

    videoBar_ = new QWidget(this);
    videoBar_->setObjectName("PreviewVideoPlayerBar");
    videoBar_->setStyleSheet("#PreviewVideoPlayerBar { background: rgba(0,0,0,150); }");
    slider_ = new QSlider(Qt::Horizontal, videoBar_);
    slider_->setObjectName("PreviewTimeSlider");
    // The slider counts in thousandths of the video's length: a value of 250 seeks to the fraction
    // 0.25.
    slider_->setRange(0, 1000);
    pause_ = barButton(QStringLiteral("\u275A\u275A"), "ico_gallery_pause", videoBar_);
    // While the handle is held the video is paused and sliderHeld_ keeps onPlaybackTime from
    // pulling the handle away from the finger.
    connect(slider_, &QSlider::sliderPressed, this, [this] {
        sliderHeld_ = true;
        if (shared_->hasPlayer())
            shared_->player()->pause();
    });
    // Letting go resumes playback whenever there is a player, after the drag's own seeks.
    connect(slider_, &QSlider::sliderReleased, this, [this] {
        sliderHeld_ = false;
        if (shared_->hasPlayer())
            shared_->player()->play();
    });
    // Qt sends sliderMoved only while the handle is held down, so the values set from playback do
    // not come back as seeks.
    connect(slider_, &QSlider::sliderMoved, this, [this](int value) { shared_->seekVideo(value / 1000.0); });
    connect(pause_, &QPushButton::clicked, this, [this] { shared_->pauseVideo(); });
    // Starts transparent as well as hidden, so that the first fade in begins from 0; a widget
    // without an opacity effect counts as opaque.
    setAlphaOf(videoBar_, 0);
    videoBar_->hide();

    // These callbacks capture the pager itself, which owns the presenter that holds them.
    shared_->setTitle = [this](const std::string &text) { title_->setText(QString::fromStdString(text)); };
    shared_->onStateChange = [this](ImagePreviewState state) { applyState(state); };
    shared_->onLightsOut = [this](bool on, bool animated) { applyLightsOut(on, animated); };
    shared_->onPlaybackTime = [this](double, double fraction) {
        if (!sliderHeld_)
            slider_->setValue(int(std::lround(fraction * 1000)));
    };
    // The page is looked up when the callback runs, because showPage replaces it while the
    // callbacks stay the same.
    const auto showPlay = [this] {
        if (page_)
            page_->playButtonShouldShow(true);
    };
    shared_->onStopped = [this] {
        if (page_)
            page_->playbackEnded();
    };
    shared_->onPaused = showPlay;
    layOutBars();
    trackScreenView(*this);
}

ImagePageViewController::~ImagePageViewController()
{
    // The page lets go of the player before the shared presenter is torn down; close keeps the
    // same order.
    if (page_)
        page_->detachPlayer();
    shared_->tearDown();
}

// Qt holds one graphics effect per widget and owns it, so the opacity effect is made at the first
// call and reused afterwards. Values outside 0 to 1 are clamped.
void ImagePageViewController::setAlphaOf(QWidget *widget, double alpha)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(std::clamp(alpha, 0.0, 1.0));
}

double ImagePageViewController::alphaOf(QWidget *widget)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// Starts from the opacity the widget has now, so a fade that takes over from an unfinished one
// continues without a jump. The widget is shown before a fade in, as a hidden one would stay
// unseen at any opacity.
void ImagePageViewController::fade(QWidget *widget, double to, double duration)
{
    const double from = alphaOf(widget);
    if (to > 0)
        widget->show();
    QPointer<QWidget> target = widget;
    platform::ui::AnimationOptions options;
    options.duration = duration;
    options.easing = platform::ui::Curve::easeInOut;
    // The last argument names the run after the widget's object name, which gives each bar a key
    // of its own.
    platform::ui::AnimationRunner::shared().start(
        options, [target, from, to](double v) { if (target) setAlphaOf(target, from + (to - from) * v); },
        [target, to](platform::ui::AnimationEnd how) {
            // A transparent widget would still take the mouse, so it is hidden once faded out.
            // This needs a fade that finished: one that was interrupted may have given way to a
            // fade in.
            if (target && how == platform::ui::AnimationEnd::finished && to <= 0)
                target->hide();
        },
        "preview-fade-" + widget->objectName().toStdString());
}

void ImagePageViewController::applyState(ImagePreviewState state)
{
    // The bars take turns: the video bar while a video plays, else the action bar;
    // in lights-out both stay transparent.
    const bool video = state == ImagePreviewState::video;
    // This value matters for the action bar outside playback: 0 with the lights out, 1 otherwise.
    // During playback the action bar goes to 0 regardless.
    const double shown = shared_->lightsOut() && !video ? 0.0 : 1.0;
    fade(videoBar_, video ? 1.0 : 0.0, 0.1);
    fade(mainBar_, video ? 0.0 : shown, 0.1);
}

void ImagePageViewController::applyLightsOut(bool on, bool animated)
{
    const double to = on ? 0.0 : 1.0;
    // During playback the action bar is left alone here, because applyState has already faded it
    // out in favour of the video bar.
    const bool video = shared_->state() == ImagePreviewState::video;
    if (animated) {
        fade(navigation_, to, 0.2);
        if (!video)
            fade(mainBar_, to, 0.2);
    } else {
        // Without animation, opacity and visibility are set together, which leaves the same state
        // that a finished fade would.
        setAlphaOf(navigation_, to);
        navigation_->setVisible(!on);
        if (!video) {
            setAlphaOf(mainBar_, to);
            mainBar_->setVisible(!on);
        }
    }
    // The pop-up belongs to the window, so it would not vanish along with the bar it points at.
    if (on)
        actionBar_->dismissDarkroomPopUp();
    // Under the open sheet, or while it slides, the sheet's slide owns the page's overlay.
    if (page_ && shared_->state() != ImagePreviewState::shown && !page_->sheetTransition().exists())
        page_->setChromeAlpha(to);
}

// The page fills the whole view and the bars lie over its edges. Stacking matters: bars are raised
// above the page, and the message label last of all.
void ImagePageViewController::layOutBars()
{
    navigation_->setGeometry(0, 0, width(), 44);
    const int barHeight = 64;
    // Both bottom bars take the same strip; at a height of 800 they start at 736. The action
    // buttons use the upper 48 of its 64 points.
    mainBar_->setGeometry(0, height() - barHeight, width(), barHeight);
    actionBar_->setGeometry(0, 0, width(), 48);
    videoBar_->setGeometry(0, height() - barHeight, width(), barHeight);
    slider_->setGeometry(16, 6, width() - 32, 20);
    pause_->adjustSize();
    pause_->move((width() - pause_->width()) / 2, 26);
    if (page_)
        page_->setGeometry(rect());
    navigation_->raise();
    videoBar_->raise();
    mainBar_->raise();
    if (quickHeader_)
        quickHeader_->raise();
}

// The strip at the bottom that the bars cover, 64 after layOutBars. It is measured from the action
// bar but holds for the video bar too, as they share one geometry.
int ImagePageViewController::bottomBarInset() const { return height() - mainBar_->geometry().top(); }

void ImagePageViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOutBars();
}

// The group is dropped because showPage prefers a group over the list. With an index outside the
// list the assets are stored but no page is made, and a page already there stays.
void ImagePageViewController::setAssets(std::vector<photos::Asset> assets, int startingIndex)
{
    assets_ = std::move(assets);
    group_.reset();
    if (startingIndex >= 0 && std::size_t(startingIndex) < assets_.size())
        showPage(startingIndex);
}

void ImagePageViewController::setGroup(TimelapsePhotoGroup group, std::shared_ptr<TimelapsePhotoModel> timelapses)
{
    assets_.clear();
    group_ = std::move(group);
    timelapses_ = std::move(timelapses);
    // Buttons and title are set here because showPage calls updateActionBar only for a page that
    // has an asset, which a group's page has not.
    actionBar_->configureButtons();
    title_->setText(QString::fromStdString(group_->name));
    showPage(0);
}

// Gives -1 while there is no page; libraryChanged relies on its clamp to turn that into the first
// index.
int ImagePageViewController::currentIndex() const { return page_ ? page_->index() : -1; }

// Precondition: without a group, index must lie within assets_; it is not checked here. setAssets
// and showNeighbour test it and libraryChanged clamps it.
void ImagePageViewController::showPage(int index)
{
    if (page_) {
        page_->pageWillDisappear();
        page_->hide();
        // Deletion waits for the event loop, since the call may come from a handler of the very
        // page that is being replaced.
        page_->deleteLater();
        page_ = nullptr;
    }
    if (group_)
        page_ = new ImagePreviewViewController(this, 0, std::nullopt, group_, this);
    else
        page_ = new ImagePreviewViewController(this, index, assets_[std::size_t(index)], std::nullopt, this);
    page_->setGeometry(rect());
    page_->show();
    // A new child widget is stacked on top, so the page is put beneath the bars.
    page_->lower();
    page_->pageWillAppear();
    if (page_->asset())
        updateActionBar(*page_->asset());
    layOutBars();
    // The Darkroom pop-up, once per installation, when the editor is there.
    if (settings_ && !group_ && !peeking_ && !settings_->hasShownDarkroomPopover() && Util::canOpenDarkroom()) {
        // The setting is written as soon as the pop-up is shown, not when it is dismissed. Groups
        // and peeks do not reach this point, so they do not use up the single showing.
        actionBar_->showDarkroomPopUp();
        settings_->setHasShownDarkroomPopover(true);
    }
}

// A peek shows the picture alone and lets the mouse through to what lies beneath.
void ImagePageViewController::setPeeking(bool peeking)
{
    peeking_ = peeking;
    setAttribute(Qt::WA_TransparentForMouseEvents, peeking);
    navigation_->setVisible(!peeking);
    mainBar_->setVisible(!peeking);
    if (peeking) {
        videoBar_->hide();
    } else {
        // A fade may have left the bars partly or fully transparent, so showing them is not
        // enough; their opacity is restored as well. The video bar is left to applyState.
        setAlphaOf(navigation_, 1);
        setAlphaOf(mainBar_, 1);
        layOutBars();
    }
}

// Returns whether the page changed. A group has no neighbours, and the ends of the list do not
// wrap: from index 0, going back gives -1 and is refused.
bool ImagePageViewController::showNeighbour(bool after)
{
    if (group_ || !page_)
        return false;
    const int next = page_->index() + (after ? 1 : -1);
    if (next < 0 || std::size_t(next) >= assets_.size())
        return false;
    // The swipe begins: the shown page's loads go, the player pauses.
    shared_->setState(ImagePreviewState::hidden);
    if (shared_->hasPlayer())
        shared_->player()->pause();
    shared_->pauseVideo();
    showPage(next);
    // Set again after the swap, so the new page also begins with the sheet closed and the action
    // bar in its usual state.
    shared_->setState(ImagePreviewState::hidden);
    return true;
}

std::string ImagePageViewController::darkroomUrl(const std::string &localIdentifier)
{
    return "darkroom://edit_asset?id=" + localIdentifier;
}

// Called with the page's own asset when it appears and with the library's fresh copy after a
// change. Metadata is used only when the page shows that same asset; otherwise the title has no
// place and the lens button is not greyed.
void ImagePageViewController::updateActionBar(const photos::Asset &asset)
{
    actionBar_->setFavorite(asset.isFavorite);
    // The place once the page has read where the photo was taken (its metadata).
    std::optional<Coordinate> location;
    if (page_ && page_->asset() && page_->asset()->localIdentifier == asset.localIdentifier && page_->presenter()->metadata())
        location = page_->presenter()->metadata()->location;
    shared_->updateTitle(asset, location);
    const bool photo = asset.mediaType == photos::MediaType::image;
    const bool video = asset.mediaType == photos::MediaType::video;
    actionBar_->configureAssetButtons(Util::canOpenDarkroom(), photo || video, photo);
    // Greyed for a RAW photo, once the page has read its format.
    bool raw = false;
    if (photo && page_ && page_->asset() && page_->asset()->localIdentifier == asset.localIdentifier && page_->presenter()->metadata()) {
        // An unknown format counts as not RAW, so the button is greyed only once the format has
        // been read as one of the two RAW kinds.
        const auto &format = page_->presenter()->metadata()->primaryFormat;
        raw = format && (*format == FileFormat::raw || *format == FileFormat::adobeRaw);
    }
    actionBar_->setDistortionCorrectionButtonDisabled(raw);
}

// One message at a time: a text that arrives while another is showing is dropped, not queued.
void ImagePageViewController::showQuickHeader(const std::string &text)
{
    if (quickHeader_)
        return;
    quickHeader_ = new QLabel(QString::fromStdString(text), this);
    quickHeader_->setObjectName("QuickHeaderView");
    quickHeader_->setStyleSheet("color: white; background: rgba(0,0,0,170); padding: 4px; font-size: 11px;");
    quickHeader_->adjustSize();
    quickHeader_->resize(quickHeader_->width() + 10, quickHeader_->height());
    // QRect's bottom is the last row inside, 43 for the 44-high bar, so 43 + 1 + 10 puts the label
    // at 54, ten points below the bar.
    quickHeader_->move((width() - quickHeader_->width()) / 2, navigation_->geometry().bottom() + 1 + 10);
    quickHeader_->show();
    quickHeader_->raise();
    QPointer<QLabel> header = quickHeader_;
    // The 25 characters of "COULD NOT DELETE THE ITEM" give 1.5 seconds, the 48 of the RAW message
    // 2.5; the timer adds 0.15 to either.
    const double wait = text.size() < 35 ? 1.5 : 2.5;
    // The label is a child of the pager, so a label that still exists proves that the pager does
    // too. That is why it is tested before any member is used.
    platform::ui::AnimationRunner::shared().after(wait + 0.15, [this, header] {
        if (!header)
            return;
        header->deleteLater();
        if (quickHeader_ == header)
            quickHeader_ = nullptr;
    });
}

// The id of a settling swipe is set to 0 before its run is cancelled, so the run's end handler
// sees 0 and does not close a second time. The owner's callback comes last, when the pager no
// longer needs its members.
void ImagePageViewController::close()
{
    // Closed by other means while a swipe-down settles: its end no longer counts.
    if (const auto ending = std::exchange(dismissEnding_, 0))
        platform::ui::AnimationRunner::shared().cancel(ending);
    if (page_)
        page_->detachPlayer();
    shared_->tearDown();
    if (didClose)
        didClose();
}

// Keeps the reader's place in a new list. The asset is matched by its identifier, since its index
// and its other fields may have changed.
void ImagePageViewController::libraryChanged(const std::vector<photos::Asset> &assets)
{
    if (group_)
        return;
    // The shown asset and its index are taken before the list is replaced; afterwards the old
    // position could not be worked out.
    const std::optional<photos::Asset> shown = page_ ? page_->asset() : std::nullopt;
    const int at = currentIndex();
    assets_ = assets;
    // An empty list leaves nothing to show and would also give the clamp below an upper bound
    // under its lower one.
    if (assets_.empty()) {
        close();
        return;
    }
    if (shown) {
        const auto it = std::find_if(assets_.begin(), assets_.end(),
                                     [&](const photos::Asset &a) { return a.localIdentifier == shown->localIdentifier; });
        if (it != assets_.end()) {
            // Still there (perhaps moved): its page stays and shows an edit made
            // meanwhile; the bar follows its state.
            page_->assetChanged(*it);
            updateActionBar(*it);
            return;
        }
    }
    // The shown asset went: the page at the same place, else the one before.
    shared_->pauseVideo();
    // If the last of five items went, the old index 4 becomes 3. Otherwise the item that moved up
    // into the old place is shown.
    showPage(std::clamp(at, 0, int(assets_.size()) - 1));
}

// --- Actions -----------------------------------------------------------------

void ImagePageViewController::actionBarDidTapMetadata()
{
    // Works as a toggle: any state other than hidden, playback included, asks for hidden.
    if (page_)
        page_->setMetadataSheetVisible(shared_->state() != ImagePreviewState::hidden ? ImagePreviewState::hidden
                                                                                     : ImagePreviewState::shown);
}

void ImagePageViewController::shareFiles(std::vector<fs::path> files, const fs::path &folder)
{
    // The export has ended either way, so the next tap on Share is accepted again.
    sharing_ = false;
    if (files.empty()) {
        std::error_code ec;
        // Removes the folder only if it is empty, and the error code keeps a failure from
        // throwing.
        fs::remove(folder, ec);
        showQuickHeader("COULD NOT PREPARE THE ITEM TO SHARE");
        return;
    }
    // The share sheet is made at the first use and kept for later ones.
    if (!shareSheet_)
        shareSheet_ = platform::share::makeSystemShareSheet({.style = styleDarkDialog});
    PhotoExporting::presentShareSheet(*shareSheet_, files, true, this);
}

void ImagePageViewController::actionBarDidTapShare()
{
    actionBar_->dismissDarkroomPopUp();
    // A time-lapse run is shared as the movie made of it.
    if (group_) {
        actionBarDidTapExport();
        return;
    }
    // sharing_ refuses a second export while one is being written; shareFiles clears it.
    if (!page_ || !page_->asset() || !photos_ || !photos_->library() || sharing_)
        return;
    // A copy, because the menu and the export outlast this call and the page may change meanwhile.
    const auto asset = *page_->asset();
    // What can be shared: each listed format of a photo, the movie of a video.
    std::vector<std::shared_ptr<UIAlertActionExportable>> items;
    if (asset.mediaType == photos::MediaType::image) {
        for (const auto &description : PHAssetResourceLoader::resources(*photos_->library(), asset, false))
            items.push_back(std::make_shared<ExportableImageResource>(description));
    } else {
        // The first movie resource in the library's order is taken and the search stops, so a
        // video offers at most one item and is shared without a question.
        for (const auto &resource : photos_->assetResources(asset))
            if (resource.type == photos::ResourceType::fullSizeVideo || resource.type == photos::ResourceType::video) {
                items.push_back(std::make_shared<TypedPHAssetResource>(AssetType::mov, resource));
                break;
            }
    }
    if (items.empty())
        return;
    QPointer<ImagePageViewController> self = this;
    // Holds its own share of the items, as it may run from a menu long after this method has
    // returned. Both the pager and the index are checked then.
    auto run = [self, items](std::size_t which) {
        if (!self || which >= items.size())
            return;
        // Each export gets a folder of its own. It is made before sharing_ is set, so a failure
        // here does not block later attempts.
        auto folder = PhotoExporting::makeTemporaryShareDirectory();
        if (!folder) {
            self->showQuickHeader("COULD NOT PREPARE THE ITEM TO SHARE");
            return;
        }
        self->sharing_ = true;
        auto item = items[which];
        // Writing the file may take long, so it runs on a background queue. The pager's members
        // are touched again only in the step handed back to the main thread.
        dispatch::Queue::global(dispatch::QualityOfService::userInitiated)->async([self, item, folder = *folder] {
            // The exporter writes under a free name and gives nothing when it failed.
            auto written = item->exportTo(folder);
            platform::ui::laterOnMainThread(self, [written, folder, type = item->title()](ImagePageViewController &pager) {
                // An export that gave nothing is not counted as a share.
                if (written)
                    if (auto analytics = OutsideServices::analytics())
                        analytics->logEvent("gallery_media_shared_type", {{"type", type}});
                pager.shareFiles(written ? std::vector<fs::path>{*written} : std::vector<fs::path>{}, folder);
            });
        });
    };
    if (items.size() == 1) {
        run(0);
        return;
    }
    std::vector<std::string> titles;
    for (const auto &item : items)
        titles.push_back(item->title());
    // An owner that sets chooseFormat asks the question itself in place of the menu. An answer
    // without an index means that nothing was chosen, and no export starts.
    if (chooseFormat) {
        chooseFormat(titles, [run](std::optional<std::size_t> which) {
            if (which)
                run(*which);
        });
        return;
    }
    auto *menu = new QMenu(this);
    menu->setObjectName("ShareFormatMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (std::size_t i = 0; i < titles.size(); ++i)
        menu->addAction(QString::fromStdString(titles[i]), this, [run, i] { run(i); });
    // popup returns at once, unlike exec, which is why the menu deletes itself on closing and its
    // actions capture by value.
    menu->popup(actionBar_->shareButton()->mapToGlobal(QPoint(0, 0)));
}

void ImagePageViewController::actionBarDidTapFavorite()
{
    actionBar_->dismissDarkroomPopUp();
    if (!page_ || !page_->asset() || !photos_)
        return;
    const auto asset = *page_->asset();
    QPointer<ImagePageViewController> self = this;
    // The answer is handed to the main thread before the bar is touched. The new state is the
    // opposite of what the captured asset had when tapped, and the heart changes only if that
    // asset is still on show.
    photos_->toggleFavorite({asset}, [self, asset](bool ok, std::optional<photos::PhotosError>) {
        platform::ui::laterOnMainThread(self, [ok, asset](ImagePageViewController &pager) {
            if (!ok) {
                pager.showQuickHeader("COULD NOT CHANGE THE FAVOURITE");
                return;
            }
            if (pager.page_ && pager.page_->asset() && pager.page_->asset()->localIdentifier == asset.localIdentifier)
                pager.actionBar_->setFavorite(!asset.isFavorite);
        });
    });
}

void ImagePageViewController::actionBarDidTapDelete()
{
    actionBar_->dismissDarkroomPopUp();
    if (group_) {
        QPointer<ImagePageViewController> self = this;
        // Group and pager are tested again because the prompt stays open while other things
        // happen. When the model reports a failure the pager stays open with a message; otherwise
        // it closes.
        auto confirmed = [self] {
            if (!self || !self->group_)
                return;
            if (self->timelapses_ && !self->timelapses_->deleteGroup(*self->group_)) {
                self->showQuickHeader("COULD NOT DELETE THE TIME-LAPSE");
                return;
            }
            self->close();
        };
        // An owner that sets this hook asks for confirmation itself and calls the function it is
        // given to go ahead.
        if (confirmGroupDeletion) {
            confirmGroupDeletion(confirmed);
            return;
        }
        auto *box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Are you sure?"),
                                    QStringLiteral("Do you want to delete the selected timelapse?"),
                                    QMessageBox::Cancel, this);
        box->setObjectName("TimelapseDeletionPrompt");
        box->setAttribute(Qt::WA_DeleteOnClose);
        auto *remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
        // Only the Delete button acts; Cancel just closes the prompt.
        connect(box, &QMessageBox::buttonClicked, this, [remove, confirmed](QAbstractButton *button) {
            if (button == remove)
                confirmed();
        });
        box->open();
        return;
    }
    if (!page_ || !page_->asset() || !photos_)
        return;
    QPointer<ImagePageViewController> self = this;
    // Only a failure is handled here. After a deletion the page changes when the new list reaches
    // libraryChanged, which shows the neighbour or closes the pager.
    photos_->deleteAssets({*page_->asset()}, [self](bool ok, std::optional<photos::PhotosError>) {
        if (!ok)
            platform::ui::laterOnMainThread(self, [](ImagePageViewController &pager) {
                pager.showQuickHeader("COULD NOT DELETE THE ITEM");
            });
    });
}

void ImagePageViewController::actionBarDidTapDarkroom()
{
    actionBar_->dismissDarkroomPopUp();
    if (!page_ || !page_->asset())
        return;
    const auto url = darkroomUrl(page_->asset()->localIdentifier);
    // The owner's opener takes precedence over the desktop's. The event below counts the tap,
    // whatever came of opening the address.
    if (openUrl)
        openUrl(url);
    else
        DesktopUrlOpener().open(url);
    if (auto analytics = OutsideServices::analytics())
        analytics->logEvent("darkroom_button_tapped", {});
}

// Also reached from Share for a group. Without a group it does nothing.
void ImagePageViewController::actionBarDidTapExport()
{
    if (!group_)
        return;
    std::optional<fs::path> cached;
    // The preview movie is passed along if the page has one ready, else the receiver gets none.
    if (page_ && page_->presenter()->timelapsePreviewUrl())
        cached = page_->presenter()->timelapsePreviewUrl();
    if (exportTimelapse)
        exportTimelapse(*group_, cached);
}

// The button's greyed flag is ignored: whether the photo is RAW is asked of the shared presenter
// at the time of the tap.
void ImagePageViewController::actionBarDidTapDistortionCorrection(bool)
{
    if (!page_ || !page_->asset())
        return;
    if (shared_->currentAssetIsRAW()) {
        showQuickHeader("CANNOT APPLY DISTORTION CORRECTION TO RAW PHOTOS");
        return;
    }
    if (openEditor) {
        openEditor(*page_->asset());
        return;
    }
    if (!photos_ || !photos_->library())
        return;
    auto *editor = new ImageEditViewController(photos_->library(), *page_->asset(), this);
    editor->setObjectName("ImageEditViewController");
    if (settings_)
        editor->presenter()->setFilenameFormat(settings_->filenameFormat());
    // The editor is deleted when it closes, which its dismissed signal brings about through the
    // connection below.
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setGeometry(rect());
    connect(editor, &ImageEditViewController::dismissed, editor, &QWidget::close);
    // "Modify Original" is answered once the library has the edit: the page shows
    // it as the editor closes, whether or not a library change reaches the pager.
    QPointer<ImagePageViewController> self = this;
    connect(editor, &ImageEditViewController::dismissed, this, [self] {
        if (self && self->page_ && self->page_->asset())
            self->page_->assetChanged(*self->page_->asset());
    });
    editor->show();
    editor->raise();
}

// The actions carry a guarded pointer, since the menu that shows them may outlive the pager. A
// page without an asset, such as a group's, yields an empty list and so no menu.
std::vector<ImagePageViewController::PreviewAction> ImagePageViewController::makePreviewActions()
{
    if (!page_ || !page_->asset())
        return {};
    QPointer<ImagePageViewController> self = this;
    // The bar's heart is counted too: it changes as soon as a toggle succeeds, while the page may
    // still hold the asset as it was before.
    const bool favourite = page_->asset()->isFavorite || actionBar_->favorite();
    return {{favourite ? "Unfavorite" : "Favorite", false, [self] { if (self) self->actionBarDidTapFavorite(); }},
            {"Share", false, [self] { if (self) self->actionBarDidTapShare(); }},
            {"Delete", true, [self] { if (self) self->actionBarDidTapDelete(); }}};
}

void ImagePageViewController::contextMenuEvent(QContextMenuEvent *event)
{
    const auto actions = makePreviewActions();
    if (actions.empty())
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName("PreviewActions");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto &action : actions)
        menu->addAction(QString::fromStdString(action.title), this, action.run);
    menu->popup(event->globalPos());
}

// --- The pan -------------------------------------------------------------------

void ImagePageViewController::handlePan(PanPhase phase, QPointF translation, QPointF velocity)
{
    // A drag is given one meaning and keeps it until it ends or is cancelled. Sideways is decided
    // at the start; a vertical drag becomes a sheet slide or a dismissal by the state and the
    // direction of its velocity, and stays undecided, to be tried again at the next event, while
    // that velocity is 0.
    if (!page_)
        return;
    actionBar_->dismissDarkroomPopUp();
    // A drag while a released swipe-down settles is let go: the picture is on its way.
    if (phase == PanPhase::began && dismissEndingRunning()) {
        // With this kind the remaining events of the drag fall through the switch without effect.
        pan_ = PanKind::none;
        return;
    }
    using SheetPhase = ImagePreviewViewController::PanPhase;
    // The page has a phase type of its own, so the pager's phase is translated value by value.
    const auto sheetPhase = [phase] {
        switch (phase) {
        case PanPhase::began: return SheetPhase::began;
        case PanPhase::changed: return SheetPhase::changed;
        case PanPhase::ended: return SheetPhase::ended;
        case PanPhase::cancelled: return SheetPhase::cancelled;
        }
        return SheetPhase::cancelled;
    }();
    if (phase == PanPhase::began) {
        pan_ = PanKind::undecided;
        // Sideways has to exceed vertical: (12, 5) turns pages, while (10, 10) is treated as
        // vertical.
        if (std::fabs(translation.x()) > std::fabs(translation.y()) && std::fabs(translation.x()) > 0)
            pan_ = PanKind::horizontal;
    }
    if (pan_ == PanKind::undecided) {
        const auto state = shared_->state();
        // An open sheet, or a sheet drag already begun, claims the drag whatever its direction.
        if (state == ImagePreviewState::shown || shared_->beganMetaTransition) {
            pan_ = PanKind::sheet;
        } else if (state == ImagePreviewState::hidden) {
            // Screen y grows downwards, so a negative velocity is an upward drag that opens the
            // sheet and a positive one starts the dismissal.
            if (velocity.y() < 0) {
                pan_ = PanKind::sheet;
                shared_->beganMetaTransition = true;
            } else if (velocity.y() > 0) {
                pan_ = PanKind::dismiss;
                shared_->isDismissing = true;
                // The bars may already be transparent with the lights out, so their present
                // opacity is kept as the level to scale from and to return to.
                barAlphaAtDismiss_ = {alphaOf(mainBar_), alphaOf(navigation_)};
                // True only if the owner set the hook and it answers yes; the ending then leaves
                // the picture's flight home to the screen below.
                dismissZooms_ = willBeginInteractiveDismiss && willBeginInteractiveDismiss();
            }
        }
        // The page gets its began at the moment the drag is recognised, which may be at a later
        // phase than the pager's own. The switch below skips began, so the page does not get it
        // twice.
        if (pan_ == PanKind::sheet)
            page_->handleMetadataPan(SheetPhase::began, 0);
    }
    switch (pan_) {
    case PanKind::sheet:
        if (phase != PanPhase::began)
            page_->handleMetadataPan(sheetPhase, translation.y());
        break;
    case PanKind::dismiss: {
        const double h = height();
        if (phase == PanPhase::ended || phase == PanPhase::cancelled) {
            // A cancelled pan snaps back as a release without movement does.
            const bool released = phase == PanPhase::ended;
            // The picture's centre is passed as the middle of the view plus the current drag
            // offset, its resting centre as the middle alone.
            const auto ending = InteractiveDismiss::finish(released ? translation.y() : 0.0, released ? velocity.y() : 0.0,
                                                           h, h / 2 + page_->contentOffset().y(), h / 2, h / 2);
            pan_ = PanKind::none;
            if (ending.completed && dismissZooms_) {
                // The screen below zooms the picture home from where the finger left it.
                close();
                return;
            }
            // Flying off one screen height down (to the middle in x), or back to rest.
            const QPointF to = ending.completed ? QPointF(0, ending.targetCenterY - h / 2) : QPointF(0, 0);
            // The target centre is turned back into an offset from the middle: at a height of 800,
            // a centre of 1200 means an offset of 800.
            animateDismissEnding(ending.completed, ending.duration, to, ending.targetFade);
        } else {
            page_->setContentOffset(translation);
            // The factor scales the remembered opacities: at 0.6 a full bar shows at 0.6, and one
            // hidden by lights-out stays at 0.
            const double f = InteractiveDismiss::fade(translation.y(), h);
            setBackdropAlpha(f);
            setAlphaOf(mainBar_, barAlphaAtDismiss_[0] * f);
            setAlphaOf(navigation_, barAlphaAtDismiss_[1] * f);
        }
        break;
    }
    case PanKind::horizontal:
        // At a width of 400 a drag of more than 80 turns the page, as does a shorter one faster
        // than 500 points a second. The offset is reset first, so at either end of the list the
        // page simply returns. The direction follows the displacement, not the velocity.
        if (phase == PanPhase::ended) {
            page_->setContentOffset(QPointF(0, 0));
            if (std::fabs(translation.x()) > width() * 0.2 || std::fabs(velocity.x()) > 500)
                showNeighbour(translation.x() < 0);
        } else if (phase == PanPhase::cancelled) {
            page_->setContentOffset(QPointF(0, 0));
        } else if (page_->zoomScale() <= 1) {
            page_->setContentOffset(QPointF(translation.x(), 0));
        }
        break;
    case PanKind::none:
    case PanKind::undecided:
        break;
    }
    if (phase == PanPhase::ended || phase == PanPhase::cancelled)
        pan_ = PanKind::none;
}

// Without a page the view counts as opaque, which keeps its own black fill on.
double ImagePageViewController::backdropAlpha() const
{
    return page_ ? page_->backdropAlpha() : 1.0;
}

void ImagePageViewController::setBackdropAlpha(double alpha)
{
    // The page paints the black; this view's own fill (before any page) would hide what
    // lies below.
    if (page_)
        page_->setBackdropAlpha(alpha);
    // The fill goes off as soon as the page is less than opaque and comes back once it is opaque
    // again.
    setAutoFillBackground(backdropAlpha() >= 1);
}

// The id is tested first because 0 stands for no run.
bool ImagePageViewController::dismissEndingRunning() const
{
    return dismissEnding_ != 0 && platform::ui::AnimationRunner::shared().isRunning(dismissEnding_);
}

void ImagePageViewController::animateDismissEnding(bool completed, double duration, QPointF to, double backdropTo)
{
    // The run may outlast both the pager and the page, so each has its own guarded pointer. The
    // caller has already made sure that there is a page.
    QPointer<ImagePageViewController> self = this;
    QPointer<ImagePreviewViewController> page = page_;
    const QPointF from = page_->contentOffset();
    const double backdropFrom = page_->backdropAlpha();
    // The bars go with the backdrop: out with a fly-off, back to what they were.
    const std::array<double, 2> barFrom{alphaOf(mainBar_), alphaOf(navigation_)};
    const std::array<double, 2> barTo = completed ? std::array<double, 2>{0, 0} : barAlphaAtDismiss_;
    platform::ui::AnimationOptions options;
    options.duration = duration;
    options.easing = platform::ui::Curve::easeOut;
    // The id is kept so that close can cancel the run and handlePan can refuse a new drag
    // meanwhile.
    dismissEnding_ = platform::ui::AnimationRunner::shared().start(
        options,
        [self, page, from, to, backdropFrom, backdropTo, barFrom, barTo](double v) {
            if (!self || !page)
                return;
            // Each value moves linearly with v, which already carries the easing: from 200 to 800,
            // a v of 0.5 gives 500.
            page->setContentOffset(from + (to - from) * v);
            self->setBackdropAlpha(backdropFrom + (backdropTo - backdropFrom) * v);
            setAlphaOf(self->mainBar_, barFrom[0] + (barTo[0] - barFrom[0]) * v);
            setAlphaOf(self->navigation_, barFrom[1] + (barTo[1] - barFrom[1]) * v);
        },
        // However the run ended (a page that gave way to another interrupts it).
        [self, completed](platform::ui::AnimationEnd) {
            if (!self || self->dismissEnding_ == 0)
                return;  // closed meanwhile
            // Cleared before close is called, so that close does not try to cancel the run that is
            // just ending.
            self->dismissEnding_ = 0;
            if (completed) {
                self->close();
                return;
            }
            self->shared_->isDismissing = false;
            if (self->didCancelInteractiveDismiss)
                self->didCancelInteractiveDismiss();
        });
}

void ImagePageViewController::mousePressEvent(QMouseEvent *event)
{
    // Starts the record of a possible drag; whether it is a click or a drag is settled by moved_
    // in the move handler.
    pressAt_ = event->position();
    doubleClicked_ = false;  // a press after a double click starts anew
    lastMove_ = event->position();
    lastMoveTime_ = seconds();
    velocity_ = {};
    moved_ = false;
    event->accept();
}

void ImagePageViewController::mouseMoveEvent(QMouseEvent *event)
{
    if (!pressAt_)
        return;
    // Translation is measured from the press, velocity from the previous event alone.
    const QPointF translation = event->position() - *pressAt_;
    const double now = seconds();
    // Two events within the same millisecond would otherwise divide by zero. A step of 6 points in
    // 12 ms gives 500 points a second.
    const double dt = std::max(now - lastMoveTime_, 1e-3);
    velocity_ = (event->position() - lastMove_) / dt;
    lastMove_ = event->position();
    lastMoveTime_ = now;
    if (!moved_) {
        // Below the platform's drag distance the press still counts as a click, so a slightly
        // shaky finger does not start a pan.
        if (translation.manhattanLength() < QApplication::startDragDistance())
            return;
        moved_ = true;
        // Zoomed in, a drag moves the picture instead.
        if (page_ && page_->zoomScale() > 1) {
            pan_ = PanKind::none;
            return;
        }
        // The first movement decides the direction (a still finger: its displacement).
        QPointF v = velocity_;
        // If the last step had no vertical speed, the displacement stands in for it, as handlePan
        // needs a sign to tell up from down.
        if (std::fabs(translation.y()) >= std::fabs(translation.x()) && v.y() == 0)
            v.setY(translation.y());
        handlePan(PanPhase::began, translation, v);
        return;
    }
    if (page_ && page_->zoomScale() > 1 && pan_ == PanKind::none) {
        // lastMove_ already holds the new position, so the previous one is recovered as lastMove_
        // less velocity times dt. Moving from 100 to 106 gives 106 - (106 - 6), and the picture
        // moves by that step of 6.
        page_->setContentOffset(page_->contentOffset() + (event->position() - (lastMove_ - velocity_ * dt)));
        return;
    }
    handlePan(PanPhase::changed, translation, velocity_);
}

void ImagePageViewController::mouseReleaseEvent(QMouseEvent *event)
{
    if (!pressAt_)
        return;
    const QPointF at = event->position();
    const QPointF translation = at - *pressAt_;
    // Cleared before anything else is done, so moves after the release are ignored.
    pressAt_.reset();
    if (moved_) {
        // A drag that moved a zoomed picture, or that was let go, has no pan to end.
        if (pan_ != PanKind::none)
            handlePan(PanPhase::ended, translation, velocity_);
        return;
    }
    // A click: the single tap waits for a double one to fail; the release that ends
    // a double click is no tap.
    if (doubleClicked_) {
        doubleClicked_ = false;
        return;
    }
    // The timer is made at the first click and reused. It reads tapAt_ when it fires, and the page
    // is looked up then too, since it may have been replaced during the wait.
    if (!singleTap_) {
        singleTap_ = new QTimer(this);
        singleTap_->setSingleShot(true);
        connect(singleTap_, &QTimer::timeout, this, [this] {
            if (page_)
                page_->handleSingleTap(page_->mapFrom(this, tapAt_.toPoint()));
        });
    }
    tapAt_ = at;
    // The Live Photo badge plays at once, without the wait for a second click.
    if (page_ && page_->livePhotoBadge()->isVisible() &&
        page_->livePhotoBadge()->geometry().contains(page_->mapFrom(this, at.toPoint()))) {
        page_->playbackLivePhoto();
        return;
    }
    singleTap_->start(QApplication::doubleClickInterval());
}

void ImagePageViewController::mouseDoubleClickEvent(QMouseEvent *event)
{
    doubleClicked_ = true;
    // The first click's release has started the single-tap timer, so it must be stopped or the
    // double click would also count as a tap. pressAt_ is not set here, so moves during the second
    // press do not start a pan.
    if (singleTap_)
        singleTap_->stop();
    if (page_)
        page_->handleDoubleTap(page_->mapFrom(this, event->position().toPoint()));
    event->accept();
}

void ImagePageViewController::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left: showNeighbour(false); break;
    case Qt::Key_Right: showNeighbour(true); break;
    case Qt::Key_Escape: close(); break;
    case Qt::Key_Space:
        // Space pauses a playing video, or starts one if the page has a video to play; on other
        // pages it does nothing.
        if (page_ && shared_->videoPlaying())
            shared_->pauseVideo();
        else if (page_ && page_->videoPlayback())
            page_->didPressPlayButton();
        break;
    // Other keys go to the base class, and the early return leaves it to decide whether the event
    // is accepted.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

}  // namespace app
