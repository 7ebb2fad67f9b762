/*
 * Drives the preview and the export of one group around a single current writer. A movie is made
 * by a StillImageVideoCreator whose reports pass through a Relay; the relay methods drop them
 * unless that relay is still relay_, then hop to the main queue and call the delegate. Previews
 * end in previewMovieReady and playback, exports in finishExport. Album exports use no writer and
 * go straight to the camera roll. creatorMutex_ guards the writer and its relay, because reports
 * may come from other threads, while playback state and exporting_ belong to the main thread.
 */
#include <App/TimelapseExport/TimelapseExportPresenter.h>

#include <App/CrashReporting/ErrorRecords.h>
#include <App/Logging/OSLogging.h>
#include <App/MediaStorage/CameraRollData.h>

#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Media/Orientation.h>
#include <Platform/Media/PixelBuffer.h>
#include <Platform/Player/MovieFile.h>


#include <cmath>
#include <cstring>
#include <system_error>

namespace app {

namespace fs = std::filesystem;
using platform::dispatch::QualityOfService;
using platform::dispatch::Queue;
using platform::player::Time;

const char *text(TimelapseExportError error)
{
    switch (error) {
    case TimelapseExportError::noFrames: return "The time-lapse has no frames.";
    case TimelapseExportError::unreadableFrame: return "The first frame cannot be read.";
    case TimelapseExportError::emptyAlbumName: return "Please provide the name of the album";
    }
    return "";
}

namespace {

// A decoded frame with its pixels unturned and the orientation beside them. The writer gets that
// orientation as an option, so only the still shown on screen is really turned; width() and
// height() just swap the sides.
struct FirstFrame {
    std::shared_ptr<platform::media::PixelBuffer> pixels;  // as stored
    int orientation = 1;
    // The upright size.
    int width() const { return orientation >= 5 ? pixels->height() : pixels->width(); }
    int height() const { return orientation >= 5 ? pixels->width() : pixels->height(); }
};

// The picture as it is shown: turned upright by its orientation.
std::shared_ptr<platform::media::PixelBuffer> upright(const platform::media::PixelBuffer &stored, int orientation)
{
    const int w = stored.width(), h = stored.height();
    // Orientations 5 to 8 include a quarter turn, so the sides trade places: a stored 4000 x 3000
    // picture with orientation 6 comes out 3000 x 4000.
    const bool swaps = orientation >= 5 && orientation <= 8;
    auto out = platform::media::PixelBuffer::make(swaps ? h : w, swaps ? w : h, platform::media::pixel_format::bgra32);
    for (int y = 0; y < out->height(); ++y) {
        auto *row = out->baseAddress(0) + std::size_t(y) * out->bytesPerRow(0);
        for (int x = 0; x < out->width(); ++x) {
            // Works backwards from each output pixel to the stored pixel that appears there, so
            // the output has no gaps.
            const auto from = platform::media::storedPixelShownAt(orientation, x, y, w, h);
            // Offsets go through bytesPerRow because a row may be longer than its pixels; a BGRA
            // pixel takes 4 bytes.
            std::memcpy(row + std::size_t(x) * 4,
                        stored.baseAddress(0) + std::size_t(from.y) * stored.bytesPerRow(0) + std::size_t(from.x) * 4,
                        4);
        }
    }
    return out;
}

std::optional<FirstFrame> decodeFirstFrame(const platform::media::Bytes &bytes)
{
    auto pixels = decodeStillBGRA(bytes);
    if (!pixels)
        return std::nullopt;
    return FirstFrame{std::move(pixels), stillOrientation(bytes)};
}

}  // namespace

// One writer's reports: acted on only while that writer is the presenter's current one.
struct TimelapseExportPresenter::Relay final : StillImageVideoCreatorDelegate {
    // Weak, so a relay still in use by a writer does not keep the presenter alive; reports after
    // its end do nothing.
    std::weak_ptr<TimelapseExportPresenter> presenter;
    const StillImageVideoCreator *writer = nullptr;
    bool isPreview = false;

    void videoCreatorProgressChanged(float fraction) override
    {
        if (auto p = presenter.lock())
            p->relayProgress(*this, fraction);
    }
    void videoCreatorDidFinish(std::optional<fs::path> url, std::optional<VideoCreatorError> error) override
    {
        if (auto p = presenter.lock())
            p->relayFinished(*this, std::move(url), std::move(error));
    }
    void videoCreatorVideoReadyToPlay(const fs::path &url) override
    {
        if (auto p = presenter.lock())
            p->relayReady(*this, url);
    }
};

std::shared_ptr<TimelapseExportPresenter> TimelapseExportPresenter::make(TimelapsePhotoGroup group,
                                                                         Environment environment)
{
    // The constructor is private, which std::make_shared could not reach.
    auto presenter = std::shared_ptr<TimelapseExportPresenter>(
        new TimelapseExportPresenter(std::move(group), std::move(environment)));
    // Has to wait until the shared_ptr exists: weak_from_this() is empty inside the constructor,
    // and the loaded picture would then find no presenter.
    presenter->loadPreviewImage();
    return presenter;
}

TimelapseExportPresenter::TimelapseExportPresenter(TimelapsePhotoGroup group, Environment environment)
    : group_(std::move(group)), environment_(std::move(environment))
{
    if (!environment_.cameraRoll)
        environment_.cameraRoll = CameraRollData::shared();
    if (!environment_.movieSource)
        environment_.movieSource = [](const fs::path &file) -> std::shared_ptr<platform::player::PlayerSource> {
            auto source = platform::player::MovieFileSource::open(file);
            // A file that cannot be opened becomes a null source, which startPlayback takes as
            // nothing to play.
            return source ? *source : nullptr;
        };
}

TimelapseExportPresenter::~TimelapseExportPresenter()
{
    // The delegate is handed the player and may hold it longer than the presenter lives, so the
    // observer is taken off explicitly.
    if (player_ && timeObserverToken_)
        player_->removeTimeObserver(timeObserverToken_);
    std::shared_ptr<StillImageVideoCreator> writer;
    {
        std::lock_guard lock(creatorMutex_);
        writer = std::move(creator_);
        relay_.reset();
    }
    // A preview may go on for the gallery's next visit; an export nobody waits for stops.
    if (writer && !creatorIsPreview_)
        writer->cancel();
}

void TimelapseExportPresenter::loadPreviewImage()
{
    const auto frames = group_.previewPhotoUrls();
    if (!frames || frames->empty())
        return;
    Queue::global(QualityOfService::utility)->async([weak = weak_from_this(), file = frames->front()] {
        const auto bytes = readWholeFile(file);
        auto frame = bytes ? decodeFirstFrame(*bytes) : std::nullopt;
        if (!frame)
            return;
        // Orientation 1 is already upright, so the copy is saved.
        auto pixels = frame->orientation == 1 ? frame->pixels : upright(*frame->pixels, frame->orientation);
        // The delegate is looked up on delivery. One set right after make, in the same turn of the
        // main thread, is therefore in place before the picture arrives.
        Queue::main()->async([weak, pixels = std::move(pixels)] {
            if (auto self = weak.lock())
                if (auto delegate = self->delegate())
                    delegate->showPreviewImage(pixels);
        });
    });
}

const std::shared_ptr<platform::player::Player> &TimelapseExportPresenter::player()
{
    // One player serves the presenter's whole life. startPlayback swaps only its item, so the
    // observer is added once and the counter is not updated twice.
    if (!player_) {
        player_ = platform::player::Player::make();
        timeObserverToken_ = player_->addPeriodicTimeObserver(
            Time::make(10'000'000, 1'000'000'000), Queue::main(), [weak = weak_from_this()](const Time &time) {
                if (auto self = weak.lock())
                    self->observe(time);
            });
    }
    return player_;
}

void TimelapseExportPresenter::observe(const Time &time)
{
    const auto &item = player_->currentItem();
    if (!item)
        return;
    const double duration = item->duration().seconds();
    const float fraction = float(time.seconds() / duration);
    // A duration of zero at position zero gives 0/0, which is not a number and must not reach the
    // frame counter.
    if (std::isnan(fraction))
        return;
    const auto frames = group_.previewPhotoUrls();
    if (frames && !frames->empty()) {
        // The frame is the played share of the preview frames: 5 s into a 10 s movie of 300 frames
        // shows 150 of 300.
        const int count = int(frames->size());
        if (auto delegate = this->delegate())
            delegate->updatePlaybackPosition(int(time.seconds()), int(float(count) * fraction), count);
    }
    // Reaching the end sends the movie back to its start.
    if (fraction >= 1.0f)
        player_->seek(Time::make(0, 1));
}

void TimelapseExportPresenter::playTimelapse()
{
    // The group's cached movie is only a fallback; a URL stored by previewMovieReady wins.
    if (!previewUrl_ && group_.previewUrl) {
        std::error_code ec;
        // The error check is needed beside the size: a failed file_size returns a huge value that
        // would pass as non-empty.
        if (fs::file_size(*group_.previewUrl, ec) > 0 && !ec)
            previewUrl_ = group_.previewUrl;
    }
    if (previewUrl_)
        startPlayback();
}

void TimelapseExportPresenter::previewMovieReady(fs::path url)
{
    // Writer reports can arrive on other threads, so the URL is stored and the player touched only
    // after the hop to the main queue.
    Queue::main()->async([weak = weak_from_this(), url = std::move(url)] {
        if (auto self = weak.lock()) {
            // One preview can come through here twice, first when it is playable and again when it
            // is finished. Each time a new item starts from the beginning.
            self->previewUrl_ = url;
            self->startPlayback();
        }
    });
}

void TimelapseExportPresenter::startPlayback()
{
    if (!previewUrl_ || !environment_.movieSource)
        return;
    auto source = environment_.movieSource(*previewUrl_);
    // Without a source the item now in the player stays as it is, and the delegate is not told.
    if (!source)
        return;
    const auto &p = player();
    p->replaceCurrentItem(platform::player::PlayerItem::make(std::move(source)));
    p->play();
    // The same player object is passed on each start, so a delegate must cope with being given it
    // repeatedly.
    if (auto delegate = this->delegate())
        delegate->attachPlayer(p);
}

float TimelapseExportPresenter::playbackRate(float frameRate)
{
    // writePreview makes its movie at 30 frames a second, so 24 needs 24 / 30 = 0.8 and 60 needs
    // 2. These whole rates are exact in a float, so comparing with == works.
    if (frameRate == 24 || frameRate == 25)
        return 0.8f;
    if (frameRate == 60)
        return 2.0f;
    return 1.0f;
}

void TimelapseExportPresenter::play(float frameRate) { player()->setRate(playbackRate(frameRate)); }

void TimelapseExportPresenter::seek(double fraction)
{
    const auto &item = player()->currentItem();
    if (!item)
        return;
    const Time duration = item->duration();
    // Computed in the duration's own timescale: a value of 6000 at timescale 600 (10 s) and a
    // fraction of 0.25 give 1500 / 600, or 2.5 s.
    player_->seek(Time::make(std::int64_t(double(duration.value) * fraction), duration.timescale));
}

std::shared_ptr<StillImageVideoCreator> TimelapseExportPresenter::creator() const
{
    std::lock_guard lock(creatorMutex_);
    // The returned copy shares ownership, so the caller's writer stays valid even if it is
    // replaced a moment later.
    return creator_;
}

bool TimelapseExportPresenter::isCurrent(const Relay &relay) const
{
    std::lock_guard lock(creatorMutex_);
    // The relay's address is its identity. Installing another writer or dropping this one changes
    // relay_, and that alone silences the old relay.
    return relay_.get() == &relay;
}

void TimelapseExportPresenter::install(const std::shared_ptr<StillImageVideoCreator> &writer, bool isPreview)
{
    auto relay = std::make_shared<Relay>();
    relay->presenter = weak_from_this();
    relay->writer = writer.get();
    relay->isPreview = isPreview;
    {
        // Writer, relay and kind change under one lock, so another thread cannot see a new writer
        // paired with an old relay.
        std::lock_guard lock(creatorMutex_);
        creator_ = writer;
        relay_ = relay;
        creatorIsPreview_ = isPreview;
    }
    // Comes after relay_ is set, since isCurrent would drop a report made before that. It is also
    // outside the lock: a report made during these calls takes the same mutex, which is not
    // recursive.
    writer->setDelegate(relay);
    writer->reportCompletion();
}

// Forgets the relay before cancelling, so whatever the writer reports while it stops fails the
// isCurrent check. With no writer, afterCancel runs at once on the calling thread; otherwise it is
// handed to the writer's cancel.
void TimelapseExportPresenter::dropCurrent(std::function<void()> afterCancel)
{
    std::shared_ptr<StillImageVideoCreator> writer;
    {
        std::lock_guard lock(creatorMutex_);
        writer = std::move(creator_);
        relay_.reset();
    }
    if (!writer) {
        if (afterCancel)
            afterCancel();
        return;
    }
    writer->setDelegate({});
    writer->cancel(std::move(afterCancel));
}

// Only installs: a writer that was current before is silenced, not cancelled as dropCurrent would
// do. Null is ignored.
void TimelapseExportPresenter::adoptPreviewWriter(std::shared_ptr<StillImageVideoCreator> writer)
{
    if (writer)
        install(writer, true);
}

void TimelapseExportPresenter::generatePreviewMovie()
{
    // A new preview starts only once the writer before it has ended.
    dropCurrent([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->writePreview();
    });
}

void TimelapseExportPresenter::writePreview()
{
    const auto frames = group_.previewPhotoUrls();
    if (!frames || frames->empty())
        return;
    const auto bytes = readWholeFile(frames->front());
    const auto first = bytes ? decodeFirstFrame(*bytes) : std::nullopt;
    if (!first)
        return;
    StillImageVideoCreator::Options options;
    // The upright size goes in together with the orientation; the bit rate and output size keep
    // the defaults of Options.
    options.sourceWidth = first->width();
    options.sourceHeight = first->height();
    // playbackRate counts on this rate; changing one means changing the other.
    options.framerate = 30;
    options.orientation = first->orientation;
    options.isPreview = true;
    options.groupName = group_.name;
    options.cachesDirectory = environment_.cachesDirectory;
    auto writer = StillImageVideoCreator::make(options);
    if (!writer)
        return;
    // Installed before writing starts, so that the first report already finds its relay current.
    install(*writer, true);
    (*writer)->startWriting(*frames);
}

VideoSize TimelapseExportPresenter::exportVideoSize(const camera::Resolution &resolution, int frameWidth,
                                                    int frameHeight)
{
    switch (resolution.preset()) {
    case camera::ResolutionPreset::p720:
    case camera::ResolutionPreset::p1080:
    case camera::ResolutionPreset::p2160: {
        const int w = resolution.dimensions.width, h = resolution.dimensions.height;
        // The presets are landscape and are flipped for a portrait frame: 1080P makes 1080 x 1920
        // from a 3000 x 4000 frame and 1920 x 1080 from 4000 x 3000. A square frame gets the
        // landscape size.
        return frameWidth < frameHeight ? VideoSize{h, w} : VideoSize{w, h};
    }
    case camera::ResolutionPreset::max:
    case camera::ResolutionPreset::custom: break;
    }
    return {frameWidth, frameHeight};
}

std::expected<void, TimelapseExportError>
TimelapseExportPresenter::exportTimelapse(TimelapseExportFormat format, const camera::Resolution &resolution,
                                          VideoBitrate bitrate, std::optional<std::string> albumName,
                                          double frameRate)
{
    // Preview frames are required for both kinds of export, even though an album gets the files of
    // its own format.
    const auto frames = group_.previewPhotoUrls();
    if (!frames || frames->empty())
        return std::unexpected(TimelapseExportError::noFrames);
    // Read here, before anything starts, so an unreadable file is a returned error. A file that
    // reads but does not decode is found later, on the background queue, and reported through the
    // delegate.
    auto bytes = readWholeFile(frames->front());
    if (!bytes)
        return std::unexpected(TimelapseExportError::unreadableFrame);

    if (!isMovieFormat(format)) {
        // An album needs a name: the photo library would make one without a title.
        if (!albumName || albumName->empty())
            return std::unexpected(TimelapseExportError::emptyAlbumName);
        auto files = group_.photoUrls(format);
        // Taken before the list is moved away below; it is the count reported on success, while a
        // failure reports 0.
        const std::size_t count = files.size();
        exporting_ = true;
        environment_.cameraRoll->saveFrames(
            std::move(files), *albumName,
            [weak = weak_from_this(), count, name = *albumName](bool success) {
                // exporting_ and the delegate belong to the main thread, so the completion hops
                // there whatever thread it is called on.
                Queue::main()->async([weak, success, count, name] {
                    auto self = weak.lock();
                    if (!self)
                        return;
                    self->exporting_ = false;
                    if (auto delegate = self->delegate())
                        delegate->albumExportDidFinish({success, success ? count : 0, name});
                });
            });
        return {};
    }

    // A movie export replaces a preview still being written.
    dropCurrent({});
    exporting_ = true;
    // Movie formats other than HEVC are written as H264.
    const bool forceH264 = format != TimelapseExportFormat::hevc;
    const auto bits = std::int64_t(exportBitRate(bitrate));
    Queue::global(QualityOfService::userInitiated)->async([weak = weak_from_this(), bytes = std::move(*bytes),
                                                           frames = *frames, resolution, forceH264, bits,
                                                           frameRate] {
        // Held for the rest of the block, so the presenter cannot go away between making the
        // writer and starting it.
        auto self = weak.lock();
        if (!self)
            return;
        const auto first = decodeFirstFrame(bytes);
        if (!first) {
            // The call has already returned success by now, so a failure has to end in a report or
            // the screen would wait for good.
            self->finishExport(std::nullopt, VideoCreatorError{VideoCreatorError::Kind::couldNotLoadImageFromURL, {}});
            return;
        }
        const VideoSize size = exportVideoSize(resolution, first->width(), first->height());
        StillImageVideoCreator::Options options;
        options.sourceWidth = first->width();
        options.sourceHeight = first->height();
        options.width = size.width;
        options.height = size.height;
        // The fraction is cut, so 29.97 would become 29; the rates of TimelapseExportFPS are
        // whole.
        options.framerate = int(frameRate);
        options.bitRate = bits;
        options.forceH264 = forceH264;
        options.orientation = first->orientation;
        options.isPreview = false;
        options.groupName = self->group_.name;
        options.cachesDirectory = self->environment_.cachesDirectory;
        auto writer = StillImageVideoCreator::make(options);
        if (!writer) {
            OSLogging::fileIO().error("Error settings up video creator");
            self->finishExport(std::nullopt, writer.error());
            return;
        }
        // As for a preview, the relay must be current before the writer can report.
        self->install(*writer, false);
        (*writer)->startWriting(frames);
    });
    // Success means only that the export was started; its outcome comes through exportDidFinish.
    return {};
}

void TimelapseExportPresenter::cancelExport()
{
    // The flag is cleared here because a dropped writer's final report no longer reaches
    // finishExport.
    exporting_ = false;
    dropCurrent({});
}

void TimelapseExportPresenter::relayProgress(const Relay &relay, float fraction)
{
    // A preview's progress is kept away from the export's progress display.
    if (relay.isPreview || !isCurrent(relay))
        return;
    Queue::main()->async([weak = weak_from_this(), fraction] {
        if (auto self = weak.lock())
            if (auto delegate = self->delegate())
                delegate->updateExportProgress(fraction);
    });
}

void TimelapseExportPresenter::relayReady(const Relay &relay, const fs::path &url)
{
    // Only a preview plays while it is still being written; an export's movie is left alone until
    // it is finished.
    if (relay.isPreview && isCurrent(relay))
        previewMovieReady(url);
}

void TimelapseExportPresenter::relayFinished(const Relay &relay, std::optional<fs::path> url,
                                             std::optional<VideoCreatorError> error)
{
    if (!isCurrent(relay))
        return;
    // Recorded after the isCurrent check, so errors of cancelled or replaced writers leave no
    // record; those of previews do.
    if (error)
        recordVideoCreatorError(*error);
    if (relay.isPreview) {
        // A preview that failed ends quietly: nothing is played and the delegate is not told.
        if (!url || error)
            return;
        {
            // The finished preview is no longer a writer at work, so creator() returns null from
            // here on.
            std::lock_guard lock(creatorMutex_);
            creator_.reset();
            relay_.reset();
        }
        // group_ is changed on the main queue, where the rest of the presenter reads it. This
        // block is queued before the one from previewMovieReady, so the group knows its movie
        // before playback starts.
        Queue::main()->async([weak = weak_from_this(), url = *url] {
            if (auto self = weak.lock())
                self->group_.previewUrl = url;
        });
        previewMovieReady(*url);
        return;
    }
    finishExport(std::move(url), std::move(error));
}

void TimelapseExportPresenter::finishExport(std::optional<fs::path> url, std::optional<VideoCreatorError> error)
{
    // A failed movie is never handed on, and no part of it stays behind.
    if (error) {
        if (url) {
            std::error_code ec;
            // The error code overload does not throw, and its result is ignored: a file already
            // gone must not stop the report.
            fs::remove(*url, ec);
        }
        url.reset();
    }
    // Queued after the removal, so a delegate told of a failure finds no partial movie on disk.
    Queue::main()->async([weak = weak_from_this(), url = std::move(url), error = std::move(error)] {
        auto self = weak.lock();
        if (!self)
            return;
        // Cleared before the delegate is called, so a new export started from inside that call
        // keeps its own flag.
        self->exporting_ = false;
        if (auto delegate = self->delegate())
            delegate->exportDidFinish(url, error);
    });
}

}  // namespace app
