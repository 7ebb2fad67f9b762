#pragma once
// The movie file recorder: one QuickTime movie written from the camera's frames
// and sound, with its state machine:
//
//   idle --prepareToRecord--> preparingToRecord --writer started--> recording
//                                     |  (writer refused) --> failed
//   recording --append refused--> failed
//   recording, failed --finishRecording--> preparingToFinishRecording
//       --its turn on the writing queue--> finishingRecording --> finished | failed
//
// Threads: tracks are added and the recorder prepared on the caller's (camera)
// queue; the prepare completion runs on a global queue; appends are checked on
// the caller's render queue and run, with their completions, on the writing
// queue (queues::assetFile()); the finished completion runs on the writer's
// encoder thread. The status is guarded by its own lock, held only for the
// field access.

#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <Camera/CameraDelegates.h>
#include <Platform/Capture/Types.h>
#include <Platform/Media/AssetWriter.h>
#include <Platform/Media/DictionaryBox.h>

namespace camera {

enum class RecordingStatus : std::int32_t {
    idle = 0,
    preparingToRecord = 1,
    recording = 2,
    preparingToFinishRecording = 3,
    finishingRecording = 4,
    finished = 5,
    failed = 6,
};
std::optional<RecordingStatus> recordingStatusFromRawValue(std::int64_t raw);
// The case name ("idle", "preparingToRecord", …).
const char *text(RecordingStatus status);

class ThreadSafeRecordingStatus {
public:
    RecordingStatus get() const;
    void set(RecordingStatus status);
    // Sets `to` when the status is one of `from`; returns the status found.
    RecordingStatus exchangeIf(std::initializer_list<RecordingStatus> from, RecordingStatus to);

private:
    mutable std::mutex lock_;
    RecordingStatus status_ = RecordingStatus::idle;  // guarded by lock_
};

struct VideoInputSettings {
    platform::media::FormatDescription videoFormatDescription;
    platform::media::DictionaryBox videoSettings;
    platform::capture::VideoOrientation orientation = platform::capture::VideoOrientation::landscapeRight;
    bool shouldMirror = false;
    std::string description() const;
};

struct AudioInputSettings {
    std::optional<platform::media::FormatDescription> audioFormatDescription;
    platform::media::DictionaryBox audioSettings;
    std::string description() const;
};

// What the recorder needs of a movie writer; the FFmpeg asset writer is the one
// in use, tests script their own.
class RecordingWriter {
public:
    enum class Track : std::uint8_t { video, audio };
    virtual ~RecordingWriter() = default;
    virtual std::vector<platform::media::MetadataItem> metadata() const = 0;
    virtual void setMetadata(std::vector<platform::media::MetadataItem> items) = 0;
    virtual bool canApply(const platform::media::OutputSettings &settings, platform::media::FourCharCode mediaType) const = 0;
    // Creates and adds the track's input; false when the writer cannot add it.
    virtual bool addVideoInput(const platform::media::OutputSettings &settings,
                               const platform::media::FormatDescription &sourceFormat,
                               const platform::media::AffineTransform &transform, std::int32_t mediaTimeScale) = 0;
    virtual void addAudioInput(const platform::media::OutputSettings &settings,
                               const std::optional<platform::media::FormatDescription> &sourceFormat) = 0;
    // Another input (a timed-metadata input of a Live Photo movie).
    virtual void addInput(const std::shared_ptr<platform::media::AssetWriterInput> &input) = 0;
    virtual bool hasInput(Track track) const = 0;
    virtual void setMovieTimeScale(std::int32_t timescale) = 0;
    virtual void setFragmentIntervals(platform::media::Time interval, platform::media::Time initial) = 0;
    virtual bool startWriting() = 0;
    virtual void startSession(platform::media::Time sourceTime) = 0;
    virtual bool isReadyForMoreMediaData(Track track) const = 0;
    virtual bool appendPixelBuffer(std::shared_ptr<platform::media::PixelBuffer> pixels,
                                   platform::media::Time time) = 0;
    virtual bool appendAudio(const std::shared_ptr<platform::media::SampleBuffer> &buffer) = 0;
    virtual void markInputsAsFinished() = 0;
    virtual void finishWriting(std::function<void()> completion) = 0;
    virtual std::optional<platform::media::WriterFailure> error() const = 0;
    virtual std::string description() const = 0;
};

using RecordingWriterFactory =
    std::function<std::expected<std::shared_ptr<RecordingWriter>, platform::media::WriterFailure>(
        const std::filesystem::path &url)>;
// The factory of the writers recorders create: the FFmpeg asset writer, unless a
// test installs its own (null restores the default).
void setRecordingWriterFactory(RecordingWriterFactory factory);

class VideoFileRecorder : public std::enable_shared_from_this<VideoFileRecorder> {
public:
    using AppendCompletion = std::function<void(bool, std::optional<MediaAppendFailureReason>)>;

    // Creates the folder of `url` and the writer; `movieMetadata` (the capture
    // metadata's movie items) follow the writer's own items.
    static std::expected<std::shared_ptr<VideoFileRecorder>, platform::media::WriterFailure> make(
        const std::filesystem::path &url, std::optional<std::vector<platform::media::MetadataItem>> movieMetadata);
    ~VideoFileRecorder();

    RecordingStatus status() const { return recordingStatus_.get(); }
    RecordingWriter &assetWriter() { return *assetWriter_; }
    bool hasVideoInput() const;

    void addVideoTrack(const VideoInputSettings &settings);
    void addAudioTrack(const AudioInputSettings &settings);
    void prepareToRecord(std::function<void(bool)> completion);
    void finishRecording(std::function<void()> didBeginSaving,
                         std::function<void(std::optional<std::filesystem::path>, std::optional<std::string>)> didFinish);
    void append(std::shared_ptr<platform::media::SampleBuffer> audioBuffer, AppendCompletion completion);
    void append(std::shared_ptr<platform::media::PixelBuffer> pixelBuffer, platform::media::Time presentationTime,
                AppendCompletion completion);

    // The transform that shows frames delivered in landscape-right orientation
    // the right way up in `orientation` (mirrored when asked).
    static platform::media::AffineTransform videoTransform(platform::capture::VideoOrientation orientation,
                                                           bool shouldMirror);

private:
    VideoFileRecorder(std::filesystem::path url, std::shared_ptr<RecordingWriter> writer);
    void startSessionIfNotStarted(platform::media::Time presentationTime);
    // On the writing queue, once the session has started.
    void appendSound(std::shared_ptr<platform::media::SampleBuffer> audioBuffer, const AppendCompletion &completion);
    bool setupAssetWriterVideoInput(const VideoInputSettings &settings);
    void setupAssetWriterAudioInput(const AudioInputSettings &settings);

    ThreadSafeRecordingStatus recordingStatus_;
    const std::filesystem::path url_;
    const std::shared_ptr<RecordingWriter> assetWriter_;
    bool hasStartedSession_ = false;  // writing queue only
    // Sound handed on before the first frame started the session (writing queue only):
    // a few seconds at most, the oldest dropped first.
    static constexpr std::size_t kMostHeldSoundBuffers = 256;
    std::deque<std::pair<std::shared_ptr<platform::media::SampleBuffer>, AppendCompletion>> heldSound_;
    mutable std::mutex mutex_;
    std::optional<VideoInputSettings> videoInputSettings_;  // guarded by mutex_
    std::optional<AudioInputSettings> audioInputSettings_;  // guarded by mutex_
};

}  // namespace camera
