/*
 * Records camera frames and sound into a movie file through a RecordingWriter, which wraps an
 * AssetWriter unless another factory is installed. Track settings are stored while the status is
 * idle; prepareToRecord turns them into writer inputs on a global queue and starts the writer.
 * Buffers and the finish request then go through queues::assetFile(), where the first frame opens
 * the session and releases the sound held for it. The status has its own lock because callers and
 * both queues read it, mutex_ covers the track settings, and hasStartedSession_ and heldSound_ are
 * used only in blocks on queues::assetFile().
 */
#include <Camera/VideoFileRecorder.h>

#include <Camera/CameraQueues.h>
#include <Camera/Descriptions.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Log/Log.h>

#include <cmath>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace camera {

using namespace platform::media;
using platform::capture::VideoOrientation;
using platform::dispatch::QualityOfService;
using platform::dispatch::Queue;

std::optional<RecordingStatus> recordingStatusFromRawValue(std::int64_t raw)
{
    // The bounds must follow the enumeration: with seven statuses, 0 to 6 convert, while -1 and 7
    // give nullopt instead of a status without a name.
    if (raw < 0 || raw > 6)
        return std::nullopt;
    return RecordingStatus(raw);
}

const char *text(RecordingStatus status)
{
    switch (status) {
    case RecordingStatus::idle: return "idle";
    case RecordingStatus::preparingToRecord: return "preparingToRecord";
    case RecordingStatus::recording: return "recording";
    case RecordingStatus::preparingToFinishRecording: return "preparingToFinishRecording";
    case RecordingStatus::finishingRecording: return "finishingRecording";
    case RecordingStatus::finished: return "finished";
    case RecordingStatus::failed: return "failed";
    }
    // Reached only by a value that matches no enumerator, which a cast from an integer can
    // produce.
    return "unknown";
}

// The answer is a copy and may be out of date once the lock is released. A change that depends on
// the current status has to go through exchangeIf instead of a get followed by a set.
RecordingStatus ThreadSafeRecordingStatus::get() const
{
    std::lock_guard lock(lock_);
    return status_;
}

void ThreadSafeRecordingStatus::set(RecordingStatus status)
{
    std::lock_guard lock(lock_);
    status_ = status;
}

// Compares and sets under one lock, so two threads cannot both win the same transition. The status
// found is returned whether or not it was replaced, and the caller compares it with its own list
// to learn which. With {idle} and preparingToRecord, the first call returns idle and changes the
// status; a second returns preparingToRecord and changes nothing.
RecordingStatus ThreadSafeRecordingStatus::exchangeIf(std::initializer_list<RecordingStatus> from, RecordingStatus to)
{
    std::lock_guard lock(lock_);
    const RecordingStatus found = status_;
    for (auto candidate : from)
        if (candidate == found) {
            status_ = to;
            break;
        }
    return found;
}

namespace {

constexpr const char *kEndedBeforeFirstFrame = "The recording ended before its first frame.";

std::string orientationText(VideoOrientation orientation)
{
    switch (orientation) {
    case VideoOrientation::portrait: return "AVCaptureVideoOrientation.portrait";
    case VideoOrientation::portraitUpsideDown: return "AVCaptureVideoOrientation.portraitUpsideDown";
    case VideoOrientation::landscapeRight: return "AVCaptureVideoOrientation.landscapeRight";
    case VideoOrientation::landscapeLeft: return "AVCaptureVideoOrientation.landscapeLeft";
    }
    return "AVCaptureVideoOrientation.unknown";
}

std::string formatText(const FormatDescription &format)
{
    return fmt::format("<FormatDescription {} {}x{}>", fourCCText(format.mediaSubType), format.dimensions.width,
                       format.dimensions.height);
}

// The FFmpeg asset writer behind the recorder.
class AssetRecordingWriter final : public RecordingWriter {
public:
    explicit AssetRecordingWriter(std::shared_ptr<AssetWriter> writer) : writer_(std::move(writer)) {}

    std::vector<MetadataItem> metadata() const override { return writer_->metadata(); }
    void setMetadata(std::vector<MetadataItem> items) override { writer_->setMetadata(std::move(items)); }
    bool canApply(const OutputSettings &settings, FourCharCode mediaType) const override
    {
        return writer_->canApply(settings, mediaType);
    }
    // Returns false when the writer refuses the input. video_ and adaptor_ are set only after the
    // input was added, so after a refusal hasInput(Track::video) still answers false and no frame
    // can be appended.
    bool addVideoInput(const OutputSettings &settings, const FormatDescription &source,
                       const AffineTransform &transform, std::int32_t timescale) override
    {
        auto input = AssetWriterInput::make(media_type::video, settings, source);
        input->setExpectsMediaDataInRealTime(true);
        input->setTransform(transform);
        // Zero means that the settings named no frame rate; the input then keeps its own time
        // scale.
        if (timescale > 0)
            input->setMediaTimeScale(timescale);
        if (!writer_->canAdd(input))
            return false;
        writer_->add(input);
        video_ = input;
        adaptor_ = PixelBufferAdaptor::make(input);
        return true;
    }
    void addAudioInput(const OutputSettings &settings, const std::optional<FormatDescription> &source) override
    {
        auto input = AssetWriterInput::make(media_type::audio, settings, source);
        input->setExpectsMediaDataInRealTime(true);
        writer_->add(input);
        // Whether the writer took the input is read from its list, where it must now be the last
        // entry. Otherwise audio_ stays null, isReadyForMoreMediaData answers false for sound, and
        // sound buffers are dropped while the video goes on.
        if (writer_->inputs().size() && writer_->inputs().back() == input)
            audio_ = input;
    }
    // An input added here is not kept in video_ or audio_, so hasInput does not see it, but
    // markInputsAsFinished reaches it through the writer's own list. A refusal is silent.
    void addInput(const std::shared_ptr<AssetWriterInput> &input) override
    {
        if (writer_->canAdd(input))
            writer_->add(input);
    }
    bool hasInput(Track track) const override { return track == Track::video ? bool(video_) : bool(audio_); }
    void setMovieTimeScale(std::int32_t timescale) override { writer_->setMovieTimeScale(timescale); }
    void setFragmentIntervals(Time interval, Time initial) override
    {
        writer_->setMovieFragmentInterval(interval);
        writer_->setInitialMovieFragmentInterval(initial);
    }
    bool startWriting() override { return writer_->startWriting(); }
    void startSession(Time sourceTime) override { writer_->startSession(sourceTime); }
    bool isReadyForMoreMediaData(Track track) const override
    {
        // A track without an input counts as not ready, so callers need no separate check for
        // null.
        const auto &input = track == Track::video ? video_ : audio_;
        return input && input->isReadyForMoreMediaData();
    }
    bool appendPixelBuffer(std::shared_ptr<PixelBuffer> pixels, Time time) override
    {
        return adaptor_ && adaptor_->append(std::move(pixels), time);
    }
    bool appendAudio(const std::shared_ptr<SampleBuffer> &buffer) override { return audio_ && audio_->append(buffer); }
    void markInputsAsFinished() override
    {
        for (const auto &input : writer_->inputs())
            input->markAsFinished();
    }
    void finishWriting(std::function<void()> completion) override { writer_->finishWriting(std::move(completion)); }
    std::optional<WriterFailure> error() const override { return writer_->error(); }
    std::string description() const override { return writer_->description(); }

private:
    std::shared_ptr<AssetWriter> writer_;
    // Null until the writer has accepted the input, which is what hasInput reports.
    std::shared_ptr<AssetWriterInput> video_, audio_;
    std::shared_ptr<PixelBufferAdaptor> adaptor_;
};

std::mutex factoryMutex;
RecordingWriterFactory installedFactory;  // guarded by factoryMutex

std::expected<std::shared_ptr<RecordingWriter>, WriterFailure> makeWriter(const std::filesystem::path &url)
{
    // The factory is copied under the lock and called after its release, so a slow factory blocks
    // nobody and one that installs another factory does not deadlock on factoryMutex.
    RecordingWriterFactory factory;
    {
        std::lock_guard lock(factoryMutex);
        factory = installedFactory;
    }
    if (factory)
        return factory(url);
    auto writer = AssetWriter::make(url, "mov");
    if (!writer)
        return std::unexpected(writer.error());
    return std::make_shared<AssetRecordingWriter>(std::move(*writer));
}

std::optional<std::string> errorText(const std::optional<WriterFailure> &failure)
{
    if (!failure)
        return std::nullopt;
    return failure->description();
}

// Accepts a missing failure, since an append can be refused without the writer reporting an error.
// The reason then has no text and outOfStorage is false; it is true only for
// WriterError::diskFull.
MediaAppendFailureReason writerFailure(const std::optional<WriterFailure> &failure)
{
    auto reason = MediaAppendFailureReason::writerError(errorText(failure));
    reason.outOfStorage = failure && failure->code == WriterError::diskFull;
    return reason;
}

}  // namespace

// Affects recorders made afterwards; existing ones keep the writer they were built with. An empty
// function brings back the AssetWriter.
void setRecordingWriterFactory(RecordingWriterFactory factory)
{
    std::lock_guard lock(factoryMutex);
    installedFactory = std::move(factory);
}

std::string VideoInputSettings::description() const
{
    return fmt::format("{} {} {} {}", formatText(videoFormatDescription), videoSettings.json().dump(),
                       orientationText(orientation), shouldMirror ? "true" : "false");
}

std::string AudioInputSettings::description() const
{
    return fmt::format("{} {}", audioFormatDescription ? formatText(*audioFormatDescription) : std::string("nil"),
                       audioSettings.json().dump());
}

std::expected<std::shared_ptr<VideoFileRecorder>, WriterFailure> VideoFileRecorder::make(
    const std::filesystem::path &url, std::optional<std::vector<MetadataItem>> movieMetadata)
{
    std::error_code ec;
    // A bare file name such as "movie.mov" has no parent, and creating a directory from an empty
    // path would report an error. Skipping the call leaves ec clear, and a directory that already
    // exists is no error either.
    if (url.has_parent_path())
        std::filesystem::create_directories(url.parent_path(), ec);
    if (ec)
        return std::unexpected(WriterFailure{WriterError::cannotCreateFile, ec.message()});
    auto writer = makeWriter(url);
    if (!writer)
        return std::unexpected(writer.error());
    std::shared_ptr<VideoFileRecorder> recorder(new VideoFileRecorder(url, std::move(*writer)));
    if (movieMetadata) {
        // The caller's items go after those the writer already carries, so the list is read,
        // extended and set again as a whole.
        auto items = recorder->assetWriter_->metadata();
        items.insert(items.end(), movieMetadata->begin(), movieMetadata->end());
        recorder->assetWriter_->setMetadata(std::move(items));
    }
    return recorder;
}

VideoFileRecorder::VideoFileRecorder(std::filesystem::path url, std::shared_ptr<RecordingWriter> writer)
    : url_(std::move(url)), assetWriter_(std::move(writer))
{
}

VideoFileRecorder::~VideoFileRecorder() = default;

bool VideoFileRecorder::hasVideoInput() const
{
    return assetWriter_->hasInput(RecordingWriter::Track::video);
}

// Stores the settings only; the writer input is made in prepareToRecord, so settings the writer
// cannot use are reported there and not here. The first track wins, and a second call is logged
// and ignored.
void VideoFileRecorder::addVideoTrack(const VideoInputSettings &settings)
{
    if (recordingStatus_.get() != RecordingStatus::idle) {
        OSLogging::qcamera().error("Cannot add tracks while not idle");
        return;
    }
    std::lock_guard lock(mutex_);
    if (videoInputSettings_) {
        OSLogging::qcamera().error("Cannot add more than one video track");
        return;
    }
    videoInputSettings_ = settings;
}

void VideoFileRecorder::addAudioTrack(const AudioInputSettings &settings)
{
    if (recordingStatus_.get() != RecordingStatus::idle) {
        OSLogging::qcamera().error("Cannot add tracks while not idle");
        return;
    }
    // Taken because prepareToRecord reads both settings under the same mutex, possibly on another
    // thread.
    std::lock_guard lock(mutex_);
    if (audioInputSettings_) {
        OSLogging::qcamera().error("Cannot add more than one audio track");
        return;
    }
    audioInputSettings_ = settings;
}

// Rotates by the orientation's angle and, when mirroring, scales by a pair that depends on it.
// Portrait turns by 90 degrees and mirrors with (1, -1), while the other orientations mirror with
// (-1, 1). Landscape right falls to the default case: no rotation, so without mirroring the result
// is the plain identity.
AffineTransform VideoFileRecorder::videoTransform(VideoOrientation orientation, bool shouldMirror)
{
    double angle = 0, sx = -1, sy = 1;
    switch (orientation) {
    case VideoOrientation::portrait:
        angle = M_PI / 2;
        sx = 1;
        sy = -1;
        break;
    case VideoOrientation::portraitUpsideDown: angle = -M_PI / 2; break;
    case VideoOrientation::landscapeLeft: angle = -M_PI; break;
    default: break;
    }
    auto transform = angle != 0 ? AffineTransform::identity().rotated(angle) : AffineTransform::identity();
    return shouldMirror ? transform.scaled(sx, sy) : transform;
}

// Returns false when the writer cannot use the settings or refuses the input, and prepareToRecord
// then reports failure. Must run before startWriting, because a writer takes its inputs and time
// scales before it starts.
bool VideoFileRecorder::setupAssetWriterVideoInput(const VideoInputSettings &settings)
{
    if (!assetWriter_->canApply(settings.videoSettings, media_type::video))
        return false;
    std::int32_t timescale = 0;
    const OutputSettings &video = settings.videoSettings;
    // Without compression properties an empty value stands in, so the lookup below finds no frame
    // rate and timescale stays 0.
    const auto &compression = video.contains(settings_key::compressionProperties)
                                  ? video.at(settings_key::compressionProperties)
                                  : OutputSettings();
    // Only a rate stored as an integer is used: 30 gives the movie and the video input a time
    // scale of 30, while 29.97 is passed over and leaves both at their defaults.
    if (compression.is_object() && compression.contains(compression_key::expectedSourceFrameRate) &&
        compression.at(compression_key::expectedSourceFrameRate).is_number_integer()) {
        timescale = compression.at(compression_key::expectedSourceFrameRate).get<std::int32_t>();
        assetWriter_->setMovieTimeScale(timescale);
    }
    if (!assetWriter_->addVideoInput(settings.videoSettings, settings.videoFormatDescription,
                                     videoTransform(settings.orientation, settings.shouldMirror), timescale))
        return false;
    // The first movie fragment comes after 1 second and later ones every 5. Fragments keep the
    // part already written playable if the recording is cut short.
    assetWriter_->setFragmentIntervals(Time::make(5, 1), Time::make(1, 1));
    return true;
}

void VideoFileRecorder::setupAssetWriterAudioInput(const AudioInputSettings &settings)
{
    // Sound is optional: settings the writer cannot use leave the movie without an audio track,
    // and prepareToRecord carries on.
    if (!assetWriter_->canApply(settings.audioSettings, media_type::audio))
        return;
    assetWriter_->addAudioInput(settings.audioSettings, settings.audioFormatDescription);
}

void VideoFileRecorder::prepareToRecord(std::function<void(bool)> completion)
{
    // Only the caller that moves the status away from idle goes on. This also closes addVideoTrack
    // and addAudioTrack before the settings are copied below. A refused caller gets its completion
    // at once, on its own thread; otherwise the completion runs on the global queue.
    if (recordingStatus_.exchangeIf({RecordingStatus::idle}, RecordingStatus::preparingToRecord) !=
        RecordingStatus::idle) {
        OSLogging::qcamera().error("Already prepared, cannot prepare again");
        completion(false);
        return;
    }
    // The block works on copies, so it does not hold mutex_ while it sets up and starts the
    // writer.
    std::optional<VideoInputSettings> video;
    std::optional<AudioInputSettings> audio;
    {
        std::lock_guard lock(mutex_);
        video = videoInputSettings_;
        audio = audioInputSettings_;
    }
    // Each block keeps the recorder alive: its owner may drop it at any time.
    Queue::global(QualityOfService::standard)->async([this, self = shared_from_this(), video, audio, completion = std::move(completion)] {
        // A recording needs a video track; sound alone is refused here.
        if (!video || !setupAssetWriterVideoInput(*video)) {
            completion(false);
            OSLogging::qcamera().error("Error preparing to record: could not setup asset writer video input");
            return;
        }
        if (audio)
            setupAssetWriterAudioInput(*audio);
        const bool started = assetWriter_->startWriting();
        // The status is set before the completion runs, so that a caller who appends its first
        // buffer from inside the completion is not turned away as too early.
        recordingStatus_.set(started ? RecordingStatus::recording : RecordingStatus::failed);
        const std::string videoText = video->description();
        const std::string audioText = audio ? audio->description() : std::string("nil");
        if (started) {
            completion(true);
            OSLogging::qcamera().notice("Success starting AVAssetWriter: {}.\nVideo settings: {}\n Audio settings: {}",
                                        assetWriter_->description(), videoText, audioText);
        } else {
            completion(false);
            OSLogging::qcamera().error("Error starting AVAssetWriter: {} {}.\nVideo settings: {}\n Audio settings: {}",
                                       errorText(assetWriter_->error()).value_or("nil"), assetWriter_->description(),
                                       videoText, audioText);
        }
    });
}

// Runs on queues::assetFile() ahead of the first frame's own append. That frame's time becomes the
// start of the session, so the movie begins with a picture.
void VideoFileRecorder::startSessionIfNotStarted(Time presentationTime)
{
    if (hasStartedSession_)
        return;
    assetWriter_->startSession(presentationTime);
    // Set before the held sound goes out, since from here on sound blocks append directly instead
    // of holding.
    hasStartedSession_ = true;
    OSLogging::qcamera().notice("Started AssetWriter session at time {:f}", presentationTime.seconds());
    // The list is emptied before the loop starts, so no buffer is appended or answered twice.
    // Order of arrival is kept, and this sound reaches the writer before the frame that released
    // it.
    for (auto held = std::exchange(heldSound_, {}); auto &[buffer, completion] : held)
        appendSound(std::move(buffer), completion);
}

void VideoFileRecorder::append(std::shared_ptr<PixelBuffer> pixelBuffer, Time presentationTime,
                               AppendCompletion completion)
{
    // A cheap check on the caller's thread: before the writer has started there is nothing to
    // queue for, and the completion runs right here. The block below checks again, because the
    // status can change while it waits in the queue.
    const auto early = recordingStatus_.get();
    if (early == RecordingStatus::idle || early == RecordingStatus::preparingToRecord) {
        OSLogging::qcamera().error("Not ready to record yet");
        completion(false, MediaAppendFailureReason::recordingNotStarted());
        return;
    }
    queues::assetFile()->async([this, self = shared_from_this(), pixelBuffer = std::move(pixelBuffer), presentationTime,
                                completion = std::move(completion)]() mutable {
        const auto status = recordingStatus_.get();
        // preparingToFinishRecording is not in this list on purpose of order: frames queued ahead
        // of finishRecording's block still reach the movie, and those behind it find
        // finishingRecording or a later status and are refused.
        if (status == RecordingStatus::finishingRecording || status == RecordingStatus::finished ||
            status == RecordingStatus::failed) {
            completion(false, MediaAppendFailureReason::recordingNotStarted());
            return;
        }
        startSessionIfNotStarted(presentationTime);
        // A writer that failed since the last buffer (a full disk) fails the
        // recording now, rather than answering that it is busy.
        if (auto failure = assetWriter_->error()) {
            recordingStatus_.set(RecordingStatus::failed);
            OSLogging::qcamera().error("Failed to append video buffer: {}", failure->description());
            completion(false, writerFailure(*failure));
            return;
        }
        // A busy input costs this one frame and leaves the status alone, so the next frame gets
        // its chance.
        if (!assetWriter_->isReadyForMoreMediaData(RecordingWriter::Track::video)) {
            OSLogging::qcamera().error("Video input not ready for more media data, dropping video buffer");
            completion(false, MediaAppendFailureReason::inputNotReady());
            return;
        }
        if (assetWriter_->appendPixelBuffer(std::move(pixelBuffer), presentationTime)) {
            completion(true, std::nullopt);
            return;
        }
        // Unlike a busy input, a refused append ends the recording: blocks that follow see failed
        // and turn their buffers away. finishRecording still accepts this status, so the writer
        // can be closed.
        recordingStatus_.set(RecordingStatus::failed);
        const auto failure = assetWriter_->error();
        OSLogging::qcamera().error("Failed to append video buffer: {}", errorText(failure).value_or("nil"));
        completion(false, writerFailure(failure));
    });
}

// Passes the same two status checks as the video append, but does not open the session: sound that
// arrives first is held until a frame does.
void VideoFileRecorder::append(std::shared_ptr<SampleBuffer> audioBuffer, AppendCompletion completion)
{
    const auto early = recordingStatus_.get();
    if (early == RecordingStatus::idle || early == RecordingStatus::preparingToRecord) {
        OSLogging::qcamera().error("Not ready to record yet");
        completion(false, MediaAppendFailureReason::recordingNotStarted());
        return;
    }
    queues::assetFile()->async([this, self = shared_from_this(), audioBuffer = std::move(audioBuffer),
                                completion = std::move(completion)]() mutable {
        const auto status = recordingStatus_.get();
        if (status == RecordingStatus::finishingRecording || status == RecordingStatus::finished ||
            status == RecordingStatus::failed) {
            OSLogging::qcamera().notice("Tried to append during invalid recording status: {}", text(status));
            completion(false, MediaAppendFailureReason::recordingNotStarted());
            return;
        }
        if (!hasStartedSession_) {
            // Sound that came before the first frame waits for it: the writer keeps
            // what lies after the frame's time (a loaded machine hands the first
            // frame on late, and its sound would be lost).
            if (heldSound_.size() >= kMostHeldSoundBuffers) {
                OSLogging::qcamera().notice("No frame yet: dropped the oldest sound buffer held for it");
                heldSound_.front().second(false, MediaAppendFailureReason::inputNotReady());
                heldSound_.pop_front();
            }
            // The completion is stored with its buffer and stays unanswered until the first frame
            // arrives, the buffer is pushed out, or the recording finishes.
            heldSound_.emplace_back(std::move(audioBuffer), std::move(completion));
            return;
        }
        appendSound(std::move(audioBuffer), completion);
    });
}

// Shared by the direct path and the release of held sound. It must run on queues::assetFile()
// after the session has started, and it calls the completion exactly once on each path.
void VideoFileRecorder::appendSound(std::shared_ptr<SampleBuffer> audioBuffer, const AppendCompletion &completion)
{
    // Asked before readiness, so that a writer that has already failed ends the recording instead
    // of looking like a busy input.
    if (auto failure = assetWriter_->error()) {
        recordingStatus_.set(RecordingStatus::failed);
        OSLogging::qcamera().error("Failed to append audio buffer: {}", failure->description());
        completion(false, writerFailure(*failure));
        return;
    }
    if (!assetWriter_->isReadyForMoreMediaData(RecordingWriter::Track::audio)) {
        OSLogging::qcamera().notice("Audio input not ready for more media data, dropped audio buffer");
        completion(false, MediaAppendFailureReason::inputNotReady());
        return;
    }
    if (assetWriter_->appendAudio(audioBuffer)) {
        completion(true, std::nullopt);
        return;
    }
    recordingStatus_.set(RecordingStatus::failed);
    const auto failure = assetWriter_->error();
    OSLogging::qcamera().error("Failed to append audio buffer: {}", errorText(failure).value_or(""));
    completion(false, writerFailure(failure));
}

void VideoFileRecorder::finishRecording(
    std::function<void()> didBeginSaving,
    std::function<void(std::optional<std::filesystem::path>, std::optional<std::string>)> didFinish)
{
    // A failed recording may be finished too, so that its writer is closed and the caller gets an
    // answer. The exchange lets only one of several simultaneous calls through.
    const auto found = recordingStatus_.exchangeIf({RecordingStatus::recording, RecordingStatus::failed},
                                                   RecordingStatus::preparingToFinishRecording);
    if (found != RecordingStatus::recording && found != RecordingStatus::failed) {
        if (found == RecordingStatus::finished)
            OSLogging::qcamera().error("Can't finish a finished recording");
        OSLogging::qcamera().notice("Won't finish recording – status is {}", text(found));
        // A refused call is answered on the caller's thread with neither a path nor an error, and
        // didBeginSaving is not called. A second call made while the first is still finishing ends
        // up here.
        if (didFinish)
            didFinish(std::nullopt, std::nullopt);
        return;
    }
    queues::assetFile()->async([this, self = shared_from_this(), didBeginSaving = std::move(didBeginSaving),
                                didFinish = std::move(didFinish)]() mutable {
        // Set inside the block and not when the request is made, so that buffers queued earlier
        // are still written.
        recordingStatus_.set(RecordingStatus::finishingRecording);
        // Sound still waiting for a first frame that never came is not in the movie.
        for (auto held = std::exchange(heldSound_, {}); auto &entry : held)
            entry.second(false, MediaAppendFailureReason::recordingNotStarted());
        // The inputs are closed before finishWriting, and no append can follow, since later blocks
        // on this queue see the new status.
        assetWriter_->markInputsAsFinished();
        if (didBeginSaving)
            didBeginSaving();
        // Read here, on the queue that owns the flag, and carried into the completion by value, as
        // that may run on another thread.
        const bool hadFrames = hasStartedSession_;
        // The writer keeps the recorder's state until its completion has run.
        assetWriter_->finishWriting([this, self, writer = assetWriter_, hadFrames, didFinish = std::move(didFinish)] {
            const auto error = writer->error();
            if (error) {
                recordingStatus_.set(RecordingStatus::failed);
                OSLogging::qcamera().error("AssetFileRecorder error: {}", error->description());
            } else if (!hadFrames) {
                // Stopped before its first frame: a movie without a picture is no
                // recording, so nothing is handed on as one.
                recordingStatus_.set(RecordingStatus::failed);
                // A failed removal is ignored: the caller is given no path either way.
                std::error_code ec;
                std::filesystem::remove(url_, ec);
                OSLogging::qcamera().error("The recording ended before its first frame");
                if (didFinish)
                    didFinish(std::nullopt, std::string(kEndedBeforeFirstFrame));
                return;
            } else {
                recordingStatus_.set(RecordingStatus::finished);
            }
            // The path is handed over even when the writer failed, together with the error text,
            // so a caller has to look at the second argument before using the file. On success
            // that argument is nullopt.
            if (didFinish)
                didFinish(url_, errorText(error));
        });
    });
}

}  // namespace camera
