/*
 * Plays an edited video: a composition's clips become one source of pictures and sound for the
 * platform player, and the wrapper class adds looks, clip boundaries, slow motion and replay. The
 * player pulls: it asks for the picture at a time or for a run of sound frames, and the source
 * finds the clip span covering that place and decodes from the span's file. Decoded sound is
 * shared between the reading thread and a decode-ahead thread under one mutex. A new project must
 * put its player item in place before its look, because a look is installed on the current item.
 * Observer callbacks hold the wrapper weakly.
 */
#include <VantorAppKit/VideoPlayer.h>

#include <VantorAppKit/VideoComposition.h>

#include <Platform/Dispatch/Dispatch.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "Decoding.h"
#include "ExportSources.h"
#include "VideoColor.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace appkit {

namespace {

namespace player = platform::player;
namespace dispatch = platform::dispatch;

// Seconds before the end at which replay already starts. The test runs only on the periodic tick,
// so at normal speed the margin has to be wider than the tick's step of 2/30 s for a tick to land
// inside it.
constexpr double kReplayMargin = 0.15;

// The sound of a composition, 44.1 kHz stereo: each clip span's sound decoded in
// pieces of a second when first asked for (the next piece decoded ahead on a
// thread of its own), the audio mix's volume applied. A span whose source
// lasts longer or shorter than its place is resampled to it.
class CompositionSound final : public player::SoundSource {
public:
    // Pieces are counted from the start of their own span, not from the start of the composition.
    static constexpr std::int64_t kPiece = sources::kSampleRate;
    static constexpr double kPrerollSeconds = 0.1;

    CompositionSound(const Asset &asset, const AudioMix *mix) : leaves_(sources::leavesOf(asset, media_type::audio))
    {
        const auto track = asset.firstTrack(media_type::audio);
        // Only parameters that name the first audio track count; if several do, the last one wins.
        if (mix && track)
            for (const auto &parameters : mix->inputParameters)
                if (parameters && parameters->trackID() == track->trackID)
                    volume_ = *parameters;
        // Started last, when the other members are ready. leaves_ does not change after this,
        // which is why both threads read it without the mutex.
        ahead_ = std::thread([this] { decodeAhead(); });
    }
    ~CompositionSound() override
    {
        {
            // Set under the mutex so that the thread cannot test the flag, miss the notification
            // and then sleep for good. The join that follows waits for a piece still being
            // decoded, since that thread uses the members about to be destroyed.
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        ahead_.join();
    }
    bool empty() const { return leaves_.empty(); }

    double sampleRate() const override { return sources::kSampleRate; }
    std::uint32_t channels() const override { return sources::kChannels; }

    // Fills the buffer with frames first to first + frames of the composition. It is zeroed at the
    // start, so gaps between spans stay silent. Spans write rather than add, so where two overlap
    // the later leaf is the one heard.
    void read(std::int64_t first, std::size_t frames, float *samples) override
    {
        constexpr auto channels = std::size_t(sources::kChannels);
        std::fill_n(samples, frames * channels, 0.0f);
        const std::int64_t end = first + std::int64_t(frames);
        for (std::size_t leaf = 0; leaf < leaves_.size(); ++leaf) {
            const auto [from, to] = frameSpan(leaf);
            // Each pass covers the part of the request lying in one piece, and the inner loop
            // moves the position on. For a span starting at 0, a request for 512 frames from 44000
            // takes piece 0 up to 44100, then piece 1 up to 44512.
            for (std::int64_t at = std::max(first, from); at < std::min(end, to);) {
                const std::int64_t piece = (at - from) / kPiece;
                const auto decoded = pieceOf(leaf, piece);
                const std::int64_t pieceStart = from + piece * kPiece;
                const std::int64_t stop = std::min({end, to, pieceStart + kPiece});
                for (; at < stop; ++at) {
                    const auto index = std::size_t(at - pieceStart) * channels;
                    // A piece may hold fewer frames than asked for; the missing ones keep the
                    // zeros written above.
                    if (index + channels > decoded->size())
                        continue;
                    for (std::size_t c = 0; c < channels; ++c)
                        samples[std::size_t(at - first) * channels + c] = (*decoded)[index + c];
                }
            }
        }
        if (volume_)
            for (std::size_t i = 0; i < frames; ++i) {
                // The volume is asked for at the composition's time, frame by frame, so it may
                // change inside one buffer.
                const float gain = volume_->volume(MediaTime::make(first + std::int64_t(i), sources::kSampleRate));
                if (gain != 1.0f)
                    for (std::size_t c = 0; c < channels; ++c)
                        samples[i * channels + c] *= gain;
            }
    }

private:
    using Piece = std::shared_ptr<const std::vector<float>>;
    using Key = std::pair<std::size_t, std::int64_t>;

    // The span's place in composition frames, the end exclusive. Both ends are rounded on their
    // own, not as start plus length, so two spans that meet at one time also meet at one frame.
    std::pair<std::int64_t, std::int64_t> frameSpan(std::size_t leaf) const
    {
        const auto &target = leaves_[leaf].target;
        return {std::llround(target.start.seconds() * sources::kSampleRate),
                std::llround(target.end().seconds() * sources::kSampleRate)};
    }

    // The piece's sound: kPiece frames (fewer at the span's end).
    Piece decode(const Key &key) const
    {
        const sources::Leaf &leaf = leaves_[key.first];
        const auto [from, to] = frameSpan(key.first);
        // A span of 2.5 s has 110250 frames: piece 2 starts at 88200 and gets the remaining 22050.
        // Piece 3 would have a negative length and comes back empty, which happens because the
        // piece after the last is also asked for ahead.
        const std::int64_t start = key.second * kPiece, length = std::min(kPiece, to - from - start);
        if (length <= 0)
            return std::make_shared<std::vector<float>>();
        // Seconds of source used per second of composition: 4 s of source in a 2 s place gives 2,
        // so a full piece needs 2 s of source. A place of no length falls back to 1 instead of
        // dividing by zero.
        const double scale = leaf.target.duration.seconds() > 0
                                 ? leaf.source.duration.seconds() / leaf.target.duration.seconds()
                                 : 1.0;
        const double sourceStart = leaf.source.start.seconds() + double(start) / sources::kSampleRate * scale;
        const double sourceLength = double(length) / sources::kSampleRate * scale;
        // Decoded from a little before the piece: a decoder that starts at a seek
        // point gives its first frame faded (the codec's priming), which was a dip
        // in the sound at every piece.
        const double preroll = std::min(kPrerollSeconds, sourceStart);
        // At 600000 ticks a second one sound frame is about 13.6 ticks, so rounding the times to
        // ticks stays well below a frame.
        auto decoded = sources::decodeSound(
            leaf.file, TimeRange{MediaTime::make(std::llround((sourceStart - preroll) * 600000), 600000),
                                 MediaTime::make(std::llround((sourceLength + preroll) * 600000), 600000)});
        // Already full length and silent, so a failed decode still gives a piece of the right
        // size.
        auto out = std::make_shared<std::vector<float>>(std::size_t(length) * sources::kChannels, 0.0f);
        if (!decoded)
            return out;
        // Cuts the preroll off again: 0.1 s is 4410 frames, or 8820 samples in stereo. Near the
        // start of the source the preroll is shorter, down to nothing. The clamp covers a decode
        // that returned less than the preroll.
        const auto skip = std::min(decoded->size(), std::size_t(std::llround(preroll * sources::kSampleRate)) * sources::kChannels);
        decoded->erase(decoded->begin(), decoded->begin() + std::ptrdiff_t(skip));
        // Frames that really came back, which may differ from the number asked for. When
        // resampling, these are stretched over the piece: with 88200 for a length of 44100, output
        // frame 100 reads position 200.
        const std::size_t have = decoded->size() / sources::kChannels;
        for (std::int64_t i = 0; i < length && have > 0; ++i) {
            // Linear resampling when the span plays its source faster or slower.
            const double at = std::abs(scale - 1.0) < 1e-9 ? double(i) : double(i) * double(have) / double(length);
            // Both indices stop at the last frame. If an unscaled piece came back short, its last
            // frame repeats: the two samples are then the same, so a fraction above 1 changes
            // nothing.
            const auto index = std::min(std::size_t(at), have - 1), next = std::min(index + 1, have - 1);
            const auto fraction = float(at - double(index));
            for (std::size_t c = 0; c < std::size_t(sources::kChannels); ++c) {
                const float a = (*decoded)[index * sources::kChannels + c], b = (*decoded)[next * sources::kChannels + c];
                (*out)[std::size_t(i) * sources::kChannels + c] = a + (b - a) * fraction;
            }
        }
        return out;
    }

    // The piece, decoded now when not yet there; the next one is asked for ahead.
    Piece pieceOf(std::size_t leaf, std::int64_t piece)
    {
        const Key key{leaf, piece};
        {
            std::unique_lock lock(mutex_);
            // One slot, not a queue: a newer request replaces the older, so after a seek the
            // thread turns to the new place. It is set even when this piece is already there,
            // which keeps the thread one piece ahead.
            wanted_ = Key{leaf, piece + 1};
            wake_.notify_all();
            if (const auto found = pieces_.find(key); found != pieces_.end())
                return found->second;
        }
        // Decoded without the lock, so the other thread can go on using the pieces. Should both
        // decode the same piece, the later result replaces the earlier under the same key.
        auto decoded = decode(key);
        keep(key, decoded);
        return decoded;
    }

    void keep(const Key &key, Piece piece)
    {
        std::lock_guard lock(mutex_);
        pieces_[key] = std::move(piece);
        // A few pieces around the one playing, no more.
        while (pieces_.size() > 4) {
            // Distance is counted in pieces, with 1000000 added for another span, so other spans'
            // pieces go first. After keeping piece 5 of span 0 beside its pieces 3, 4 and 6 and
            // piece 0 of span 1, the distances are 0, 2, 1, 1 and 1000005, and the last one is
            // dropped. A reader still holding a dropped piece keeps it alive through its shared
            // pointer.
            auto farthest = pieces_.begin();
            for (auto it = pieces_.begin(); it != pieces_.end(); ++it)
                if (std::llabs(it->first.second - key.second) + (it->first.first != key.first ? 1000000 : 0) >
                    std::llabs(farthest->first.second - key.second) + (farthest->first.first != key.first ? 1000000 : 0))
                    farthest = it;
            pieces_.erase(farthest);
        }
    }

    void decodeAhead()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            // Sleeps on when the wanted piece is already there, so repeated requests for it cost
            // no decoding.
            wake_.wait(lock, [&] { return stopping_ || (wanted_ && !pieces_.count(*wanted_)); });
            if (stopping_)
                return;
            const Key key = *wanted_;
            // Cleared before decoding, not after: a request that arrives meanwhile fills the slot
            // again, and the next wait sees it at once.
            wanted_.reset();
            if (key.first >= leaves_.size())
                continue;
            // Decoding takes long, and a reader must be able to fetch finished pieces meanwhile.
            lock.unlock();
            auto decoded = decode(key);
            keep(key, decoded);
            lock.lock();
        }
    }

    std::vector<sources::Leaf> leaves_;
    std::optional<AudioMixInputParameters> volume_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<Key, Piece> pieces_;  // guarded
    std::optional<Key> wanted_;    // guarded
    bool stopping_ = false;        // guarded
    std::thread ahead_;
};

// Pictures of a composition's video, decoded from its clip files, upright at the
// picture frame turned by the composition's orientation (the project's size): each
// clip laid into it as the exporter lays it (sources::clipPlacement), in the RGB
// its own matrix and range give.
class CompositionSource final : public player::PlayerSource {
public:
    // leaves_ is built from the asset already moved into asset_, which relies on asset_ being
    // declared before it.
    CompositionSource(std::shared_ptr<const Asset> asset, const AudioMix *mix)
        : asset_(std::move(asset)), leaves_(sources::leavesOf(*asset_, media_type::video))
    {
        // Without any audio span the object is dropped again and sound() returns null.
        auto sound = std::make_shared<CompositionSound>(*asset_, mix);
        if (!sound->empty())
            sound_ = std::move(sound);
        frame_ = sources::pictureFrame(*asset_, leaves_);
        if (const auto track = asset_->firstTrack(media_type::video))
            orientation_ = track->preferredTransform;
        upright_ = uprightTransform(orientation_, frame_);
        // A turned size can have negative sides: a quarter turn may make 1920 by 1080 into -1080
        // by 1920, hence the absolute values. Each side is at least 2 pixels.
        const Size shown = applyToSize(orientation_, frame_);
        width_ = std::max(2, int(std::lround(std::fabs(shown.width))));
        height_ = std::max(2, int(std::lround(std::fabs(shown.height))));
    }
    // The scaler is kept from picture to picture and freed only here; it may still be null, which
    // sws_freeContext accepts.
    ~CompositionSource() override { sws_freeContext(scaler_); }

    player::Time duration() const override { return toPlatformTime(asset_->duration()); }
    std::shared_ptr<player::SoundSource> sound() override { return sound_; }

    // Gives the picture at a composition time, or null when no span covers it, the file does not
    // open, or decoding, allocation or scaling fails.
    Image frameAt(const player::Time &at) override
    {
        const MediaTime time = fromPlatformTime(at);
        // The end is exclusive, so where two clips meet the one that starts there is shown, and
        // the end of the last clip has no picture.
        const auto leaf = std::find_if(leaves_.begin(), leaves_.end(), [&](const sources::Leaf &l) {
            return l.target.start <= time && time < l.target.end();
        });
        if (leaf == leaves_.end())
            return nullptr;
        // One frame source per file, opened at first use and kept, so spans cut from the same file
        // share it.
        auto [it, inserted] = frames_.try_emplace(leaf->file);
        if (inserted && !it->second.open(leaf->file))
            return nullptr;
        // The place inside the span, stretched to the source: 1 s into a 4 s place filled by 2 s
        // of source is 0.5 s after the source's start.
        const MediaTime into = scaled(time - leaf->target.start, leaf->source.duration, leaf->target.duration);
        const AVFrame *frame = it->second.frameAt((leaf->source.start + into).seconds());
        if (!frame)
            return nullptr;
        // A new buffer for each picture, as earlier ones may still be held outside. scaled_ can be
        // reused because its pixels are copied out before returning.
        auto image = platform::media::PixelBuffer::make(width_, height_, platform::media::pixel_format::bgra32);
        if (!image)
            return nullptr;
        const Size coded{double(frame->width), double(frame->height)};
        const AffineTransform drawn =
            concatenating(sources::clipPlacement(coded, leaf->preferredTransform, frame_, orientation_), upright_);
        // Nothing to move or resize, so the frame is converted straight into the picture without
        // the pass over single pixels.
        if (drawn == AffineTransform{} && frame->width == width_ && frame->height == height_)
            return scaleInto(*frame, width_, height_, *image) ? image : nullptr;
        // Scaled along the clip's own axes, then each pixel moved to where the rest of
        // the transform (a quarter turn, a mirror, a move) puts it: exact for the
        // turns cameras record, the nearest pixel otherwise.
        const double scaleX = std::hypot(drawn.a, drawn.b), scaleY = std::hypot(drawn.c, drawn.d);
        const int scaledW = std::max(1, int(std::lround(frame->width * scaleX)));
        const int scaledH = std::max(1, int(std::lround(frame->height * scaleY)));
        if (!scaled_ || scaled_->width() != scaledW || scaled_->height() != scaledH)
            scaled_ = platform::media::PixelBuffer::make(scaledW, scaledH, platform::media::pixel_format::bgra32);
        if (!scaled_ || !scaleInto(*frame, scaledW, scaledH, *scaled_))
            return nullptr;
        // With the scale divided out, both axes have length 1, so one scaled pixel moves to one
        // pixel of the picture.
        const double a = drawn.a / scaleX, b = drawn.b / scaleX, c = drawn.c / scaleY, d = drawn.d / scaleY;
        // The clip may not cover the whole frame; what it leaves free must be black, not whatever
        // the new buffer held.
        for (int y = 0; y < height_; ++y) {
            auto *row = reinterpret_cast<std::uint32_t *>(image->row(0, y));
            std::fill_n(row, width_, kOpaqueBlack);
        }
        for (int y = 0; y < scaledH; ++y) {
            const auto *from = reinterpret_cast<const std::uint32_t *>(scaled_->row(0, y));
            for (int x = 0; x < scaledW; ++x) {
                // Pixel centres are moved, not corners. With a = 0, b = 1, c = -1, d = 0 and tx =
                // 1080, the centre (0.5, 0.5) lands on x = 1079.5, which is column 1079; the
                // corner (0, 0) would land on 1080, outside a picture 1080 wide.
                const double cx = x + 0.5, cy = y + 0.5;
                const int tx = int(std::floor(a * cx + c * cy + drawn.tx));
                const int ty = int(std::floor(b * cx + d * cy + drawn.ty));
                // Parts of a clip that reach beyond the frame are cut off here, which also keeps
                // the write inside the buffer.
                if (tx >= 0 && ty >= 0 && tx < width_ && ty < height_)
                    reinterpret_cast<std::uint32_t *>(image->row(0, ty))[tx] = from[x];
            }
        }
        return image;
    }

private:
    static constexpr std::uint32_t kOpaqueBlack = 0xff000000u;  // 'BGRA' in memory, little-endian

    bool scaleInto(const AVFrame &frame, int width, int height, platform::media::PixelBuffer &target)
    {
        // The held scaler is handed in and replaced by the one returned, so it must not be used
        // from anywhere else meanwhile.
        scaler_ = detail::colorScaler(scaler_, frame, width, height, AV_PIX_FMT_BGRA, {}, true);
        if (!scaler_)
            return false;
        // BGRA is packed into one plane, so the other three stay null with a stride of 0.
        std::uint8_t *planes[4] = {target.baseAddress(0), nullptr, nullptr, nullptr};
        int strides[4] = {int(target.bytesPerRow(0)), 0, 0, 0};
        sws_scale(scaler_, frame.data, frame.linesize, 0, frame.height, planes, strides);
        return true;
    }

    std::shared_ptr<const Asset> asset_;
    std::vector<sources::Leaf> leaves_;
    Size frame_;
    AffineTransform orientation_, upright_;
    int width_ = 2, height_ = 2;
    std::map<std::filesystem::path, FrameSource> frames_;
    SwsContext *scaler_ = nullptr;
    Image scaled_;
    std::shared_ptr<player::SoundSource> sound_;
};

std::vector<player::Time> platformTimes(const std::vector<MediaTime> &times)
{
    std::vector<player::Time> out;
    for (const auto &time : times)
        out.push_back(toPlatformTime(time));
    return out;
}

}  // namespace

// The mix is read only while the source is being built and the matching parameters are copied, so
// the pointer need not stay valid after this call.
std::shared_ptr<player::PlayerSource> makePlayerSource(std::shared_ptr<const Asset> asset, const AudioMix *audioMix)
{
    return asset ? std::make_shared<CompositionSource>(std::move(asset), audioMix) : nullptr;
}

VideoPlayer::VideoPlayer() : player_(player::Player::make()) {}

std::shared_ptr<VideoPlayer> VideoPlayer::make()
{
    // setUp takes a weak pointer to the object, which is empty until a shared pointer owns it, so
    // it cannot run in the constructor.
    auto made = std::shared_ptr<VideoPlayer>(new VideoPlayer());
    made->setUp();
    return made;
}

VideoPlayer::~VideoPlayer()
{
    for (auto *token : {&timeObserver_, &endBoundaryObserver_, &startSlowMoBoundaryObserver_, &endSlowMoBoundaryObserver_})
        removeObserver(*token);
}

// Takes the token by reference and clears it, so a second call for the same observer does nothing.
void VideoPlayer::removeObserver(player::ObserverToken &token)
{
    if (token)
        player_->removeTimeObserver(token);
    token.reset();
}

void VideoPlayer::setUp()
{
    // The wrapper owns the player and the player keeps the callback; a shared pointer in it would
    // keep both alive for good.
    std::weak_ptr<VideoPlayer> weak = weak_from_this();
    // Two thirtieths of a second (0.05 s at timescale 30).
    timeObserver_ = player_->addPeriodicTimeObserver(player::Time::make(2, 30), dispatch::Queue::main(),
                                                     [weak](const player::Time &at) {
        auto self = weak.lock();
        if (!self)
            return;
        if (auto delegate = self->delegate_.lock())
            delegate->videoPlayerDidUpdateTime(fromPlatformTime(at));
        const auto &item = self->player_->currentItem();
        // With a 10 s item, the first tick at 9.85 s or later goes back to the start. The
        // wrapper's own play follows, so that the rate is chosen again for slow motion.
        if (item && self->replayWhenDone_ && item->duration().seconds() - kReplayMargin <= at.seconds()) {
            self->player_->seek(player::Time::make(0, 1));
            self->play();
        }
    });
}

// Any rate but zero counts, slow motion included; a player with an error does not count as
// playing.
bool VideoPlayer::isPlaying() const
{
    return player_->rate() != 0 && !player_->error();
}

MediaTime VideoPlayer::currentTime() const
{
    return fromPlatformTime(player_->currentTime());
}

float VideoPlayer::slowMoRate(std::optional<float> frameRate)
{
    // A factor of 4 gives a rate of 0.25. An unknown frame rate uses the default one, and a factor
    // of zero or less means normal speed.
    const float factor = EditedVideo::slowMoScaleFactor(frameRate.value_or(float(EditedVideo::defaultSlowMoFrameRate)));
    return factor > 0 ? 1.0f / factor : 1.0f;
}

// Installs the look on the current item as a function run on its frames, or removes the one there
// when the look is null or gives no such function. Without an item or a project it does nothing.
void VideoPlayer::applyLook(const std::shared_ptr<Filter> &look, std::optional<MediaTime> frameDuration)
{
    const auto &item = player_->currentItem();
    if (!item || !video_)
        return;
    // The view compares this count to see that a paused picture needs drawing again, since item
    // and time stay the same when only the look changes.
    ++lookChanges_;
    if (!look) {
        item->setFrameRenderer({});
        return;
    }
    auto made = look->videoComposition(video_->composition(), std::nullopt, nullptr, *video_, frameDuration);
    if (made && made->renderFrame) {
        // Copied so that the closure owns the function; made is gone when this call returns.
        auto render = made->renderFrame;
        item->setFrameRenderer([render](const player::Image &frame, const player::Time &at) {
            return render(frame, fromPlatformTime(at));
        });
    } else {
        item->setFrameRenderer({});
    }
}

void VideoPlayer::setFilter(std::shared_ptr<Filter> filter)
{
    // Kept even when there is nothing to apply it to yet: set falls back on it for a project
    // without a look of its own.
    filter_ = std::move(filter);
    applyLook(filter_, MediaTime::make(1, 1000));
}

void VideoPlayer::set(std::shared_ptr<EditedVideo> video, std::shared_ptr<FilterProvider> filterProvider,
                      std::function<void(const MediaTime &)> observeClipEnd)
{
    video_ = std::move(video);
    if (!video_)
        return;
    auto item = player::PlayerItem::make(makePlayerSource(video_->composition(), &video_->audioMix()));
    item->setAudioTimePitchAlgorithm(player::TimePitchAlgorithm::spectral);
    // Must come before applyLook, which works on the current item; otherwise the look would go to
    // the item being replaced.
    player_->replaceCurrentItem(item);
    // The project's look, else the one already chosen.
    std::shared_ptr<Filter> look;
    if (const auto reference = video_->filter(); reference && filterProvider)
        look = filterProvider->filter(*reference);
    applyLook(look ? look : filter_, std::nullopt);

    // Clip starts in the project's time and in clip order, for the next and previous clip seeks.
    clipTimes_.clear();
    std::vector<MediaTime> ends;
    for (std::size_t i = 0; i < video_->assets().size(); ++i) {
        clipTimes_.push_back(video_->time(std::ptrdiff_t(i)));
        ends.push_back(video_->time(std::ptrdiff_t(i)) + video_->trimmedDuration(std::ptrdiff_t(i)));
    }
    // The old observer goes first, because storing a new token would lose the one needed to remove
    // it.
    removeObserver(endBoundaryObserver_);
    std::weak_ptr<VideoPlayer> weak = weak_from_this();
    if (!ends.empty())
        endBoundaryObserver_ = player_->addBoundaryTimeObserver(
            platformTimes(ends), dispatch::Queue::main(), [weak, observeClipEnd] {
                if (!observeClipEnd)
                    return;
                auto self = weak.lock();
                // The callback still runs when the wrapper is already gone, then with time zero.
                observeClipEnd(self ? self->currentTime() : MediaTime::zero());
            });

    slowMoRanges_.clear();
    std::vector<MediaTime> starts, stops;
    for (std::size_t i = 0; i < video_->assets().size(); ++i) {
        const auto edit = video_->editForAsset(*video_->assets()[i]);
        if (!edit || !edit->slowMoRange() || !(edit->slowMoRange()->duration > MediaTime::zero()))
            continue;
        const TimeRange &range = *edit->slowMoRange();
        // The slow-motion range and the trim are in the asset's time, the result in the project's.
        // For a clip trimmed to 2 to 8 s and placed at 20 s, a range of 3 to 10 s starts at 20 + 1
        // = 21 and ends at 20 + 8 - 2 = 26. A range that begins before the trim starts with the
        // clip.
        const MediaTime offset = range.start - edit->start();
        const MediaTime clipStart = video_->time(std::ptrdiff_t(i));
        const MediaTime s = offset < MediaTime::zero() ? clipStart : clipStart + offset;
        const MediaTime e = clipStart + std::min(range.end(), edit->end()) - edit->start();
        // Nothing is left when the range lies wholly in a part that was trimmed away.
        if (!(e > s))
            continue;
        starts.push_back(s);
        stops.push_back(e);
        // Kept beside the observers because playback that starts in the middle of a range crosses
        // no start boundary; play looks the time up here.
        slowMoRanges_.push_back(TimeRange::fromStartEnd(s, e));
    }
    // Observers of the previous project never outlive it.
    removeObserver(startSlowMoBoundaryObserver_);
    removeObserver(endSlowMoBoundaryObserver_);
    if (!starts.empty()) {
        startSlowMoBoundaryObserver_ = player_->addBoundaryTimeObserver(platformTimes(starts), dispatch::Queue::main(), [weak] {
            if (auto self = weak.lock())
                self->applySlowMoRate(self->currentTime());
        });
        endSlowMoBoundaryObserver_ = player_->addBoundaryTimeObserver(platformTimes(stops), dispatch::Queue::main(), [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            self->player_->setRate(1.0f);
            if (self->filter_)
                self->filter_->setRenderSpeed(1.0f);
        });
    }
}

void VideoPlayer::applySlowMoRate(const MediaTime &time)
{
    // The rate depends on the frame rate of the footage at this time, so two clips may slow down
    // differently.
    const float rate = slowMoRate(video_ ? video_->nominalFrameRate(time) : std::nullopt);
    player_->setRate(rate);
    if (filter_)
        filter_->setRenderSpeed(rate);
}

void VideoPlayer::updateVideoComposition()
{
    applyLook(filter_, MediaTime::make(1, 1000));
}

void VideoPlayer::play()
{
    // Comes before the rate is chosen below, so that starting playback does not undo the
    // slow-motion rate.
    player_->play();
    // play only turns running into paused, and pause only paused into running, so neither wakes an
    // updater in any other state.
    if (pausedUpdater_ == Updater::running)
        pausedUpdater_ = Updater::paused;
    if (slowMoRanges_.empty())
        return;
    const MediaTime now = currentTime();
    const bool inside = std::any_of(slowMoRanges_.begin(), slowMoRanges_.end(),
                                    [&](const TimeRange &range) { return range.contains(now); });
    if (inside) {
        applySlowMoRate(now);
    } else {
        player_->setRate(1.0f);
        if (filter_)
            filter_->setRenderSpeed(1.0f);
    }
}

void VideoPlayer::pause()
{
    player_->pause();
    if (pausedUpdater_ == Updater::paused)
        pausedUpdater_ = Updater::running;
}

void VideoPlayer::togglePlayback()
{
    const auto &item = player_->currentItem();
    // Without an item the end counts as zero. At or past the end, playback goes back to the start
    // before it is toggled.
    const player::Time end = item ? item->duration() : player::Time::make(0, 1);
    if (compare(player_->currentTime(), end) >= 0)
        player_->seek(player::Time::make(0, 1));
    if (isPlaying())
        player_->pause();
    else
        player_->play();
}

void VideoPlayer::seek(const MediaTime &time, std::function<void()> completion)
{
    // The completion is not called when the player reports the seek as unfinished.
    player_->seek(toPlatformTime(time), [completion = std::move(completion)](bool finished) {
        if (finished && completion)
            completion();
    });
}

void VideoPlayer::seekToNextClip(std::function<void()> completion)
{
    if (clipTimes_.empty())
        return;
    const MediaTime now = currentTime();
    // Strictly later, so a position exactly on a clip's start goes on to the following one. With
    // starts at 0, 5 and 12, 7 goes to 12, and 12 or later wraps round to 0.
    const auto later = std::find_if(clipTimes_.begin(), clipTimes_.end(), [&](const MediaTime &t) { return t > now; });
    seek(later != clipTimes_.end() ? *later : clipTimes_.front(), std::move(completion));
}

void VideoPlayer::seekToPreviousClip(std::function<void()> completion)
{
    // Goes to the clip before the current one, not to the current one's start: with starts at 0, 5
    // and 12, a position of 7 goes to 0. In the first clip it goes to that clip's start.
    const MediaTime now = currentTime();
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < clipTimes_.size(); ++i)
        if (clipTimes_[i] <= now)
            last = i;
    if (!last)
        return;
    seek(clipTimes_[*last >= 1 ? *last - 1 : 0], std::move(completion));
}

}  // namespace appkit
