#include <App/StillMovie/StillImageVideoCreator.h>

#include <App/Logging/OSLogging.h>
#include <App/TimelapseLibrary/TimelapseFrames.h>
#include <App/TimelapseLibrary/TimelapsePhotoModel.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Media/AssetWriter.h>
#include <Platform/Media/Orientation.h>
#include <Platform/Media/PixelBuffer.h>

#include <exiv2/exiv2.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include <unistd.h>

namespace app {

namespace fs = std::filesystem;
namespace media = platform::media;
namespace dispatch = platform::dispatch;

int stillOrientation(std::span<const std::uint8_t> data)
{
    try {
        auto image = Exiv2::ImageFactory::open(data.data(), long(data.size()));
        if (image.get() == nullptr)
            return 1;
        image->readMetadata();
        const auto &exif = image->exifData();
        const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (it == exif.end() || it->count() == 0)
            return 1;
        const long value = it->toLong(0);
        return value >= 1 && value <= 8 ? int(value) : 1;
    } catch (const std::exception &) {
        return 1;
    }
}

namespace {

int even(int v) { return std::max(2, v - v % 2); }

// The picture turned upright by a TIFF orientation (2-8; 1 and others: as it is).
std::shared_ptr<media::PixelBuffer> oriented(std::shared_ptr<media::PixelBuffer> source, int orientation)
{
    if (orientation < 2 || orientation > 8)
        return source;
    const int w = source->width(), h = source->height();
    const bool swaps = orientation >= 5;
    auto out = media::PixelBuffer::makeForOverwrite(swaps ? h : w, swaps ? w : h, media::pixel_format::bgra32);
    if (!out)
        return nullptr;
    for (int y = 0; y < out->height(); ++y) {
        auto *dst = reinterpret_cast<std::uint32_t *>(out->row(0, y));
        for (int x = 0; x < out->width(); ++x) {
            const auto [sx, sy] = media::storedPixelShownAt(orientation, x, y, w, h);
            dst[x] = reinterpret_cast<const std::uint32_t *>(source->row(0, sy))[sx];
        }
    }
    return out;
}

// The picture scaled uniformly to cover width x height, centred, the rest cut; a
// picture of that size already is used as it is (a 12 MP copy a frame spared).
std::shared_ptr<media::PixelBuffer> covering(std::shared_ptr<media::PixelBuffer> source, int width, int height)
{
    if (source->width() == width && source->height() == height)
        return source;
    const media::PixelBuffer &picture = *source;
    const double scale = std::max(double(width) / picture.width(), double(height) / picture.height());
    const int cropW = std::clamp(int(std::lround(width / scale)), 1, picture.width());
    const int cropH = std::clamp(int(std::lround(height / scale)), 1, picture.height());
    return scaledBGRA(picture, (picture.width() - cropW) / 2, (picture.height() - cropH) / 2, cropW, cropH, width,
                      height, false);
}

media::OutputSettings videoSettings(bool hevc, VideoSize size, int fps = 30,
                                   std::optional<std::int64_t> bitRate = std::nullopt)
{
    media::OutputSettings settings{{media::settings_key::videoCodec, hevc ? media::video_codec::hevc
                                                                          : media::video_codec::h264},
                                   {media::settings_key::videoWidth, size.width},
                                   {media::settings_key::videoHeight, size.height}};
    // The encoder's rate control counts bits per frame from the frame rate: without
    // it a 60 fps movie would get half the bits a second it was asked for.
    // No frame reordering: with it the HEVC encoder stamps the first picture of a
    // two-frame run with a garbage time (6.7e15 ticks, decode time 0) and the muxer
    // refuses the movie. Stills a second or more apart gain little from it.
    media::OutputSettings compression{{media::compression_key::expectedSourceFrameRate, fps},
                                      {media::compression_key::allowFrameReordering, false}};
    if (bitRate && *bitRate > 0) {
        compression[media::compression_key::averageBitRate] = *bitRate;
        compression[media::compression_key::dataRateLimit] = *bitRate;
    }
    settings[media::settings_key::compressionProperties] = std::move(compression);
    return settings;
}

}  // namespace

VideoSize StillImageVideoCreator::outputSize(int sourceWidth, int sourceHeight, std::optional<int> width,
                                             std::optional<int> height)
{
    int w = width.value_or(sourceWidth), h = height.value_or(sourceHeight);
    if (w > kMaxSide || h > kMaxSide) {
        if (w == h) {
            w = h = kMaxSide;
        } else {
            const double ratio = double(std::max(w, h)) / double(std::min(w, h));
            const int shorter = int(kMaxSide / ratio);
            if (w > h) {
                w = kMaxSide;
                h = shorter;
            } else {
                h = kMaxSide;
                w = shorter;
            }
        }
    }
    if (width && height && sourceWidth > 0 && sourceHeight > 0 && *width > 0 && *height > 0) {
        const double requestedAspect = double(*height) / double(*width);
        const double sourceAspect = double(sourceHeight) / double(sourceWidth);
        const double sourceRatio =
            double(std::max(sourceWidth, sourceHeight)) / double(std::min(sourceWidth, sourceHeight));
        if (requestedAspect != sourceAspect && sourceRatio > 16.0 / 9.0) {
            const int longer = std::max(*width, *height);
            const int shorter = int(longer / sourceRatio);
            if (sourceHeight > sourceWidth) {
                w = shorter;
                h = longer;
            } else {
                w = longer;
                h = shorter;
            }
        }
    }
    return {even(w), even(h)};
}

std::string StillImageVideoCreator::movieFileName(const std::string &groupName, bool isPreview)
{
    if (isPreview)
        return groupName + "-preview.mov";
    return std::string(kTimelapseFramePrefix) + timelapseId(groupName) + ".mov";
}

bool StillImageVideoCreator::isHEVCAvailable()
{
    static const bool available = [] {
        std::error_code ec;
        const fs::path folder = fs::temp_directory_path(ec);
        const fs::path probe = folder / fmt::format("vantor-hevc-probe-{}.mov", ::getpid());
        bool can = false;
        if (auto writer = media::AssetWriter::make(probe))
            can = (*writer)->canApply(videoSettings(true, {64, 64}), media::media_type::video);
        fs::remove(probe, ec);
        return can;
    }();
    return available;
}

std::expected<std::shared_ptr<StillImageVideoCreator>, VideoCreatorError>
StillImageVideoCreator::make(const Options &options)
{
    auto creator = std::shared_ptr<StillImageVideoCreator>(new StillImageVideoCreator());
    creator->options_ = options;
    creator->options_.framerate = std::max(1, options.framerate);
    creator->size_ = outputSize(options.sourceWidth, options.sourceHeight, options.width, options.height);
    std::error_code ec;
    fs::create_directories(options.cachesDirectory, ec);
    creator->url_ = options.cachesDirectory / movieFileName(options.groupName, options.isPreview);
    fs::remove(creator->url_, ec);
    auto writer = media::AssetWriter::make(creator->url_);
    if (!writer)
        return std::unexpected(VideoCreatorError{VideoCreatorErrorCode::assetWriterError, writer.error().description()});
    creator->writer_ = *writer;
    creator->hevc_ =
        !options.forceH264 && creator->writer_->canApply(videoSettings(true, creator->size_), media::media_type::video);
    const int fps = creator->options_.framerate;
    const media::OutputSettings settings = videoSettings(creator->hevc_, creator->size_, fps, options.bitRate);
    if (!creator->writer_->canApply(settings, media::media_type::video))
        return std::unexpected(VideoCreatorError{VideoCreatorErrorCode::assetWriterError,
                                                 "the encoder refuses the movie's settings"});
    // The frames are sRGB pictures: BT.709 primaries, converted with the BT.709 matrix,
    // and the movie says so as the camera's movies do.
    const media::FormatDescription frames{
        media::pixel_format::bgra32,
        {creator->size_.width, creator->size_.height},
        {{media::attachment_key::colorPrimaries, std::string(media::color_primaries::itu_r_709_2)},
         {media::attachment_key::transferFunction, std::string(media::transfer_function::itu_r_709_2)},
         {media::attachment_key::yCbCrMatrix, std::string(media::ycbcr_matrix::itu_r_709_2)}}};
    creator->input_ = media::AssetWriterInput::make(media::media_type::video, settings, frames);
    creator->input_->setExpectsMediaDataInRealTime(false);
    creator->input_->setMediaTimeScale(fps);  // one tick a frame
    creator->adaptor_ = media::PixelBufferAdaptor::make(creator->input_);
    creator->writer_->add(creator->input_);
    creator->writer_->setMovieFragmentInterval(media::Time::make(30, 30));
    creator->queue_ = dispatch::Queue::makeSerial("com.vantor.capture.stillimagewritequeue");
    return creator;
}

StillImageVideoCreator::~StillImageVideoCreator() = default;

void StillImageVideoCreator::setDelegate(std::weak_ptr<StillImageVideoCreatorDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<StillImageVideoCreatorDelegate> StillImageVideoCreator::delegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

float StillImageVideoCreator::progress() const
{
    std::lock_guard lock(mutex_);
    return progress_;
}
bool StillImageVideoCreator::isCompleted() const
{
    std::lock_guard lock(mutex_);
    return completed_;
}
bool StillImageVideoCreator::isVideoReadyToPlay() const
{
    std::lock_guard lock(mutex_);
    return readyToPlay_;
}
std::optional<VideoCreatorError> StillImageVideoCreator::error() const
{
    std::lock_guard lock(mutex_);
    return error_;
}
std::int64_t StillImageVideoCreator::totalFailedFrames() const
{
    std::lock_guard lock(mutex_);
    return totalFailedFrames_;
}

void StillImageVideoCreator::reportCompletion()
{
    bool ready, completed;
    float progress;
    std::optional<VideoCreatorError> error;
    std::optional<fs::path> finishedUrl;
    {
        std::lock_guard lock(mutex_);
        ready = readyToPlay_;
        completed = completed_;
        progress = progress_;
        error = error_;
        finishedUrl = finishedUrl_;
    }
    auto d = delegate();
    if (!d)
        return;
    if (ready)
        d->videoCreatorVideoReadyToPlay(url_);
    if (completed)
        d->videoCreatorDidFinish(finishedUrl, error);
    d->videoCreatorProgressChanged(progress);
}

void StillImageVideoCreator::cancel(std::function<void()> completion)
{
    bool runNow = false;
    {
        std::lock_guard lock(mutex_);
        cancelCompletion_ = std::move(completion);
        runNow = completed_;
    }
    cancelled_ = true;
    if (runNow) {
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex_);
            handler = std::move(cancelCompletion_);
        }
        if (handler)
            handler();
    }
}

void StillImageVideoCreator::startWriting(std::vector<fs::path> frames)
{
    {
        std::lock_guard lock(mutex_);
        if (started_)
            return;
        started_ = true;
    }
    if (frames.empty()) {
        const VideoCreatorError error{VideoCreatorErrorCode::noFrames, {}};
        writer_->cancelWriting();
        std::error_code ec;
        fs::remove(url_, ec);
        {
            std::lock_guard lock(mutex_);
            error_ = error;
            completed_ = true;
            progress_ = 1;
        }
        if (auto d = delegate())
            d->videoCreatorDidFinish(std::nullopt, error);
        return;
    }
    if (!writer_->startWriting()) {
        const auto failure = writer_->error();
        const VideoCreatorError error{VideoCreatorErrorCode::assetWriterError,
                                      failure ? failure->description() : "Could not create video"};
        {
            std::lock_guard lock(mutex_);
            error_ = error;
            completed_ = true;
        }
        OSLogging::fileIO().error("Could not start the time-lapse movie: {}", error.description());
        if (auto d = delegate())
            d->videoCreatorDidFinish(std::nullopt, error);
        return;
    }
    writer_->startSession(media::Time::make(0, options_.framerate));
    queue_->async([self = shared_from_this(), frames = std::move(frames)]() mutable {
        self->frames_ = std::move(frames);
        self->pump();
    });
}

// On the queue: writes while the writer takes frames; when it is full, gives the
// queue back and comes again.
void StillImageVideoCreator::pump()
{
    while (!finishing_) {
        if (index_ >= frames_.size() || cancelled_ || writer_->status() != media::WriterStatus::writing) {
            finish();
            return;
        }
        if (!input_->isReadyForMoreMediaData()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            queue_->async([self = shared_from_this()] { self->pump(); });
            return;
        }
        writeOne();
    }
}

StillImageVideoCreator::PreparedFrame StillImageVideoCreator::prepare(const fs::path &file, VideoSize size,
                                                                    int orientation)
{
    const auto data = readWholeFile(file);
    if (!data)
        return {PreparedFrame::Outcome::unreadable, nullptr};
    // Decoded at the smallest scale that still covers the movie.
    auto picture = decodeStillBGRA(*data, std::max(size.width, size.height));
    if (picture)
        picture = oriented(std::move(picture), orientation);
    if (!picture || picture->width() == 0 || picture->height() == 0)
        return {PreparedFrame::Outcome::notAPicture, nullptr};
    auto pixels = covering(std::move(picture), size.width, size.height);
    if (!pixels)
        return {PreparedFrame::Outcome::noPixelBuffer, nullptr};
    return {PreparedFrame::Outcome::pixels, std::move(pixels)};
}

bool StillImageVideoCreator::writeOne()
{
    auto start = [&](std::size_t index) {
        return std::async(std::launch::async, &StillImageVideoCreator::prepare, frames_[index], size_,
                          options_.orientation);
    };
    PreparedFrame frame;
    if (ahead_ && ahead_->first == index_) {
        frame = ahead_->second.get();
        ahead_.reset();
    } else {
        frame = prepare(frames_[index_], size_, options_.orientation);
    }
    if (index_ + 1 < frames_.size() && !cancelled_ && !ahead_)
        ahead_.emplace(index_ + 1, start(index_ + 1));
    switch (frame.outcome) {
    case PreparedFrame::Outcome::unreadable:
        frameFailed({VideoCreatorErrorCode::couldNotLoadImageFromURL, {}});
        return false;
    case PreparedFrame::Outcome::notAPicture:
        ++index_;  // not a picture: left out, its time stays empty
        sendProgress();
        return false;
    case PreparedFrame::Outcome::noPixelBuffer:
        frameFailed({VideoCreatorErrorCode::couldNotConvertToPixelBuffer, {}});
        return false;
    case PreparedFrame::Outcome::pixels:
        break;
    }
    if (!adaptor_->append(std::move(frame.pixels), media::Time::make(std::int64_t(index_), options_.framerate))) {
        frameFailed({VideoCreatorErrorCode::couldNotAppendImage, {}});
        return false;
    }
    ++index_;
    concurrentErroredFrames_ = 0;
    const std::size_t count = frames_.size();
    if (index_ == count / 4 || index_ == count / 2) {
        {
            std::lock_guard lock(mutex_);
            readyToPlay_ = true;
        }
        if (auto d = delegate())
            d->videoCreatorVideoReadyToPlay(url_);
    }
    sendProgress();
    return true;
}

void StillImageVideoCreator::frameFailed(VideoCreatorError error)
{
    {
        std::lock_guard lock(mutex_);
        error_ = error;
    }
    ++concurrentErroredFrames_;
    if (concurrentErroredFrames_ >= kFailedConcurrentFramesLimit) {
        ++index_;
        concurrentErroredFrames_ = 0;
        std::lock_guard lock(mutex_);
        ++totalFailedFrames_;
    } else {
        std::lock_guard lock(mutex_);
        if (totalFailedFrames_ >= kFailedFrameLimit) {
            cancelled_ = true;
            error_ = VideoCreatorError{VideoCreatorErrorCode::tooManyFailedFrames, {}};
        }
    }
    sendProgress();
}

void StillImageVideoCreator::sendProgress()
{
    const float fraction = frames_.empty() ? 1.0f : float(index_) / float(frames_.size());
    dispatch::Queue::main()->async([weak = weak_from_this(), fraction] {
        auto self = weak.lock();
        if (!self)
            return;
        {
            std::lock_guard lock(self->mutex_);
            if (self->completed_)
                return;  // the finish has reported 1 already
            self->progress_ = fraction;
        }
        if (auto d = self->delegate())
            d->videoCreatorProgressChanged(fraction);
    });
}

void StillImageVideoCreator::finish()
{
    finishing_ = true;
    if (ahead_) {
        ahead_->second.wait();  // a frame prepared ahead of a cancel or a writer failure
        ahead_.reset();
    }
    input_->markAsFinished();
    writer_->finishWriting([self = shared_from_this()] {
        const bool cancelled = self->cancelled_;
        std::optional<VideoCreatorError> error;
        std::optional<fs::path> url;
        if (self->writer_->status() != media::WriterStatus::completed) {
            const auto failure = self->writer_->error();
            error = VideoCreatorError{VideoCreatorErrorCode::assetWriterError,
                                      failure ? failure->description() : "the movie could not be finished"};
        }
        std::function<void()> cancelHandler;
        {
            std::lock_guard lock(self->mutex_);
            if (error)
                self->error_ = error;
            else
                error = self->error_;
            if (cancelled) {
                cancelHandler = std::move(self->cancelCompletion_);
            } else if (self->writer_->status() == media::WriterStatus::completed) {
                url = self->url_;
            }
            self->finishedUrl_ = url;
            self->completed_ = true;
            self->progress_ = 1;
        }
        if (cancelled || !url) {
            std::error_code ec;
            fs::remove(self->url_, ec);
        }
        if (error)
            OSLogging::fileIO().error("Time-lapse movie ended with an error: {}", error->description());
        // The owner's cancel handler runs before the finish is told.
        if (cancelHandler)
            cancelHandler();
        if (auto d = self->delegate()) {
            d->videoCreatorDidFinish(url, error);
            dispatch::Queue::main()->async([d] { d->videoCreatorProgressChanged(1); });
        }
    });
}

}  // namespace app
