#pragma once
// The audio model: names the current input for the audio meter, sets the input
// gain (through the external microphone when one of the maker's is attached,
// else through the audio session), runs monitoring (the microphone played live
// to headphones, line out or Bluetooth in a playback stream of its own, at the
// stream's natural level) and owns the external microphone's manager. The
// monitor slider sets the machine's output volume (the user's own volume, which
// the monitoring is heard at): the model asks its delegate to set it
// (setSystemOutputVolume), so that the screen's volume-key shutter does not take
// the change for a key press.
//
// Monitoring is reported started (audioMonitoringDidStart) only once both of
// its streams run; a monitor that cannot start is dropped and logged, and the
// next configureAudio(true) tries again. It is never set up on the built-in
// speaker.
//
// Threads: the main thread. The route-change log may be written from any
// thread (the session's observers run on the thread of the change).

#include <App/AudioModel/MotivMicrophoneManager.h>
#include <App/CaseModels/CaseModels.h>
#include <Camera/AudioController.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::audio {
class Monitor;
struct PortDescription;
}  // namespace platform::audio
namespace platform::accessory {
class AccessoryManager;
}
namespace platform::reactive {
class Lifetime;
}

namespace app {

class AudioModelDelegate {
public:
    virtual ~AudioModelDelegate() = default;
    virtual void audioInputNameChanged(const std::string &) {}
    // Monitoring has just started (the monitor slider shows the output volume).
    virtual void audioMonitoringDidStart() {}
    // Set the machine's output volume to a value of 0…1.
    virtual void setSystemOutputVolume(float) {}
    virtual void audioGainAvailabilityChanged(bool) {}
    virtual void audioMonitorMixSupportChanged(bool) {}
    virtual void setVolumeButtonsEnabled(bool) {}
    // The session's route changed (an input came or went, another was chosen); on the
    // main queue.
    virtual void audioRouteChanged() {}
};

// The meter's name of an input port: "BT", "INTERNAL", "BOTTOM", "BACK", "FRONT",
// "MV88", "MV88+", "USB", "Headset", "Default".
std::string displayName(const platform::audio::PortDescription &port);
// The log text of a route-change reason ("new device available", …, "unknown default").
std::string routeChangeReasonText(std::uint32_t reason);
// Whether monitoring may play to an output of this type.
bool outputAllowsMonitoring(const std::string &outputType);

class AudioModel final : public camera::AudioControllerDelegate, public std::enable_shared_from_this<AudioModel> {
public:
    struct Environment {
        std::shared_ptr<camera::AudioController> audioController;  // null: the shared one
        std::shared_ptr<motiv::MotivSdk> sdk;                       // null: MotivSdk::shared()
        std::function<bool()> isInBackground;                       // null: never
        // Whose accessories' comings and goings the model follows (null: the shared one).
        std::shared_ptr<platform::accessory::AccessoryManager> accessories;
    };
    static std::shared_ptr<AudioModel> make(Environment environment = {});
    ~AudioModel() override;

    WeakSlot<AudioModelDelegate> delegate;
    // The microphone manager's delegate (the presenter), handed to it when made.
    WeakSlot<MotivMicrophoneManagerDelegate> microphoneDelegate;

    void startObservingRouteChanges();
    void connectMicrophoneIfAvailable();
    // The read-out text, or none.
    std::optional<std::string> setGain(float gain);
    std::optional<std::string> setMonitorVolume(float volume);
    // True sets monitoring up (where the output allows it), false tears it down.
    void configureAudio(bool enabled);
    bool isGainAvailable() const;

    // Notifications.
    void audioControllerConfigurationChanged() override;
    void accessoryDidConnect();
    void accessoryDidDisconnect();
    void willEnterForeground();
    void didEnterBackground();
    void audioSessionRouteChanged(std::uint32_t reason);

    const std::shared_ptr<MotivMicrophoneManager> &motivModel() const { return motivModel_; }
    bool isMonitoring() const;
    // Each configureAudio call's argument, oldest first.
    std::vector<bool> configureCalls() const { return configureCalls_; }
    // The monitoring streams built so far.
    std::size_t monitorsStarted() const { return monitorsStarted_; }

private:
    explicit AudioModel(Environment environment);
    void updateInputName();
    void tearDownMonitoring();
    void reportFailure(const std::string &description);
    bool motivHasGain() const;

    Environment environment_;
    std::shared_ptr<camera::AudioController> audioController_;
    std::shared_ptr<MotivMicrophoneManager> motivModel_;
    std::unique_ptr<platform::audio::Monitor> monitor_;
    std::uint64_t routeObserver_ = 0;
    // The accessory and application notifications, while observed.
    std::shared_ptr<platform::accessory::AccessoryManager> accessories_;
    std::unique_ptr<platform::reactive::Lifetime> accessoryObservers_;
    std::shared_ptr<void> applicationObserver_;
    std::vector<bool> configureCalls_;
    std::size_t monitorsStarted_ = 0;
};

}  // namespace app
