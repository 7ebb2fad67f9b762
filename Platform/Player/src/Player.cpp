#include <Platform/Player/Player.h>

#include <Platform/Audio/AudioSession.h>
#include <Platform/Dispatch/Dispatch.h>

#include "SoundRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace platform::player {

namespace {

constexpr auto kTick = std::chrono::milliseconds(10);
// The picture follows its sound where they differ by more (and always on the
// first sound after a jump).
constexpr double kFollowTolerance = 0.004;
// After a jump the time waits this long at most for the sound to be heard.
constexpr double kAwaitLimit = 0.5;
// Fine enough that every boundary a look or an editor sets is kept exactly.
constexpr std::int32_t kTimescale = 600000;

}  // namespace

// What the output's thread needs of the player: its time as anchor + rate, and
// the item's sound; the renderer belongs to that thread. What it reports back:
// where the sound it rendered last is heard (the player's time follows it).
struct Player::Sound {
    struct Report {
        std::uint64_t jumps = 0;     // the jump it was rendered after
        std::uint64_t sequence = 0;  // counts the reports
        double heardClock = 0;       // when its first frame is heard (dispatch clock, s)
        double seconds = 0;          // the source time of that frame
        double rate = 0;
    };

    std::mutex mutex;
    double anchorSeconds = 0;  // guarded
    double anchorClock = 0;    // guarded
    double rate = 0;           // guarded
    double endSeconds = 0;     // guarded
    bool muted = false;        // guarded
    bool awaiting = false;     // guarded: the time waits for the sound after a jump
    std::uint64_t jumps = 0;   // guarded: how often the time jumped
    TimePitchAlgorithm pitch = TimePitchAlgorithm::timeDomain;  // guarded
    std::shared_ptr<SoundSource> source;                        // guarded
    std::optional<Report> report;                               // guarded
    std::uint64_t reports = 0;                                  // guarded
    // The output's thread only:
    SoundRenderer renderer;
    std::uint64_t jumpsSeen = 0;

    void render(float *samples, std::size_t frames, std::int64_t latencyNanoseconds)
    {
        SoundRenderer::Target target;
        std::shared_ptr<SoundSource> playing;
        double heardClock = 0;
        std::uint64_t jumpsNow = 0;
        {
            std::lock_guard lock(mutex);
            playing = source;
            const double clock = std::chrono::duration<double>(dispatch::clock()->now().time_since_epoch()).count();
            heardClock = clock + double(latencyNanoseconds) * 1e-9;
            target.seconds = anchorSeconds + std::max(0.0, heardClock - anchorClock) * rate;
            target.jumpSeconds = anchorSeconds;
            target.rate = rate;
            target.endSeconds = endSeconds;
            target.muted = muted;
            target.pitch = pitch;
            target.jump = jumps != jumpsSeen;
            target.follow = !awaiting;
            if (frames > 0)
                jumpsSeen = jumps;
            jumpsNow = jumps;
        }
        if (!playing)
            return;
        // No frames: only where the next one is heard (the renderer's next frame).
        const auto first = frames == 0 ? renderer.nextFrame(target) : renderer.render(*playing, target, samples, frames);
        if (!first)
            return;
        std::lock_guard lock(mutex);
        report = Report{jumpsNow, ++reports, heardClock, *first / playing->sampleRate(), target.rate};
    }
};

struct Player::Periodic {
    std::shared_ptr<dispatch::Timer> timer;
};

struct Player::Boundary {
    std::vector<double> seconds;  // sorted
    std::shared_ptr<dispatch::Queue> queue;
    std::function<void()> handler;
};

std::shared_ptr<PlayerItem> PlayerItem::make(std::shared_ptr<PlayerSource> source)
{
    return std::shared_ptr<PlayerItem>(new PlayerItem(std::move(source)));
}

std::shared_ptr<Player> Player::make()
{
    return std::shared_ptr<Player>(new Player());
}

Player::~Player()
{
    if (output_)
        output_->stop();
    if (ticker_)
        ticker_->cancel();
    for (const auto &periodic : periodic_)
        periodic->timer->cancel();
}

double Player::now() const
{
    if (clockOverride_)
        return *clockOverride_;
    return std::chrono::duration<double>(dispatch::clock()->now().time_since_epoch()).count();
}

double Player::secondsNow() const
{
    followSound();
    double seconds = anchorTime_.seconds();
    // Before the anchor's clock (a time waiting for its sound) it holds.
    if (rate_ != 0 && !awaitingSound_)
        seconds += std::max(0.0, now() - anchorClock_) * double(rate_);
    const double end = item_ ? item_->duration().seconds() : 0;
    return std::clamp(seconds, 0.0, std::max(end, 0.0));
}

void Player::followSound() const
{
    if (!sound_ || !output_)
        return;
    const double clock = now();
    std::optional<Sound::Report> report;
    {
        std::lock_guard lock(sound_->mutex);
        report = sound_->report;
    }
    const bool fresh = report && report->sequence != followed_;
    if (fresh)
        followed_ = report->sequence;
    if (fresh && report->jumps == jumps_ && rate_ > 0 && report->rate == double(rate_) && !muted_) {
        soundLive_ = true;
        double picture = anchorTime_.seconds();
        if (!awaitingSound_)
            picture += std::max(0.0, clock - anchorClock_) * double(rate_);
        const double heard = report->seconds + (clock - report->heardClock) * double(rate_);
        if (awaitingSound_ || report->jumps != followedJumps_ || std::fabs(heard - picture) > kFollowTolerance) {
            // The picture takes the sound's time: forwards at once, backwards by
            // waiting where it is until the sound gets there.
            if (picture != anchorTime_.seconds())
                anchorTime_ = Time::fromSeconds(picture, kTimescale);
            anchorClock_ = report->heardClock + (picture - report->seconds) / double(rate_);
            awaitingSound_ = false;
            followedJumps_ = report->jumps;
            publishAnchor();
        }
        return;
    }
    if (awaitingSound_ && clock - awaitingSince_ >= kAwaitLimit) {
        // No sound came: the time runs on its own from the end of the wait.
        anchorClock_ = awaitingSince_ + kAwaitLimit;
        awaitingSound_ = false;
        publishAnchor();
    }
}

void Player::publishAnchor() const
{
    std::lock_guard lock(sound_->mutex);
    sound_->anchorSeconds = anchorTime_.seconds();
    sound_->anchorClock = anchorClock_;
    sound_->awaiting = awaitingSound_;
}

Time Player::currentTime() const
{
    const double seconds = secondsNow();
    if (seconds == anchorTime_.seconds())
        return anchorTime_;
    return Time::fromSeconds(seconds, kTimescale);
}

void Player::anchor(const Time &time, double clock)
{
    anchorTime_ = time;
    anchorClock_ = clock;
}

void Player::replaceCurrentItem(std::shared_ptr<PlayerItem> item)
{
    item_ = std::move(item);
    error_.reset();
    soundError_.reset();
    // The next item's sound gets an output of its own format when it plays.
    if (output_)
        output_->stop();
    output_.reset();
    soundLive_ = false;
    awaitingSound_ = false;
    anchor(Time::make(0, 1), now());
    checkedUntil_ = 0;
    reschedule();
    publishSound(true);
}

void Player::setRate(float rate)
{
    if (!std::isfinite(rate))
        return;
    const Time at = currentTime();
    const bool starts = rate_ == 0 && rate != 0;
    anchor(at, now());
    rate_ = rate;
    if (rate > 0 && !output_ && !soundError_) {
        // Primed before the time runs: the output opens with the sound from
        // `at` in its first blocks, and the time starts once the output is open
        // (opening can take a while: a sound server to reach), from where the
        // output says that sound is heard.
        publishSound(true);
        openSound();
        anchor(at, now());
        reschedule();
        publishSound(false);
        return;
    }
    reschedule();
    // Sound that starts is heard from the time it starts at.
    publishSound(starts);
}

void Player::setMuted(bool muted)
{
    muted_ = muted;
    publishSound(false);
}

void Player::publishSound(bool jump)
{
    if (!sound_)
        sound_ = std::make_shared<Sound>();
    const auto source = item_ && item_->source() ? item_->source()->sound() : nullptr;
    if (jump) {
        ++jumps_;
        // An output that plays on its own: the time waits for its first sound.
        awaitingSound_ = output_ && soundLive_ && rate_ > 0 && !muted_;
        awaitingSince_ = now();
    }
    std::lock_guard lock(sound_->mutex);
    sound_->anchorSeconds = anchorTime_.seconds();
    sound_->anchorClock = anchorClock_;
    sound_->rate = rate_;
    sound_->endSeconds = item_ ? item_->duration().seconds() : 0;
    sound_->muted = muted_;
    sound_->pitch = item_ ? item_->audioTimePitchAlgorithm() : TimePitchAlgorithm::timeDomain;
    sound_->source = source;
    sound_->awaiting = awaitingSound_;
    sound_->jumps = jumps_;
}

void Player::openSound()
{
    if (output_ || soundError_ || !item_ || !item_->source())
        return;
    const auto source = item_->source()->sound();
    if (!source)
        return;
    if (!sound_)
        sound_ = std::make_shared<Sound>();
    {
        std::lock_guard lock(sound_->mutex);
        sound_->report.reset();
    }
    soundLive_ = false;
    audio::OutputStreamFormat format;
    format.sampleRate = source->sampleRate();
    format.channels = source->channels();
    // 50 ms buffers, 0.1 s ahead: a loaded machine seldom runs the output dry.
    format.framesPerBuffer = std::uint32_t(std::clamp(std::lround(format.sampleRate / 20), 256L, 16384L));
    auto opened = audio::AudioSession::sharedInstance().openOutputStream(
        format, [sound = sound_](float *samples, std::size_t frames, std::int64_t latency) {
            sound->render(samples, frames, latency);
        });
    if (opened)
        output_ = std::move(*opened);
    else
        soundError_ = audio::text(opened.error());
}

void Player::seek(const Time &time, std::function<void(bool)> completion)
{
    const double end = item_ ? item_->duration().seconds() : 0;
    Time target = time.isValid() ? time : Time::make(0, 1);
    if (target.seconds() < 0)
        target = Time::make(0, 1);
    else if (target.seconds() > end)
        target = item_ ? item_->duration() : Time::make(0, 1);
    anchor(target, now());
    checkedUntil_ = target.seconds();
    publishSound(true);
    const std::uint64_t generation = ++seekGeneration_;
    if (!completion)
        return;
    std::weak_ptr<Player> weak = weak_from_this();
    dispatch::Queue::main()->async([weak, generation, completion = std::move(completion)] {
        auto self = weak.lock();
        completion(self && self->seekGeneration_ == generation);
    });
}

void Player::reschedule()
{
    const bool running = item_ && rate_ > 0;
    if (!running) {
        if (ticker_)
            ticker_->cancel();
        ticker_.reset();
        return;
    }
    if (ticker_)
        return;
    ticker_ = dispatch::Timer::make(nullptr);
    std::weak_ptr<Player> weak = weak_from_this();
    ticker_->setEventHandler([weak] {
        if (auto self = weak.lock())
            self->tick();
    });
    ticker_->schedule(kTick, kTick);
    ticker_->resume();
}

void Player::tick()
{
    followSound();
    const double clock = now();
    while (item_ && rate_ > 0) {
        const double end = item_->duration().seconds();
        if (awaitingSound_)
            return;
        const double reached =
            std::min(anchorTime_.seconds() + std::max(0.0, clock - anchorClock_) * double(rate_), end);
        // The earliest boundary after what has fired, up to where playback has come.
        std::optional<double> next;
        for (const auto &boundary : boundaries_) {
            const auto it = std::upper_bound(boundary->seconds.begin(), boundary->seconds.end(), checkedUntil_);
            if (it != boundary->seconds.end() && *it <= reached && (!next || *it < *next))
                next = *it;
        }
        if (!next) {
            checkedUntil_ = reached;
            if (reached >= end) {
                anchor(item_->duration(), anchorClock_ + (end - anchorTime_.seconds()) / double(rate_));
                rate_ = 0;
                reschedule();
                publishSound(false);
            }
            return;
        }
        const double at = anchorClock_ + (*next - anchorTime_.seconds()) / double(rate_);
        anchor(Time::fromSeconds(*next, kTimescale), at);
        checkedUntil_ = *next;
        // Handlers see the player as it is at the boundary.
        clockOverride_ = at;
        const auto observers = boundaries_;
        for (const auto &boundary : observers)
            if (std::binary_search(boundary->seconds.begin(), boundary->seconds.end(), *next)) {
                if (boundary->queue && boundary->queue != dispatch::Queue::main())
                    boundary->queue->async(boundary->handler);
                else
                    boundary->handler();
            }
        clockOverride_.reset();
        publishSound(false);
        // A handler may have paused, changed the rate or sought (from the boundary's
        // clock): go on from that state up to the clock as it is now.
    }
}

ObserverToken Player::addPeriodicTimeObserver(const Time &interval, std::shared_ptr<dispatch::Queue> queue,
                                              std::function<void(const Time &)> handler)
{
    auto periodic = std::make_shared<Periodic>();
    periodic->timer = dispatch::Timer::make(std::move(queue));
    std::weak_ptr<Player> weak = weak_from_this();
    periodic->timer->setEventHandler([weak, handler = std::move(handler)] {
        auto self = weak.lock();
        if (self && self->rate_ != 0)
            handler(self->currentTime());
    });
    const double seconds = interval.isValid() && interval.seconds() > 0 ? interval.seconds() : 0.1;
    const auto period = std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(seconds));
    periodic->timer->schedule(period, period);
    periodic->timer->resume();
    periodic_.push_back(periodic);
    return periodic;
}

ObserverToken Player::addBoundaryTimeObserver(std::vector<Time> times, std::shared_ptr<dispatch::Queue> queue,
                                              std::function<void()> handler)
{
    auto boundary = std::make_shared<Boundary>();
    for (const Time &time : times)
        if (time.isValid())
            boundary->seconds.push_back(time.seconds());
    std::sort(boundary->seconds.begin(), boundary->seconds.end());
    boundary->queue = std::move(queue);
    boundary->handler = std::move(handler);
    boundaries_.push_back(boundary);
    return boundary;
}

void Player::removeTimeObserver(const ObserverToken &token)
{
    for (auto it = periodic_.begin(); it != periodic_.end(); ++it)
        if (*it == token) {
            (*it)->timer->cancel();
            periodic_.erase(it);
            return;
        }
    std::erase_if(boundaries_, [&](const auto &boundary) { return boundary == token; });
}

Image Player::currentFrame()
{
    if (!item_ || !item_->source())
        return nullptr;
    const Time at = currentTime();
    Image frame = item_->source()->frameAt(at);
    if (frame && item_->frameRenderer())
        if (Image rendered = item_->frameRenderer()(frame, at))
            return rendered;
    return frame;
}

}  // namespace platform::player
