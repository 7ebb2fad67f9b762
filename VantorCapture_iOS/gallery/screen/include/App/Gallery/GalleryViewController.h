#pragma once
// The gallery: a grid of the photo library's assets (camera roll, favourites, videos)
// or, on the time-lapse tab, of the time-lapse library's groups, newest first in three
// columns, with the filter tabs along the bottom, a navigation bar on top
// (close and SELECT; CLEAR and DONE in select mode), and in select mode a tool bar
// with share, favourite and delete for the selected items.
//
// The grid is a list model (`GalleryGridModel`) in a list view: library changes reach
// it as row insertions, removals and changes, never as a reset, so the view keeps its
// place and selection. Thumbnails come from the library model's image manager: small
// and fast while the grid scrolls, at twice the cell's size once it rests.
//
// The selection is kept by the items' identities (an asset's identifier, a group's
// folder name; recorded when they were chosen), never by grid positions read later: a
// deletion or favourite acts on exactly the items chosen. Time-lapse groups are deleted
// after a confirmation. A failed deletion or favourite is shown and keeps its items
// selected; analytics events are logged on success only.
//
// Thread rules: the main thread. Library answers arrive on other threads and are
// moved to the main thread before they touch the screen.

#include <App/CaptureModeValues/CaptureModeValues.h>
#include <App/Gallery/GalleryTransitions.h>
#include <App/GalleryLibrary/PhotosModel.h>
#include <App/GalleryValues/GalleryFilterMode.h>
#include <App/GalleryResources/ImageResources.h>
#include <App/Metadata/AssetType.h>
#include <App/Settings/SettingsProviders.h>
#include <App/TimelapseLibrary/TimelapsePhotoModel.h>

#include <QAbstractListModel>
#include <QPersistentModelIndex>
#include <QCache>
#include <QImage>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QListView;
class QPushButton;
class QTimer;

namespace platform::share {
class ShareSheet;
}

namespace app {

class CameraPresenter;
class ImagePageViewController;
class ImagePreviewViewController;
class ModalPresentationController;

// The raw value and the title of a filter: "Camera Roll", "Favorites", "Videos", "Timelapses".
std::string_view title(GalleryFilterMode mode);
// The tab's text: "CAMERA ROLL", …
std::string tabText(GalleryFilterMode mode);
// The filter of a raw value; none for any other text.
std::optional<GalleryFilterMode> galleryFilterMode(std::string_view rawValue);

// The overlay a cell shows for an asset's resources: the last resource of one of the
// six types decides; "RAW" for raw and adobeRaw, "TIFF" for tiff, else none.
std::optional<std::string> formatOverlay(const std::vector<platform::photos::AssetResource> &resources);
// Minutes and seconds, zero-filled: 5 s "00:05", 75 s "01:15".
std::string durationText(double seconds);

// A time-lapse cell's mark: the number of frames that stand for the group ("48 Fs").
std::string frameCountText(const TimelapsePhotoGroup &group);

// The shorter side of the pictures cells ask for while the grid scrolls, and of
// those decoded ahead for the cells about to come into view.
inline constexpr int kGalleryPrefetchPixels = 100;

// The grid's rows: the photo library's assets or the time-lapse groups, never both.
class GalleryGridModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdentifierRole = Qt::UserRole + 1,
        IsVideoRole,
        IsFavoriteRole,
        DurationTextRole,  // videos, once read from the file; a time-lapse group's frame count
        FormatOverlayRole, // "RAW", "TIFF", once the resources are known
        ThumbnailRole,     // the best picture so far (QImage; null until one came)
    };

    explicit GalleryGridModel(std::shared_ptr<PhotosModel> photos, QObject *parent = nullptr);
    ~GalleryGridModel() override;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const std::vector<platform::photos::Asset> &assets() const { return assets_; }
    const std::vector<TimelapsePhotoGroup> &groups() const { return groups_; }
    std::optional<int> rowOf(const std::string &identifier) const;
    // Brings the rows to `assets` with row removals and insertions (the rows kept stay
    // in place) and reports `changed` identifiers as changed rows.
    void update(const std::vector<platform::photos::Asset> &assets, const std::set<std::string> &changed = {});
    // The same for time-lapse groups (a group is known by its folder's name); their
    // thumbnails come from `timelapses`.
    void updateGroups(const std::vector<TimelapsePhotoGroup> &groups);
    void setTimelapseModel(std::shared_ptr<TimelapsePhotoModel> timelapses) { timelapses_ = std::move(timelapses); }

    // The thumbnails' quality: small and fast while scrolling; at rest, pictures whose
    // shorter side is `restPixels`. Going to rest asks again for the rows `visible`.
    void setScrolling(bool scrolling, const std::vector<int> &visible = {});
    bool scrolling() const { return scrolling_; }
    void setRestPixels(int pixels) { restPixels_ = pixels; }
    // Requests in flight (tests).
    std::size_t pendingRequests() const { return pending_.size(); }

private:
    struct Loaded {
        QImage image;
        int pixels = 0;  // the shorter side asked for
        bool final = false;
    };
    void load(int row) const;
    void deliver(const std::string &id, const platform::photos::ImageResult &result, int pixels);
    void cancel(const std::string &id);
    void readDetails(const platform::photos::Asset &asset) const;
    QVariant groupData(const TimelapsePhotoGroup &group, int role) const;
    // Row removals and insertions that turn `rows` into `next` (rows known by identity).
    template <class Row>
    void applyRows(std::vector<Row> &rows, const std::vector<Row> &next);
    void forget(const std::string &id);

    std::shared_ptr<PhotosModel> photos_;
    std::vector<platform::photos::Asset> assets_;
    std::vector<TimelapsePhotoGroup> groups_;
    std::shared_ptr<TimelapsePhotoModel> timelapses_;
    mutable std::map<std::string, QImage> groupThumbnails_;
    mutable std::set<std::string> groupThumbnailsAsked_;
    mutable QCache<QString, Loaded> thumbnails_;
    mutable std::map<std::string, std::pair<platform::photos::ImageRequestID, int>> pending_;  // id: request, pixels
    mutable std::map<std::string, QString> durations_, overlays_;
    mutable std::set<std::string> detailsAsked_;
    bool scrolling_ = false;
    int restPixels_ = 258;
};

// Draws a cell: the thumbnail filling it, the duration of a video, the RAW or TIFF
// overlay, the favourite mark and, in select mode, the selection mark.
class GalleryCellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setSide(int side) { side_ = side; }
    void setSelectMode(bool on) { selectMode_ = on; }
    bool selectMode() const { return selectMode_; }
    // The cell of this item is left empty (the closing zoom lands on it).
    void setHiddenIdentifier(std::string identifier) { hidden_ = std::move(identifier); }
    const std::string &hiddenIdentifier() const { return hidden_; }

private:
    int side_ = 100;
    bool selectMode_ = false;
    std::string hidden_;
};

class GalleryViewController;

// The gallery's model side: the filter, the fetches, select mode and the actions.
class GalleryPresenter final : public QObject {
    Q_OBJECT
public:
    GalleryPresenter(GalleryViewController *screen, std::shared_ptr<PhotosModel> photos);
    ~GalleryPresenter() override;

    GalleryFilterMode currentFilterMode() const { return mode_; }
    void setCurrentFilterMode(GalleryFilterMode mode);
    void fetchMedia();
    bool selectMode() const { return selectMode_; }
    // On, off, or toggled (none).
    void setSelectMode(std::optional<bool> on);
    const std::set<std::string> &selectedIdentifiers() const { return selected_; }
    void select(const std::string &identifier, bool selected);
    void clearSelection();
    std::string selectionTitle() const;
    // The selected assets, in the grid's order.
    std::vector<platform::photos::Asset> selectedAssets() const;
    // The order a share hands assets on: oldest first by creation date. An asset
    // without a creation date keeps its place; the dated ones are ordered around it.
    static std::vector<platform::photos::Asset> oldestFirst(std::vector<platform::photos::Asset> assets);
    void deleteSelected();
    void toggleFavorite();
    // What the last failed change said (shown on the screen), empty after a success.
    const std::string &lastFailure() const { return lastFailure_; }
    bool fetching() const { return fetching_; }
    const std::shared_ptr<PhotosModel> &photosModel() const { return photos_; }
    // The time-lapse library the time-lapse tab lists (none: that tab stays empty).
    void setTimelapseModel(std::shared_ptr<TimelapsePhotoModel> timelapses);
    const std::shared_ptr<TimelapsePhotoModel> &timelapseModel() const { return timelapses_; }
    // The selected groups, in the grid's order.
    std::vector<TimelapsePhotoGroup> selectedGroups() const;

signals:
    void selectionChanged();
    void selectModeChanged(bool on);
    void failureChanged(const QString &text);
    void fetchFinished();

private:
    class Observer;
    void libraryChanged(const platform::photos::ChangeDetails &details);
    void deleteSelectedGroups();
    void finishGroupDeletion(const std::vector<std::string> &failed);
    void finishChange(bool ok, std::optional<platform::photos::PhotosError> error, const std::vector<std::string> &ids,
                      const char *what, const char *event);
    // Runs a change of the selected assets; its answer comes back to the main thread.
    void changeSelected(const std::function<void(const std::vector<platform::photos::Asset> &, PhotosModel::ChangeCompletion)> &change,
                        const char *what, const char *event);

    GalleryViewController *screen_;
    std::shared_ptr<PhotosModel> photos_;
    std::shared_ptr<Observer> observer_;
    std::shared_ptr<TimelapsePhotoModel> timelapses_;
    GalleryFilterMode mode_ = GalleryFilterMode::cameraRoll;
    std::uint64_t fetchGeneration_ = 0;
    bool fetching_ = false;
    bool selectMode_ = false;
    std::set<std::string> selected_;
    std::string lastFailure_;
};

class GalleryViewController final : public QWidget {
    Q_OBJECT
public:
    explicit GalleryViewController(std::shared_ptr<PhotosModel> photos = PhotosModel::shared(), QWidget *parent = nullptr);
    ~GalleryViewController() override;

    // Set before the gallery shows.
    std::optional<GalleryFilterMode> initialFilter;
    // The camera's capture mode: without `initialFilter`, the time-lapse mode opens the
    // gallery on the Timelapses tab.
    std::optional<CaptureModeType> currentMode;
    GallerySettingsProvider *settingsProvider = nullptr;
    // The folder of media that did not reach the library (the prompt's).
    std::optional<std::filesystem::path> recoveryFolder;
    std::function<void()> didDismiss;
    // Opens a folder in the file manager ("Show in Files"); by default the desktop's.
    std::function<void(const std::filesystem::path &)> openFolder;
    // The recovery prompt offers "Contact Support" while the camera presenter exists
    // and `contactSupport` is set: the gallery closes, then `contactSupport` runs (the
    // camera screen's settings with the support centre pushed on them).
    std::weak_ptr<CameraPresenter> cameraPresenter;
    std::function<void()> contactSupport;

    GalleryPresenter *presenter() const { return presenter_; }
    GalleryGridModel *gridModel() const { return model_; }
    QListView *gridView() const { return grid_; }
    GalleryCellDelegate *cellDelegate() const { return delegate_; }
    QString navigationTitle() const;
    QPushButton *closeButton() const { return close_; }
    QPushButton *selectButton() const { return selectButton_; }
    QPushButton *clearButton() const { return clear_; }
    QPushButton *tabButton(GalleryFilterMode mode) const;
    // The time-lapse library of the time-lapse tab.
    void setTimelapseModel(std::shared_ptr<TimelapsePhotoModel> timelapses);
    // The question before time-lapse groups are deleted, while it shows (tests answer it).
    QWidget *deletionPrompt() const { return deletionPrompt_; }
    QPushButton *shareButton() const { return share_; }
    QPushButton *favoriteButton() const { return favorite_; }
    QPushButton *deleteButton() const { return delete_; }
    QWidget *selectToolBar() const { return selectBar_; }
    QWidget *tabBar() const { return tabBar_; }
    QLabel *failureLabel() const { return failure_; }
    // Shown over the grid when the library can only be read (SELECT is then hidden).
    QLabel *readOnlyNotice() const { return readOnly_; }
    QLabel *activityView() const { return activity_; }
    // The recovery prompt while it shows (tests answer it).
    QWidget *recoveryPrompt() const { return prompt_; }
    // The item opened full screen (a tap outside select mode) while it shows: the
    // preview pager (`ImagePageViewController`), presented modally over the screen's
    // own views (`contentView()`: removed once the opening zoom ends, back beneath the
    // pager while a swipe-down drags it; `presentation()`), over the grid's items from that row
    // (a time-lapse group alone); its back button goes back to the grid, the
    // camera button closes the gallery. The page shows the thumbnail at once and then
    // the asset's first listed resource at full size (`ImageResourceModel::shared()`),
    // with a loading indicator meanwhile; closing it withdraws the load.
    QWidget *previewView() const { return preview_; }
    QWidget *contentView() const { return content_; }
    ModalPresentationController *presentation() const;
    // Opening zooms the cell's picture into the page and closing zooms the page's
    // picture back into its cell, scrolled into view first (GalleryTransitions.h);
    // the copy that moves while either runs, none without a cell picture.
    ZoomingImageView *transitionView() const { return transition_; }
    ImageInteractiveDismiss &interactiveDismiss() { return interactiveDismiss_; }
    void openPreview(int row);
    // A pager over the grid's items from `row` (a time-lapse group alone), configured
    // as the preview is; none for a row that is not there. Not shown.
    ImagePageViewController *makePreviewController(int row, bool peeking);
    // The peek: outside select mode a press held `kPeekDelayMs` without moving shows the
    // cell's item in a pager without bars (`ImagePageViewController::isPeeking`) over
    // the grid until the release; a release after dragging up `kPeekCommitDistance` or
    // more commits it (a new pager opens on that item, the peek goes). The selection
    // the press's 0.3 s step made is taken back when the peek begins.
    ImagePageViewController *peekView() const;
    static constexpr int kPeekDelayMs = 800, kPeekCommitDistance = 60;
    // The peek's frame: the cell picture's shape (100 x 100 without one) fitted in the
    // screen's middle.
    static QRect peekFrame(QSize screen, std::optional<QSize> picture);
    void closePreview();
    QLabel *previewLoadingIndicator() const;
    // The full-size picture's size once it came (tests).
    std::optional<QSize> previewFullImageSize() const;

    // Share in select mode: the chosen assets' files (movies copied, RAW assets as
    // captured, other photos in their current version) go into a private share folder
    // and to the share sheet; the files go when it closes. The system sheet unless
    // replaced.
    void setShareSheet(std::shared_ptr<platform::share::ShareSheet> sheet) { shareSheet_ = std::move(sheet); }
    void shareSelected();
    // An export running (tests wait for it).
    bool sharing() const { return sharing_; }

    void selectFilter(GalleryFilterMode mode);
    void scrollToTop();
    // Scrolls `row` to the middle of the grid (to the top in a landscape window); not
    // animated, the cells' pictures are asked for at rest quality at once. A row that
    // is not there does nothing.
    void scrollToItem(int row, bool animated);
    // Shows the recovery prompt when the folder holds media not dismissed before.
    void showRecoveryPromptIfNeeded();
    // Closes the gallery (also reachable by name, for the screen it covers).
    Q_INVOKABLE void dismiss();

    // From the presenter.
    void setNavigationTitle(const QString &title);
    void showActivity(bool on);
    void applyAssets(const std::vector<platform::photos::Asset> &assets, const std::set<std::string> &changed);
    void applyGroups(const std::vector<TimelapsePhotoGroup> &groups);
    // Asks whether to delete the selected time-lapse groups; `confirmed` runs on "Delete".
    void confirmTimelapseDeletion(std::function<void()> confirmed);
    void syncSelection();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // Follows the size of the screen it covers.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layOutGrid();
    // The tab titles' font: the app font at 12 px medium, smaller (down to 9 px) where
    // a title would not fit its quarter of the bar whole (the desktop's faces are wider
    // than the phone's); one size for the four.
    void fitTabTitles();
    void enterSelectMode(bool on);
    // The grid stopped moving: the visible cells' pictures at rest quality.
    void scrollingStopped();
    // The assets of the cells about to come into view (a screenful above and below
    // the visible ones) are decoded ahead at the size scrolling asks for; each once
    // until it has been shown.
    void prefetchAhead();
    // Gets the closing zoom into the cell of `page`'s item ready (`interactiveDismiss_`'s
    // animator and the cell to hide), the cell scrolled into view first; false when the
    // item has no cell or the page no picture.
    bool prepareDismissal(ImagePreviewViewController *page);
    // The preview's dismissal begins: the screen's views are back beneath it.
    void beginDismissal();

    std::shared_ptr<PhotosModel> photos_;
    GalleryPresenter *presenter_ = nullptr;
    GalleryGridModel *model_ = nullptr;
    GalleryCellDelegate *delegate_ = nullptr;
    QListView *grid_ = nullptr;
    QLabel *title_ = nullptr, *failure_ = nullptr, *activity_ = nullptr, *readOnly_ = nullptr;
    QPushButton *close_ = nullptr, *selectButton_ = nullptr, *clear_ = nullptr;
    QWidget *tabBar_ = nullptr, *selectBar_ = nullptr;
    std::map<GalleryFilterMode, QPushButton *> tabs_;
    QPushButton *share_ = nullptr, *favorite_ = nullptr, *delete_ = nullptr;
    QTimer *restTimer_ = nullptr;
    QTimer *prefetchTimer_ = nullptr;  // one prefetch per turn of the event loop
    std::set<std::string> prefetched_;
    // A press held 0.3 s on a cell turns select mode on with that cell selected; the
    // click its release makes is then not a tap.
    QTimer *longPress_ = nullptr;
    QPersistentModelIndex pressedIndex_;
    bool longPressed_ = false;
    QTimer *peekTimer_ = nullptr;
    QPointer<QWidget> peek_;
    QPoint pressPoint_;
    bool selectModeBeforePress_ = false;
    void beginPeek();
    void endPeek(bool commit);
    QPointer<QWidget> prompt_;
    QPointer<QWidget> preview_;
    QWidget *content_ = nullptr;
    QPointer<ModalPresentationController> presentation_;
    QPointer<ZoomingImageView> transition_;
    ImageInteractiveDismiss interactiveDismiss_;
    // The cell's frame in this screen's coordinates when it is on screen.
    std::optional<QRectF> cellFrame(int row) const;
    std::shared_ptr<platform::share::ShareSheet> shareSheet_;
    bool sharing_ = false;
    QPointer<QWidget> deletionPrompt_;
    bool syncingSelection_ = false;
    bool appliedInitial_ = false;
};

// Shows the gallery over `over` (filling it, following its size) on the process's
// library model; closing it removes it. `cameraPresenter` and `contactSupport` are
// the gallery's (set before it shows: its first showing may bring the recovery prompt).
GalleryViewController *presentGallery(QWidget &over, GallerySettingsProvider *settings,
                                      std::optional<std::filesystem::path> recoveryFolder,
                                      std::optional<GalleryFilterMode> initialFilter = std::nullopt,
                                      std::shared_ptr<TimelapsePhotoModel> timelapses = nullptr,
                                      std::optional<CaptureModeType> currentMode = std::nullopt,
                                      std::weak_ptr<CameraPresenter> cameraPresenter = {},
                                      std::function<void()> contactSupport = {});

}  // namespace app
