#pragma once
// The external microphone maker's SDK, as the app uses it: a factory that says
// whether one of the maker's microphones is attached and gives the microphone
// object for an input type, the microphone (connection, properties, gain text)
// with its optional capabilities, and the delegate it reports to. The SDK itself
// is closed and absent on Linux; `SimulatedMotivSdk` and `SimulatedMotivMicrophone`
// behave as an attached microphone would, for the tests and the app's default run.
//
// Values: the SDK's DSP modes, stereo widths and polar patterns are unsigned raw
// values; the tables below name the known ones and say none for the rest.
//
// Threads: the app calls on the main thread; the simulated microphone reports to
// its delegate on the main queue, later, as the SDK hands its reports over.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::motiv {

// Property names of the property-changed report.
namespace property {
inline constexpr std::string_view stereoWidth = "stereoWidth";
inline constexpr std::string_view polarPattern = "polarPattern";
inline constexpr std::string_view dspMode = "dspMode";
inline constexpr std::string_view gain = "gain";
inline constexpr std::string_view monitorMix = "monitorMix";
}  // namespace property

// "Speech" 0, "Singing" 1, "General" 2, "Loud" 3, "Flat" 4; 5 and 6 are modes
// without a title (an empty text); none beyond 6.
std::optional<std::string> dspModeTitle(std::uint32_t raw);
// "0°" 0 … "135°" 10; none beyond 10.
std::optional<std::string> stereoWidthTitle(std::uint32_t raw);
// Stereo 0 "stereo_icon", 1 (no image: an empty text), 2 "bidirectional", 3
// "mono-cardioid"; none beyond 3.
std::optional<std::string> polarPatternImage(std::uint32_t raw);
inline constexpr std::uint32_t kStereoPattern = 0;
// The monitor mix's balance steps: 0 … 27.
inline constexpr std::uint32_t kMonitorMixSteps = 27;

class Microphone;

class MicrophoneDelegate {
public:
    virtual ~MicrophoneDelegate() = default;
    virtual void microphoneWillBeConnected(Microphone &) {}
    virtual void microphoneConnectionSuccessful(Microphone &) {}
    virtual void microphoneConnectionFailed(Microphone &, const std::string &error) { (void)error; }
    virtual void microphoneDisconnected(Microphone &) {}
    virtual void microphonePropertyChanged(Microphone &, std::string_view name, double value)
    {
        (void)name;
        (void)value;
    }
};

// Capabilities (a microphone offers each or not).
class DspModeAdjustable {
public:
    virtual ~DspModeAdjustable() = default;
    virtual void setDspMode(std::uint32_t mode) = 0;
    virtual void readDspMode() = 0;
};
class StereoWidthAdjustable {
public:
    virtual ~StereoWidthAdjustable() = default;
    // Optional operations: the microphone may not answer them.
    virtual bool answersSetStereoWidth() const = 0;
    virtual bool answersReadStereoWidth() const = 0;
    virtual void setStereoWidth(std::uint32_t width) = 0;
    virtual void readStereoWidth() = 0;
};
class PolarPatternAdjustable {
public:
    virtual ~PolarPatternAdjustable() = default;
    virtual void setPolarPattern(std::uint32_t pattern) = 0;
    virtual void readPolarPattern() = 0;
};
class MonitorMixAdjustable {
public:
    virtual ~MonitorMixAdjustable() = default;
    virtual void setMonitorMixBalance(std::uint32_t step) = 0;
};
class Lockable {
public:
    virtual ~Lockable() = default;
    virtual void setLockEnabled(bool enabled) = 0;
};

class Microphone {
public:
    virtual ~Microphone() = default;
    virtual bool isMotivMicrophone() const = 0;
    virtual void setDelegate(std::weak_ptr<MicrophoneDelegate> delegate) = 0;
    virtual void connect() = 0;
    virtual void disconnect() = 0;
    virtual void notifyAllPropertyUpdates(bool enabled) = 0;
    virtual std::string displayName() const = 0;
    virtual bool supportsGainBoost() const = 0;
    virtual bool supportsGainAdjustment() const = 0;
    virtual bool supportsMonitorMixing() const = 0;
    virtual void setGain(float gain) = 0;
    // The gain as the microphone shows it, with `suffix` ("12.0 dB").
    virtual std::string localizedGainText(float gain, std::string_view suffix) const = 0;
    // The capabilities this microphone offers (null: not offered).
    virtual DspModeAdjustable *dspModes() { return nullptr; }
    virtual StereoWidthAdjustable *stereoWidths() { return nullptr; }
    virtual PolarPatternAdjustable *polarPatterns() { return nullptr; }
    virtual MonitorMixAdjustable *monitorMix() { return nullptr; }
    virtual Lockable *lock() { return nullptr; }
};

class MotivSdk {
public:
    virtual ~MotivSdk() = default;
    // Whether one of the maker's accessories is attached.
    virtual bool hasConnectedAccessory() const = 0;
    // The microphone object for an audio-session input type (also for inputs that
    // are not the maker's: isMotivMicrophone() says).
    virtual std::shared_ptr<Microphone> microphone(const std::string &inputType) = 0;

    // The process's SDK: a simulated one with nothing attached unless a test (or
    // the program) installs another. Null restores that.
    static std::shared_ptr<MotivSdk> shared();
    static void setShared(std::shared_ptr<MotivSdk> sdk);
};

// A simulated microphone of the maker (an MV88-like one with every capability),
// or a plain input's (`motiv` false: no capability). It records what it was
// asked ("connect", "setDspMode 3", "readStereoWidth", …) and reports, while the
// notification of all property updates is on, each value it takes.
class SimulatedMotivMicrophone final : public Microphone,
                                       public DspModeAdjustable,
                                       public StereoWidthAdjustable,
                                       public PolarPatternAdjustable,
                                       public MonitorMixAdjustable,
                                       public Lockable,
                                       public std::enable_shared_from_this<SimulatedMotivMicrophone> {
public:
    struct Options {
        bool motiv = true;
        bool connects = true;                 // false: the connection fails
        bool stereoWidthAnswersSet = true;
        bool stereoWidthAnswersRead = true;
        bool polarPatterns = true;
        bool stereoWidths = true;
        bool monitorMixing = true;
        bool gainBoost = true;
        std::string name = "Shure MV88+";
    };
    explicit SimulatedMotivMicrophone(Options options);
    static std::shared_ptr<SimulatedMotivMicrophone> make(Options options);

    bool isMotivMicrophone() const override { return options_.motiv; }
    void setDelegate(std::weak_ptr<MicrophoneDelegate> delegate) override;
    void connect() override;
    void disconnect() override;
    void notifyAllPropertyUpdates(bool enabled) override;
    std::string displayName() const override { return options_.name; }
    bool supportsGainBoost() const override { return options_.motiv && options_.gainBoost; }
    bool supportsGainAdjustment() const override { return options_.motiv; }
    bool supportsMonitorMixing() const override { return options_.motiv && options_.monitorMixing; }
    void setGain(float gain) override;
    std::string localizedGainText(float gain, std::string_view suffix) const override;
    DspModeAdjustable *dspModes() override { return options_.motiv ? this : nullptr; }
    StereoWidthAdjustable *stereoWidths() override { return options_.motiv && options_.stereoWidths ? this : nullptr; }
    PolarPatternAdjustable *polarPatterns() override { return options_.motiv && options_.polarPatterns ? this : nullptr; }
    MonitorMixAdjustable *monitorMix() override { return options_.motiv && options_.monitorMixing ? this : nullptr; }
    Lockable *lock() override { return options_.motiv ? this : nullptr; }

    void setDspMode(std::uint32_t mode) override;
    void readDspMode() override;
    bool answersSetStereoWidth() const override { return options_.stereoWidthAnswersSet; }
    bool answersReadStereoWidth() const override { return options_.stereoWidthAnswersRead; }
    void setStereoWidth(std::uint32_t width) override;
    void readStereoWidth() override;
    void setPolarPattern(std::uint32_t pattern) override;
    void readPolarPattern() override;
    void setMonitorMixBalance(std::uint32_t step) override;
    void setLockEnabled(bool enabled) override;

    // A report of the microphone's own (its buttons, a preset's side effects), as
    // the SDK would deliver it: on the main queue, later.
    void report(std::string_view name, double value);
    void unplug();  // reports the disconnection
    std::vector<std::string> calls() const;
    std::uint32_t dspMode() const;
    std::uint32_t monitorMixStep() const;

private:
    void deliver(std::function<void(MicrophoneDelegate &, Microphone &)> call);
    void record(std::string call);
    Options options_;
    mutable std::mutex mutex_;
    std::weak_ptr<MicrophoneDelegate> delegate_;  // guarded
    bool notifying_ = false;                      // guarded
    std::vector<std::string> calls_;              // guarded
    std::uint32_t dspMode_ = 4, stereoWidth_ = 8, polarPattern_ = 0, mixStep_ = 14;  // guarded
    float gain_ = 0.5f;                           // guarded
};

// The simulated SDK: a microphone attached or not (`attach`, `detach`); a plain
// input's microphone (not the maker's) for other input types.
class SimulatedMotivSdk final : public MotivSdk {
public:
    bool hasConnectedAccessory() const override;
    std::shared_ptr<Microphone> microphone(const std::string &inputType) override;
    // A new microphone object is made for each request (as the SDK does); the
    // attached one's options apply to each.
    void attach(SimulatedMotivMicrophone::Options options);
    void attach();
    void detach();
    // The microphones handed out, oldest first.
    std::vector<std::shared_ptr<SimulatedMotivMicrophone>> handedOut() const;

private:
    mutable std::mutex mutex_;
    std::optional<SimulatedMotivMicrophone::Options> attached_;        // guarded
    std::vector<std::shared_ptr<SimulatedMotivMicrophone>> handedOut_;  // guarded
};

}  // namespace app::motiv
