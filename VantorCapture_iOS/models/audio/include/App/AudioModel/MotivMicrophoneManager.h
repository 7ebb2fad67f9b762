#pragma once
// The external microphone: connects the SDK's microphone object for the current
// input, applies the user's choices (DSP preset, stereo width, polar pattern,
// gain, monitor mix) with their analytics, and passes the microphone's own
// property changes on to its delegate (the presenter).
//
// Values the microphone reports outside the SDK's tables (an unknown preset,
// width or pattern, a negative or non-finite number) are ignored. The monitor mix
// is clamped to 0…1; the user's mix is kept and sent again after every
// reconnection (a new connection starts from the middle only before the user chose).
//
// Threads: the main thread. connect() does its work on the main queue, later.

#include <App/AudioModel/MotivSdk.h>
#include <App/CaseModels/CaseModels.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace app {

class MotivMicrophoneManagerDelegate {
public:
    virtual ~MotivMicrophoneManagerDelegate() = default;
    virtual void microphoneConnected() {}
    virtual void microphoneConnectionFailed() {}
    virtual void microphoneDisconnected() {}
    virtual void microphoneDspModeChanged(std::uint32_t) {}
    virtual void microphoneStereoWidthChanged(std::uint32_t) {}
    virtual void microphonePolarPatternChanged(std::uint32_t) {}
    virtual void microphoneGainChanged(float) {}
    virtual void microphoneMonitorMixChanged(float) {}
};

class MotivMicrophoneManager final : public motiv::MicrophoneDelegate,
                                     public std::enable_shared_from_this<MotivMicrophoneManager> {
public:
    struct Environment {
        std::shared_ptr<motiv::MotivSdk> sdk;         // null: MotivSdk::shared()
        std::function<std::string()> inputType;       // the audio controller's input type
        std::function<bool()> isInBackground;         // null: never
    };
    static std::shared_ptr<MotivMicrophoneManager> make(Environment environment);

    WeakSlot<MotivMicrophoneManagerDelegate> delegate;
    std::shared_ptr<motiv::Microphone> currentMicrophone() const { return currentMicrophone_; }

    // The connection step, on the main queue (returns at once).
    void connect();
    void selectPreset(std::uint32_t mode);
    void selectStereoWidth(std::uint32_t width);
    // The camera screen's polar-pattern choice, with its analytics.
    void selectPolarPattern(std::uint32_t pattern);
    // True when the gain was sent to the maker's microphone.
    bool setGain(float gain);
    // True when the balance step (0…27) was sent; the value is clamped to 0…1.
    bool setMonitorMix(float mix);
    // The monitor mix sent after each connection (the user's, once chosen).
    float monitorMix() const { return userMix_.value_or(0.5f); }

    // The SDK's delegate.
    void microphoneConnectionSuccessful(motiv::Microphone &microphone) override;
    void microphoneConnectionFailed(motiv::Microphone &microphone, const std::string &error) override;
    void microphoneDisconnected(motiv::Microphone &microphone) override;
    void microphonePropertyChanged(motiv::Microphone &microphone, std::string_view name, double value) override;

private:
    explicit MotivMicrophoneManager(Environment environment);
    void connectNow();
    bool sendMix(float mix);
    std::shared_ptr<motiv::MotivSdk> sdk() const;

    Environment environment_;
    std::shared_ptr<motiv::Microphone> currentMicrophone_;
    std::optional<float> userMix_;
};

}  // namespace app
