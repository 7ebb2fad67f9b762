#pragma once
// The audio session: the microphones (inputs) and outputs of the machine, their
// data sources (physical microphones) and polar patterns, the preferred input,
// gain, sample rate and channel count, route changes with their reasons, and the
// record permission. A microphone is only ever recorded: the session has no path
// that plays it back. Output streams play what their owner renders (a player's
// sound) to an output.
//
// Backends: "simulated" (the default; scriptable inputs and routes) and "pulse"
// (PulseAudio or PipeWire's PulseAudio server, through libpulse), picked by
// VANTOR_AUDIO_BACKEND. Without a reachable server the PulseAudio backend lists
// no inputs and says so (noAudioInput), within a bounded wait.
//
// Threads: every member may be called from any thread. Route-change observers are
// called on the thread that caused the change (the backend's for outside events).

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <Platform/Audio/InputStream.h>
#include <Platform/Audio/OutputStream.h>

namespace platform::audio {

namespace port_type {
inline constexpr const char *builtInMic = "MicrophoneBuiltIn";
inline constexpr const char *usbAudio = "USBAudio";
inline constexpr const char *bluetoothHFP = "BluetoothHFP";
inline constexpr const char *headphones = "Headphones";
inline constexpr const char *headsetMic = "MicrophoneWired";
inline constexpr const char *builtInSpeaker = "Speaker";
inline constexpr const char *lineOut = "LineOut";
inline constexpr const char *bluetoothA2DP = "BluetoothA2DPOutput";
inline constexpr const char *bluetoothLE = "BluetoothLE";
}  // namespace port_type

enum class PolarPattern : std::uint8_t { omnidirectional, cardioid, subcardioid, stereo };
enum class Orientation : std::uint8_t { top, bottom, front, back, left, right };
// Raw values of the session's preferred input (stereo) orientation.
enum class StereoOrientation : std::int32_t { none = 0, portrait = 1, portraitUpsideDown = 2, landscapeRight = 3, landscapeLeft = 4 };

struct DataSourceDescription {
    std::int64_t dataSourceID = 0;
    std::string dataSourceName;
    std::optional<Orientation> orientation;
    std::optional<std::vector<PolarPattern>> supportedPolarPatterns;
    std::optional<PolarPattern> preferredPolarPattern;
    bool operator==(const DataSourceDescription &) const = default;
};

struct PortDescription {
    std::string portType;
    std::string portName;
    std::string uid;
    std::optional<std::vector<DataSourceDescription>> dataSources{};
    std::optional<DataSourceDescription> preferredDataSource{};
    std::int32_t channels = 1;
    bool operator==(const PortDescription &) const = default;
};

struct RouteDescription {
    std::vector<PortDescription> inputs;
    std::vector<PortDescription> outputs;
};

// Reasons of a route change (the platform's numbers).
enum class RouteChangeReason : std::uint32_t {
    unknown = 0,
    newDeviceAvailable = 1,
    oldDeviceUnavailable = 2,
    categoryChange = 3,
    override = 4,
    wakeFromSleep = 6,
    noSuitableRouteForCategory = 7,
    routeConfigurationChange = 8,
};

enum class RecordPermission : std::uint8_t { undetermined, denied, granted };

enum class SessionError : std::uint8_t {
    noAudioInput,       // no microphone (or no audio server)
    unknownPort,        // the port or data source is not available
    notSupported,       // the input or data source lacks the feature
    valueOutOfRange,
    refused,            // the backend refused the change
};
const char *text(SessionError error);

// Category options (the platform's bits).
namespace category_options {
inline constexpr std::uint32_t mixWithOthers = 1;
inline constexpr std::uint32_t allowBluetooth = 4;
inline constexpr std::uint32_t defaultToSpeaker = 8;
}  // namespace category_options

// What a backend provides: the machine's ports and what it can change.
class Backend {
public:
    virtual ~Backend() = default;
    virtual std::string name() const = 0;
    // Absent when the backend cannot tell (no audio server).
    virtual std::optional<std::vector<PortDescription>> inputs() = 0;
    virtual std::vector<PortDescription> outputs() = 0;
    // Applies a change of the session's state (the backend may refuse it).
    virtual std::expected<void, SessionError> apply(const std::string &what) { (void)what; return {}; }
    virtual double hardwareSampleRate() const { return 48000; }
    virtual RecordPermission recordPermission() = 0;
    virtual void requestRecordPermission(std::function<void(bool)> answer) = 0;
    // The session listens for outside route changes through this.
    virtual void setRouteChangeHandler(std::function<void(RouteChangeReason)> handler) = 0;
    // A live recording from an input (see InputStream.h).
    virtual std::expected<std::unique_ptr<InputStream>, SessionError> openInputStream(InputStreamRequest request) = 0;
    // Playback to an output (see OutputStream.h); notSupported where the backend has none.
    virtual std::expected<std::unique_ptr<OutputStream>, SessionError> openOutputStream(OutputStreamRequest request)
    {
        (void)request;
        return std::unexpected(SessionError::notSupported);
    }
    // The machine's output volume (0…1, the level of every stream to the default
    // output); notSupported where the backend has none, noAudioInput without a
    // server. The session checks the range before it sets one.
    virtual std::expected<float, SessionError> outputVolume() { return std::unexpected(SessionError::notSupported); }
    virtual std::expected<void, SessionError> setOutputVolume(float volume)
    {
        (void)volume;
        return std::unexpected(SessionError::notSupported);
    }
};

class AudioSession {
public:
    static AudioSession &sharedInstance();

    std::optional<std::vector<PortDescription>> availableInputs() const;
    // The first of the preferred input (when available) or of the inputs, and the outputs.
    RouteDescription currentRoute() const;
    std::optional<PortDescription> preferredInput() const;

    std::expected<void, SessionError> setPreferredInput(const PortDescription &input);
    std::expected<void, SessionError> setPreferredDataSource(const PortDescription &input,
                                                             const DataSourceDescription &source);
    std::expected<void, SessionError> setPreferredPolarPattern(const PortDescription &input,
                                                               const DataSourceDescription &source,
                                                               PolarPattern pattern);
    std::expected<void, SessionError> setPreferredInputOrientation(StereoOrientation orientation);
    StereoOrientation preferredInputOrientation() const;

    std::expected<void, SessionError> setPreferredIOBufferDuration(double seconds);
    std::expected<void, SessionError> setCategory(const std::string &category, const std::string &mode,
                                                  std::uint32_t options);
    std::expected<void, SessionError> setActive(bool active);
    bool isActive() const;
    std::string category() const;
    std::string mode() const;
    std::uint32_t categoryOptions() const;

    std::expected<void, SessionError> setPreferredSampleRate(double rate);
    double sampleRate() const;
    // Channels of the current input's preferred data source (2 with the stereo
    // pattern), 0 without an input.
    std::int32_t inputNumberOfChannels() const;

    bool isInputGainSettable() const;
    // The gain every input stream records with (0…1; 0.5 leaves the source as it is,
    // see applyInputGain); a change reaches the streams already open.
    float inputGain() const;
    std::expected<void, SessionError> setInputGain(float gain);

    RecordPermission recordPermission() const;
    void requestRecordPermission(std::function<void(bool)> answer);

    // Records from the preferred input (the backend's default input without one)
    // in `format`, handing each buffer to `handler`. Refused (refused) without the
    // record permission; noAudioInput without an input or audio server.
    std::expected<std::unique_ptr<InputStream>, SessionError> openInputStream(
        InputStreamFormat format, std::function<void(std::shared_ptr<media::SampleBuffer>)> handler);

    // Plays what `render` makes to the backend's default output, in `format`.
    // valueOutOfRange for a format outside the limits; noAudioInput without an
    // audio server. Needs no record permission.
    std::expected<std::unique_ptr<OutputStream>, SessionError> openOutputStream(OutputStreamFormat format,
                                                                                RenderFunction render);

    // The machine's output volume, 0…1 (the user's own volume: every sound to the
    // default output, not one stream's). A value outside 0…1 (or not a number) is
    // valueOutOfRange and changes nothing. Observers hear each change made through
    // the session, on the caller's thread, after it took effect.
    std::expected<float, SessionError> outputVolume() const;
    std::expected<void, SessionError> setOutputVolume(float volume);
    using OutputVolumeObserver = std::function<void(float)>;
    std::uint64_t addOutputVolumeObserver(OutputVolumeObserver observer);
    void removeOutputVolumeObserver(std::uint64_t id);

    using RouteObserver = std::function<void(RouteChangeReason)>;
    std::uint64_t addRouteChangeObserver(RouteObserver observer);
    void removeRouteChangeObserver(std::uint64_t id);

    // The backend in use; tests install theirs (null: from the environment again).
    void setBackend(std::shared_ptr<Backend> backend);
    std::shared_ptr<Backend> backend() const;

private:
    AudioSession() = default;
    std::optional<PortDescription> inputWithPreferences(const PortDescription &port) const;
    void routeChanged(RouteChangeReason reason);

    mutable std::mutex mutex_;
    std::shared_ptr<Backend> backend_;                               // guarded
    std::optional<std::string> preferredInputUID_;                   // guarded
    std::map<std::string, std::int64_t> preferredSources_;          // guarded: port uid -> source id
    std::map<std::pair<std::string, std::int64_t>, PolarPattern> patterns_;  // guarded
    StereoOrientation orientation_ = StereoOrientation::none;       // guarded
    std::string category_ = "AVAudioSessionCategorySoloAmbient", mode_ = "AVAudioSessionModeDefault";  // guarded
    std::uint32_t options_ = 0;                                      // guarded
    bool active_ = false;                                            // guarded
    double sampleRate_ = 0;                                          // guarded
    double bufferDuration_ = 0.005;                                  // guarded
    float gain_ = 0.5f;                                              // guarded
    std::uint64_t nextObserver_ = 1;                                 // guarded
    std::map<std::uint64_t, RouteObserver> observers_;               // guarded
    std::map<std::uint64_t, OutputVolumeObserver> volumeObservers_;  // guarded
};

// 16-bit samples scaled by twice `gain` (0.5: the buffer itself), rounded and
// saturated; other formats are handed back as they are.
std::shared_ptr<media::SampleBuffer> applyInputGain(std::shared_ptr<media::SampleBuffer> buffer, float gain);

}  // namespace platform::audio
