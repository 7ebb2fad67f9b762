#pragma once
// The audio session's backends: a simulated phone (scriptable inputs, routes,
// permission and refusals) and PulseAudio.

#include <Platform/Audio/AudioSession.h>

#include <chrono>
#include <mutex>
#include <condition_variable>
#include <thread>
#include <set>

namespace platform::audio {

// The environment variable that picks the backend: "simulated" (default) or "pulse".
inline constexpr const char *kAudioBackendEnvironmentVariable = "VANTOR_AUDIO_BACKEND";

class SimulatedAudioBackend final : public Backend {
public:
    // A phone: the built-in microphone with bottom, front and back data sources
    // (the front one offers the stereo pattern), and the built-in speaker.
    static std::shared_ptr<SimulatedAudioBackend> makePhone();
    static std::shared_ptr<SimulatedAudioBackend> make(std::optional<std::vector<PortDescription>> inputs);

    std::string name() const override { return "simulated"; }
    std::optional<std::vector<PortDescription>> inputs() override;
    std::vector<PortDescription> outputs() override;
    std::expected<void, SessionError> apply(const std::string &what) override;
    RecordPermission recordPermission() override;
    void requestRecordPermission(std::function<void(bool)> answer) override;
    void setRouteChangeHandler(std::function<void(RouteChangeReason)> handler) override;
    // Streams of the simulated microphone: they record only what record() plays.
    std::expected<std::unique_ptr<InputStream>, SessionError> openInputStream(InputStreamRequest request) override;

    // Scripting: a device plugged in (reason 1) or taken out (reason 2); the input
    // list replaced without a notification; refusals of named changes
    // ("preferredInput", "dataSource", "polarPattern", "orientation", "category",
    // "active", "sampleRate", "gain"); the permission and the answer to a request.
    void connect(PortDescription input);
    void disconnect(const std::string &uid);
    void setInputs(std::optional<std::vector<PortDescription>> inputs);
    void refuse(const std::string &what, bool refuse = true);
    void setRecordPermission(RecordPermission permission);
    std::vector<std::string> applied() const;
    // The microphone hears `seconds` of a 1 kHz tone at a quarter of full scale
    // that ended at monotonic time `endNanoseconds`: each open stream records it
    // (on the caller's thread). A refusal of "stream" refuses new streams.
    void record(double seconds, std::int64_t endNanoseconds);
    // Streams to the speaker: they play only what play() asks for. A refusal of
    // "output" refuses new ones; a uid other than the speaker's is unknownPort.
    std::expected<std::unique_ptr<OutputStream>, SessionError> openOutputStream(OutputStreamRequest request) override;
    // The speaker plays `frames` frames: each open output stream renders them (on
    // the caller's thread, heard at once). The result is their sound added up
    // sample by sample (frames × channels of the widest stream; streams of one
    // format add up frame by frame); silence without a stream.
    std::vector<float> play(std::size_t frames);
    // Output streams open now.
    std::size_t outputStreamCount() const;
    // The output volume, kept here: kInitialOutputVolume until set (what play()
    // hears is each stream's own sound, the volume is not applied to it).
    static constexpr float kInitialOutputVolume = 0.5f;
    std::expected<float, SessionError> outputVolume() override;
    std::expected<void, SessionError> setOutputVolume(float volume) override;
    // Each volume set, oldest first.
    std::vector<float> outputVolumesSet() const;
    // A live microphone (the app's default session): while a stream is open, a
    // thread of the backend records the tone in real time, every 10 ms, stamped
    // on the monotonic clock. Off by default (tests play with record()).
    void setLive(bool live);
    ~SimulatedAudioBackend() override;

private:
    void runLive();
    std::thread liveThread_;           // guarded: runs while live and a stream is open
    bool live_ = false;                // guarded
    bool liveRunning_ = false;         // guarded
    std::condition_variable liveWake_;
    struct Stream;
    struct Output;
    mutable std::mutex mutex_;
    std::optional<std::vector<PortDescription>> inputs_;  // guarded
    std::set<std::string> refused_;                       // guarded
    std::vector<std::string> applied_;                    // guarded
    RecordPermission permission_ = RecordPermission::granted;  // guarded
    std::function<void(RouteChangeReason)> handler_;      // guarded
    std::vector<std::weak_ptr<Stream>> streams_;          // guarded
    std::vector<std::weak_ptr<Output>> outputStreams_;    // guarded
    float outputVolume_ = kInitialOutputVolume;            // guarded
    std::vector<float> outputVolumesSet_;                  // guarded
};

// PulseAudio: its sources are the inputs (monitors of outputs left out), typed
// by their bus (USB, Bluetooth, else built-in); the record permission is granted
// when a server answers. Without a server, inputs() is absent.
class PulseAudioBackend final : public Backend {
public:
    // Connects with a bounded wait (no autospawn).
    static std::shared_ptr<PulseAudioBackend> make(std::chrono::milliseconds timeout = std::chrono::milliseconds(1500));
    ~PulseAudioBackend() override;
    std::string name() const override { return "pulse"; }
    std::optional<std::vector<PortDescription>> inputs() override;
    std::vector<PortDescription> outputs() override;
    RecordPermission recordPermission() override;
    void requestRecordPermission(std::function<void(bool)> answer) override;
    void setRouteChangeHandler(std::function<void(RouteChangeReason)> handler) override;
    // A record stream on the source named by the uid (the server's default source
    // without one).
    std::expected<std::unique_ptr<InputStream>, SessionError> openInputStream(InputStreamRequest request) override;
    // A playback stream on the sink named by the uid (the server's default sink
    // without one).
    std::expected<std::unique_ptr<OutputStream>, SessionError> openOutputStream(OutputStreamRequest request) override;
    // Whether a server answered.
    bool serverAvailable() const;
    // The volume of the server's default sink: read as the average of its channels,
    // set on every channel (0…1 of the sink's normal volume), each on a connection
    // of its own within the bounded wait; noAudioInput without a server, refused
    // when the server turns the request down.
    std::expected<float, SessionError> outputVolume() override;
    std::expected<void, SessionError> setOutputVolume(float volume) override;

private:
    struct Watcher;
    std::chrono::milliseconds timeout_{1500};
    mutable std::mutex mutex_;
    bool available_ = false;                               // guarded
    std::optional<std::vector<PortDescription>> inputs_;  // guarded
    std::vector<PortDescription> outputs_;                 // guarded
    std::unique_ptr<Watcher> watcher_;                     // guarded: source events while a handler is set
    void refresh();
    // After a source came or went: the lists read again, and the reason (a new
    // microphone, one gone) handed to `handler`.
    void sourcesChanged(const std::function<void(RouteChangeReason)> &handler);
};

}  // namespace platform::audio
