/*
 * Maps raw setting values to display texts, holds the process-wide SDK, and simulates an SDK with
 * its microphones. A simulated microphone records most calls as text, stores the new setting under
 * its mutex, and then reports it to its delegate through a block on the main queue. Callers
 * therefore see results after the call has returned, once the queue has run. The simulated SDK
 * builds a new microphone for each request and keeps them all for later inspection.
 */
#include <App/AudioModel/MotivSdk.h>

#include <Platform/Dispatch/Dispatch.h>

#include <fmt/format.h>

#include <array>
#include <cmath>

namespace app::motiv {

// The raw value is the index, so the order of the table matters: 0 gives "Speech", 3 gives "Loud",
// and 7 or more gives none. MotivMicrophoneManager also uses the lookup to tell whether a mode is
// valid.
std::optional<std::string> dspModeTitle(std::uint32_t raw)
{
    static constexpr std::array<const char *, 7> titles = {"Speech", "Singing", "General", "Loud", "Flat", "", ""};
    return raw < titles.size() ? std::optional<std::string>(titles[raw]) : std::nullopt;
}

// Indexed like dspModeTitle: 2 gives "45°" and 11 is the first value without a title.
std::optional<std::string> stereoWidthTitle(std::uint32_t raw)
{
    static constexpr std::array<const char *, 11> titles = {"0°",  "20°",  "45°",  "60°",  "75°", "90°",
                                                            "105°", "110°", "120°", "130°", "135°"};
    return raw < titles.size() ? std::optional<std::string>(titles[raw]) : std::nullopt;
}

std::optional<std::string> polarPatternImage(std::uint32_t raw)
{
    static constexpr std::array<const char *, 4> images = {"stereo_icon", "", "bidirectional", "mono-cardioid"};
    return raw < images.size() ? std::optional<std::string>(images[raw]) : std::nullopt;
}

namespace {
// The mutex is allocated once and not deleted, so it stays usable while other static objects are
// being destroyed at exit.
std::mutex &sharedMutex()
{
    static std::mutex &mutex = *new std::mutex;
    return mutex;
}
// Callers must hold sharedMutex while they read or replace the pointer.
std::shared_ptr<MotivSdk> &sharedSdk()
{
    static std::shared_ptr<MotivSdk> &sdk = *new std::shared_ptr<MotivSdk>;
    return sdk;
}
}  // namespace

std::shared_ptr<MotivSdk> MotivSdk::shared()
{
    // Checking and creating under one lock gives simultaneous first callers the same SDK. The
    // returned copy stays valid after a later setShared.
    std::lock_guard lock(sharedMutex());
    if (!sharedSdk())
        sharedSdk() = std::make_shared<SimulatedMotivSdk>();
    return sharedSdk();
}

// Passing null clears the pointer, and the next call to shared then makes a new simulated SDK.
void MotivSdk::setShared(std::shared_ptr<MotivSdk> sdk)
{
    std::lock_guard lock(sharedMutex());
    sharedSdk() = std::move(sdk);
}

// ---------------------------------------------------------------------------

SimulatedMotivMicrophone::SimulatedMotivMicrophone(Options options) : options_(std::move(options)) {}

std::shared_ptr<SimulatedMotivMicrophone> SimulatedMotivMicrophone::make(Options options)
{
    return std::make_shared<SimulatedMotivMicrophone>(std::move(options));
}

// Takes mutex_ itself, so callers record before they enter their own locked block.
void SimulatedMotivMicrophone::record(std::string call)
{
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

std::vector<std::string> SimulatedMotivMicrophone::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

std::uint32_t SimulatedMotivMicrophone::dspMode() const
{
    std::lock_guard lock(mutex_);
    return dspMode_;
}

std::uint32_t SimulatedMotivMicrophone::monitorMixStep() const
{
    std::lock_guard lock(mutex_);
    return mixStep_;
}

// The path by which the delegate is called. The block holds the microphone weakly and looks the
// delegate up when it runs, so a delegate set after the call but before the block still gets the
// callback, and a destroyed microphone sends nothing.
void SimulatedMotivMicrophone::deliver(std::function<void(MicrophoneDelegate &, Microphone &)> call)
{
    std::weak_ptr<SimulatedMotivMicrophone> weak = weak_from_this();
    platform::dispatch::Queue::main()->async([weak, call = std::move(call)] {
        auto self = weak.lock();
        if (!self)
            return;
        // The lock covers only the lookup. The delegate may call back into the microphone, as the
        // manager does with setLockEnabled on connection, and those methods take mutex_ again. The
        // local shared_ptr keeps the delegate alive during the call.
        std::shared_ptr<MicrophoneDelegate> delegate;
        {
            std::lock_guard lock(self->mutex_);
            delegate = self->delegate_.lock();
        }
        if (delegate)
            call(*delegate, *self);
    });
}

void SimulatedMotivMicrophone::report(std::string_view name, double value)
{
    {
        // Whether to notify is decided now, not when the block runs: a report already queued is
        // still delivered after notifications are turned off.
        std::lock_guard lock(mutex_);
        if (!notifying_)
            return;
    }
    // The name is copied because the view's text may be gone by the time the block runs.
    deliver([name = std::string(name), value](MicrophoneDelegate &d, Microphone &m) {
        d.microphonePropertyChanged(m, name, value);
    });
}

void SimulatedMotivMicrophone::setDelegate(std::weak_ptr<MicrophoneDelegate> delegate)
{
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

// Success or failure is set beforehand by options_.connects, and it is queued after the "will be
// connected" callback.
void SimulatedMotivMicrophone::connect()
{
    record("connect");
    deliver([](MicrophoneDelegate &d, Microphone &m) { d.microphoneWillBeConnected(m); });
    if (options_.connects)
        deliver([](MicrophoneDelegate &d, Microphone &m) { d.microphoneConnectionSuccessful(m); });
    else
        deliver([](MicrophoneDelegate &d, Microphone &m) { d.microphoneConnectionFailed(m, "The accessory did not answer."); });
}

void SimulatedMotivMicrophone::disconnect()
{
    record("disconnect");
    deliver([](MicrophoneDelegate &d, Microphone &m) { d.microphoneDisconnected(m); });
}

// Sends the same callback as disconnect but records nothing, so calls() shows whether the app
// asked for it.
void SimulatedMotivMicrophone::unplug() { deliver([](MicrophoneDelegate &d, Microphone &m) { d.microphoneDisconnected(m); }); }

void SimulatedMotivMicrophone::notifyAllPropertyUpdates(bool enabled)
{
    // This must precede the lock below, because record locks the same mutex.
    record(enabled ? "notifyAllPropertyUpdates true" : "notifyAllPropertyUpdates false");
    std::lock_guard lock(mutex_);
    notifying_ = enabled;
}

void SimulatedMotivMicrophone::setGain(float gain)
{
    record(fmt::format("setGain {}", gain));
    {
        std::lock_guard lock(mutex_);
        gain_ = gain;
    }
    report(property::gain, gain);
}

// The number as the microphone has it, one decimal, then the suffix.
std::string SimulatedMotivMicrophone::localizedGainText(float gain, std::string_view suffix) const
{
    return fmt::format("{:.1f} {}", double(gain), suffix);
}

void SimulatedMotivMicrophone::setDspMode(std::uint32_t mode)
{
    // The pattern of the setters: setDspMode(2) records "setDspMode 2", stores 2, leaves the
    // locked block, and then reports 2. The block has to end first because report takes mutex_
    // too.
    record(fmt::format("setDspMode {}", mode));
    {
        std::lock_guard lock(mutex_);
        dspMode_ = mode;
    }
    report(property::dspMode, mode);
}

void SimulatedMotivMicrophone::readDspMode()
{
    record("readDspMode");
    report(property::dspMode, dspMode());
}

void SimulatedMotivMicrophone::setStereoWidth(std::uint32_t width)
{
    record(fmt::format("setStereoWidth {}", width));
    {
        std::lock_guard lock(mutex_);
        stereoWidth_ = width;
    }
    report(property::stereoWidth, width);
}

// Reading returns nothing to the caller; the stored width arrives as a property change, and only
// while notifications are on.
void SimulatedMotivMicrophone::readStereoWidth()
{
    record("readStereoWidth");
    std::uint32_t width;
    {
        std::lock_guard lock(mutex_);
        width = stereoWidth_;
    }
    report(property::stereoWidth, width);
}

void SimulatedMotivMicrophone::setPolarPattern(std::uint32_t pattern)
{
    record(fmt::format("setPolarPattern {}", pattern));
    {
        std::lock_guard lock(mutex_);
        polarPattern_ = pattern;
    }
    report(property::polarPattern, pattern);
}

void SimulatedMotivMicrophone::readPolarPattern()
{
    record("readPolarPattern");
    std::uint32_t pattern;
    {
        std::lock_guard lock(mutex_);
        pattern = polarPattern_;
    }
    report(property::polarPattern, pattern);
}

// The step is stored as given, without a range check.
void SimulatedMotivMicrophone::setMonitorMixBalance(std::uint32_t step)
{
    record(fmt::format("setMonitorMixBalance {}", step));
    {
        std::lock_guard lock(mutex_);
        mixStep_ = step;
    }
    report(property::monitorMix, step);
}

void SimulatedMotivMicrophone::setLockEnabled(bool enabled) { record(enabled ? "setLockEnabled true" : "setLockEnabled false"); }

// ---------------------------------------------------------------------------

bool SimulatedMotivSdk::hasConnectedAccessory() const
{
    std::lock_guard lock(mutex_);
    return attached_.has_value();
}

std::shared_ptr<Microphone> SimulatedMotivSdk::microphone(const std::string &inputType)
{
    std::lock_guard lock(mutex_);
    SimulatedMotivMicrophone::Options options;
    // An attached accessory is used only for exactly this input type. Any other request gives a
    // non-MOTIV microphone named after the input, which connectNow turns away.
    if (attached_ && inputType == "USBAudio")
        options = *attached_;
    else {
        options.motiv = false;
        options.name = inputType;
    }
    auto microphone = SimulatedMotivMicrophone::make(options);
    // This shared reference keeps a microphone alive after the manager drops it, so its queued
    // disconnect callback can still run.
    handedOut_.push_back(microphone);
    return microphone;
}

// Affects later calls to microphone; those already handed out keep their own options.
void SimulatedMotivSdk::attach(SimulatedMotivMicrophone::Options options)
{
    std::lock_guard lock(mutex_);
    attached_ = std::move(options);
}

void SimulatedMotivSdk::attach() { attach(SimulatedMotivMicrophone::Options()); }

// Sends no callback to microphones already handed out; unplug does that for a single one.
void SimulatedMotivSdk::detach()
{
    std::lock_guard lock(mutex_);
    attached_.reset();
}

std::vector<std::shared_ptr<SimulatedMotivMicrophone>> SimulatedMotivSdk::handedOut() const
{
    std::lock_guard lock(mutex_);
    return handedOut_;
}

}  // namespace app::motiv
