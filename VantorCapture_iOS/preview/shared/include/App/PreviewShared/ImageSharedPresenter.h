#pragma once
// The gallery's side of the full-screen preview: the title of the asset on screen
// (where it was taken, else a relative date), the RAW flag from its metadata, and the
// small pictures of the video slider's time labels.
//
// Place names come from a `ReverseGeocoder` (the pager's is `sharedPlaceGeocoder()`,
// the Nominatim service of the platform layer; without one, or when it finds nothing,
// the title is the date). A late answer for an asset no longer on screen is dropped.
//
// Thread rules: main thread; a geocoder may answer on any thread, the answer is moved
// to the main queue.

#include <App/Metadata/MetadataModel.h>

#include <Platform/Geocoding/ReverseGeocoder.h>
#include <Platform/Media/Time.h>
#include <Platform/Photos/Photos.h>

#include <QImage>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::player {
class Player;
}

namespace app {

// The preview's state: `hidden` (the sheet closed, the initial state), `shown` (the
// sheet open), `video` (a video plays with its bar); `zoom` is never entered.
enum class ImagePreviewState : std::uint8_t { shown, hidden, zoom, video };
// The page kind.
enum class ImagePreviewType : std::uint8_t { standard, timelapse };

// The time `fraction` of `duration` points at: none unless the duration is finite
// and above 0 and the fraction finite; the fraction is held to [0, 1].
std::optional<platform::media::Time> fractionTime(double fraction, const platform::media::Time &duration);
// Where `time` lies in `duration` as a fraction in [0, 1]; 0 without a usable duration.
double timeFraction(const platform::media::Time &time, const platform::media::Time &duration);

using Placemark = platform::geocoding::Placemark;
// "L - S", "L, A", "L, C", "L", "S", "A", "C" by what the placemark holds; none
// when it names nothing.
std::optional<std::string> placeName(const Placemark &placemark);

// "Today", "Yesterday", the weekday and time for the last seven days (and the
// future), "MMMM d" within the year, "MMMM d, yyyy" before it, in the default
// locale and the local time zone; the whole-day count is truncated toward zero.
std::string dateTitle(std::chrono::system_clock::time_point date, std::chrono::system_clock::time_point now);

class ReverseGeocoder {
public:
    virtual ~ReverseGeocoder() = default;
    // Answers once, on any thread, with the placemarks found (empty when none or failed).
    virtual void reverseGeocode(const Coordinate &location, std::function<void(std::vector<Placemark>)> completion) = 0;
};

// The process's geocoder of place names: the Nominatim service at
// `platform::geocoding::serviceURL()`, its answers kept for the session. Replaced by
// tests (null: made again at the next call).
std::shared_ptr<ReverseGeocoder> sharedPlaceGeocoder();
void setSharedPlaceGeocoder(std::shared_ptr<ReverseGeocoder> geocoder);
// A geocoder over the Nominatim service at `service`.
std::shared_ptr<ReverseGeocoder> makePlaceGeocoder(std::string service);

class ImageSharedPresenter {
public:
    explicit ImageSharedPresenter(std::shared_ptr<ReverseGeocoder> geocoder = nullptr,
                                  std::function<std::chrono::system_clock::time_point()> now = {});

    // Where the title goes (the pager's navigation bar).
    std::function<void(const std::string &)> setTitle;
    // The asset on screen: its place name when it has a location and the geocoder
    // names it, else its date title.
    void updateTitle(const platform::photos::Asset &asset, std::optional<Coordinate> location = std::nullopt);
    // The RAW flag from the asset's metadata: RAW and Adobe RAW set it, the other
    // formats clear it, no primary format leaves it.
    void updateRAWState(const MetadataModel &metadata);
    bool currentAssetIsRAW() const { return currentAssetIsRAW_; }
    const std::optional<platform::photos::Asset> &currentTitleAsset() const { return currentTitleAsset_; }

    // The slider's time label: the duration as minutes and seconds, white, bold,
    // 40 x 20 points at `scale`, aligned as asked (an empty picture when none can be made).
    static QImage makeTimeLabel(Qt::Alignment alignment, double seconds, qreal scale = 1);

    // State and lights-out. Every change is reported to the pager (`onStateChange`:
    // the bar swap; `onLightsOut`: the chrome's fade, animated or not).
    ImagePreviewState state() const { return state_; }
    void setState(ImagePreviewState state);
    bool lightsOut() const { return lightsOut_; }
    void setLightsOut(bool on, bool animated);
    std::function<void(ImagePreviewState)> onStateChange;
    std::function<void(bool lightsOut, bool animated)> onLightsOut;
    bool beganMetaTransition = false;
    bool isDismissing = false;

    // The one player of the preview (made on first use, dropped by tearDown()).
    const std::shared_ptr<platform::player::Player> &player();
    bool hasPlayer() const { return player_ != nullptr; }
    // Opens the movie and plays it from the start (varispeed sound); false when it
    // cannot be read (nothing changes then).
    bool playMovie(const std::filesystem::path &movie);
    // The movie in the player, if any.
    const std::optional<std::filesystem::path> &currentMovie() const { return movie_; }
    // Lights-out on without animation, state `video`, playing.
    void videoDidStartPlaying();
    bool videoPlaying() const { return videoPlaying_; }
    // Pauses, back to `hidden`, "VideoPausedPlayback" (onPaused).
    void pauseVideo();
    // Resumes the movie in the player.
    void resumeVideo();
    // Seeks to a fraction of the current item (nothing without an item or a usable duration).
    void seekVideo(double fraction);
    // Every 1/30 s of play: the time and its fraction (the slider); at the end,
    // "VideoStoppedPlayback" (onStopped).
    std::function<void(double seconds, double fraction)> onPlaybackTime;
    std::function<void()> onStopped;
    std::function<void()> onPaused;
    // Pauses and drops the player.
    void tearDown();

private:
    void observePlayer();
    void reachedEnd();

    std::shared_ptr<ReverseGeocoder> geocoder_;
    std::function<std::chrono::system_clock::time_point()> now_;
    std::optional<platform::photos::Asset> currentTitleAsset_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    bool currentAssetIsRAW_ = false;
    ImagePreviewState state_ = ImagePreviewState::hidden;
    bool lightsOut_ = false;
    bool videoPlaying_ = false;
    std::shared_ptr<platform::player::Player> player_;
    std::shared_ptr<const void> periodic_, boundary_;
    std::optional<std::filesystem::path> movie_;
    bool reportedEnd_ = false;
};

}  // namespace app
