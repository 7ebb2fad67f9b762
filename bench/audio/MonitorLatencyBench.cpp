// Monitoring's latency: from the microphone to the monitored output, through a
// PulseAudio server of the benchmark's own, next to the server's own loopback
// (module-loopback at 20 ms) on the same server in the same run.
//
// Set-up: clicks (a 1 ms burst every 400 ms, after two seconds in which both paths settle) are played into a combined sink whose
// two members are the "mic" null sink (its monitor is the microphone) and the
// direct channel of a four-channel "capture" sink. The monitor plays the microphone
// into the "phones" channel of that sink, module-loopback into its "ref" channel.
// One recording of the capture sink holds all three; a path's latency is the lag of
// its click onsets after the direct channel's (median over the run). Reports
// monitor_ms, loopback_ms and ratio (target: at most 1.5). Skipped with the reason
// where pulseaudio cannot start.
#include <Platform/Audio/AudioSession.h>
#include <Platform/Audio/Backends.h>
#include <Platform/Audio/Monitor.h>

#include "PulseServer.h"
#include "SoundAnalysis.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr double kClickPeriod = 0.4;

// Frames where the channel first passes the threshold after half a period of quiet.
std::vector<std::size_t> onsets(const std::vector<float> &samples, float threshold)
{
    std::vector<std::size_t> found;
    std::optional<std::size_t> lastLoud;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) < threshold)
            continue;
        if (!lastLoud || i - *lastLoud > std::size_t(kRate * kClickPeriod / 2))
            found.push_back(i);
        lastLoud = i;
    }
    return found;
}

// The median lag of each onset of `path` after the nearest earlier onset of `direct`.
std::optional<double> medianLagMs(const std::vector<std::size_t> &direct, const std::vector<std::size_t> &path)
{
    std::vector<double> lags;
    for (const auto at : path) {
        const auto it = std::upper_bound(direct.begin(), direct.end(), at);
        if (it == direct.begin())
            continue;
        const double lag = double(at - *std::prev(it)) * 1000.0 / kRate;
        if (lag < kClickPeriod * 1000 * 0.9)
            lags.push_back(lag);
    }
    if (lags.size() < 5)
        return std::nullopt;
    std::nth_element(lags.begin(), lags.begin() + std::ptrdiff_t(lags.size() / 2), lags.end());
    return lags[lags.size() / 2];
}

bool loaded(const std::string &answer) { return !answer.empty() && std::isdigit(static_cast<unsigned char>(answer[0])); }

void BM_MonitorLatency(benchmark::State &state)
{
    char pattern[] = "/tmp/vlatXXXXXX";
    const char *made = ::mkdtemp(pattern);
    if (!made) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path folder = made;
    std::optional<audiotest::PulseServer> server;
    server.emplace(folder, false);
    if (!server->unavailableReason().empty()) {
        state.SkipWithError(("skipped: " + server->unavailableReason()).c_str());
        server.reset();
        std::filesystem::remove_all(folder);
        return;
    }
    std::optional<audiotest::UsePulseServer> use(std::in_place, server->address());
    const std::string remap = " channels=1 channel_map=mono remix=no master=capture master_channel_map=";
    const std::vector<std::string> setup = {
        "load-module module-null-sink sink_name=capture rate=48000 format=float32le channels=4 "
        "channel_map=front-left,front-right,rear-left,rear-right",
        "load-module module-null-sink sink_name=mic rate=48000 format=float32le channels=1 channel_map=mono",
        "load-module module-remap-sink sink_name=direct" + remap + "rear-left",
        "load-module module-remap-sink sink_name=phones" + remap + "front-left",
        "load-module module-remap-sink sink_name=ref" + remap + "front-right",
        "load-module module-combine-sink sink_name=click slaves=mic,direct channels=1 channel_map=mono rate=48000",
    };
    std::string refused;
    for (const auto &line : setup)
        if (const auto answer = server->pactl(line); !loaded(answer))
            refused = line + ": " + answer;
    (void)server->pactl("set-default-sink phones");
    (void)server->pactl("set-default-source mic.monitor");
    std::unique_ptr<platform::audio::Monitor> monitor;
    if (refused.empty()) {
        platform::audio::AudioSession::sharedInstance().setBackend(platform::audio::PulseAudioBackend::make());
        auto started = platform::audio::Monitor::start(platform::audio::AudioSession::sharedInstance(), {48000, 1, 512, 4096});
        if (started)
            monitor = std::move(*started);
        else
            refused = "monitoring did not start: " + std::string(text(started.error()));
    }
    if (refused.empty() &&
        !loaded(server->pactl("load-module module-loopback source=mic.monitor sink=ref latency_msec=20")))
        refused = "module-loopback did not load";

    // Thirty seconds of clicks, 16-bit mono.
    const auto clicks = folder / "clicks.raw";
    {
        std::ofstream out(clicks, std::ios::binary);
        for (int period = 0; period < 75; ++period)
            for (int i = 0; i < int(kRate * kClickPeriod); ++i) {
                const std::int16_t v = i < kRate / 1000 ? std::int16_t((i % 2 ? 1 : -1) * 16000) : std::int16_t(0);
                out.write(reinterpret_cast<const char *>(&v), sizeof v);
            }
    }
    const auto recorded = folder / "capture.raw";
    double monitorMs = 0, loopbackMs = 0;
    for (auto _ : state) {
        if (!refused.empty()) {
            state.SkipWithError(refused.c_str());
            break;
        }
        auto recording = server->recordSink("capture", recorded, kRate, 4);
        // Both paths run for two seconds first (the loopback settles its latency).
        (void)audiotest::run("sleep 2; PULSE_SERVER=" + audiotest::shellQuote(server->address()) +
                             " pacat --raw --format=s16le --rate=48000 --channels=1 --latency-msec=10 -d click " +
                             audiotest::shellQuote(clicks.string()) + " 2>&1");
        recording.stop();
        const auto samples = audiotest::readFloats(recorded);
        const auto phones = onsets(audiotest::channelOf(samples, 4, 0), 0.05f);
        const auto reference = onsets(audiotest::channelOf(samples, 4, 1), 0.05f);
        const auto direct = onsets(audiotest::channelOf(samples, 4, 2), 0.05f);
        const auto m = medianLagMs(direct, phones), r = medianLagMs(direct, reference);
        if (!m || !r) {
            const std::string counts = "too few clicks came through a path (direct " + std::to_string(direct.size()) +
                                       ", monitor " + std::to_string(phones.size()) + ", loopback " +
                                       std::to_string(reference.size()) + " of 75 in " +
                                       std::to_string(samples.size() / 4) + " frames)";
            state.SkipWithError(counts.c_str());
            break;
        }
        monitorMs = *m;
        loopbackMs = *r;
    }
    state.counters["monitor_ms"] = monitorMs;
    state.counters["loopback_ms"] = loopbackMs;
    state.counters["ratio"] = loopbackMs > 0 ? monitorMs / loopbackMs : 0;
    if (monitor)
        monitor->stop();
    monitor.reset();
    use.reset();
    server.reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_MonitorLatency)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
