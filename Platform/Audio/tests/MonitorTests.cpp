// Monitoring: the bounded ring against a plain model of it, the monitor over the
// simulated phone (what the speaker plays is what the microphone heard, at the
// stream's volume), and over a PulseAudio server of the test's own (one playback
// stream of its own whose volume is the monitor's, the sink's left alone).

#include <Platform/Audio/AudioSession.h>
#include <Platform/Audio/Backends.h>
#include <Platform/Audio/Monitor.h>

#include <gtest/gtest.h>

#include "SessionFixture.h"
#include "support/PulseFixture.h"
#include "support/SoundAnalysis.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <regex>
#include <time.h>

using namespace platform::audio;

namespace {

std::int64_t monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The ring against a deque that keeps the newest `capacity` frames: every push
// and pull of a script, with pushes larger than the ring, exact fills and
// wrap-arounds.
TEST(MonitorRingTest, KeepsTheNewestFramesAndCountsWhatItDropped)
{
    struct Step {
        bool push;
        std::size_t frames;
    };
    struct Script {
        const char *name;
        std::size_t capacity;
        std::vector<Step> steps;
    };
    const std::vector<Script> scripts = {
        {"fits", 8, {{true, 3}, {false, 2}, {true, 5}, {false, 10}}},
        {"exact fill then more", 8, {{true, 8}, {true, 1}, {false, 3}, {true, 4}, {false, 8}}},
        {"push larger than the ring", 5, {{true, 2}, {true, 12}, {false, 2}, {true, 7}, {false, 9}}},
        {"wraps many times", 7, {{true, 4}, {false, 3}, {true, 6}, {false, 5}, {true, 6}, {true, 3}, {false, 7}}},
        {"one frame", 1, {{true, 3}, {false, 1}, {false, 1}}},
    };
    const std::uint32_t channels = 2;
    for (const auto &script : scripts) {
        SCOPED_TRACE(script.name);
        MonitorRing ring(script.capacity, channels);
        std::deque<std::int16_t> model;  // samples, oldest first
        std::uint64_t modelDropped = 0;
        std::int16_t next = 1;
        for (const auto &step : script.steps) {
            if (step.push) {
                std::vector<std::int16_t> samples(step.frames * channels);
                for (auto &s : samples)
                    s = std::int16_t(next++ * 7);
                ring.push(samples.data(), step.frames);
                model.insert(model.end(), samples.begin(), samples.end());
                while (model.size() > script.capacity * channels) {
                    model.erase(model.begin(), model.begin() + channels);
                    ++modelDropped;
                }
            } else {
                std::vector<float> out(step.frames * channels, -9.0f);
                const std::size_t got = ring.pull(out.data(), step.frames);
                const std::size_t expected = std::min(step.frames, model.size() / channels);
                ASSERT_EQ(got, expected);
                for (std::size_t i = 0; i < expected * channels; ++i)
                    ASSERT_FLOAT_EQ(out[i], float(model[i]) / 32768.0f) << "sample " << i;
                for (std::size_t i = expected * channels; i < out.size(); ++i)
                    ASSERT_EQ(out[i], -9.0f) << "beyond what the ring held";
                model.erase(model.begin(), model.begin() + std::ptrdiff_t(expected * channels));
            }
            EXPECT_EQ(ring.size(), model.size() / channels);
            EXPECT_EQ(ring.droppedFrames(), modelDropped);
        }
    }
}

using MonitorTest = AudioSessionTest;

// The speaker plays what the microphone heard, scaled by the stream's volume
// (amplitude × volume³);
// with nothing heard it plays silence; a stopped monitor plays nothing.
TEST_F(MonitorTest, SpeakerPlaysTheMicrophoneAtTheMonitorVolume)
{
    auto monitor = Monitor::start(session(), {48000, 1, 480, 4800});
    ASSERT_TRUE(monitor) << text(monitor.error());
    EXPECT_EQ(backend_->outputStreamCount(), 1u);
    auto silence = backend_->play(480);
    EXPECT_TRUE(std::all_of(silence.begin(), silence.end(), [](float s) { return s == 0; }));

    // The simulated microphone hears a 1 kHz tone at a quarter of full scale.
    backend_->record(0.05, monotonicNanoseconds());
    ASSERT_GE((*monitor)->ring().size(), 2u * 480);
    auto loud = backend_->play(480);
    float peak = 0;
    for (float s : loud)
        peak = std::max(peak, std::abs(s));
    EXPECT_NEAR(peak, 0.25f, 0.01f);

    ASSERT_TRUE((*monitor)->setVolume(0.5f));
    auto half = backend_->play(480);
    float halfPeak = 0;
    for (float s : half)
        halfPeak = std::max(halfPeak, std::abs(s));
    EXPECT_NEAR(halfPeak, 0.25f * 0.125f, 0.002f);
    for (float bad : {1.5f, -0.1f, std::nanf("")})
        EXPECT_FALSE((*monitor)->setVolume(bad)) << bad;

    (*monitor)->stop();
    EXPECT_FALSE((*monitor)->isRunning());
    EXPECT_EQ(backend_->outputStreamCount(), 0u);
    EXPECT_FALSE((*monitor)->setVolume(0.5f));
}

// When the playback falls behind (the speaker does not ask), the ring keeps
// the newest sound only: the monitor never lags by more than the ring holds.
TEST_F(MonitorTest, PlaybackFallingBehindDropsTheOldestSound)
{
    auto monitor = Monitor::start(session(), {48000, 1, 480, 960});
    ASSERT_TRUE(monitor);
    backend_->record(0.5, monotonicNanoseconds());  // 24000 frames into a ring of 960
    EXPECT_EQ((*monitor)->ring().size(), 960u);
    EXPECT_GE((*monitor)->ring().droppedFrames(), 24000u - 960u - 480u);
}

// A monitor whose output cannot start is not started, and leaves no input open.
TEST_F(MonitorTest, OutputThatCannotStartLeavesNothingOpen)
{
    backend_->refuse("output");
    auto monitor = Monitor::start(session(), {});
    ASSERT_FALSE(monitor);
    EXPECT_EQ(monitor.error(), SessionError::refused);
    backend_->refuse("output", false);
    backend_->refuse("stream");
    EXPECT_FALSE(Monitor::start(session(), {}));
    EXPECT_EQ(backend_->outputStreamCount(), 0u);
}

class PulseMonitorTest : public audiotest::PulseFixture {};

// The channel volumes of a `pactl` listing ("front-left: 32768 /  50% / …").
std::vector<std::string> volumes(const std::string &text)
{
    std::vector<std::string> found;
    const std::regex volume(R"((?:front-left|front-right): (\d+) /)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), volume); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1]);
    return found;
}

// Monitoring opens one playback stream of its own on the headphones; the
// monitor's volume is that stream's volume, and the sink's volume stays.
TEST_F(PulseMonitorTest, OneStreamOfItsOwnWhoseVolumeIsTheMonitorVolume)
{
    startServer("vmon", false);
    if (IsSkipped())
        return;
    ASSERT_TRUE(server_->addSink("phones", 48000, 2, true, "device.form_factor=headphone"));
    auto backend = PulseAudioBackend::make();
    ASSERT_TRUE(backend->serverAvailable());
    const auto outputs = backend->outputs();
    ASSERT_FALSE(outputs.empty());
    EXPECT_EQ(outputs.front().uid, "phones") << "the default sink comes first";
    EXPECT_EQ(outputs.front().portType, port_type::headphones);
    AudioSession::sharedInstance().setBackend(backend);
    const std::string sinkVolumeBefore = server_->pactl("get-sink-volume phones");

    ASSERT_TRUE(server_->list("sink-inputs").empty()) << server_->list("sink-inputs");
    auto monitor = Monitor::start(AudioSession::sharedInstance(), {48000, 2, 512, 4096});
    ASSERT_TRUE(monitor) << text(monitor.error());
    const std::string inputs = server_->list("sink-inputs");
    EXPECT_EQ(std::count(inputs.begin(), inputs.end(), '\n'), 1) << inputs;

    ASSERT_TRUE((*monitor)->setVolume(0.5f));
    EXPECT_EQ(volumes(server_->pactl("list sink-inputs")), (std::vector<std::string>{"32768", "32768"}));
    EXPECT_EQ(server_->pactl("get-sink-volume phones"), sinkVolumeBefore);
    EXPECT_NE(sinkVolumeBefore.find("65536"), std::string::npos) << sinkVolumeBefore;

    (*monitor)->stop();
    bool gone = false;
    for (int tries = 0; tries < 300 && !gone; ++tries) {
        gone = server_->list("sink-inputs").empty();
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(gone) << server_->list("sink-inputs");
}

// What the microphone hears comes out of the headphones: the server's 880 Hz
// tone (half of full scale) recorded from the speaker's monitor, played by the
// monitor into the headphones, read back from their monitor at its frequency,
// and at an eighth of the level after the monitor volume is halved (50 %).
TEST_F(PulseMonitorTest, TheMicrophoneIsHeardInTheHeadphones)
{
    startServer("vmtn", true);
    if (IsSkipped())
        return;
    const std::string before = server_->list("sink-inputs");
    ASSERT_TRUE(server_->addSink("phones", 48000, 2, true, "device.form_factor=headphone"));
    // The new default takes the tone along: it goes back to the speaker, whose
    // monitor stays the microphone.
    for (std::size_t at = 0; at < before.size();) {
        const std::size_t end = before.find('\n', at);
        const std::string line = before.substr(at, end - at);
        if (!line.empty())
            server_->pactl("move-sink-input " + line.substr(0, line.find_first_of(" \t")) + " speaker");
        at = end == std::string::npos ? before.size() : end + 1;
    }
    AudioSession::sharedInstance().setBackend(PulseAudioBackend::make());
    auto monitor = Monitor::start(AudioSession::sharedInstance(), {48000, 2, 512, 9600});
    ASSERT_TRUE(monitor) << text(monitor.error());

    auto measure = [&](const char *name, double loud) -> std::pair<double, double> {
        const auto file = folder_ / (std::string(name) + ".raw");
        auto recording = server_->recordSink("phones", file, 48000, 2);
        EXPECT_TRUE(recording.running());
        EXPECT_TRUE(audiotest::PulseServer::Recording::waitForSeconds(file, 2.0, 48000, 2));
        recording.stop();
        const auto left = audiotest::channelOf(audiotest::readFloats(file), 2, 0);
        const auto span = audiotest::loudSpan(left, 480, loud);
        if (!span || span->last - span->first < 24000)
            return {0, 0};
        const std::size_t first = span->first + 2400, last = span->last - 2400;
        // Per cycle: a monitor may drop or repeat a block under load (a phase jump).
        return {audiotest::cycleFrequency(left, 48000, first, last), audiotest::rms(left, first, last)};
    };
    const auto [hz, level] = measure("full", 0.1);
    EXPECT_NEAR(hz, 880.0, 3.0);
    EXPECT_NEAR(level, 0.5 / std::sqrt(2.0), 0.05);
    ASSERT_TRUE((*monitor)->setVolume(0.5f));
    const auto [halfHz, halfLevel] = measure("half", 0.01);
    EXPECT_NEAR(halfHz, 880.0, 3.0);
    EXPECT_NEAR(halfLevel / level, 0.125, 0.03);
    (*monitor)->stop();
}

}  // namespace
