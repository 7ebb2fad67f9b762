#pragma once
// The recording pipeline: the delegate that every video and audio sample buffer
// of the capture session passes through (frame reports, audio levels, drop
// reports, frame thinning and Live Photo stamping), and that starts and stops
// the movie file recorder; and the small holder the camera keeps.
//
// Threads:
// - startRecording and stopRecording are called on the camera queue.
// - didOutput/didDrop arrive on the render-video and render-audio queues; the
//   per-buffer reports (audio levels, frames, capture drops) are made there.
// - Start and stop answers, the recording reports and the append-failure reports
//   reach the main thread (inline when already there).
// - Every start and every stop is answered exactly once: a refused start with
//   false, a stop with nothing to stop with no URL and no error, a stop made
//   while the recorder is still preparing once the preparation has ended.
//
// Sound: from the start of a recording with sound until its stop, the audio
// session's live input (the preferred microphone; PulseAudio's default source
// on a PC) feeds the audio output, which hands its buffers to this delegate as
// the session's microphone does. The microphone is only recorded, never played
// back; without permission, input or audio server the movie has no sound.
// The stop ends the picture at the last frame taken and keeps the microphone
// until its sound has reached that frame's end (sound reaches us a server's
// latency after it was recorded), a second at most; then the movie is finished.

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <Camera/CameraDelegates.h>
#include <Camera/CaptureConfiguration.h>
#include <Camera/VideoFileRecorder.h>
#include <Camera/VideoFormatDescription.h>
#include <Platform/Audio/InputStream.h>
#include <Platform/Capture/Session.h>
#include <Platform/Media/AssetWriter.h>

namespace camera {

// The text of a dropped buffer's type and reason ("video", "Frame Was Late" …).
const char *rawValue(DroppedBufferType type);
const char *rawValue(DroppedBufferReason reason);
std::optional<DroppedBufferType> droppedBufferTypeFromRawValue(const std::string &raw);
std::optional<DroppedBufferReason> droppedBufferReasonFromRawValue(const std::string &raw);
// The reason of a capture output's drop from the buffer's dropped-frame-reason
// attachment: none or a value that is not a known text gives unknown.
DroppedBufferReason droppedBufferReasonFromAttachment(const std::optional<platform::media::AttachmentValue> &value);

// Levels of each channel of an audio buffer (average power and peak in dB, at
// most 0, -160 for silence).
std::vector<AudioChannelLevels> audioLevels(const platform::media::SampleBuffer &buffer);

using MovieMetadata = std::optional<std::vector<platform::media::MetadataItem>>;
using DidFinishRecording = std::function<void(std::optional<std::filesystem::path> url,
                                              std::optional<std::string> livePhotoAssetIdentifier,
                                              std::optional<std::string> error)>;

class VideoCaptureDelegate final : public platform::capture::SampleBufferDelegate,
                                   public std::enable_shared_from_this<VideoCaptureDelegate> {
public:
    explicit VideoCaptureDelegate(std::shared_ptr<platform::capture::VideoDataOutput> videoDataOutput);
    ~VideoCaptureDelegate() override;

    std::weak_ptr<QCameraVideoDelegate> qcameraVideoDelegate() const;
    void setQcameraVideoDelegate(std::weak_ptr<QCameraVideoDelegate> delegate);
    platform::capture::VideoOrientation outputOrientation() const;
    void setOutputOrientation(platform::capture::VideoOrientation orientation);
    bool shouldMirror() const;
    void setShouldMirror(bool mirror);
    void setAudioOutput(std::shared_ptr<platform::capture::AudioDataOutput> output);
    // A recorder is present (from a successful set-up until the movie is finished).
    bool isRecording() const;
    std::optional<RecordingStatus> recorderStatus() const;
    // The recorder of the current recording, if any.
    std::shared_ptr<VideoFileRecorder> videoFileRecorder() const;

    void startRecording(const std::filesystem::path &url, const VideoConfiguration &configuration,
                        const std::optional<VideoFormatDescription> &videoFormat,
                        const std::optional<platform::media::OutputSettings> &audioSettings,
                        const MovieMetadata &metadata, std::function<void(bool)> didBeginRecording);
    void stopRecording(std::function<void()> didBeginSaving, DidFinishRecording didFinishRecording);

    void didOutput(const platform::capture::SampleBuffer &buffer,
                   const platform::capture::Connection &connection) override;
    void didDrop(const platform::capture::SampleBuffer &buffer, const platform::capture::Connection &connection) override;

private:
    struct StopRequest {
        std::function<void()> didBeginSaving;
        DidFinishRecording didFinishRecording;
    };
    std::shared_ptr<VideoFileRecorder> setUpVideoRecorder(const std::filesystem::path &url,
                                                          const platform::media::OutputSettings &videoSettings,
                                                          const std::optional<platform::media::OutputSettings> &audioSettings,
                                                          const MovieMetadata &metadata);
    void didOutputVideo(const platform::capture::SampleBuffer &buffer);
    void didOutputAudio(const platform::capture::SampleBuffer &buffer);
    void notifyDelegateAppendFailure(DroppedBufferType type, const MediaAppendFailureReason &reason);
    void endRecordingAfterWriterFailure();
    void fitToDeliveredFrames(platform::media::OutputSettings &settings, const VideoConfiguration &configuration) const;
    void startMicrophone(const platform::audio::InputStreamFormat &format);
    void stopMicrophone();
    // On the camera queue, before the microphone stops: ends the picture at the
    // last frame taken and waits (bounded) for the microphone's sound to reach its end.
    void awaitSoundOfLastFrame();
    // Before the movie is finished: ends the picture at the last frame taken (when the
    // sound did not) and waits (bounded) for the frames taken before it that are still
    // on their way through the delegate (a render pass writing a baked-in look) to
    // reach the recorder. Until they have, their ways on hold the recorder and its
    // writer, and a frame that came after the finish would be missing from the movie.
    void awaitFramesOnTheirWay();
    void reportFailure(const std::string &message);
    void finish(const std::shared_ptr<VideoFileRecorder> &recorder, StopRequest request);

    const std::weak_ptr<platform::capture::VideoDataOutput> captureOutput_;
    mutable std::mutex mutex_;
    std::weak_ptr<QCameraVideoDelegate> delegate_;                                                         // guarded
    bool shouldMirror_ = false;                                                                            // guarded
    platform::capture::VideoOrientation orientation_ = platform::capture::VideoOrientation::landscapeRight;  // guarded
    std::weak_ptr<platform::capture::AudioDataOutput> audioOutput_;                                        // guarded
    std::optional<VideoConfiguration> videoConfiguration_;                                                 // guarded
    std::shared_ptr<VideoFileRecorder> videoFileRecorder_;                                                 // guarded
    std::optional<platform::media::FormatDescription> audioFormatDescription_;                             // guarded
    std::optional<platform::media::FormatDescription> videoFormatDescription_;                             // guarded
    platform::media::Time timeOfLastBufferCapture_;                                                        // guarded
    std::optional<std::string> assetIDForLivePhoto_;                                                       // guarded
    std::shared_ptr<platform::media::MetadataAdaptor> stillImageTimeMetadataAdapter_;                      // guarded
    std::optional<StopRequest> pendingStop_;  // guarded: a stop made while the recorder prepares
    std::unique_ptr<platform::audio::InputStream> microphone_;  // guarded: feeds the audio output while recording
    std::uint64_t microphoneEpoch_ = 0;                         // guarded: counts the microphone's stops
    // The recording's last frame taken and the interval before it, the end of its
    // sound handed to the recorder, and (once a stop came) the time after which
    // no frame is taken.
    platform::media::Time lastFrameTaken_ = platform::media::Time::invalid();  // guarded
    double frameInterval_ = 0;                     // guarded, seconds
    std::optional<double> soundEnd_;               // guarded, seconds
    std::optional<platform::media::Time> pictureEnd_;  // guarded
    std::condition_variable soundArrived_;
    // Frames taken for the recording whose way on (QCameraVideoDelegate::FrameHandOn)
    // has not yet handed them to the recorder or been dropped.
    std::size_t framesOnTheirWay_ = 0;  // guarded
    std::condition_variable frameArrived_;
    std::atomic<std::int64_t> framesCaptured_{0};
    std::atomic<std::int64_t> framesHandedOver_{0};
};

class VideoCapture {
public:
    VideoCapture(std::shared_ptr<platform::capture::VideoDataOutput> captureOutput,
                 std::shared_ptr<VideoCaptureDelegate> captureDelegate);
    explicit VideoCapture(std::shared_ptr<platform::capture::VideoDataOutput> captureOutput);

    const std::shared_ptr<platform::capture::VideoDataOutput> &captureOutput() const { return captureOutput_; }
    const std::shared_ptr<VideoCaptureDelegate> &captureDelegate() const { return captureDelegate_; }
    std::shared_ptr<platform::capture::AudioDataOutput> audioOutput() const;
    void setAudioOutput(std::shared_ptr<platform::capture::AudioDataOutput> output);
    std::weak_ptr<QCameraVideoDelegate> qcameraVideoDelegate() const;
    void setQcameraVideoDelegate(std::weak_ptr<QCameraVideoDelegate> delegate);

    // Audio settings only when an audio output and an audio configuration exist.
    void startRecording(const std::filesystem::path &url, const VideoConfiguration &configuration,
                        const std::optional<VideoFormatDescription> &videoFormat,
                        const std::optional<AudioConfiguration> &audioConfiguration, const MovieMetadata &metadata,
                        std::function<void(bool)> didBeginRecording);
    void stopRecording(std::function<void()> didBeginSaving, DidFinishRecording didFinishRecording);

private:
    const std::shared_ptr<platform::capture::VideoDataOutput> captureOutput_;
    const std::shared_ptr<VideoCaptureDelegate> captureDelegate_;
    mutable std::mutex mutex_;
    std::shared_ptr<platform::capture::AudioDataOutput> audioOutput_;  // guarded by mutex_
    std::weak_ptr<QCameraVideoDelegate> delegate_;                    // guarded by mutex_
};

}  // namespace camera
