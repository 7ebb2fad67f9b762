/*
 * Runs the preview's single player and turns its time observers into progress, pause and end
 * callbacks. The player is made on first use and kept from movie to movie, with one periodic
 * observer for its life and one boundary observer per movie. playMovie only starts playback;
 * videoDidStartPlaying must follow to switch the state and the lights. tearDown drops the player,
 * and a later movie makes a new one.
 */
#include <App/PreviewShared/ImageSharedPresenter.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Player/MovieFile.h>
#include <Platform/Player/Player.h>

#include <algorithm>
#include <cmath>

namespace app {

namespace player = platform::player;
using platform::media::Time;

std::optional<Time> fractionTime(double fraction, const Time &duration)
{
    if (!duration.isValid() || !std::isfinite(fraction))
        return std::nullopt;
    const double seconds = duration.seconds();
    if (!std::isfinite(seconds) || seconds <= 0)
        return std::nullopt;
    // Clamping comes after the finite check, so 1.5 of 10 s becomes 10 s while an infinite
    // fraction has already been turned away.
    return Time::fromSeconds(std::clamp(fraction, 0.0, 1.0) * seconds, 1000000000);
}

double timeFraction(const Time &time, const Time &duration)
{
    // An unknown time or length counts as the start, so resumeVideo never mistakes it for a
    // finished movie.
    if (!duration.isValid() || !time.isValid())
        return 0;
    const double length = duration.seconds();
    const double at = time.seconds();
    if (!std::isfinite(length) || length <= 0 || !std::isfinite(at))
        return 0;
    return std::clamp(at / length, 0.0, 1.0);
}

void ImageSharedPresenter::setState(ImagePreviewState state)
{
    // Stored before the callback, so a listener that reads the state sees the new one.
    state_ = state;
    if (onStateChange)
        onStateChange(state);
}

void ImageSharedPresenter::setLightsOut(bool on, bool animated)
{
    lightsOut_ = on;
    if (onLightsOut)
        onLightsOut(on, animated);
}

const std::shared_ptr<player::Player> &ImageSharedPresenter::player()
{
    if (!player_) {
        player_ = player::Player::make();
        observePlayer();
    }
    return player_;
}

void ImageSharedPresenter::observePlayer()
{
    std::weak_ptr<int> alive = alive_;
    periodic_ = player_->addPeriodicTimeObserver(
        Time::make(1, 30), platform::dispatch::Queue::main(), [this, alive](const Time &time) {
            if (alive.expired() || !player_ || !player_->currentItem())
                return;
            // Read from the current item on each tick, because the observer stays while playMovie
            // swaps items.
            const auto duration = player_->currentItem()->duration();
            if (onPlaybackTime)
                onPlaybackTime(time.seconds(), timeFraction(time, duration));
        });
}

void ImageSharedPresenter::reachedEnd()
{
    // Lets the end be reported once per run; playMovie and resumeVideo arm it again.
    if (reportedEnd_)
        return;
    reportedEnd_ = true;
    videoPlaying_ = false;
    // The last periodic tick may fall short of the end, so listeners get an exact 1.0 here.
    if (onPlaybackTime && player_ && player_->currentItem())
        onPlaybackTime(player_->currentItem()->duration().seconds(), 1.0);
    setState(ImagePreviewState::hidden);
    if (onStopped)
        onStopped();
}

bool ImageSharedPresenter::playMovie(const std::filesystem::path &movie)
{
    // Opened before anything changes: a movie that fails to open leaves the current item playing
    // and creates no player.
    auto source = player::MovieFileSource::open(movie);
    if (!source)
        return false;
    auto item = player::PlayerItem::make(*source);
    item->setAudioTimePitchAlgorithm(player::TimePitchAlgorithm::varispeed);
    player()->replaceCurrentItem(item);
    // The old observer is set to the previous movie's duration and could report an end in the
    // middle of this one.
    if (boundary_)
        player_->removeTimeObserver(boundary_);
    std::weak_ptr<int> alive = alive_;
    boundary_ = player_->addBoundaryTimeObserver({item->duration()}, platform::dispatch::Queue::main(), [this, alive] {
        if (!alive.expired())
            reachedEnd();
    });
    movie_ = movie;
    reportedEnd_ = false;
    player_->play();
    return true;
}

void ImageSharedPresenter::videoDidStartPlaying()
{
    setLightsOut(true, false);
    videoPlaying_ = true;
    setState(ImagePreviewState::video);
}

void ImageSharedPresenter::pauseVideo()
{
    if (player_)
        player_->pause();
    videoPlaying_ = false;
    setState(ImagePreviewState::hidden);
    if (onPaused)
        onPaused();
}

void ImageSharedPresenter::resumeVideo()
{
    if (!player_ || !player_->currentItem())
        return;
    // A movie resumed at its end starts over from zero.
    if (timeFraction(player_->currentTime(), player_->currentItem()->duration()) >= 1.0)
        player_->seek(Time::make(0, 1));
    reportedEnd_ = false;
    player_->play();
    videoDidStartPlaying();
}

void ImageSharedPresenter::seekVideo(double fraction)
{
    if (!player_ || !player_->currentItem())
        return;
    if (auto time = fractionTime(fraction, player_->currentItem()->duration()))
        player_->seek(*time);
}

void ImageSharedPresenter::tearDown()
{
    // Observers are removed while the player still exists. No callback runs here, and the state
    // and lights keep their last values.
    if (player_) {
        player_->pause();
        if (periodic_)
            player_->removeTimeObserver(periodic_);
        if (boundary_)
            player_->removeTimeObserver(boundary_);
    }
    periodic_.reset();
    boundary_.reset();
    player_.reset();
    movie_.reset();
    videoPlaying_ = false;
}

}  // namespace app
