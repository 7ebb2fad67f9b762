#pragma once
// Capture sessions: inputs, outputs and the connections between them, presets,
// nested configuration blocks, running and stopping, interruptions and runtime
// errors, and the notifications that report them.
//
// Thread rules: every member may be called from any thread. Changes made inside a
// configuration block take effect when the outermost block is committed.
// startRunning and stopRunning return once the session has started or stopped.
// Notifications are posted on the thread that caused them (the caller of
// startRunning, or the backend's thread for interruptions and runtime errors).
// Sample buffers reach an output's delegate on the queue given with it.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <Platform/Capture/Device.h>
#include <Platform/Media/FormatDescription.h>
#include <Platform/Media/SampleBuffer.h>

namespace platform::dispatch {
class Queue;
}
namespace platform::capture {

class Session;
class PhotoSettings;
class PhotoCaptureDelegate;

class Input {
public:
    virtual ~Input() = default;
    virtual std::string description() const = 0;
};

class DeviceInput final : public Input {
public:
    // Fails when the device cannot be opened (the backend refuses it).
    static std::expected<std::shared_ptr<DeviceInput>, CaptureError> make(std::shared_ptr<Device> device);
    const std::shared_ptr<Device> &device() const { return device_; }
    std::string description() const override;

private:
    explicit DeviceInput(std::shared_ptr<Device> device) : device_(std::move(device)) {}
    std::shared_ptr<Device> device_;
};

// The link between an input's media and an output.
class Connection {
public:
    explicit Connection(MediaType mediaType, bool isVideoOrientationSupported, bool isVideoMirroringSupported,
                        bool isVideoStabilizationSupported);

    MediaType mediaType() const { return mediaType_; }
    bool isEnabled() const;
    void setEnabled(bool enabled);

    bool isVideoOrientationSupported() const { return orientationSupported_; }
    VideoOrientation videoOrientation() const;
    void setVideoOrientation(VideoOrientation orientation);

    bool isVideoMirroringSupported() const { return mirroringSupported_; }
    bool automaticallyAdjustsVideoMirroring() const;
    void setAutomaticallyAdjustsVideoMirroring(bool automatic);
    bool isVideoMirrored() const;
    void setVideoMirrored(bool mirrored);  // ignored while mirroring is automatic

    bool isVideoStabilizationSupported() const { return stabilizationSupported_; }
    VideoStabilizationMode preferredVideoStabilizationMode() const;
    void setPreferredVideoStabilizationMode(VideoStabilizationMode mode);
    // The preferred mode when the device's active format supports it (automatic:
    // standard when supported), else off.
    VideoStabilizationMode activeVideoStabilizationMode() const;

    // For the session: the device whose media flows through the connection.
    void setDevice(std::weak_ptr<Device> device);
    std::shared_ptr<Device> device() const;

    // "<Connection vide enabled orientation:3 mirrored:0 stabilization:1>"
    std::string description() const;

private:
    const MediaType mediaType_;
    const bool orientationSupported_;
    const bool mirroringSupported_;
    const bool stabilizationSupported_;
    struct State;
    std::shared_ptr<State> s_;
};

class Output {
public:
    virtual ~Output() = default;
    virtual MediaType mediaType() const = 0;
    virtual std::string description() const = 0;
    // The connection for a media type while the session links an input to this
    // output, else null.
    std::shared_ptr<Connection> connection(MediaType mediaType) const;
    std::vector<std::shared_ptr<Connection>> connections() const;

    // For the session.
    void setConnection(std::shared_ptr<Connection> connection);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<Connection> connection_;  // guarded by mutex_
};

struct SampleBuffer {
    MediaType mediaType = MediaType::video;
    media::FormatDescription formatDescription;  // of video buffers: pixel format, size, colour
    Time presentationTime;
    std::shared_ptr<media::PixelBuffer> pixelBuffer;  // video buffers
    std::shared_ptr<media::SampleBuffer> sampleBuffer;  // audio buffers: the samples
    // Facts about the buffer, e.g. why an output dropped it
    // (media::sample_attachment_key::droppedFrameReason).
    std::map<std::string, media::AttachmentValue> attachments;
};

class SampleBufferDelegate {
public:
    virtual ~SampleBufferDelegate() = default;
    virtual void didOutput(const SampleBuffer &buffer, const Connection &connection) = 0;
    virtual void didDrop(const SampleBuffer &, const Connection &) {}
};

// Frames of the connected camera.
class VideoDataOutput final : public Output {
public:
    static std::shared_ptr<VideoDataOutput> make();
    MediaType mediaType() const override { return MediaType::video; }
    std::string description() const override { return "<VideoDataOutput>"; }

    // The delegate is held weakly; buffers are handed to it on `queue`.
    void setSampleBufferDelegate(std::weak_ptr<SampleBufferDelegate> delegate,
                                 std::shared_ptr<dispatch::Queue> queue);
    // Output settings; none = the device's own. The key kPixelFormatKey asks for
    // frames in '420v', '420f' or 'BGRA'.
    using VideoSettings = std::map<std::string, std::int64_t>;
    static constexpr const char *kPixelFormatKey = "PixelFormatType";
    std::optional<VideoSettings> videoSettings() const;
    void setVideoSettings(std::optional<VideoSettings> settings);
    // Codecs an asset writer can use for this output's frames in a file type
    // ("mov": H.264, HEVC, the ProRes family, JPEG).
    std::vector<VideoCodecType> availableVideoCodecTypesForAssetWriter(const std::string &fileType) const;
    // The pixel formats the output can deliver from its camera's active format: a
    // 10-bit format gives only itself; an 8-bit one, or no camera yet, '420v', '420f'
    // and 'BGRA'.
    std::vector<FourCharCode> availableVideoPixelFormatTypes() const;
    bool alwaysDiscardsLateVideoFrames() const;
    void setAlwaysDiscardsLateVideoFrames(bool discard);

    // For the session: hands a frame to the delegate on its queue. While the
    // delegate still works on an earlier frame the new one is dropped (didDrop).
    void deliver(const SampleBuffer &buffer);
    // The pixel format the settings ask for, or 0.
    FourCharCode requestedPixelFormat() const;

private:
    VideoDataOutput();
    struct Impl;
    std::shared_ptr<Impl> d;
};

class AudioDataOutput final : public Output {
public:
    static std::shared_ptr<AudioDataOutput> make();
    MediaType mediaType() const override { return MediaType::audio; }
    std::string description() const override { return "<AudioDataOutput>"; }
    void setSampleBufferDelegate(std::weak_ptr<SampleBufferDelegate> delegate,
                                 std::shared_ptr<dispatch::Queue> queue);
    // For the microphone feeding the output: hands a buffer of sound to the
    // delegate on its queue (the output's audio connection, or a free-standing one
    // while the session links none).
    void deliver(const SampleBuffer &buffer);

private:
    AudioDataOutput() = default;
    mutable std::mutex mutex_;
    std::weak_ptr<SampleBufferDelegate> delegate_;
    std::shared_ptr<dispatch::Queue> queue_;
};

// Still photos. What it supports follows the device of its connection.
class PhotoOutput final : public Output {
public:
    static std::shared_ptr<PhotoOutput> make();
    MediaType mediaType() const override { return MediaType::video; }
    std::string description() const override { return "<PhotoOutput>"; }

    std::vector<FlashMode> supportedFlashModes() const;
    bool isAppleProRAWSupported() const;
    std::vector<FourCharCode> availableRawPhotoPixelFormatTypes() const;
    static bool isAppleProRAWPixelFormat(FourCharCode format);

    bool isAutoDeferredPhotoDeliverySupported() const;
    bool isAutoDeferredPhotoDeliveryEnabled() const;
    void setAutoDeferredPhotoDeliveryEnabled(bool enabled);
    bool isResponsiveCaptureSupported() const;
    bool isResponsiveCaptureEnabled() const;
    void setResponsiveCaptureEnabled(bool enabled);
    bool isFastCapturePrioritizationSupported() const;
    bool isFastCapturePrioritizationEnabled() const;
    void setFastCapturePrioritizationEnabled(bool enabled);

    // Photos (Photo.h, PhotoOutput.cpp): issues one request; the delegate hears
    // it on the output's own queue.
    void capturePhoto(std::shared_ptr<PhotoSettings> settings, std::shared_ptr<PhotoCaptureDelegate> delegate);
    // JPEG, and HEVC where an encoder exists.
    std::vector<VideoCodecType> availablePhotoCodecTypes() const;
    int maxBracketedCapturePhotoCount() const;
    bool isLensStabilizationDuringBracketedCaptureSupported() const;
    // The largest photo the output delivers: the size set with setMaxPhotoDimensions
    // while the active format supports it, else the largest of the device's active
    // format (0 x 0 without a device).
    VideoDimensions maxPhotoDimensions() const;
    void setMaxPhotoDimensions(std::optional<VideoDimensions> dimensions);
    QualityPrioritization maxPhotoQualityPrioritization() const;
    void setMaxPhotoQualityPrioritization(QualityPrioritization quality);
    bool isHighResolutionCaptureEnabled() const;
    void setHighResolutionCaptureEnabled(bool enabled);
    // Only while ProRAW is supported (asking without support leaves it off).
    bool isAppleProRAWEnabled() const;
    void setAppleProRAWEnabled(bool enabled);
    std::shared_ptr<Device> device() const;

    // For the session.
    void setDevice(std::shared_ptr<Device> device);
    // The latest frame of the camera's stream: the photo of backends that cannot
    // take stills of their own.
    void noteStreamFrame(const SampleBuffer &buffer);

private:
    PhotoOutput() = default;
    struct Stills;
    std::shared_ptr<Stills> stills() const;
    mutable std::mutex mutex_;
    std::shared_ptr<Device> device_;  // guarded by mutex_
    mutable std::shared_ptr<Stills> stills_;  // guarded by mutex_, made on first use
    bool autoDeferred_ = false, responsive_ = false, fastCapture_ = false;  // guarded by mutex_
    bool highResolution_ = false, proRaw_ = false;                          // guarded by mutex_
    std::optional<VideoDimensions> chosenMaxDimensions_;                    // guarded by mutex_
    QualityPrioritization maxQuality_ = QualityPrioritization::balanced;    // guarded by mutex_
};

// A system capture control: a setting the system shows for the phone's hardware
// camera-control button (a slider or a picker). The session holds it by identity.
class CaptureControl {
public:
    explicit CaptureControl(std::string name) : name_(std::move(name)) {}
    virtual ~CaptureControl() = default;
    const std::string &name() const { return name_; }

private:
    const std::string name_;
};

// Hears the system's use of the session's controls, on the queue given with it.
class SessionControlsDelegate {
public:
    virtual ~SessionControlsDelegate() = default;
    virtual void sessionControlsDidBecomeActive(const Session &) {}
    virtual void sessionControlsWillEnterFullscreenAppearance(const Session &) {}
    virtual void sessionControlsWillExitFullscreenAppearance(const Session &) {}
    virtual void sessionControlsDidBecomeInactive(const Session &) {}
};
enum class ControlsEvent : std::uint8_t { didBecomeActive, willEnterFullscreen, willExitFullscreen, didBecomeInactive };

struct SessionNotification {
    enum class Name : std::uint8_t { didStartRunning, didStopRunning, wasInterrupted, interruptionEnded, runtimeError };
    Name name = Name::didStartRunning;
    const Session *session = nullptr;  // identity only
    std::optional<InterruptionReason> reason;  // wasInterrupted
    std::optional<CaptureError> error;         // runtimeError
};

// Session notifications of the process.
class SessionNotificationCenter {
public:
    using Handler = std::function<void(const SessionNotification &)>;
    // With a null `session`, the handler hears every session.
    static ObservationId addObserver(const Session *session, Handler handler);
    static void removeObserver(ObservationId id);
    static void post(const SessionNotification &notification);
};

class Session : public std::enable_shared_from_this<Session> {
public:
    static std::shared_ptr<Session> make();
    ~Session();

    void beginConfiguration();
    void commitConfiguration();

    SessionPreset sessionPreset() const;
    bool canSetSessionPreset(const SessionPreset &preset) const;
    // Refused (false) when no input's device can deliver the preset.
    bool setSessionPreset(const SessionPreset &preset);

    std::vector<std::shared_ptr<Input>> inputs() const;
    bool canAddInput(const std::shared_ptr<Input> &input) const;
    bool addInput(const std::shared_ptr<Input> &input);
    void removeInput(const std::shared_ptr<Input> &input);

    std::vector<std::shared_ptr<Output>> outputs() const;
    bool canAddOutput(const std::shared_ptr<Output> &output) const;
    bool addOutput(const std::shared_ptr<Output> &output);
    void removeOutput(const std::shared_ptr<Output> &output);

    void startRunning();
    void stopRunning();
    bool isRunning() const;
    bool isInterrupted() const;

    // Whether the session adjusts the camera's colour space for wide colour itself,
    // and how it uses the program's audio session.
    bool automaticallyConfiguresCaptureDeviceForWideColor() const;
    void setAutomaticallyConfiguresCaptureDeviceForWideColor(bool automatic);
    bool usesApplicationAudioSession() const;
    void setUsesApplicationAudioSession(bool uses);
    bool automaticallyConfiguresApplicationAudioSession() const;
    void setAutomaticallyConfiguresApplicationAudioSession(bool automatic);

    // System capture controls: supported when the phone has a camera-control button
    // (the backend says how many controls fit).
    bool supportsControls() const;
    int maxControlsCount() const;
    std::vector<std::shared_ptr<CaptureControl>> controls() const;
    // False without support, for a control already added, and when the session is full.
    bool canAddControl(const std::shared_ptr<CaptureControl> &control) const;
    void addControl(const std::shared_ptr<CaptureControl> &control);  // ignored when it cannot be added
    void removeControl(const std::shared_ptr<CaptureControl> &control);
    // The delegate is held weakly; none clears it.
    void setControlsDelegate(std::weak_ptr<SessionControlsDelegate> delegate, std::shared_ptr<dispatch::Queue> queue);
    std::shared_ptr<SessionControlsDelegate> controlsDelegate() const;
    std::shared_ptr<dispatch::Queue> controlsDelegateCallbackQueue() const;
    // For backends: the system used the controls; the delegate hears it on its queue.
    void postControlsEvent(ControlsEvent event);

    // For backends: an interruption begins or ends, or the running session fails
    // (it stops and posts the error).
    void interrupt(InterruptionReason reason);
    void endInterruption();
    void failWithRuntimeError(CaptureError error);

private:
    Session();
    struct Impl;
    std::shared_ptr<Impl> d;
};

}  // namespace platform::capture
