#pragma once
// The model behind the time-lapse export screen, for one group: the first frame as
// a still, a preview movie (the cached one, one a preview page is still writing,
// or a new one) played on a player whose periodic observer drives the frame
// counter, and the export, either as a movie through the still-to-movie writer
// (size, frame rate and the chosen quality's bit rate) or as the group's frames
// added to a photo album.
//
// Every export that starts ends with one report: `exportDidFinish` for a movie
// (a URL only for a complete movie; a failure carries the error and leaves no
// file), `albumExportDidFinish` for an album. Reports of a writer the presenter
// cancelled or replaced are dropped: each writer reports through its own relay,
// which acts only while its writer is the current one.
//
// Thread rules: make and every call on the main thread. The delegate is called on
// the main thread. The first frame is decoded on a utility queue, the export
// writer made on a user-initiated queue; writer reports hop to the main queue.

#include <App/StillMovie/StillImageVideoCreator.h>
#include <App/TimelapseExport/TimelapseExportOptions.h>
#include <App/TimelapseLibrary/TimelapsePhotoModel.h>

#include <Platform/Player/Player.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::media {
class PixelBuffer;
}

namespace app {

class CameraRollData;

// Why an export did not start.
enum class TimelapseExportError : std::uint8_t { noFrames, unreadableFrame, emptyAlbumName };
// "The time-lapse has no frames.", "The first frame cannot be read.", "Please provide the name of the album".
const char *text(TimelapseExportError error);

struct AlbumExportResult {
    bool success = false;
    std::size_t frameCount = 0;  // frames handed to the album
    std::string albumName;
};

class TimelapsePreviewDelegate {
public:
    virtual ~TimelapsePreviewDelegate() = default;
    // The group's first frame, upright.
    virtual void showPreviewImage(std::shared_ptr<platform::media::PixelBuffer>) {}
    // The player now plays the preview movie (again from its start).
    virtual void attachPlayer(const std::shared_ptr<platform::player::Player> &) {}
    virtual void updatePlaybackPosition(int /*seconds*/, int /*frame*/, int /*frameCount*/) {}
    virtual void updateExportProgress(float) {}
    virtual void exportDidFinish(std::optional<std::filesystem::path> /*videoUrl*/,
                                 std::optional<VideoCreatorError> /*error*/)
    {
    }
    virtual void albumExportDidFinish(const AlbumExportResult &) {}
};

class TimelapseExportPresenter : public std::enable_shared_from_this<TimelapseExportPresenter> {
public:
    // What plays a movie file; absent: the player's movie-file source.
    using MovieSourceFactory = std::function<std::shared_ptr<platform::player::PlayerSource>(
        const std::filesystem::path &)>;
    struct Environment {
        std::filesystem::path cachesDirectory;  // where the writer puts its movies
        std::shared_ptr<CameraRollData> cameraRoll;  // absent: CameraRollData::shared()
        MovieSourceFactory movieSource;
    };

    // Starts loading the first frame.
    static std::shared_ptr<TimelapseExportPresenter> make(TimelapsePhotoGroup group, Environment environment);
    ~TimelapseExportPresenter();

    void setDelegate(std::weak_ptr<TimelapsePreviewDelegate> delegate) { delegate_ = std::move(delegate); }
    const TimelapsePhotoGroup &group() const { return group_; }

    void loadPreviewImage();
    // Made on first use, with the periodic observer (every 0.01 s on the main queue).
    const std::shared_ptr<platform::player::Player> &player();
    const std::optional<std::filesystem::path> &timelapsePreviewUrl() const { return previewUrl_; }
    // Plays the preview movie when one is known (the group's cached, non-empty one).
    void playTimelapse();
    // A finished or playable preview movie (any thread): stored and played from its start.
    void previewMovieReady(std::filesystem::path url);
    // Writes a new preview movie from the preview frames (after a running writer ended).
    void generatePreviewMovie();
    // Takes over a preview page's running writer: reports come here from now on.
    void adoptPreviewWriter(std::shared_ptr<StillImageVideoCreator> writer);
    // 24 and 25 play at 0.8, 30 at 1, 60 at 2, anything else at 1.
    void play(float frameRate);
    static float playbackRate(float frameRate);
    void seek(double fraction);
    void cancelExport();
    // Starts the export; an error when it cannot start (nothing is reported then).
    std::expected<void, TimelapseExportError> exportTimelapse(TimelapseExportFormat format,
                                                              const camera::Resolution &resolution,
                                                              VideoBitrate bitrate,
                                                              std::optional<std::string> albumName,
                                                              double frameRate);
    // The movie's size for a resolution and the first frame's upright size.
    static VideoSize exportVideoSize(const camera::Resolution &resolution, int frameWidth, int frameHeight);

    // The writer at work, if any (tests).
    std::shared_ptr<StillImageVideoCreator> creator() const;
    bool isExporting() const { return exporting_; }

private:
    struct Relay;
    explicit TimelapseExportPresenter(TimelapsePhotoGroup group, Environment environment);
    void startPlayback();
    void observe(const platform::player::Time &time);
    std::shared_ptr<TimelapsePreviewDelegate> delegate() const { return delegate_.lock(); }
    // Makes `writer` the current one, reporting through a new relay.
    void install(const std::shared_ptr<StillImageVideoCreator> &writer, bool isPreview);
    // Forgets the current writer (its reports are dropped) and cancels it.
    void dropCurrent(std::function<void()> afterCancel);
    void writePreview();
    void relayProgress(const Relay &relay, float fraction);
    void relayReady(const Relay &relay, const std::filesystem::path &url);
    void relayFinished(const Relay &relay, std::optional<std::filesystem::path> url,
                       std::optional<VideoCreatorError> error);
    bool isCurrent(const Relay &relay) const;
    void finishExport(std::optional<std::filesystem::path> url, std::optional<VideoCreatorError> error);

    TimelapsePhotoGroup group_;
    Environment environment_;
    std::weak_ptr<TimelapsePreviewDelegate> delegate_;
    std::optional<std::filesystem::path> previewUrl_;
    std::shared_ptr<platform::player::Player> player_;
    platform::player::ObserverToken timeObserverToken_;
    bool exporting_ = false;  // main thread

    mutable std::mutex creatorMutex_;
    std::shared_ptr<StillImageVideoCreator> creator_;  // guarded by creatorMutex_
    std::shared_ptr<Relay> relay_;                     // guarded by creatorMutex_
    bool creatorIsPreview_ = false;                    // guarded by creatorMutex_
};

}  // namespace app
