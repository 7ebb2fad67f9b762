#pragma once
// Movie playback for the editor and previews: a player that plays one item at a
// time at a rate, on the dispatch clock (platform::dispatch::clock(), so a test's
// ManualClock drives it), with periodic and boundary time observers.
//
// Time. While playing, the current time runs from where playback last changed
// (a play, a pause, a rate change, a seek, a boundary) at the rate; it stops at
// the item's end (the rate falls to 0 there). Boundary observers fire once for
// every boundary time the playback crosses or reaches going forwards, in time
// order, each with the time at exactly that boundary: a handler that changes
// the rate changes it from that point on, even when the clock has moved past
// it (a manual clock advanced by seconds). Periodic observers fire every
// interval of the dispatch clock while playing.
//
// Pictures. An item plays a PlayerSource: its length and the picture under a
// time. currentFrame() is the picture at the current time through the item's
// frame renderer (the look), if any.
//
// Sound. An item whose source has sound plays it to the audio session's output
// while the player plays (an output stream opened, on a thread of its own, at
// the first play of the item: when it opens within 40 ms its first blocks hold
// the sound from the play's time and the time starts once it is open; one that
// takes longer is not waited for, the picture starts and the sound joins it
// where the time is when it is heard): the sound under the current time, at the
// rate. The time follows the sound: each block the output renders says (by the
// output's latency) when it is heard, and the time is made to agree with it
// (forwards at once, backwards by holding), so that picture and sound keep
// together from the first frame. A play from pause does not wait for its sound
// either: the sound starts where the time is when it is heard. After a seek with
// an output that has played, the time waits (0.5 s at most) until the sound from
// there is heard. An output that renders nothing
// (a simulated speaker no test plays) leaves the time on the clock. Slowed or
// sped-up sound keeps its pitch, except with the varispeed algorithm (played
// faster or slower, as a tape). Muted, paused, past the end or at a rate the
// sound cannot follow (backwards, above 8): silence. Without an output (no
// audio server) the player plays on without sound (soundError()).
//
// Thread rules: the player and its items are used on the main thread; the
// player's own timers run on the main queue; observers run on the queue given.

#include <cstdint>
#include <functional>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Platform/Media/Time.h>

namespace platform::audio {
class OutputStream;
}
namespace platform::dispatch {
class Queue;
class Timer;
}  // namespace platform::dispatch
namespace platform::media {
class PixelBuffer;
}  // namespace platform::media

namespace platform::player {

using platform::media::Time;
// A picture: a 'BGRA' pixel buffer; null for none.
using Image = std::shared_ptr<platform::media::PixelBuffer>;

// The sound of a source: interleaved float samples at its own rate and channels.
// read() runs on the output's thread (one call at a time) and must not block for
// long.
class SoundSource {
public:
    virtual ~SoundSource() = default;
    virtual double sampleRate() const = 0;
    virtual std::uint32_t channels() const = 0;
    // `frames` frames from frame `first` (time × rate, may be negative) into
    // `samples`: silence over gaps, before the start and after the end.
    virtual void read(std::int64_t first, std::size_t frames, float *samples) = 0;
};

class PlayerSource {
public:
    virtual ~PlayerSource() = default;
    virtual Time duration() const = 0;
    // The picture shown at `time`, null over a gap or when it cannot be decoded.
    virtual Image frameAt(const Time &time) = 0;
    // Its sound; none for a silent source.
    virtual std::shared_ptr<SoundSource> sound() { return nullptr; }
};

// How slowed or sped-up sound is played.
enum class TimePitchAlgorithm : std::uint8_t { lowQualityZeroLatency, timeDomain, spectral, varispeed };

class PlayerItem {
public:
    static std::shared_ptr<PlayerItem> make(std::shared_ptr<PlayerSource> source);
    const std::shared_ptr<PlayerSource> &source() const { return source_; }
    Time duration() const { return source_ ? source_->duration() : Time::make(0, 1); }
    TimePitchAlgorithm audioTimePitchAlgorithm() const { return pitch_; }
    void setAudioTimePitchAlgorithm(TimePitchAlgorithm pitch) { pitch_ = pitch; }
    using FrameRenderer = std::function<Image(const Image &frame, const Time &time)>;
    const FrameRenderer &frameRenderer() const { return renderer_; }
    void setFrameRenderer(FrameRenderer renderer) { renderer_ = std::move(renderer); }

private:
    explicit PlayerItem(std::shared_ptr<PlayerSource> source) : source_(std::move(source)) {}
    std::shared_ptr<PlayerSource> source_;
    TimePitchAlgorithm pitch_ = TimePitchAlgorithm::timeDomain;
    FrameRenderer renderer_;
};

// What addPeriodicTimeObserver and addBoundaryTimeObserver return; give it back to
// removeTimeObserver. Observers stay until removed (or the player goes).
using ObserverToken = std::shared_ptr<const void>;

class Player : public std::enable_shared_from_this<Player> {
public:
    static std::shared_ptr<Player> make();
    ~Player();

    const std::shared_ptr<PlayerItem> &currentItem() const { return item_; }
    // Replaces the item; the time goes back to zero, the rate stays.
    void replaceCurrentItem(std::shared_ptr<PlayerItem> item);

    void play() { setRate(1.0f); }
    void pause() { setRate(0.0f); }
    float rate() const { return rate_; }
    void setRate(float rate);
    Time currentTime() const;
    // Moves to `time` (held to [0, duration]); the completion runs on the main
    // queue with true, or with false when another seek came first.
    void seek(const Time &time, std::function<void(bool finished)> completion = {});
    bool isMuted() const { return muted_; }
    void setMuted(bool muted);
    // Why playback failed, if it did (a source that cannot be read).
    const std::optional<std::string> &error() const { return error_; }
    // Why the current item's sound cannot be heard, if it cannot (no output).
    const std::optional<std::string> &soundError() const { return soundError_; }

    ObserverToken addPeriodicTimeObserver(const Time &interval, std::shared_ptr<dispatch::Queue> queue,
                                          std::function<void(const Time &)> handler);
    ObserverToken addBoundaryTimeObserver(std::vector<Time> times, std::shared_ptr<dispatch::Queue> queue,
                                          std::function<void()> handler);
    void removeTimeObserver(const ObserverToken &token);
    std::size_t timeObserverCount() const { return periodic_.size() + boundaries_.size(); }

    // The picture at the current time, through the item's renderer.
    Image currentFrame();

private:
    struct Periodic;
    struct Boundary;
    struct Sound;
    struct PendingOutput;
    Player() = default;
    double now() const;
    double secondsNow() const;
    // The time follows the output's report of where its sound is heard.
    void followSound() const;
    void publishAnchor() const;
    void anchor(const Time &time, double clock);
    void reschedule();
    void tick();
    // Hands the playback's state to the sound's thread; `jump`: the time moved
    // (a seek, a new item, a start) rather than ran on; `joinAtHeard`: after it the
    // time runs at once and the sound starts where the time is when it is heard.
    void publishSound(bool jump, bool joinAtHeard = false);
    // Opens the item's sound output (waiting kOpenWait at most); false while it is
    // still opening (pendingOutput_).
    bool openSound();
    // Takes an output that finished opening (or the reason it could not).
    void adoptOpenedSound();

    std::shared_ptr<PlayerItem> item_;
    float rate_ = 0;
    bool muted_ = false;
    std::optional<std::string> error_;
    std::optional<std::string> soundError_;
    std::shared_ptr<Sound> sound_;  // shared with the output's render calls
    std::unique_ptr<audio::OutputStream> output_;
    std::shared_ptr<PendingOutput> pendingOutput_;  // an output still opening
    bool joinAtHeard_ = false;
    // The time is anchorTime_ at anchorClock_ and runs on at the rate from there
    // (it holds before that clock); reading it takes in the sound's reports, so
    // these are mutable.
    mutable Time anchorTime_ = Time::make(0, 1);
    mutable double anchorClock_ = 0;
    mutable bool awaitingSound_ = false;   // the time holds until the sound is heard
    mutable double awaitingSince_ = 0;
    mutable bool soundLive_ = false;       // the output has reported its sound
    mutable std::uint64_t followed_ = 0;   // the last report taken in
    mutable std::uint64_t followedJumps_ = 0;
    std::uint64_t jumps_ = 0;
    double checkedUntil_ = 0;               // boundaries up to here have fired
    std::optional<double> clockOverride_;  // the clock at the boundary being reported
    std::uint64_t seekGeneration_ = 0;
    std::vector<std::shared_ptr<Periodic>> periodic_;
    std::vector<std::shared_ptr<Boundary>> boundaries_;
    std::shared_ptr<dispatch::Timer> ticker_;
};

}  // namespace platform::player
