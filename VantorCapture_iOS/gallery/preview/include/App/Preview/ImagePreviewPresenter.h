#pragma once
// A preview page's loads: the quick picture from the library's image manager, then
// the item's metadata and image resources, then the full-size picture of the shown
// resource through `ImageResourceModel` (the format switcher changes it); a video's
// playable movie and a photo's Live Photo through the library model's requests (their
// progress shown on the page, withdrawn when the page goes); a time-lapse group's
// preview movie, written once into the caches folder by the still-to-movie writer and
// reused while it reads back whole.
//
// Page state lives on the main thread. Every background answer carries what it was
// for (the asset, the resource, the load's number) and is dropped when the page has
// moved on or gone; a cancelled preview writer's reports are ignored. The preview
// movie is written under a name of its own ("….mov.part") and renamed when done; a
// cached movie is used only when it opens as a movie and holds as many frames as the
// group (a truncated one is written again).
//
// Thread rules: the main thread; loads answer through the application's event loop.

#include <App/GalleryLibrary/PhotosModel.h>
#include <App/GalleryResources/ImageResources.h>
#include <App/Metadata/MetadataModel.h>
#include <App/TimelapseLibrary/TimelapsePhotoModel.h>

#include <Platform/Photos/Photos.h>

#include <QImage>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace app {

class StillImageVideoCreator;

// What the presenter hands its page.
class ImagePreviewDelegate {
public:
    virtual ~ImagePreviewDelegate() = default;
    virtual void displayImage(const QImage &image, bool fullSize) = 0;
    virtual void setLoading(bool loading) = 0;
    virtual void updateProgress(double progress) = 0;
    virtual void displayMetadata(const MetadataModel &metadata) = 0;
    virtual void displayFormats(const std::vector<ImageResourceDescription> &formats,
                                const std::optional<ImageResourceDescription> &shown) = 0;
    virtual void timelapsePreviewReady(const std::filesystem::path &movie) = 0;
    // The group's preview movie could not be written; no further attempt follows.
    virtual void timelapsePreviewFailed() {}
    // The asset is a Live Photo: its still and the movie that plays over it.
    virtual void displayLivePhoto(const LivePhoto &livePhoto) = 0;
};

class ImagePreviewPresenter : public std::enable_shared_from_this<ImagePreviewPresenter> {
public:
    // Answers reach the delegate on `context`'s thread (the page), only while it lives.
    ImagePreviewPresenter(std::shared_ptr<PhotosModel> photos, ImagePreviewDelegate *delegate, QObject *context);
    ~ImagePreviewPresenter();

    std::optional<platform::photos::Asset> asset;
    std::optional<TimelapsePhotoGroup> group;
    bool loadHDRContent = false;

    // The quick picture at `pixels` on the shorter side.
    void loadQuickPreview(int pixels);
    // Metadata, the resource list and the full-size picture of the first resource.
    void loadMetadataAndResources();
    // The asset again after a library change: when its files are no longer the
    // listed ones (an edit replaced its rendition), the resources and the full-size
    // picture are loaded anew (the picture shown stays until the new one comes).
    // Whether it reloads.
    bool assetChanged(const platform::photos::Asset &updated);
    // Shows another resource (the format switcher).
    void selectResource(const ImageResourceDescription &description);
    const std::optional<ImageResourceDescription> &currentResource() const { return current_; }
    bool fullImageLoaded() const { return fullLoaded_; }
    // Withdraws the full-size load in flight.
    void cancelFullImageLoad();
    // The playable movie of a video asset (its current version): `done` runs on the
    // page's thread with the file, or none when the library has no movie that plays;
    // the request's progress goes to the delegate meanwhile. Nothing runs when the
    // page has moved on, gone, or withdrawn the request.
    void loadMovie(std::function<void(std::optional<std::filesystem::path>)> done);
    // Asks whether the asset is a Live Photo; `displayLivePhoto` when it is.
    void loadLivePhoto();
    const std::optional<LivePhoto> &livePhoto() const { return livePhoto_; }
    // Withdraws the movie and Live Photo requests in flight.
    void cancelMediaRequests();
    const std::optional<MetadataModel> &metadata() const { return metadata_; }

    // The group's preview movie: the cached one when it reads back whole, else
    // written (at most 1080 on the longer side, 30 frames a second). `caches`:
    // the time-lapse model's caches folder.
    void loadTimelapsePreview(const std::filesystem::path &caches);
    const std::optional<std::filesystem::path> &timelapsePreviewUrl() const { return timelapseUrl_; }
    bool writingTimelapsePreview() const { return creator_ != nullptr; }
    // A writer of this presenter failed: the page does not write again while it lives.
    bool timelapsePreviewFailed() const { return previewFailed_; }
    void cancelTimelapsePreview();
    bool playTimelapseWhenDoneLoading = false;
    // Whether `movie` reads back as a movie of `frames` frames.
    static bool isCompletePreview(const std::filesystem::path &movie, std::size_t frames);

    // Called when the page goes: nothing that comes later reaches it.
    void detach();

private:
    class WriterDelegate;
    void loadFull(const ImageResourceDescription &description);
    // What a movie or Live Photo answer checks: the presenter, when the page still
    // shows the item it was asked for and has not withdrawn the request.
    std::function<std::shared_ptr<ImagePreviewPresenter>()> mediaGuard();
    void showMediaProgress(double progress);

    std::shared_ptr<PhotosModel> photos_;
    ImagePreviewDelegate *delegate_;
    QPointer<QObject> context_;
    std::optional<ImageResourceDescription> current_;
    std::optional<MetadataModel> metadata_;
    std::vector<std::filesystem::path> listedFiles_;  // the asset's files when its resources were listed
    bool fullLoaded_ = false;
    std::uint64_t generation_ = 0;  // the full-size load's number
    std::optional<LivePhoto> livePhoto_;
    std::vector<MediaRequestID> mediaRequests_;
    std::uint64_t mediaGeneration_ = 0;  // answers of withdrawn requests carry an older one
    bool mediaProgressShown_ = false;
    std::optional<std::filesystem::path> timelapseUrl_;
    std::shared_ptr<StillImageVideoCreator> creator_;
    std::shared_ptr<WriterDelegate> writerDelegate_;
    std::uint64_t writerGeneration_ = 0;
    bool previewFailed_ = false;
    std::filesystem::path writingFolder_;
};

}  // namespace app
