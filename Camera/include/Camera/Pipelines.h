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
#include <Camera/VideoCapture.h>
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
