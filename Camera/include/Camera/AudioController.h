#pragma once
// The process-wide audio controller: sets the audio session up for video
// recording, chooses the microphone (input, data source, polar pattern) from the
// user's audio configuration, follows route changes and the application's life
// cycle, and tells its observers when the effective input or output changed.
//
// It never plays sound: the session is set up for recording and no stream takes
// the microphone to an output. Observers (the camera among them) are held
// weakly, so the controller keeps no camera alive.
//
// Threads: every member may be called from any thread; the controller's state is
// guarded by one lock, never held while calling out. Observers are told on the
// main thread, asynchronously.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <Camera/CaptureConfiguration.h>
#include <Platform/Audio/AudioSession.h>

namespace camera {

class AudioControllerDelegate {
public:
    virtual ~AudioControllerDelegate() = default;
    virtual void audioControllerConfigurationChanged() = 0;
};

// What the built-in microphone offers.
struct AvailableAudioOptions {
    std::optional<std::vector<MicrophoneLocation>> micLocations;
    bool stereoSupport = false;
    bool operator==(const AvailableAudioOptions &) const = default;
};

// The location of a data source from its orientation (left, right and none give none).
MicrophoneLocation microphoneLocation(const platform::audio::DataSourceDescription &source);

// Device orientations (the platform's raw values) that setInputOrientation takes.
enum class DeviceOrientation : std::int32_t {
    unknown = 0, portrait = 1, portraitUpsideDown = 2, landscapeLeft = 3, landscapeRight = 4, faceUp = 5, faceDown = 6
};

class AudioController : public std::enable_shared_from_this<AudioController> {
public:
    // The process-wide controller, created on first use.
    static std::shared_ptr<AudioController> shared();
    static bool isMicrophoneAuthorized();

    // Observers are held weakly and removed by identity (every entry of it).
    void addObserver(std::weak_ptr<AudioControllerDelegate> observer);
    void removeObserver(const AudioControllerDelegate *observer);
    std::size_t observerCount() const;
    // Tells every observer audioControllerConfigurationChanged() on the main thread.
    void notifyConfigurationChanged();

    // Absent until the audio session has been set up with a configuration.
    std::optional<AudioConfiguration> audioConfiguration() const;
    void setAudioConfiguration(std::optional<AudioConfiguration> configuration);
    std::int32_t numberOfInputChannels() const;

    bool setUpAudioController(const AudioConfiguration &configuration);
    bool configure(const AudioConfiguration &configuration);
    bool enableTopPriorityMic();
    void setInputOrientation(DeviceOrientation orientation);
    std::optional<AvailableAudioOptions> retrieveAvailableAudioOptions() const;

    // The record permission is granted.
    bool hasRecordPermission() const;
    // Asks for the record permission when undetermined, with the camera queue
    // suspended until the answer; the answer (or the decided permission) reaches
    // the completion on the main thread (at once when already there).
    void authorizeMicrophone(std::function<void(bool)> completion);

    bool isCurrentInputGainable() const;
    float currentGain() const;
    bool adjustInputGain(float gain);

    std::optional<platform::audio::PortDescription> inputPort() const;
    std::optional<platform::audio::PortDescription> outputPort() const;
    std::string inputType() const;
    std::string outputType() const;

    // The session's route changed (reason 1: re-select the microphone), and the
    // application's life-cycle events.
    void audioSessionRouteChanged(platform::audio::RouteChangeReason reason);
    void handleAppDidBecomeActive();
    void handleAppWillResignActive();
    void handleAppDidEnterBackground();
    void handleAppWillEnterForeground();
    bool applicationIsActive() const;

    // Detects a change of input, output, data source, pattern or channel count
    // and tells the observers.
    void notifyListenersConfigChangeIfNeeded();

private:
    void registerForNotifications();
    bool setSampleRate(std::uint32_t sampleRate, std::uint32_t bitDepth);

    mutable std::mutex mutex_;
    std::vector<std::weak_ptr<AudioControllerDelegate>> observers_;  // guarded by mutex_
    std::optional<AudioConfiguration> configuration_;                // guarded by mutex_
    std::int32_t numberOfInputChannels_ = 1;                         // guarded by mutex_
    bool applicationIsActive_ = true;                                // guarded by mutex_
    std::optional<platform::audio::PortDescription> previousInputPort_, previousOutputPort_;      // guarded
    std::optional<platform::audio::DataSourceDescription> previousInputDataSource_;               // guarded
    std::optional<platform::audio::PolarPattern> previousInputPolarPattern_;                      // guarded
    std::uint64_t routeObserver_ = 0;                                                             // guarded
};

}  // namespace camera
