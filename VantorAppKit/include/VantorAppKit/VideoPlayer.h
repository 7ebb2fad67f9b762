#pragma once
// The preview player of an editing screen: plays a project's preview
// composition on the platform player, shows its look, slows slow-motion spans
// down by the slow-motion factor (telling the look the same rate), reports clip
// ends, steps between clips and reports the time to a delegate.
//
// Sound: the item plays the composition's sound with the project's audio mix
// (muted clips silent), its pitch kept in slow motion (the spectral algorithm).
//
// Loading (set) replaces the item, the clip times, the clip-end observer and
// the slow-motion spans and their observers; observers of an earlier project
// always go, also when the new one has no slow motion. A slow-motion span of a
// clip starts at the clip's start plus (range start - trim start), no earlier
// than the clip's start, and ends at the earlier of the range's end and the
// trim's end (in composition time); an empty span is left out. Inside a span
// the rate is 1 / (round(frame rate) / 30) (120 fps: 0.25), 120 fps assumed
// for a clip without a rate.
//
// Clip stepping: next goes to the first clip start after the current time
// (wrapping to the first); previous to the start of the clip before the one
// holding the current time (the first clip's start from within it); nothing
// without clip times. Seeks are exact; their callbacks run only when they end
// undisturbed.
//
// Paused updater: play() stops it and pause() starts it; while it runs the
// player's view calls updateVideoComposition() at every display refresh, so a
// look changed while paused shows at once. A new player's updater is stopped
// until the first pause(); invalidatePausedUpdater() stops it for good (the
// view left its window).
//
// Thread rules: main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <Platform/Player/Player.h>
#include <VantorAppKit/EditedVideo.h>
#include <VantorAppKit/Filter.h>
#include <VantorAppKit/TouchPoints.h>

namespace appkit {

class VideoPlayerDelegate {
public:
    virtual ~VideoPlayerDelegate() = default;
    virtual void videoPlayerDidUpdateTime(const MediaTime &time) = 0;
    // The touches on the player's view (VideoPlayerView).
    virtual void videoPlayerDidTap(const VideoPlayerTouchPoint &) {}
    virtual void videoPlayerDidPan(const VideoPlayerTouchPoint &) {}
    virtual void videoPlayerDidPinch(const VideoPlayerTouchPoint &) {}
    virtual void videoPlayerDidRotate(const VideoPlayerTouchPoint &) {}
    virtual void videoPlayerDidHold(const VideoPlayerTouchPoint &) {}
};

class VideoPlayer : public std::enable_shared_from_this<VideoPlayer> {
public:
    static std::shared_ptr<VideoPlayer> make();
    ~VideoPlayer();

    void setDelegate(std::weak_ptr<VideoPlayerDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<VideoPlayerDelegate> delegate() const { return delegate_.lock(); }
    bool mute() const { return player_->isMuted(); }
    void setMute(bool mute) { player_->setMuted(mute); }
    bool replayWhenDone() const { return replayWhenDone_; }
    void setReplayWhenDone(bool replay) { replayWhenDone_ = replay; }
    const std::optional<MediaTime> &lastSeekTime() const { return lastSeekTime_; }
    void setLastSeekTime(std::optional<MediaTime> time) { lastSeekTime_ = time; }
    const std::vector<MediaTime> &clipTimes() const { return clipTimes_; }
    const std::vector<TimeRange> &slowMoRanges() const { return slowMoRanges_; }
    const std::shared_ptr<EditedVideo> &video() const { return video_; }
    const std::shared_ptr<Filter> &filter() const { return filter_; }
    // Rebuilds the current item's look.
    void setFilter(std::shared_ptr<Filter> filter);
    const std::shared_ptr<platform::player::Player> &player() const { return player_; }

    bool isPlaying() const;
    MediaTime currentTime() const;

    void set(std::shared_ptr<EditedVideo> video, std::shared_ptr<FilterProvider> filterProvider,
             std::function<void(const MediaTime &)> observeClipEnd);
    void play();
    void pause();
    void togglePlayback();
    void seek(const MediaTime &time, std::function<void()> completion = {});
    void seekToNextClip(std::function<void()> completion = {});
    void seekToPreviousClip(std::function<void()> completion = {});

    // Rebuilds the current item's look from `filter` (none without a look);
    // nothing without an item or a project.
    void updateVideoComposition();
    bool pausedUpdaterRunning() const { return pausedUpdater_ == Updater::running; }
    void invalidatePausedUpdater() { pausedUpdater_ = Updater::invalid; }
    // Counts the looks set on items (a view redraws when it moves).
    std::uint64_t lookChanges() const { return lookChanges_; }

    // The rate inside a slow-motion span of a clip of this frame rate.
    static float slowMoRate(std::optional<float> frameRate);

private:
    VideoPlayer();
    void setUp();
    // Loading asks the look with no frame duration, every rebuild with a millisecond.
    void applyLook(const std::shared_ptr<Filter> &look, std::optional<MediaTime> frameDuration);
    void applySlowMoRate(const MediaTime &time);
    void removeObserver(platform::player::ObserverToken &token);

    enum class Updater : std::uint8_t { paused, running, invalid };

    std::weak_ptr<VideoPlayerDelegate> delegate_;
    Updater pausedUpdater_ = Updater::paused;
    std::uint64_t lookChanges_ = 0;
    bool replayWhenDone_ = false;
    std::optional<MediaTime> lastSeekTime_;
    std::vector<MediaTime> clipTimes_;
    std::vector<TimeRange> slowMoRanges_;
    std::shared_ptr<EditedVideo> video_;
    std::shared_ptr<Filter> filter_;
    std::shared_ptr<platform::player::Player> player_;
    platform::player::ObserverToken timeObserver_, endBoundaryObserver_, startSlowMoBoundaryObserver_,
        endSlowMoBoundaryObserver_;
};

// The picture source of a composition for the platform player: the frame
// under a time ('BGRA', the composition's natural size), decoded from the clip
// files, and its sound (44.1 kHz stereo, the audio mix's volumes applied).
std::shared_ptr<platform::player::PlayerSource> makePlayerSource(std::shared_ptr<const Asset> asset,
                                                                 const AudioMix *audioMix = nullptr);

}  // namespace appkit
