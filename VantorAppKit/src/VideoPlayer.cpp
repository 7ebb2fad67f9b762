#include <VantorAppKit/VideoPlayer.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "Decoding.h"
#include "ExportSources.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace appkit {

namespace {

namespace player = platform::player;
namespace dispatch = platform::dispatch;

constexpr double kReplayMargin = 0.15;

// Pictures of a composition's video, decoded from its clip files.
class CompositionSource final : public player::PlayerSource {
public:
    explicit CompositionSource(std::shared_ptr<const Asset> asset)
        : asset_(std::move(asset)), leaves_(sources::leavesOf(*asset_, media_type::video))
    {
        if (const auto track = asset_->firstTrack(media_type::video))
            natural_ = track->naturalSize;
        if (const auto *built = dynamic_cast<const Composition *>(asset_.get()); built && built->naturalSize())
            natural_ = *built->naturalSize();
    }
    ~CompositionSource() override { sws_freeContext(scaler_); }

    player::Time duration() const override { return toPlatformTime(asset_->duration()); }

    Image frameAt(const player::Time &at) override
    {
        const MediaTime time = fromPlatformTime(at);
        const auto leaf = std::find_if(leaves_.begin(), leaves_.end(), [&](const sources::Leaf &l) {
            return l.target.start <= time && time < l.target.end();
        });
        const int width = std::max(2, int(std::lround(natural_.width))), height = std::max(2, int(std::lround(natural_.height)));
        if (leaf == leaves_.end())
            return nullptr;
        auto [it, inserted] = frames_.try_emplace(leaf->file);
        if (inserted && !it->second.open(leaf->file))
            return nullptr;
        const MediaTime into = scaled(time - leaf->target.start, leaf->source.duration, leaf->target.duration);
        const AVFrame *frame = it->second.frameAt((leaf->source.start + into).seconds());
        if (!frame)
            return nullptr;
        auto image = platform::media::PixelBuffer::make(width, height, platform::media::pixel_format::bgra32);
        scaler_ = sws_getCachedContext(scaler_, frame->width, frame->height, AVPixelFormat(frame->format), width,
                                       height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        if (!image || !scaler_)
            return nullptr;
        std::uint8_t *planes[4] = {image->baseAddress(0), nullptr, nullptr, nullptr};
        int strides[4] = {int(image->bytesPerRow(0)), 0, 0, 0};
        sws_scale(scaler_, frame->data, frame->linesize, 0, frame->height, planes, strides);
        return image;
    }

private:
    std::shared_ptr<const Asset> asset_;
    std::vector<sources::Leaf> leaves_;
    Size natural_;
    std::map<std::filesystem::path, FrameSource> frames_;
    SwsContext *scaler_ = nullptr;
};

std::vector<player::Time> platformTimes(const std::vector<MediaTime> &times)
{
    std::vector<player::Time> out;
    for (const auto &time : times)
        out.push_back(toPlatformTime(time));
    return out;
}

}  // namespace

std::shared_ptr<player::PlayerSource> makePlayerSource(std::shared_ptr<const Asset> asset)
{
    return asset ? std::make_shared<CompositionSource>(std::move(asset)) : nullptr;
}

VideoPlayer::VideoPlayer() : player_(player::Player::make()) {}

std::shared_ptr<VideoPlayer> VideoPlayer::make()
{
    auto made = std::shared_ptr<VideoPlayer>(new VideoPlayer());
    made->setUp();
    return made;
}

VideoPlayer::~VideoPlayer()
{
    for (auto *token : {&timeObserver_, &endBoundaryObserver_, &startSlowMoBoundaryObserver_, &endSlowMoBoundaryObserver_})
        removeObserver(*token);
}

void VideoPlayer::removeObserver(player::ObserverToken &token)
{
    if (token)
        player_->removeTimeObserver(token);
    token.reset();
}

void VideoPlayer::setUp()
{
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
        if (item && self->replayWhenDone_ && item->duration().seconds() - kReplayMargin <= at.seconds()) {
            self->player_->seek(player::Time::make(0, 1));
            self->play();
        }
    });
}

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
    const float factor = EditedVideo::slowMoScaleFactor(frameRate.value_or(float(EditedVideo::defaultSlowMoFrameRate)));
    return factor > 0 ? 1.0f / factor : 1.0f;
}

void VideoPlayer::applyLook(const std::shared_ptr<Filter> &look)
{
    const auto &item = player_->currentItem();
    if (!item || !video_)
        return;
    if (!look) {
        item->setFrameRenderer({});
        return;
    }
    auto made = look->videoComposition(video_->composition(), std::nullopt, nullptr, *video_,
                                       MediaTime::make(1, 1000));
    if (made && made->renderFrame) {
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
    filter_ = std::move(filter);
    applyLook(filter_);
}

void VideoPlayer::set(std::shared_ptr<EditedVideo> video, std::shared_ptr<FilterProvider> filterProvider,
                      std::function<void(const MediaTime &)> observeClipEnd)
{
    video_ = std::move(video);
    if (!video_)
        return;
    auto item = player::PlayerItem::make(makePlayerSource(video_->composition()));
    item->setAudioTimePitchAlgorithm(player::TimePitchAlgorithm::spectral);
    player_->replaceCurrentItem(item);
    // The project's look, else the one already chosen.
    std::shared_ptr<Filter> look;
    if (const auto reference = video_->filter(); reference && filterProvider)
        look = filterProvider->filter(*reference);
    applyLook(look ? look : filter_);

    clipTimes_.clear();
    std::vector<MediaTime> ends;
    for (std::size_t i = 0; i < video_->assets().size(); ++i) {
        clipTimes_.push_back(video_->time(std::ptrdiff_t(i)));
        ends.push_back(video_->time(std::ptrdiff_t(i)) + video_->trimmedDuration(std::ptrdiff_t(i)));
    }
    removeObserver(endBoundaryObserver_);
    std::weak_ptr<VideoPlayer> weak = weak_from_this();
    if (!ends.empty())
        endBoundaryObserver_ = player_->addBoundaryTimeObserver(
            platformTimes(ends), dispatch::Queue::main(), [weak, observeClipEnd] {
                if (!observeClipEnd)
                    return;
                auto self = weak.lock();
                observeClipEnd(self ? self->currentTime() : MediaTime::zero());
            });

    slowMoRanges_.clear();
    std::vector<MediaTime> starts, stops;
    for (std::size_t i = 0; i < video_->assets().size(); ++i) {
        const auto edit = video_->editForAsset(*video_->assets()[i]);
        if (!edit || !edit->slowMoRange() || !(edit->slowMoRange()->duration > MediaTime::zero()))
            continue;
        const TimeRange &range = *edit->slowMoRange();
        const MediaTime offset = range.start - edit->start();
        const MediaTime clipStart = video_->time(std::ptrdiff_t(i));
        const MediaTime s = offset < MediaTime::zero() ? clipStart : clipStart + offset;
        const MediaTime e = clipStart + std::min(range.end(), edit->end()) - edit->start();
        if (!(e > s))
            continue;
        starts.push_back(s);
        stops.push_back(e);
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
    const float rate = slowMoRate(video_ ? video_->nominalFrameRate(time) : std::nullopt);
    player_->setRate(rate);
    if (filter_)
        filter_->setRenderSpeed(rate);
}

void VideoPlayer::play()
{
    player_->play();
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
}

void VideoPlayer::togglePlayback()
{
    const auto &item = player_->currentItem();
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
    const auto later = std::find_if(clipTimes_.begin(), clipTimes_.end(), [&](const MediaTime &t) { return t > now; });
    seek(later != clipTimes_.end() ? *later : clipTimes_.front(), std::move(completion));
}

void VideoPlayer::seekToPreviousClip(std::function<void()> completion)
{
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
