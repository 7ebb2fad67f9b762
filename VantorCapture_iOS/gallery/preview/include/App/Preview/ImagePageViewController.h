#pragma once
// The full-screen preview: a pager over the gallery's assets (or one time-lapse
// group), one page at a time, with a navigation bar (back, camera), the action bar
// and the video bar taking turns at the bottom, a transient header, and the
// vertical pan that opens the metadata sheet (upwards) or closes the pager
// (downwards).
//
// A page (`ImagePreviewViewController`) shows its item fitted to the screen, zooms
// from 1 to 5 (double click, wheel), shows the one-line strip of capture values,
// the Live Photo and "HDR" badges, a play button for videos and time-lapse groups,
// a loading indicator while the full-size picture loads, and hosts the sheet. Pages
// own their `ImagePreviewPresenter`; the pager owns the one `ImageSharedPresenter`
// (state, lights-out, the one player).
//
// Thread rules: the main thread.

#include <App/FormatSwitcher/ImageFormatSwitcherButton.h>
#include <App/Preview/ImagePreviewPresenter.h>
#include <App/Preview/MetadataSheet.h>
#include <App/Preview/SheetTransition.h>
#include <App/PreviewShared/ImageSharedPresenter.h>
#include <App/Settings/SettingsProviders.h>
#include <App/Theme/NotificationPopUpView.h>

#include <Platform/UI/FrameClock.h>

#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace platform::share {
class ShareSheet;
}
namespace platform::player {
class Player;
}

namespace app {

class LoadingSpinner;
class MetaOneLineView;

class PhotosModel;
class TimelapsePhotoModel;

// The action bar's taps, in the bar's order.
class ActionBarDelegate {
public:
    virtual ~ActionBarDelegate() = default;
    virtual void actionBarDidTapMetadata() = 0;
    virtual void actionBarDidTapShare() = 0;
    virtual void actionBarDidTapDelete() = 0;
    virtual void actionBarDidTapFavorite() = 0;
    virtual void actionBarDidTapDarkroom() = 0;
    virtual void actionBarDidTapExport() = 0;
    virtual void actionBarDidTapDistortionCorrection(bool isDisabled) = 0;
};

// The preview's action bar: share, the media information (distortion correction for
// photos, in the same slot), the outside editor (when it is installed), favourite,
// delete; for a time-lapse group "EXPORT" and delete.
class ImageSelectTabBar final : public QWidget {
    Q_OBJECT
public:
    explicit ImageSelectTabBar(QWidget *parent = nullptr);
    ~ImageSelectTabBar() override;
    ActionBarDelegate *selectDelegate = nullptr;
    // The asset layout; `darkroom`: the hand-off button shows (enabled for photos and
    // videos), `photo`: the distortion-correction button shows.
    void configureAssetButtons(bool darkroom, bool photoOrVideo, bool photo);
    // The time-lapse layout: export and delete.
    void configureButtons();
    void setFavorite(bool on);
    bool favorite() const { return favorite_; }
    // Greys the distortion-correction button (RAW photos); it still reports taps, with the flag.
    void setDistortionCorrectionButtonDisabled(bool disabled);
    bool distortionCorrectionButtonDisabled() const { return distortionCorrectionButtonDisabled_; }
    QPushButton *shareButton() const { return share_; }
    QPushButton *favoriteButton() const { return favoriteButton_; }
    QPushButton *metadataButton() const { return metadata_; }
    QPushButton *darkroomButton() const { return darkroom_; }
    QPushButton *distortionCorrectionButton() const { return distortion_; }
    QPushButton *deleteButton() const { return delete_; }
    QPushButton *exportButton() const { return export_; }
    // "New! Edit Your Photos in Darkroom", 230 x 32, 16 above the bar, over the button.
    void showDarkroomPopUp();
    void dismissDarkroomPopUp();
    NotificationPopUpView *darkroomPopUp() const { return popUp_; }

private:
    void applyExportColours();

    QPushButton *share_, *favoriteButton_, *metadata_, *darkroom_, *distortion_, *delete_, *export_;
    QPointer<NotificationPopUpView> popUp_;
    bool favorite_ = false;
    bool distortionCorrectionButtonDisabled_ = false;
    std::uint64_t themeToken_ = 0;
};

class ImagePageViewController;

class ImagePreviewViewController final : public QWidget, public ImagePreviewDelegate {
    Q_OBJECT
public:
    ImagePreviewViewController(ImagePageViewController *pager, int index, std::optional<platform::photos::Asset> asset,
                               std::optional<TimelapsePhotoGroup> group, QWidget *parent);
    ~ImagePreviewViewController() override;

    int index() const { return index_; }
    const std::optional<platform::photos::Asset> &asset() const { return asset_; }
    // The library changed this page's asset: it takes the new state, and shows an
    // edit made meanwhile (a new rendition) as soon as it is loaded.
    void assetChanged(const platform::photos::Asset &updated);
    const std::optional<TimelapsePhotoGroup> &group() const { return group_; }
    ImagePreviewType type() const { return group_ ? ImagePreviewType::timelapse : ImagePreviewType::standard; }
    const std::shared_ptr<ImagePreviewPresenter> &presenter() const { return presenter_; }
    bool videoPlayback() const { return videoPlayback_; }

    // The shown picture (quick or full size) and whether it is the full-size one.
    const QImage &image() const { return image_; }
    bool showsFullImage() const { return full_; }
    // The rectangle the picture fills at zoom 1 (fitted, its shape kept); empty without a picture.
    QRectF imageFrame() const;
    double zoomScale() const { return zoom_; }
    static constexpr double kMinimumZoom = 1, kMaximumZoom = 5;
    // Zooms to `scale` (held to 1-5) about `point` (kept under the same place of the picture).
    void setZoomScale(double scale, QPointF point);
    void handleDoubleTap(QPointF point);
    void handleSingleTap(QPointF point);
    // The pan's offset of the picture (the swipe-down, the sheet's lift).
    void setContentOffset(QPointF offset);
    QPointF contentOffset() const { return offset_; }
    // The black behind the picture: faded while a swipe-down drags it, so that the grid
    // shows through (the picture itself stays opaque).
    void setBackdropAlpha(double alpha);
    double backdropAlpha() const { return backdropAlpha_; }

    QPushButton *videoPlayButton() const { return play_; }
    QLabel *loadingIndicator() const { return loading_; }
    // The ring of a download's or a preview movie's progress, 30 × 30 at the top left.
    LoadingSpinner *progressSpinner() const { return spinner_; }
    MetaOneLineView *metadataLineView() const { return strip_; }
    QLabel *hdrIndicator() const { return hdr_; }
    QLabel *livePhotoBadge() const { return live_; }
    ImageFormatSwitcherButton *formatSwitcher() const { return formats_; }
    MetadataSheetView *metadataSheet() const { return sheet_; }
    // The overlay's alpha (strip and badges), 0 in lights-out.
    void setChromeAlpha(double alpha);
    double chromeAlpha() const { return chromeAlpha_; }
    void playButtonShouldShow(bool show);

    // The sheet (the presenter's slide of it).
    SheetTransition &sheetTransition() { return transition_; }
    double metadataSheetTop() const;
    double imageOverlapWithSheet() const;
    QRect metadataSheetTargetFrame() const;
    // Opens (shown), closes (hidden) or toggles (none) the sheet with the button.
    void setMetadataSheetVisible(std::optional<ImagePreviewState> target);
    enum class PanPhase { began, changed, ended, cancelled };
    void handleMetadataPan(PanPhase phase, double translationY);

    // The player's picture is drawn while this page's movie plays.
    void attachPlayer(std::shared_ptr<platform::player::Player> player);
    void detachPlayer();
    bool showsPlayer() const { return player_ != nullptr; }
    // The movie played to its end: the page shows its still again (and the play
    // button on a video's page).
    void playbackEnded();

    // ImagePreviewDelegate
    void displayImage(const QImage &image, bool fullSize) override;
    void setLoading(bool loading) override;
    void updateProgress(double progress) override;
    void displayMetadata(const MetadataModel &metadata) override;
    void displayFormats(const std::vector<ImageResourceDescription> &formats,
                        const std::optional<ImageResourceDescription> &shown) override;
    void timelapsePreviewReady(const std::filesystem::path &movie) override;
    // "Preview Error": the preview movie could not be written.
    void timelapsePreviewFailed() override;
    void displayLivePhoto(const LivePhoto &livePhoto) override;

    // Plays the video (its movie asked of the library first, the progress shown), or
    // resumes the one paused; a time-lapse group's preview movie once it is written.
    void didPressPlayButton();
    // The video's movie is being asked for.
    bool loadingMovie() const { return loadingMovie_; }
    // A Live Photo's movie, played over its still (the badge's action).
    void playbackLivePhoto();
    void pageWillAppear();
    void pageWillDisappear();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void playLoadedMovie(const std::optional<std::filesystem::path> &movie);
    SheetTransition::Steps sheetSteps(bool towardShown);
    void sheetFinished(bool reachedTarget);
    void layOutOverlay();
    QRectF shownRect() const;

    ImagePageViewController *pager_;
    int index_;
    std::optional<platform::photos::Asset> asset_;
    std::optional<TimelapsePhotoGroup> group_;
    std::shared_ptr<ImagePreviewPresenter> presenter_;
    MetadataViewModel viewModel_;
    QImage image_;
    bool full_ = false;
    bool videoPlayback_ = false;
    bool loadingMovie_ = false;
    std::optional<std::filesystem::path> movie_;  // the video's movie, once the library gave it
    double zoom_ = 1;
    QPointF zoomCenter_;  // the picture's point at the view's centre, in fitted coordinates
    QPointF offset_;
    double backdropAlpha_ = 1;
    double chromeAlpha_ = 1;
    QPushButton *play_ = nullptr;
    QLabel *loading_ = nullptr, *hdr_ = nullptr, *live_ = nullptr;
    LoadingSpinner *spinner_ = nullptr;
    MetaOneLineView *strip_ = nullptr;
    ImageFormatSwitcherButton *formats_ = nullptr;
    std::vector<ImageResourceDescription> formatList_;
    MetadataSheetView *sheet_ = nullptr;
    double sheetAlpha_ = 0;
    SheetTransition transition_;
    double liftFrom_ = 0, liftTo_ = 0;
    std::shared_ptr<platform::player::Player> player_;
    platform::ui::FrameClock::Token frameToken_ = 0;
    std::shared_ptr<platform::ui::FrameClock> frameClock_;
};

class ImagePageViewController final : public QWidget, public ActionBarDelegate {
    Q_OBJECT
public:
    ImagePageViewController(std::shared_ptr<PhotosModel> photos, GallerySettingsProvider *settings,
                            QWidget *parent = nullptr);
    ~ImagePageViewController() override;

    // The items: the gallery's assets from `startingIndex`, or one time-lapse group.
    void setAssets(std::vector<platform::photos::Asset> assets, int startingIndex);
    void setGroup(TimelapsePhotoGroup group, std::shared_ptr<TimelapsePhotoModel> timelapses);
    const std::vector<platform::photos::Asset> &assets() const { return assets_; }
    const std::shared_ptr<TimelapsePhotoModel> &timelapseModel() const { return timelapses_; }

    ImageSharedPresenter &sharedPresenter() { return *shared_; }
    const std::shared_ptr<PhotosModel> &photosModel() const { return photos_; }
    GallerySettingsProvider *settingsProvider() const { return settings_; }
    ImagePreviewViewController *currentPage() const { return page_; }
    int currentIndex() const;
    // Pages to the neighbour (after: true) when there is one; false at the ends.
    bool showNeighbour(bool after);
    // A peek: the page alone (no bars, no Darkroom pop-up, no input of its own), shown
    // over the grid while a press on a cell is held. Set before the items; turning it
    // off (a committed peek) shows the bars again.
    void setPeeking(bool peeking);
    bool isPeeking() const { return peeking_; }

    QWidget *navigationBar() const { return navigation_; }
    QLabel *titleLabel() const { return title_; }
    QPushButton *backButton() const { return back_; }
    QPushButton *cameraButton() const { return camera_; }
    QWidget *mainTabBarView() const { return mainBar_; }
    QWidget *videoPlayerBarView() const { return videoBar_; }
    ImageSelectTabBar *actionToolBar() const { return actionBar_; }
    QSlider *timeSlider() const { return slider_; }
    QPushButton *pauseButton() const { return pause_; }
    QLabel *quickHeader() const { return quickHeader_; }
    void showQuickHeader(const std::string &text);
    // The bottom bars' height (the strip sits above it).
    int bottomBarInset() const;

    // Closing: back (the grid), the camera button (the camera), the swipe-down.
    std::function<void()> didClose;
    // The swipe-down's hand-off to the screen below. Asked when one begins whether a
    // zoom into the grid will finish it (the screen then gets that zoom ready and
    // hides the cell it ends in); told when one snaps back. Without a zoom a completed
    // swipe flies the picture off the bottom edge, then closes.
    std::function<bool()> willBeginInteractiveDismiss;
    std::function<void()> didCancelInteractiveDismiss;
    // The backdrop's alpha behind the page (faded by a swipe-down; the zoom into the
    // grid starts from it).
    double backdropAlpha() const;
    void setBackdropAlpha(double alpha);
    // A released swipe-down's snap-back or fly-off while it runs.
    bool dismissEndingRunning() const;
    std::function<void()> didReturnToCamera;
    // The outside editor's link for an asset ("darkroom://edit_asset?id=<id>"), opened by this.
    std::function<void(const std::string &url)> openUrl;
    // The distortion editor for a photo (none: the landed editor over the pager).
    std::function<void(const platform::photos::Asset &)> openEditor;
    // The time-lapse export screen for the shown group.
    std::function<void(const TimelapsePhotoGroup &, const std::optional<std::filesystem::path> &cachedPreview)> exportTimelapse;
    // Asks before a time-lapse group is deleted; `confirmed` runs on "Delete" (none: a dialog).
    std::function<void(std::function<void()> confirmed)> confirmGroupDeletion;
    void setShareSheet(std::shared_ptr<platform::share::ShareSheet> sheet) { shareSheet_ = std::move(sheet); }
    // Share with several formats asks which (none: a menu); answers with the chosen index or none.
    std::function<void(const std::vector<std::string> &titles, std::function<void(std::optional<std::size_t>)>)> chooseFormat;
    bool sharing() const { return sharing_; }
    static std::string darkroomUrl(const std::string &localIdentifier);

    // The quick actions of the shown asset ("Favorite" or "Unfavorite", "Share",
    // "Delete"), none for a group; also the pager's context menu.
    struct PreviewAction {
        std::string title;
        bool destructive = false;
        std::function<void()> run;
    };
    std::vector<PreviewAction> makePreviewActions();

    // ActionBarDelegate
    void actionBarDidTapMetadata() override;
    void actionBarDidTapShare() override;
    void actionBarDidTapDelete() override;
    void actionBarDidTapFavorite() override;
    void actionBarDidTapDarkroom() override;
    void actionBarDidTapExport() override;
    void actionBarDidTapDistortionCorrection(bool isDisabled) override;

    // The pan, as the mouse drives it (tests call it too): a vertical one opens the
    // sheet or closes the pager; a horizontal one pages.
    enum class PanPhase { began, changed, ended, cancelled };
    void handlePan(PanPhase phase, QPointF translation, QPointF velocity);
    void close();
    // The library changed: the shown asset's favourite state and title; a removed
    // asset's page gives way to the next (else the previous); nothing left closes.
    void libraryChanged(const std::vector<platform::photos::Asset> &assets);
    void updateActionBar(const platform::photos::Asset &asset);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    bool peeking_ = false;
    void showPage(int index);
    void layOutBars();
    void applyState(ImagePreviewState state);
    void applyLightsOut(bool on, bool animated);
    void fade(QWidget *widget, double to, double seconds);
    static void setAlphaOf(QWidget *widget, double alpha);
    static double alphaOf(QWidget *widget);
    void shareFiles(std::vector<std::filesystem::path> files, const std::filesystem::path &folder);
    // The released swipe-down's end: the picture and the backdrop to `ending`'s targets.
    void animateDismissEnding(bool completed, double duration, QPointF to, double backdropTo);

    std::shared_ptr<PhotosModel> photos_;
    GallerySettingsProvider *settings_;
    std::unique_ptr<ImageSharedPresenter> shared_;
    std::vector<platform::photos::Asset> assets_;
    std::optional<TimelapsePhotoGroup> group_;
    std::shared_ptr<TimelapsePhotoModel> timelapses_;
    ImagePreviewViewController *page_ = nullptr;
    QWidget *navigation_ = nullptr, *mainBar_ = nullptr, *videoBar_ = nullptr;
    QLabel *title_ = nullptr, *quickHeader_ = nullptr;
    QPushButton *back_ = nullptr, *camera_ = nullptr, *pause_ = nullptr;
    ImageSelectTabBar *actionBar_ = nullptr;
    QSlider *slider_ = nullptr;
    bool sliderHeld_ = false;
    std::shared_ptr<platform::share::ShareSheet> shareSheet_;
    bool sharing_ = false;
    // The mouse's pan.
    std::optional<QPointF> pressAt_;
    QPointF lastMove_;
    double lastMoveTime_ = 0;
    QPointF velocity_;
    enum class PanKind { none, undecided, horizontal, sheet, dismiss } pan_ = PanKind::none;
    // The swipe-down: whether the screen below zooms it home, the action and navigation
    // bars' alphas when it began, the run of its ending.
    bool dismissZooms_ = false;
    std::array<double, 2> barAlphaAtDismiss_{1, 1};
    std::uint64_t dismissEnding_ = 0;
    bool moved_ = false;
    bool doubleClicked_ = false;
    QTimer *singleTap_ = nullptr;
    QPointF tapAt_;
};

}  // namespace app
