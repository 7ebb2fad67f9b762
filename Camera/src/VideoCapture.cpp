/*
 * Records camera frames and microphone sound into a movie file and reports progress to a
 * QCameraVideoDelegate. VideoCapture is a thin front that resolves the audio settings and forwards
 * to VideoCaptureDelegate, which does the work. Frames pass through the delegate, which may draw
 * into them, before they reach the VideoFileRecorder; sound goes there directly. A recording is
 * started, prepared asynchronously, then stopped, and the stop first waits for late sound and
 * frames. State shared between the capture, camera and main threads is guarded by mutex_, which is
 * released before the delegate is called.
 */
#include <Camera/VideoCapture.h>

#include <Camera/CameraQueues.h>
#include <Camera/WriterSettings.h>
#include <Platform/Audio/AudioSession.h>
#include <Platform/Dispatch/Dispatch.h>
#include <Platform/Log/Log.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace camera {

using namespace platform::media;
using platform::capture::MediaType;

const char *rawValue(DroppedBufferType type)
{
    return type == DroppedBufferType::video ? "video" : "audio";
}

// These texts are also the raw values that droppedBufferReasonFromRawValue accepts, so changing
// one changes what can be parsed back.
const char *rawValue(DroppedBufferReason reason)
{
    switch (reason) {
    case DroppedBufferReason::outOfBuffers: return "Out of Buffers";
    case DroppedBufferReason::discontinuity: return "System Discontinuity";
    case DroppedBufferReason::frameWasLate: return "Frame Was Late";
    case DroppedBufferReason::writerNotReady: return "Writer Not Ready";
    case DroppedBufferReason::writerFailed: return "Writer Failed";
    case DroppedBufferReason::unknown: return "Unknown";
    }
    return "Unknown";
}

// Compares with the output of rawValue rather than a second table, so the two directions cannot
// disagree. The match is exact, including case.
std::optional<DroppedBufferType> droppedBufferTypeFromRawValue(const std::string &raw)
{
    for (auto type : {DroppedBufferType::video, DroppedBufferType::audio})
        if (raw == rawValue(type))
            return type;
    return std::nullopt;
}

std::optional<DroppedBufferReason> droppedBufferReasonFromRawValue(const std::string &raw)
{
    // A reason left out of this list can be written by rawValue but not read back.
    for (auto reason : {DroppedBufferReason::outOfBuffers, DroppedBufferReason::discontinuity,
                        DroppedBufferReason::frameWasLate, DroppedBufferReason::writerNotReady,
                        DroppedBufferReason::writerFailed, DroppedBufferReason::unknown})
        if (raw == rawValue(reason))
            return reason;
    return std::nullopt;
}

// Maps the platform's drop reason to the local one. A missing attachment, one that holds no
// string, and an unfamiliar string all become unknown.
DroppedBufferReason droppedBufferReasonFromAttachment(const std::optional<AttachmentValue> &value)
{
    const auto *text = value ? std::get_if<std::string>(&*value) : nullptr;
    if (!text)
        return DroppedBufferReason::unknown;
    if (*text == dropped_frame_reason::discontinuity)
        return DroppedBufferReason::discontinuity;
    if (*text == dropped_frame_reason::outOfBuffers)
        return DroppedBufferReason::outOfBuffers;
    if (*text == dropped_frame_reason::frameWasLate)
        return DroppedBufferReason::frameWasLate;
    return DroppedBufferReason::unknown;
}

// Returns the average (RMS) and peak level of each channel in decibels, where 0 is full scale and
// -160 is the floor. Samples are read as interleaved and scaled to the range -1 to 1 first.
// Anything but audio with at least one channel and one frame gives an empty list.
std::vector<AudioChannelLevels> audioLevels(const SampleBuffer &buffer)
{
    const auto &format = buffer.audioFormat();
    const auto channels = int(format.channelsPerFrame);
    const auto frames = buffer.numSamples();
    if (buffer.mediaType() != media_type::audio || channels < 1 || frames < 1)
        return {};
    std::vector<double> sum(std::size_t(channels), 0), peak(std::size_t(channels), 0);
    const int bytes = int(format.bitsPerChannel / 8);
    const bool isFloat = format.formatFlags & audio_format_flags::isFloat;
    const std::uint8_t *data = buffer.audioData().data();
    for (std::int64_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            // For 16-bit stereo, bytesPerFrame is 4, so frame 2 of channel 1 starts at 2 * 4 + 1 *
            // 2 = byte 10.
            const std::uint8_t *p = data + std::size_t(f) * format.bytesPerFrame + std::size_t(c * bytes);
            double v;
            if (isFloat) {
                // Copied rather than cast, because the bytes need not be aligned for a float.
                float x;
                std::memcpy(&x, p, 4);
                v = x;
            } else if (bytes == 2) {
                // Little-endian; the cast to int16_t restores the sign. Bytes 00 40 are 16384,
                // which scales to 0.5.
                v = std::int16_t(p[0] | (p[1] << 8)) / 32768.0;
            } else if (bytes == 3) {
                // The three bytes go into the upper part of a 32-bit word so that their sign bit
                // becomes bit 31; the divisor is therefore the 32-bit one. Bytes 00 00 40 give
                // 0.5.
                v = std::int32_t((std::uint32_t(p[0]) << 8) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 24)) /
                    2147483648.0;
            } else {
                std::int32_t x;
                std::memcpy(&x, p, 4);
                v = x / 2147483648.0;
            }
            sum[std::size_t(c)] += v * v;
            peak[std::size_t(c)] = std::max(peak[std::size_t(c)], std::abs(v));
        }
    auto decibels = [](double amplitude) {
        // The cutoff keeps log10 away from zero and matches the floor, since 20 * log10(1e-8) is
        // -160. An amplitude of 0.5 gives about -6 dB; float samples above 1 are capped at 0 dB.
        return amplitude <= 1e-8 ? -160.0f : float(std::min(0.0, 20 * std::log10(amplitude)));
    };
    std::vector<AudioChannelLevels> levels;
    for (int c = 0; c < channels; ++c)
        levels.push_back({decibels(std::sqrt(sum[std::size_t(c)] / double(frames))), decibels(peak[std::size_t(c)])});
    return levels;
}

namespace {

// Describes the sound as it arrives; setUpVideoRecorder passes it on as the source format of the
// audio track.
FormatDescription audioDescription(const SampleBuffer &buffer)
{
    const auto &format = buffer.audioFormat();
    return FormatDescription{format.formatID,
                             {},
                             {{"SampleRate", format.sampleRate},
                              {"ChannelsPerFrame", std::int64_t(format.channelsPerFrame)},
                              {"BitsPerChannel", std::int64_t(format.bitsPerChannel)}}};
}

}  // namespace

VideoCaptureDelegate::VideoCaptureDelegate(std::shared_ptr<platform::capture::VideoDataOutput> videoDataOutput)
    : captureOutput_(std::move(videoDataOutput))
{
}

// Stops the microphone first, so that no new sound is produced, then detaches from both outputs.
// They are held weakly and may already be gone.
VideoCaptureDelegate::~VideoCaptureDelegate()
{
    stopMicrophone();
    if (auto audio = audioOutput_.lock())
        audio->setSampleBufferDelegate({}, nullptr);
    if (auto video = captureOutput_.lock())
        video->setSampleBufferDelegate({}, nullptr);
}

std::weak_ptr<QCameraVideoDelegate> VideoCaptureDelegate::qcameraVideoDelegate() const
{
    // The weak pointer is copied under the lock and turned into a strong one by the caller, so
    // delegate methods run without mutex_ held and may call back into this object.
    std::lock_guard lock(mutex_);
    return delegate_;
}
void VideoCaptureDelegate::setQcameraVideoDelegate(std::weak_ptr<QCameraVideoDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}
platform::capture::VideoOrientation VideoCaptureDelegate::outputOrientation() const
{
    std::lock_guard lock(mutex_);
    return orientation_;
}
void VideoCaptureDelegate::setOutputOrientation(platform::capture::VideoOrientation orientation)
{
    std::lock_guard lock(mutex_);
    orientation_ = orientation;
}
bool VideoCaptureDelegate::shouldMirror() const
{
    std::lock_guard lock(mutex_);
    return shouldMirror_;
}
void VideoCaptureDelegate::setShouldMirror(bool mirror)
{
    std::lock_guard lock(mutex_);
    shouldMirror_ = mirror;
}
// Keeps a weak reference only; the owner is VideoCapture. Once it expires, startMicrophone does
// nothing.
void VideoCaptureDelegate::setAudioOutput(std::shared_ptr<platform::capture::AudioDataOutput> output)
{
    std::lock_guard lock(mutex_);
    audioOutput_ = output;
}
// True from the moment startRecording stores the recorder until it is removed, so it covers
// preparing and finishing as well as the recording itself.
bool VideoCaptureDelegate::isRecording() const
{
    std::lock_guard lock(mutex_);
    return bool(videoFileRecorder_);
}
std::optional<RecordingStatus> VideoCaptureDelegate::recorderStatus() const
{
    std::lock_guard lock(mutex_);
    if (!videoFileRecorder_)
        return std::nullopt;
    return videoFileRecorder_->status();
}

std::shared_ptr<VideoFileRecorder> VideoCaptureDelegate::videoFileRecorder() const
{
    std::lock_guard lock(mutex_);
    return videoFileRecorder_;
}

// Calls the delegate on the current thread, unlike the dispatched notifications elsewhere in this
// class.
void VideoCaptureDelegate::reportFailure(const std::string &message)
{
    if (auto delegate = qcameraVideoDelegate().lock())
        delegate->videoRecordingFailed(CameraError::videoRecordingFailed(message));
}

// Creates the recorder and adds its tracks, or returns null on failure. A video frame must have
// arrived before, because the format description comes from didOutputVideo. The audio format may
// still be unknown here and is passed on as empty.
std::shared_ptr<VideoFileRecorder> VideoCaptureDelegate::setUpVideoRecorder(
    const std::filesystem::path &url, const OutputSettings &videoSettings,
    const std::optional<OutputSettings> &audioSettings, const MovieMetadata &metadata)
{
    auto made = VideoFileRecorder::make(url, metadata);
    if (!made)
        return nullptr;
    auto recorder = std::move(*made);
    std::optional<FormatDescription> videoFormat, audioFormat;
    platform::capture::VideoOrientation orientation;
    bool mirror;
    {
        // One snapshot under the lock keeps formats, orientation and mirroring consistent, and
        // leaves the recorder calls below outside the lock.
        std::lock_guard lock(mutex_);
        videoFormat = videoFormatDescription_;
        audioFormat = audioFormatDescription_;
        orientation = orientation_;
        mirror = shouldMirror_;
    }
    if (!videoFormat) {
        OSLogging::qcamera().error("Failed to create video file recorder: no video format description");
        return nullptr;
    }
    recorder->addVideoTrack(VideoInputSettings{*videoFormat, videoSettings, orientation, mirror});
    if (audioSettings)
        recorder->addAudioTrack(AudioInputSettings{audioFormat, *audioSettings});
    return recorder;
}

// The settings follow the device's format; the output may deliver smaller frames
// (the photo shape records the preview-sized frames of a photo format). Without a
// size asked for, the movie is never larger than the frames: no upscale.
void VideoCaptureDelegate::fitToDeliveredFrames(OutputSettings &settings, const VideoConfiguration &configuration) const
{
    std::optional<FormatDescription> frames;
    {
        std::lock_guard lock(mutex_);
        frames = videoFormatDescription_;
    }
    if (configuration.customOutputDimensions || !frames || frames->dimensions.width <= 0 ||
        frames->dimensions.height <= 0)
        return;
    // A missing or non-numeric setting counts as 0 and so never exceeds the frame size.
    auto number = [&](const char *key) {
        auto it = settings.find(key);
        return it != settings.end() && it->is_number() ? it->get<double>() : 0.0;
    };
    // If one side is too large, both are replaced, so the movie takes the shape of the frames:
    // settings of 4032 x 3024 with frames of 1440 x 1080 give 1440 x 1080. Settings of 1280 x 720
    // with frames of 1920 x 1080 stay as they are.
    if (number(settings_key::videoWidth) > frames->dimensions.width ||
        number(settings_key::videoHeight) > frames->dimensions.height) {
        settings[settings_key::videoWidth] = frames->dimensions.width;
        settings[settings_key::videoHeight] = frames->dimensions.height;
    }
}

// Checks that no recording is running, works out the settings, builds the recorder and publishes
// it, then prepares it asynchronously. Each way out answers didBeginRecording with true or false.
// Failures other than a recording already in progress are also reported to the delegate.
void VideoCaptureDelegate::startRecording(const std::filesystem::path &url, const VideoConfiguration &configuration,
                                          const std::optional<VideoFormatDescription> &videoFormat,
                                          const std::optional<OutputSettings> &audioSettings,
                                          const MovieMetadata &metadata, std::function<void(bool)> didBeginRecording)
{
    // The answer is dispatched to the main thread even for immediate refusals; an empty callback
    // is allowed.
    auto answer = [didBeginRecording](bool started) {
        if (didBeginRecording)
            dispatchMain(true, [didBeginRecording, started] { didBeginRecording(started); });
    };
    bool busy = false;
    {
        std::lock_guard lock(mutex_);
        // A recorder that is still idle does not block a new start; any other status does,
        // including one that is finishing.
        busy = videoFileRecorder_ && videoFileRecorder_->status() != RecordingStatus::idle;
        if (!busy)
            videoConfiguration_ = configuration;
    }
    if (busy) {
        OSLogging::qcamera().notice("Cannot start recording while recording in progress");
        answer(false);  // answered, so that the caller's recording state never sticks
        return;
    }
    auto output = captureOutput_.lock();
    // An expired capture output ends up in the same failure branch as settings that could not be
    // found.
    auto videoSettings =
        output ? VideoSettingsFactory::getVideoOutputSettings(configuration, videoFormat, *output) : std::nullopt;
    if (!videoSettings) {
        reportFailure("Unable to retrieve recommended video settings");
        answer(false);
        return;
    }
    fitToDeliveredFrames(*videoSettings, configuration);
    auto recorder = setUpVideoRecorder(url, *videoSettings, audioSettings, metadata);
    if (!recorder) {
        reportFailure("Failed to setup video recorder");
        answer(false);
        return;
    }
    {
        // Counters, end marks and the new recorder change under one lock, so a frame sees either
        // the old recording or the new one complete. Frames are offered to the recorder from here
        // on, even while it is preparing; a recordingNotStarted refusal is swallowed by
        // notifyDelegateAppendFailure.
        std::lock_guard lock(mutex_);
        timeOfLastBufferCapture_ = Time::invalid();
        framesCaptured_ = 0;
        framesHandedOver_ = 0;
        lastFrameTaken_ = Time::invalid();
        frameInterval_ = 0;
        // Left over from an earlier recording, these marks would cut off the new one's sound and
        // frames.
        soundEnd_.reset();
        pictureEnd_.reset();
        videoFileRecorder_ = recorder;
        assetIDForLivePhoto_.reset();
        pendingStop_.reset();
        // The identifier is written into the movie and also kept, so that finish can return it to
        // the caller. The metadata input is added here, before preparation starts.
        if (configuration.livePhotoEnabled) {
            auto [item, identifier] = LivePhotoSettings::metadataAndAssetIdentifier();
            assetIDForLivePhoto_ = identifier;
            recorder->assetWriter().setMetadata({item});
            stillImageTimeMetadataAdapter_ = LivePhotoSettings::makeStillImageTimeMetadataAdapter();
            recorder->assetWriter().addInput(stillImageTimeMetadataAdapter_->assetWriterInput());
        }
    }
    std::weak_ptr<VideoCaptureDelegate> weakSelf = weak_from_this();
    // The microphone records in the rate and channels of the sound track.
    std::optional<platform::audio::InputStreamFormat> sound;
    if (audioSettings) {
        auto number = [&](const char *key, double otherwise) {
            auto it = audioSettings->find(key);
            return it != audioSettings->end() && it->is_number() ? it->get<double>() : otherwise;
        };
        // Falls back to 44100 Hz and one channel where the audio settings give no number.
        sound = platform::audio::InputStreamFormat{number(settings_key::sampleRate, 44100),
                                                   std::uint32_t(number(settings_key::numberOfChannels, 1)), 1024};
    }
    // Holds this object weakly, so a preparation that outlasts it just answers false.
    recorder->prepareToRecord([weakSelf, recorder, url, answer, sound](bool prepared) {
        auto self = weakSelf.lock();
        if (!self) {
            answer(false);
            return;
        }
        std::optional<StopRequest> stop;
        {
            std::lock_guard lock(self->mutex_);
            // Taking the pending stop and removing a failed recorder happen under one lock, so a
            // stop arriving at this moment is either picked up here or sees the new state. The
            // comparison protects a recorder that replaced this one.
            stop = std::exchange(self->pendingStop_, std::nullopt);
            if (!prepared && self->videoFileRecorder_ == recorder)
                self->videoFileRecorder_.reset();
        }
        if (prepared) {
            // The microphone from the moment the writer takes sound.
            if (sound && !stop)
                self->startMicrophone(*sound);
            dispatchMain(true, [self, url, answer] {
                OSLogging::qcamera().debug("Success starting writing session: {}",
                                           fmt::ptr(static_cast<const void *>(self.get())));
                answer(true);
                if (auto delegate = self->qcameraVideoDelegate().lock())
                    delegate->videoRecordingStarted(url);
            });
            // A stop that came while the writer was starting finishes the movie now.
            if (stop)
                queues::camera()->async([self, stop = std::move(*stop)]() mutable {
                    // Run on the camera queue because stopRecording can block for seconds while it
                    // waits for sound and frames.
                    self->stopRecording(std::move(stop.didBeginSaving), std::move(stop.didFinishRecording));
                });
        } else {
            // A stop that was waiting gets its answer here too, with the error text and no file;
            // its didBeginSaving is not called.
            dispatchMain(true, [self, answer, stop] {
                answer(false);
                self->reportFailure("Failed to start video recorder");
                if (stop && stop->didFinishRecording)
                    stop->didFinishRecording(std::nullopt, std::nullopt, "Failed to start video recorder");
            });
        }
    });
}

// Ends the recording in one of three ways: finish it now, leave the request for the end of
// preparation, or answer that there was nothing to stop. It may block the calling thread while
// sound and frames arrive, so it must not run on a thread that delivers them.
void VideoCaptureDelegate::stopRecording(std::function<void()> didBeginSaving, DidFinishRecording didFinishRecording)
{
    // Must come before stopMicrophone: the sound being waited for needs the stream still running.
    awaitSoundOfLastFrame();
    stopMicrophone();
    auto answerNothing = [](DidFinishRecording finish) {
        // Three empty values mean no movie and no error.
        if (finish)
            dispatchMain(true, [finish = std::move(finish)] { finish(std::nullopt, std::nullopt, std::nullopt); });
    };
    std::shared_ptr<VideoFileRecorder> recorder;
    std::optional<StopRequest> replaced;
    bool deferred = false;
    {
        std::lock_guard lock(mutex_);
        recorder = videoFileRecorder_;
        // Having no recorder is treated like a finished one, so it falls through to the "nothing
        // to stop" branch.
        const auto status = recorder ? recorder->status() : RecordingStatus::finished;
        // The callback of prepareToRecord in startRecording picks up pendingStop_ and calls
        // stopRecording again on success.
        if (recorder && (status == RecordingStatus::idle || status == RecordingStatus::preparingToRecord)) {
            // Answered when the preparation ends; a later stop replaces this one,
            // which is then answered at once with nothing.
            replaced = std::exchange(pendingStop_, StopRequest{std::move(didBeginSaving), std::move(didFinishRecording)});
            deferred = true;
        } else if (status != RecordingStatus::recording && status != RecordingStatus::failed) {
            // Drops the local pointer alone. The member stays for the finish already under way,
            // whose completion clears it.
            recorder.reset();
        }
    }
    if (deferred) {
        // Answered after the lock has been released.
        if (replaced)
            answerNothing(std::move(replaced->didFinishRecording));
        return;
    }
    if (!recorder) {
        OSLogging::qcamera().notice("Nothing to stop - recording is no longer in progress");
        answerNothing(std::move(didFinishRecording));
        return;
    }
    finish(recorder, StopRequest{std::move(didBeginSaving), std::move(didFinishRecording)});
}

// Common end of a requested stop and of a writer failure. It lets outstanding frames through, adds
// the Live Photo metadata if enabled, and has the recorder write out the movie. An empty request
// is allowed; the delegate is still told.
void VideoCaptureDelegate::finish(const std::shared_ptr<VideoFileRecorder> &recorder, StopRequest request)
{
    OSLogging::qcamera().notice("Stopping video recording");
    // Frames still with the delegate have to reach the recorder before finishRecording, or the
    // movie would end without them.
    awaitFramesOnTheirWay();
    std::optional<std::string> assetID;
    {
        std::lock_guard lock(mutex_);
        if (videoConfiguration_ && videoConfiguration_->livePhotoEnabled) {
            const Time rate = videoConfiguration_->livePhotoFrameRate;
            // The number of captured frames over the time scale gives a time: 45 frames at a scale
            // of 15 are 3 seconds.
            const TimeRange range{rate, Time::make(framesCaptured_.load(), rate.timescale)};
            if (stillImageTimeMetadataAdapter_)
                stillImageTimeMetadataAdapter_->append(
                    TimedMetadataGroup{range, {LivePhotoSettings::metadataItemForStillImageTime()}});
            assetID = assetIDForLivePhoto_;
        }
    }
    // The strong reference keeps this object alive until the recorder has dropped both handlers,
    // so the results can still be delivered.
    auto self = shared_from_this();
    recorder->finishRecording(
        [self, begin = std::move(request.didBeginSaving)] {
            dispatchMain(true, [self, begin] {
                if (begin)
                    begin();
                if (auto delegate = self->qcameraVideoDelegate().lock())
                    delegate->videoRecordingBeganSaving();
            });
        },
        [self, recorder, assetID, done = std::move(request.didFinishRecording)](
            std::optional<std::filesystem::path> url, std::optional<std::string> error) {
            // The finished recorder goes before the answer: a start asked for as soon as
            // the stop is answered finds the camera free.
            {
                std::lock_guard lock(self->mutex_);
                // Clears the member only if it still holds this recorder, so a later recording is
                // left alone.
                if (self->videoFileRecorder_ == recorder) {
                    self->videoFileRecorder_.reset();
                    self->assetIDForLivePhoto_.reset();
                }
            }
            dispatchMain(true, [self, url, assetID, error, done] {
                // The caller that asked for the stop hears the result before the delegate does.
                if (done)
                    done(url, assetID, error);
                if (auto delegate = self->qcameraVideoDelegate().lock())
                    delegate->videoRecordingFinished(url, error);
            });
        });
}

// Entry point for both kinds of buffers. The delegate gets the levels directly on the delivering
// thread; a buffer without audio passes an empty list.
void VideoCaptureDelegate::didOutput(const platform::capture::SampleBuffer &buffer, const platform::capture::Connection &)
{
    auto delegate = qcameraVideoDelegate().lock();
    if (delegate)
        delegate->audioLevelsUpdated(buffer.mediaType == MediaType::audio && buffer.sampleBuffer
                                         ? audioLevels(*buffer.sampleBuffer)
                                         : std::vector<AudioChannelLevels>{});
    if (buffer.mediaType == MediaType::video)
        didOutputVideo(buffer);
    else
        didOutputAudio(buffer);
}

// Remembers the sound format, cuts the sound at the end of the picture once a stop has fixed it,
// appends it, and records how far the sound has come for awaitSoundOfLastFrame.
void VideoCaptureDelegate::didOutputAudio(const platform::capture::SampleBuffer &buffer)
{
    if (!buffer.sampleBuffer || buffer.sampleBuffer->mediaType() != media_type::audio)
        return;
    auto sound = buffer.sampleBuffer;
    const double rate = sound->audioFormat().sampleRate;
    // Without a valid time and rate, a buffer can be neither cut nor counted towards soundEnd_,
    // but it is still appended.
    const bool timed = sound->presentationTime().isValid() && rate > 0;
    std::shared_ptr<VideoFileRecorder> recorder;
    std::optional<double> limit;
    {
        std::lock_guard lock(mutex_);
        // Updated even when nothing is recording, so the format is known when a recording starts.
        audioFormatDescription_ = audioDescription(*sound);
        recorder = videoFileRecorder_;
        // Once a stop has ended the picture, the sound ends with it.
        if (pictureEnd_)
            limit = pictureEnd_->seconds() + frameInterval_;
    }
    if (!recorder)
        return;
    if (limit && timed) {
        const double start = sound->presentationTime().seconds();
        // Samples left before the end: a limit 1/30 s after the buffer's start at 44100 Hz keeps
        // 1470. Zero or less means the buffer starts at or after the end.
        const auto keep = std::int64_t(std::llround((*limit - start) * rate));
        if (keep <= 0)
            return;  // after the movie's end: not part of it
        if (keep < sound->numSamples()) {
            const auto &format = sound->audioFormat();
            const auto &data = sound->audioData();
            // Rebuilt from the leading keep * bytesPerFrame bytes. The start time is unchanged, as
            // the cut is made at the back.
            sound = platform::media::SampleBuffer::makeAudio(
                format, std::vector<std::uint8_t>(data.begin(), data.begin() + std::ptrdiff_t(keep * format.bytesPerFrame)),
                sound->presentationTime());
            if (!sound)
                return;
        }
    }
    std::weak_ptr<VideoCaptureDelegate> weakSelf = weak_from_this();
    recorder->append(sound, [weakSelf](bool, std::optional<MediaAppendFailureReason> reason) {
        if (auto self = weakSelf.lock(); self && reason)
            self->notifyDelegateAppendFailure(DroppedBufferType::audio, *reason);
    });
    // Handed to the recorder before a stop that waits for it finishes the movie.
    if (timed) {
        {
            std::lock_guard lock(mutex_);
            const double end = sound->presentationTime().seconds() + double(sound->numSamples()) / rate;
            // Taking the maximum keeps the mark from moving back if an earlier buffer arrives
            // late.
            soundEnd_ = std::max(soundEnd_.value_or(end), end);
        }
        // Notified after the lock is released, so the woken stop can take it at once.
        soundArrived_.notify_all();
    }
}

// Decides under the lock whether the recording takes this frame and at what time, then passes it
// to the delegate together with a function that appends it. The delegate receives the frame in
// either case, so display does not depend on recording.
void VideoCaptureDelegate::didOutputVideo(const platform::capture::SampleBuffer &buffer)
{
    if (!buffer.pixelBuffer)
        return;
    // What the recording takes of this frame, decided in arrival order.
    std::shared_ptr<VideoFileRecorder> recorder;
    Time frameTime;
    bool recording = false;
    {
        std::lock_guard lock(mutex_);
        // Stored without a recording too: setUpVideoRecorder fails as long as no frame has set it.
        videoFormatDescription_ = buffer.formatDescription;
        recording = bool(videoFileRecorder_);
        if (videoConfiguration_ && videoFileRecorder_) {
            // Live Photo frames are stamped 0, 1, 2 … in the Live Photo time scale, in
            // the order they are handed over.
            frameTime = videoConfiguration_->livePhotoEnabled
                            ? Time::make(framesHandedOver_.load(), videoConfiguration_->livePhotoFrameRate.timescale)
                            : buffer.presentationTime;
            // Drops frames that come too soon after the last one taken. With a threshold of 0.09 s
            // and frames at 0, 0.033, 0.067 and 0.1 s, the first and last are kept.
            const auto threshold = videoConfiguration_->minimumVideoFrameCaptureThreshold;
            const bool thinnedOut = threshold && timeOfLastBufferCapture_.isValid() &&
                                    frameTime.seconds() - timeOfLastBufferCapture_.seconds() < *threshold;
            // A stop has ended the picture: later frames are not taken.
            const bool afterTheEnd = pictureEnd_ && frameTime.seconds() > pictureEnd_->seconds();
            if (!thinnedOut && !afterTheEnd) {
                if (threshold)
                    timeOfLastBufferCapture_ = frameTime;
                if (videoConfiguration_->livePhotoEnabled)
                    ++framesHandedOver_;
                // The latest gap between taken frames serves as the display time of the last one,
                // which is how the sound's end is worked out. It stays 0 until a second frame is
                // taken.
                if (lastFrameTaken_.isValid() && frameTime.seconds() > lastFrameTaken_.seconds())
                    frameInterval_ = frameTime.seconds() - lastFrameTaken_.seconds();
                lastFrameTaken_ = frameTime;
                recorder = videoFileRecorder_;
                // Counted under the same lock that checked pictureEnd_, so a stop either sees this
                // frame in the count or has already shut it out.
                ++framesOnTheirWay_;
            }
        }
    }
    auto delegate = qcameraVideoDelegate().lock();
    if (!recorder) {
        // The delegate still gets something to call when the frame is not recorded. The recording
        // flag passed along can be true here, for example for a frame that was thinned out.
        static const QCameraVideoDelegate::FrameHandOn nothingToRecord = [](const auto &) {};
        if (delegate)
            delegate->handOnVideoFrame(buffer.pixelBuffer, buffer.formatDescription, buffer.presentationTime, recording,
                                       nothingToRecord);
        return;
    }
    // Counted as on its way until the last copy of its way on has gone (handed to the
    // recorder, or dropped by a render that never ran): a stop waits for it.
    std::shared_ptr<void> onItsWay(nullptr, [weakSelf = weak_from_this()](void *) {
        // This is the deleter of a shared_ptr that holds null. The standard runs it even so, once
        // the last copy is gone, which makes the pointer a pure end-of-life signal.
        if (auto self = weakSelf.lock()) {
            {
                std::lock_guard lock(self->mutex_);
                --self->framesOnTheirWay_;
            }
            self->frameArrived_.notify_all();
        }
    });
    // The frame reaches the movie once the delegate has finished writing into it. The
    // way on ends with the call (handed to the recorder, or dropped), whoever keeps a
    // copy of it after.
    auto way = std::make_shared<std::shared_ptr<void>>(std::move(onItsWay));
    // A std::function can be copied, so the copies share the signal through an outer shared
    // pointer; the first call takes it from all of them at once.
    QCameraVideoDelegate::FrameHandOn append = [weakSelf = weak_from_this(), recorder, frameTime,
                                                way](const std::shared_ptr<PixelBuffer> &pixelBuffer) {
        // Lives until this call returns, so the frame stops counting as on its way only after
        // append has been called below.
        const std::shared_ptr<void> ending = std::exchange(*way, nullptr);
        if (!pixelBuffer) {
            // Dropped by the delegate: not waited for by a stop, counted as dropped.
            if (auto self = weakSelf.lock())
                if (auto delegate = self->qcameraVideoDelegate().lock())
                    dispatchMain(true, [weak = std::weak_ptr<QCameraVideoDelegate>(delegate)] {
                        if (auto d = weak.lock())
                            d->sampleBufferDropped(DroppedBufferType::video, DroppedBufferReason::outOfBuffers);
                    });
            return;
        }
        recorder->append(pixelBuffer, frameTime, [weakSelf](bool taken, std::optional<MediaAppendFailureReason> reason) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            // framesCaptured_ counts frames the writer accepted, while framesHandedOver_ counts
            // those offered. A refusal without a reason is not reported.
            if (taken)
                ++self->framesCaptured_;
            else if (reason)
                self->notifyDelegateAppendFailure(DroppedBufferType::video, *reason);
        });
    };
    // Without a delegate nobody draws into the frame, so it goes to the recorder unchanged.
    if (delegate)
        delegate->handOnVideoFrame(buffer.pixelBuffer, buffer.formatDescription, buffer.presentationTime, recording,
                                   append);
    else
        append(buffer.pixelBuffer);
}

// Opens the input stream outside the lock and keeps it only if no stop came meanwhile. Does
// nothing if a stream is already open or the audio output is gone.
void VideoCaptureDelegate::startMicrophone(const platform::audio::InputStreamFormat &format)
{
    std::shared_ptr<platform::capture::AudioDataOutput> output;
    std::uint64_t epoch = 0;
    {
        std::lock_guard lock(mutex_);
        if (microphone_)
            return;
        output = audioOutput_.lock();
        // stopMicrophone raises this number, so comparing it after opening shows whether a stop
        // happened in between.
        epoch = microphoneEpoch_;
    }
    if (!output)
        return;
    std::weak_ptr<platform::capture::AudioDataOutput> weakOutput = output;
    auto opened = platform::audio::AudioSession::sharedInstance().openInputStream(
        format, [weakOutput](std::shared_ptr<SampleBuffer> sound) {
            // The handler holds the output weakly, so an open stream does not keep it alive. Sound
            // is handed to the audio output rather than straight to didOutputAudio.
            auto output = weakOutput.lock();
            if (!output || !sound)
                return;
            platform::capture::SampleBuffer buffer;
            buffer.mediaType = MediaType::audio;
            buffer.presentationTime = sound->presentationTime();
            buffer.sampleBuffer = std::move(sound);
            output->deliver(buffer);
        });
    // A microphone that cannot be opened is logged and the recording carries on without it.
    if (!opened) {
        OSLogging::qcamera().error("The microphone cannot be recorded: {}", platform::audio::text(opened.error()));
        return;
    }
    OSLogging::qcamera().notice("Recording the microphone at {} Hz, {} channel(s), 16-bit samples into AAC",
                                format.sampleRate, format.channels);
    // A stop that came while the stream opened wins: the stream closes again.
    std::unique_ptr<platform::audio::InputStream> spare;
    {
        std::lock_guard lock(mutex_);
        // If the number read was 4 and a stop raised it to 5, the new stream is not stored but
        // stopped below, outside the lock.
        if (microphone_ || microphoneEpoch_ != epoch)
            spare = std::move(*opened);
        else
            microphone_ = std::move(*opened);
    }
    if (spare)
        spare->stop();
}

// Fixes the end of the picture and blocks until the microphone's sound has reached it. Returns at
// once if there is no microphone, no running recording, no timed frame or no sound so far, and for
// Live Photos.
void VideoCaptureDelegate::awaitSoundOfLastFrame()
{
    // Sound comes a server's latency after it was recorded: tens of milliseconds,
    // seconds on a loaded machine (the server, its client thread and the sound
    // queue all wait for the processor). The stop waits as long as sound keeps
    // coming: it gives up when none came for kStall, or after kLongestWait in all.
    constexpr auto kStall = std::chrono::seconds(1);
    constexpr auto kLongestWait = std::chrono::seconds(10);
    std::unique_lock lock(mutex_);
    // Live Photo frames are stamped by their count, not on the sound's clock.
    if (!microphone_ || !videoFileRecorder_ || videoFileRecorder_->status() != RecordingStatus::recording ||
        !lastFrameTaken_.isValid() || !soundEnd_ || (videoConfiguration_ && videoConfiguration_->livePhotoEnabled))
        return;
    // From here didOutputVideo refuses later frames and didOutputAudio trims the sound, even while
    // this method waits.
    pictureEnd_ = lastFrameTaken_;
    // The sound that reaches the picture's end is cut there (didOutputAudio): a
    // millisecond short of it counts as there.
    const double until = lastFrameTaken_.seconds() + frameInterval_ - 0.001;
    // With the last frame at 2.000 s, an interval of 0.033 s and sound up to 1.900 s, until is
    // 2.032 and 0.132 s are missing.
    const double behind = until - *soundEnd_;
    if (behind <= 0)
        return;
    const auto begin = std::chrono::steady_clock::now();
    const auto giveUp = begin + kLongestWait;
    bool reached = false;
    while (!reached && std::chrono::steady_clock::now() < giveUp) {
        // The progress of each round is measured from here: if sound moved on without reaching the
        // end, another round of up to kStall follows.
        const double before = *soundEnd_;
        // The wait releases mutex_, which didOutputAudio needs to advance soundEnd_. The predicate
        // covers spurious wakeups and sound that is still short of the end.
        reached = soundArrived_.wait_until(lock, std::min(giveUp, std::chrono::steady_clock::now() + kStall),
                                           [&] { return *soundEnd_ >= until; });
        if (!reached && *soundEnd_ <= before)
            break;  // no sound for kStall: the microphone stalled
    }
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    if (reached) {
        OSLogging::qcamera().debug("Waited {:.3f} s for {:.3f} s of the microphone's sound before stopping", waited, behind);
        return;
    }
    // The writer ends the sound with the picture: what is missing becomes silence.
    OSLogging::qcamera().error("The microphone's sound did not reach the last frame's end after {:.3f} s; the last "
                               "{:.3f} s of the movie's sound are silence",
                               waited, until - *soundEnd_);
}

// Blocks until the frames taken for the recording have been handed over or dropped, for ten
// seconds at most.
void VideoCaptureDelegate::awaitFramesOnTheirWay()
{
    // A render pass of a frame is milliseconds, seconds on a loaded machine; a way on
    // that never ends (a delegate that kept it) is not waited for beyond this.
    constexpr auto kLongestWait = std::chrono::seconds(10);
    std::unique_lock lock(mutex_);
    // Sets the end of the picture where awaitSoundOfLastFrame returned early or was not called, as
    // after a writer failure. Without it, new frames could keep the count from reaching zero.
    if (!pictureEnd_ && lastFrameTaken_.isValid())
        pictureEnd_ = lastFrameTaken_;
    if (framesOnTheirWay_ == 0)
        return;
    OSLogging::qcamera().notice("Waiting for {} frame(s) on their way to the recorder before stopping", framesOnTheirWay_);
    const auto begin = std::chrono::steady_clock::now();
    // Returns true when the count reached zero and false on timeout; the lock is released while
    // waiting, so the count can fall.
    if (frameArrived_.wait_for(lock, kLongestWait, [&] { return framesOnTheirWay_ == 0; })) {
        OSLogging::qcamera().debug("The last frames reached the recorder after {:.3f} s",
                                   std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        return;
    }
    OSLogging::qcamera().error("{} frame(s) did not reach the recorder {} s after the stop; the movie ends without them",
                               framesOnTheirWay_, kLongestWait.count());
}

void VideoCaptureDelegate::stopMicrophone()
{
    std::unique_ptr<platform::audio::InputStream> stream;
    {
        std::lock_guard lock(mutex_);
        // Raised even when no stream is stored, which cancels one that startMicrophone is opening
        // at this moment.
        ++microphoneEpoch_;
        stream = std::move(microphone_);
    }
    // Outside the lock: the stream's last handler call may still be delivering.
    if (stream)
        stream->stop();
}

// A writer error (a full disk, say) is reported at once, whichever buffer met it
// first (the recorder answers the later ones as not recording), and ends the
// recording: the movie is finished with what was written, and the delegate hears
// videoRecordingFinished with the error. A stop asked for later finds nothing
// to stop.
void VideoCaptureDelegate::notifyDelegateAppendFailure(DroppedBufferType type, const MediaAppendFailureReason &reason)
{
    // Buffers that arrive before the writer runs or after it has ended are expected and are not
    // reported.
    if (reason.kind == MediaAppendFailureReason::Kind::recordingNotStarted)
        return;
    std::weak_ptr<QCameraVideoDelegate> weakDelegate = qcameraVideoDelegate();
    dispatchMain(true, [weakDelegate, type, reason] {
        auto delegate = weakDelegate.lock();
        if (!delegate)
            return;
        // A busy writer costs one buffer and the recording continues, so this is reported as a
        // drop alone.
        if (reason.kind == MediaAppendFailureReason::Kind::inputNotReady) {
            delegate->sampleBufferDropped(type, DroppedBufferReason::writerNotReady);
            return;
        }
        delegate->mediaAppendFailed(reason);
        delegate->sampleBufferDropped(type, DroppedBufferReason::writerFailed);
    });
    // Only a writer error ends the recording; other failures leave it running.
    if (reason.kind == MediaAppendFailureReason::Kind::writerError)
        endRecordingAfterWriterFailure();
}

// Moves the work to the camera queue, because finish can block and the failure is reported from
// the recorder's append callback. The object is held weakly until the task runs.
void VideoCaptureDelegate::endRecordingAfterWriterFailure()
{
    std::weak_ptr<VideoCaptureDelegate> weakSelf = weak_from_this();
    queues::camera()->async([weakSelf] {
        auto self = weakSelf.lock();
        if (!self)
            return;
        auto recorder = self->videoFileRecorder();
        // A stop already under way finishes the movie itself.
        if (!recorder || recorder->status() != RecordingStatus::failed)
            return;
        OSLogging::qcamera().error("The movie writer failed: ending the recording");
        self->stopMicrophone();
        // The request is empty because nobody asked for this stop; the result reaches the delegate
        // alone.
        self->finish(recorder, StopRequest{});
    });
}

// Reports a buffer the capture output discarded, with its reason translated. Without a delegate
// there is nobody to tell, so the lookup is skipped.
void VideoCaptureDelegate::didDrop(const platform::capture::SampleBuffer &buffer, const platform::capture::Connection &)
{
    auto delegate = qcameraVideoDelegate().lock();
    if (!delegate)
        return;
    std::optional<AttachmentValue> attachment;
    // The capture buffer's own attachments take precedence over those of the media buffer inside
    // it.
    if (auto it = buffer.attachments.find(sample_attachment_key::droppedFrameReason); it != buffer.attachments.end())
        attachment = it->second;
    else if (buffer.sampleBuffer)
        attachment = buffer.sampleBuffer->attachment(sample_attachment_key::droppedFrameReason);
    const auto type = buffer.mediaType == MediaType::video ? DroppedBufferType::video : DroppedBufferType::audio;
    const auto reason = droppedBufferReasonFromAttachment(attachment);
    // On the main thread, as the writer's drops: the output's queue is not the one the
    // delegate's other calls come on, and the delegate keeps its count of recent drops
    // unlocked.
    dispatchMain(true, [weak = std::weak_ptr<QCameraVideoDelegate>(delegate), type, reason] {
        if (auto d = weak.lock())
            d->sampleBufferDropped(type, reason);
    });
}

VideoCapture::VideoCapture(std::shared_ptr<platform::capture::VideoDataOutput> captureOutput,
                           std::shared_ptr<VideoCaptureDelegate> captureDelegate)
    : captureOutput_(std::move(captureOutput)), captureDelegate_(std::move(captureDelegate))
{
}

// Creates the delegate for the same output. The pointer is copied into both arguments, not moved,
// since argument evaluation order is not fixed.
VideoCapture::VideoCapture(std::shared_ptr<platform::capture::VideoDataOutput> captureOutput)
    : VideoCapture(captureOutput, std::make_shared<VideoCaptureDelegate>(captureOutput))
{
}

std::shared_ptr<platform::capture::AudioDataOutput> VideoCapture::audioOutput() const
{
    std::lock_guard lock(mutex_);
    return audioOutput_;
}

// Stores the strong reference here and gives the delegate its weak one. The lock ends before the
// forwarding call, so the two objects' mutexes are not held together.
void VideoCapture::setAudioOutput(std::shared_ptr<platform::capture::AudioDataOutput> output)
{
    {
        std::lock_guard lock(mutex_);
        audioOutput_ = output;
    }
    captureDelegate_->setAudioOutput(std::move(output));
}

std::weak_ptr<QCameraVideoDelegate> VideoCapture::qcameraVideoDelegate() const
{
    std::lock_guard lock(mutex_);
    return delegate_;
}

void VideoCapture::setQcameraVideoDelegate(std::weak_ptr<QCameraVideoDelegate> delegate)
{
    {
        std::lock_guard lock(mutex_);
        delegate_ = delegate;
    }
    // The delegate object needs its own copy, since it makes the callbacks; a value set here alone
    // would not be heard.
    captureDelegate_->setQcameraVideoDelegate(std::move(delegate));
}

void VideoCapture::startRecording(const std::filesystem::path &url, const VideoConfiguration &configuration,
                                  const std::optional<VideoFormatDescription> &videoFormat,
                                  const std::optional<AudioConfiguration> &audioConfiguration,
                                  const MovieMetadata &metadata, std::function<void(bool)> didBeginRecording)
{
    auto output = audioOutput();
    std::optional<OutputSettings> audioSettings;
    // Sound is recorded only with both an audio output and a configuration. Otherwise the settings
    // stay empty, and the movie gets no audio track and the microphone is not opened.
    if (output && audioConfiguration)
        audioSettings = audioOutputSettings(*output, *audioConfiguration);
    captureDelegate_->startRecording(url, configuration, videoFormat, audioSettings, metadata,
                                     std::move(didBeginRecording));
}

// Blocks like the method it forwards to, while late sound and frames come in.
void VideoCapture::stopRecording(std::function<void()> didBeginSaving, DidFinishRecording didFinishRecording)
{
    captureDelegate_->stopRecording(std::move(didBeginSaving), std::move(didFinishRecording));
}

}  // namespace camera
