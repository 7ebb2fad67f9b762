#pragma once
// The photo, recording and audio pipelines as far as the camera object uses them:
// the shared audio controller (its configuration, its observers and microphone
// authorisation), the recording pipeline's frame path from the video data output
// to the video delegate, and the photo pipeline's hold on the photo output.
//
// Thread rules: every member may be called from any thread.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <Camera/CameraDelegates.h>
#include <Camera/CaptureConfiguration.h>
#include <Platform/Capture/Session.h>

namespace camera {

class AudioControllerDelegate {
public:
    virtual ~AudioControllerDelegate() = default;
    virtual void audioControllerConfigurationChanged() = 0;
};

class AudioController {
public:
    // The process-wide controller, created on first use.
    static std::shared_ptr<AudioController> shared();

    // Observers are held weakly and removed by identity.
    void addObserver(std::weak_ptr<AudioControllerDelegate> observer);
    void removeObserver(const AudioControllerDelegate *observer);
    std::size_t observerCount() const;
    // Tells every observer audioControllerConfigurationChanged() on the main thread.
    void notifyConfigurationChanged();

    // Absent until the audio session has been set up with a configuration.
    std::optional<AudioConfiguration> audioConfiguration() const;
    void setAudioConfiguration(std::optional<AudioConfiguration> configuration);

    // The record permission is granted.
    bool hasRecordPermission() const;
    // Asks for the record permission when undetermined, with the camera queue
    // suspended until the answer; the answer (or the decided permission) reaches
    // the completion on the main thread (at once when already there).
    void authorizeMicrophone(std::function<void(bool)> completion);

private:
    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<AudioControllerDelegate>> observers_;  // guarded by mutex_
    std::optional<AudioConfiguration> configuration_;                // guarded by mutex_
};

// Receives the sample buffers of the camera's data outputs (on the render queues)
// and hands frames to the video delegate.
class VideoCaptureDelegate final : public platform::capture::SampleBufferDelegate {
public:
    explicit VideoCaptureDelegate(std::shared_ptr<platform::capture::VideoDataOutput> videoDataOutput);

    std::weak_ptr<QCameraVideoDelegate> qcameraVideoDelegate() const;
    void setQcameraVideoDelegate(std::weak_ptr<QCameraVideoDelegate> delegate);
    platform::capture::VideoOrientation outputOrientation() const;
    void setOutputOrientation(platform::capture::VideoOrientation orientation);
    bool shouldMirror() const;
    void setShouldMirror(bool mirror);
    // A movie writer exists (recording is built with the recording pipeline).
    bool isRecording() const { return false; }

    void didOutput(const platform::capture::SampleBuffer &buffer,
                   const platform::capture::Connection &connection) override;
    void didDrop(const platform::capture::SampleBuffer &buffer, const platform::capture::Connection &connection) override;

private:
    mutable std::mutex mutex_;
    std::weak_ptr<platform::capture::VideoDataOutput> output_;
    std::weak_ptr<QCameraVideoDelegate> delegate_;                                                    // guarded
    platform::capture::VideoOrientation orientation_ = platform::capture::VideoOrientation::portrait;  // guarded
    bool shouldMirror_ = false;                                                                       // guarded
};

// The recording pipeline over the camera's video data output.
class VideoCapture {
public:
    VideoCapture(std::shared_ptr<platform::capture::VideoDataOutput> captureOutput,
                 std::shared_ptr<VideoCaptureDelegate> captureDelegate);
    const std::shared_ptr<platform::capture::VideoDataOutput> &captureOutput() const { return captureOutput_; }
    const std::shared_ptr<VideoCaptureDelegate> &captureDelegate() const { return captureDelegate_; }
    std::shared_ptr<platform::capture::AudioDataOutput> audioOutput() const;
    void setAudioOutput(std::shared_ptr<platform::capture::AudioDataOutput> output);
    std::weak_ptr<QCameraVideoDelegate> qcameraVideoDelegate() const;
    void setQcameraVideoDelegate(std::weak_ptr<QCameraVideoDelegate> delegate);

private:
    const std::shared_ptr<platform::capture::VideoDataOutput> captureOutput_;
    const std::shared_ptr<VideoCaptureDelegate> captureDelegate_;
    mutable std::mutex mutex_;
    std::shared_ptr<platform::capture::AudioDataOutput> audioOutput_;  // guarded by mutex_
    std::weak_ptr<QCameraVideoDelegate> delegate_;                    // guarded by mutex_
};

// The photo pipeline over the camera's photo output.
class PhotoCapture {
public:
    explicit PhotoCapture(std::shared_ptr<platform::capture::PhotoOutput> photoOutput)
        : captureOutput_(std::move(photoOutput))
    {
    }
    const std::shared_ptr<platform::capture::PhotoOutput> &captureOutput() const { return captureOutput_; }
    // A burst is running (bursts are built with the photo pipeline).
    bool isCapturingBurst() const { return false; }

private:
    const std::shared_ptr<platform::capture::PhotoOutput> captureOutput_;
};

}  // namespace camera
