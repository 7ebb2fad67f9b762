#include <Platform/Player/Player.h>

#include <Platform/Audio/AudioSession.h>
#include <Platform/Dispatch/Dispatch.h>

#include "SoundRenderer.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace platform::player {

namespace {

constexpr auto kTick = std::chrono::milliseconds(10);
// The picture follows its sound where they differ by more (and always on the
// first sound after a jump).
constexpr double kFollowTolerance = 0.004;
// After a jump the time waits this long at most for the sound to be heard.
constexpr double kAwaitLimit = 0.5;
// How long play() waits for a sound output to open before the picture starts
// without it (a sound server can take a second to start an idle sink).
constexpr auto kOpenWait = std::chrono::milliseconds(40);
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
    // guarded: after the jump the sound starts where the time is when it is heard
    // (the time did not wait for it), not where the time jumped to.
    bool joinAtHeard = false;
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
            target.jumpSeconds = joinAtHeard ? target.seconds : anchorSeconds;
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

// An output being opened on a thread of its own: the player takes it when it is
// done, or abandons it (then the opening thread closes it).
struct Player::PendingOutput {
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;       // guarded
    bool abandoned = false;  // guarded
    std::expected<std::unique_ptr<audio::OutputStream>, audio::SessionError> result =
        std::unexpected(audio::SessionError{});  // guarded

    void abandon()
    {
        std::unique_ptr<audio::OutputStream> opened;
        {
            std::lock_guard lock(mutex);
            abandoned = true;
            if (done && result)
                opened = std::move(*result);
        }
        if (opened)
            opened->stop();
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
    if (pendingOutput_)
        pendingOutput_->abandon();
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
    if (pendingOutput_)
        pendingOutput_->abandon();
    pendingOutput_.reset();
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
    adoptOpenedSound();
    if (rate > 0 && !output_ && !pendingOutput_ && !soundError_) {
        // Primed before the time runs: the output opens with the sound from
        // `at` in its first blocks, and the time starts once the output is open,
        // from where the output says that sound is heard. An output that takes
        // longer than kOpenWait to open (a sound server to reach, an idle sink to
        // start) is not waited for: the picture starts, and the sound joins it
        // where the time is when the output is heard.
        publishSound(true);
        const bool opened = openSound();
        anchor(at, now());
        reschedule();
        publishSound(!opened, !opened);
        return;
    }
    reschedule();
    // Sound that starts again joins the picture: the time runs from the play at
    // once, and the sound is heard from where the time is then (a jump while
    // playing, a seek, waits for its sound instead: none of it is lost).
    publishSound(starts, starts);
}

void Player::setMuted(bool muted)
{
    muted_ = muted;
    publishSound(false);
}

void Player::publishSound(bool jump, bool joinAtHeard)
{
    if (!sound_)
        sound_ = std::make_shared<Sound>();
    const auto source = item_ && item_->source() ? item_->source()->sound() : nullptr;
    if (jump) {
        ++jumps_;
        // An output that plays on its own: the time waits for its first sound,
        // unless the sound joins the time.
        awaitingSound_ = !joinAtHeard && output_ && soundLive_ && rate_ > 0 && !muted_;
        awaitingSince_ = now();
        joinAtHeard_ = joinAtHeard;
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
    sound_->joinAtHeard = joinAtHeard_;
    sound_->jumps = jumps_;
}

bool Player::openSound()
{
    if (output_ || soundError_ || !item_ || !item_->source())
        return true;
    const auto source = item_->source()->sound();
    if (!source)
        return true;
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
    auto pending = std::make_shared<PendingOutput>();
    std::thread([pending, format, sound = sound_] {
        auto opened = audio::AudioSession::sharedInstance().openOutputStream(
            format, [sound](float *samples, std::size_t frames, std::int64_t latency) {
                sound->render(samples, frames, latency);
            });
        std::unique_ptr<audio::OutputStream> unwanted;
        {
            std::lock_guard lock(pending->mutex);
            if (pending->abandoned && opened)
                unwanted = std::move(*opened);
            else
                pending->result = std::move(opened);
            pending->done = true;
        }
        pending->doneChanged.notify_all();
        if (unwanted)
            unwanted->stop();
    }).detach();
    {
        std::unique_lock lock(pending->mutex);
        pending->doneChanged.wait_for(lock, kOpenWait, [&] { return pending->done; });
    }
    pendingOutput_ = std::move(pending);
    adoptOpenedSound();
    return !pendingOutput_;
}

void Player::adoptOpenedSound()
{
    if (!pendingOutput_)
        return;
    std::expected<std::unique_ptr<audio::OutputStream>, audio::SessionError> result =
        std::unexpected(audio::SessionError{});
    {
        std::lock_guard lock(pendingOutput_->mutex);
        if (!pendingOutput_->done)
            return;
        result = std::move(pendingOutput_->result);
    }
    pendingOutput_.reset();
    if (result)
        output_ = std::move(*result);
    else
        soundError_ = audio::text(result.error());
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
    adoptOpenedSound();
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
