#pragma once
// Test support: a PulseAudio server of the test's own (never the user's), with a
// tone playing into its speaker, whose monitor is the default source.

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <cctype>
#include <utility>
#include <functional>
#include <optional>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <Platform/Audio/AudioSession.h>

#include "../../../Media/tests/support/MovieProbe.h"

namespace audiotest {

using movietest::run;
using movietest::shellQuote;

// A PulseAudio server of the test's own in a temporary runtime folder, reached
// through PULSE_SERVER: a null sink as the speaker with its monitor as the default
// source, (unless asked not to) an 880 Hz tone at half of full scale played into it by the server itself
// (module-sine: a player process that a loaded machine holds up would leave holes in
// the tone), and pacat playing silence into it at 20 ms latency, so that the
// microphone hears the tone as a live input would, in small pieces from the first.
// Absent (with the reason) where pulseaudio or pacat cannot start.
class PulseServer {
public:
    // Without `tone` the speaker plays nothing (for tests of what is played).
    explicit PulseServer(const std::filesystem::path &folder, bool tone = true) : folder_(folder)
    {
        if (run("command -v pulseaudio").empty() || run("command -v pacat").empty()) {
            reason_ = "pulseaudio and pacat are not installed (scripts/deps/recording.txt lists them)";
            return;
        }
        std::filesystem::create_directories(folder_);
        const auto socket = folder_ / "native";
        address_ = "unix:" + socket.string();
        std::ofstream(folder_ / "default.pa")
            << "load-module module-native-protocol-unix socket=" << socket.string() << " auth-anonymous=1\n"
            << "load-module module-null-sink sink_name=speaker rate=44100\n"
            << (tone ? "load-module module-sine sink=speaker rate=44100 frequency=880\n" : "")
            << "set-default-sink speaker\nset-default-source speaker.monitor\n";
        const std::string config = (folder_ / "default.pa").string();
        const std::string home = "HOME=" + folder_.string(), runtime = "XDG_RUNTIME_DIR=" + folder_.string(),
                          pulseRuntime = "PULSE_RUNTIME_PATH=" + folder_.string(), server = "PULSE_SERVER=" + address_;
        server_ = spawn({"pulseaudio", "-n", "-F", config.c_str(), "--daemonize=no", "--exit-idle-time=-1",
                         "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr", "--log-level=error"},
                        {home.c_str(), runtime.c_str(), pulseRuntime.c_str(), "PATH=/usr/bin:/bin"});
        if (!server_ || !waitFor([&] { return pactl("info").find("Server Name") != std::string::npos; })) {
            std::ifstream log(folder_ / "spawn.log");
            reason_ = "the PulseAudio server did not answer: " +
                      std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
            return;
        }
        if (!tone)
            return;
        // Thirty seconds of silence, 16-bit mono at 44.1 kHz.
        const auto silence = folder_ / "silence.raw";
        {
            std::ofstream out(silence, std::ios::binary);
            const std::vector<char> second(2 * 44100, 0);
            for (int i = 0; i < 30; ++i)
                out.write(second.data(), std::streamsize(second.size()));
        }
        const std::string file = silence.string();
        player_ = spawn({"pacat", "--playback", "--raw", "--format=s16le", "--rate=44100", "--channels=1",
                         "--latency-msec=20", "-d", "speaker", file.c_str()},
                        {home.c_str(), server.c_str(), "PATH=/usr/bin:/bin"});
        // The null sink renders in small blocks once the player's latency applies.
        const std::regex configured(R"(configured (\d+) usec)");
        if (!player_ || !waitFor([&] {
                std::smatch m;
                const std::string sinks = pactl("list sinks");
                return std::regex_search(sinks, m, configured) && std::stol(m[1]) <= 100000;
            }))
            reason_ = "the tone did not start playing at a low latency: " + pactl("list sinks");
    }
    ~PulseServer()
    {
        for (pid_t pid : {player_, server_})
            if (pid > 0) {
                ::kill(pid, SIGTERM);
                ::waitpid(pid, nullptr, 0);
            }
    }
    PulseServer(const PulseServer &) = delete;
    PulseServer &operator=(const PulseServer &) = delete;

    // Empty when the server runs and the tone plays.
    const std::string &unavailableReason() const { return reason_; }
    const std::string &address() const { return address_; }
    // `pactl list short <what>` on this server, one line per entry.
    std::string list(const std::string &what) const { return pactl("list short " + what); }
    // `pactl <arguments>` on this server, its output.
    std::string pactl(const std::string &arguments) const
    {
        return run("PULSE_SERVER=" + shellQuote(address_) + " pactl " + arguments + " 2>&1");
    }

    // A null sink of its own (float samples), named `name`; made the default sink
    // when `makeDefault`; `properties` (as "device.form_factor=headphone") are
    // its device properties. False when the server refused it.
    bool addSink(const std::string &name, int rate, int channels, bool makeDefault,
                 const std::string &properties = {}) const
    {
        const std::string loaded =
            pactl("load-module module-null-sink sink_name=" + name + " format=float32le rate=" + std::to_string(rate) +
                  " channels=" + std::to_string(channels) +
                  (properties.empty() ? std::string() : " sink_properties=" + properties));
        if (loaded.empty() || !std::isdigit(static_cast<unsigned char>(loaded[0])))
            return false;
        return !makeDefault || pactl("set-default-sink " + name).empty();
    }

    // Records what a sink plays (its monitor) into `file` as raw float samples
    // until the returned recording ends (it stops the recorder then).
    // waitForSeconds waits (bounded: 60 s) until the file holds that much.
    class Recording {
    public:
        explicit Recording(pid_t pid) : pid_(pid) {}
        Recording(Recording &&other) noexcept : pid_(std::exchange(other.pid_, 0)) {}
        Recording(const Recording &) = delete;
        Recording &operator=(const Recording &) = delete;
        ~Recording() { stop(); }
        bool running() const { return pid_ > 0; }
        static bool waitForSeconds(const std::filesystem::path &file, double seconds, int rate, int channels)
        {
            const auto bytes = std::uintmax_t(seconds * rate) * std::uintmax_t(channels) * sizeof(float);
            for (int tries = 0; tries < 1200; ++tries) {
                std::error_code error;
                if (std::filesystem::file_size(file, error) >= bytes && !error)
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            return false;
        }
        void stop()
        {
            if (pid_ > 0) {
                ::kill(pid_, SIGTERM);
                ::waitpid(pid_, nullptr, 0);
                pid_ = 0;
            }
        }

    private:
        pid_t pid_ = 0;
    };
    Recording recordSink(const std::string &sink, const std::filesystem::path &file, int rate, int channels) const
    {
        const std::string home = "HOME=" + folder_.string(), server = "PULSE_SERVER=" + address_;
        const std::string device = sink + ".monitor", path = file.string(), rateArgument = "--rate=" + std::to_string(rate),
                          channelArgument = "--channels=" + std::to_string(channels);
        return Recording(spawn({"pacat", "--record", "--raw", "--format=float32le", rateArgument.c_str(),
                                channelArgument.c_str(), "--latency-msec=20", "-d", device.c_str(), path.c_str()},
                               {home.c_str(), server.c_str(), "PATH=/usr/bin:/bin"}));
    }

private:
    static bool waitFor(const std::function<bool()> &ready)
    {
        for (int tries = 0; tries < 100; ++tries) {
            if (ready())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    pid_t spawn(std::vector<const char *> argv, std::vector<const char *> env) const
    {
        argv.push_back(nullptr);
        env.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (folder_ / "spawn.log").c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char **>(argv.data()),
                                         const_cast<char **>(env.data()));
        posix_spawn_file_actions_destroy(&actions);
        return spawned == 0 ? pid : 0;
    }

    std::filesystem::path folder_;
    pid_t server_ = 0, player_ = 0;
    std::string address_, reason_;
};

// While it lives, PULSE_SERVER names the test's server; at its end the audio
// session's backend is dropped and PULSE_SERVER restored.
struct UsePulseServer {
    explicit UsePulseServer(const std::string &address)
    {
        if (const char *previous = std::getenv("PULSE_SERVER"))
            saved = previous;
        ::setenv("PULSE_SERVER", address.c_str(), 1);
    }
    ~UsePulseServer()
    {
        platform::audio::AudioSession::sharedInstance().setBackend(nullptr);
        if (saved)
            ::setenv("PULSE_SERVER", saved->c_str(), 1);
        else
            ::unsetenv("PULSE_SERVER");
    }
    UsePulseServer(const UsePulseServer &) = delete;
    UsePulseServer &operator=(const UsePulseServer &) = delete;
    std::optional<std::string> saved;
};

}  // namespace audiotest
